#include "platform/html/selector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/html/document.h"

namespace quillon::html {
namespace {

// Names the matches by id, or by tag for elements without one, in the order select() gave them.
std::string names(const std::vector<Node>& nodes) {
  std::string out;
  for (Node n : nodes) {
    if (!out.empty()) out += ' ';
    out += n.has_attr("id") ? std::string(n.attr("id")) : std::string(n.tag());
  }
  return out;
}

constexpr std::string_view kHead = R"(<!doctype html><html id=h lang="en-GB"><head>
<title id=t>T</title>
<meta id=m1 name="Description" content="x">
<meta id=m2 name="description" content=" d ">
<meta id=m3 http-equiv="Content-Type" content="text/html">
<link id=l1 rel="Canonical" href="/a">
<link id=l2 rel="alternate" hreflang="en" href="/en">
<link id=l3 rel="ALTERNATE" hreflang="x-default" href="/">
<script id=s1 type="application/LD+json">{}</script>
<script id=s2 src="https://cdn.ampproject.org/v0.js"></script>
</head><body>
<div id=d1 class="a b  c" data-x="Foo-bar baz" title="&amp;&lt;" itemscope typeof="Thing"></div>
<img id=i1 src="a.png"><img id=i2 src="b.png" alt=""><img id=i3 alt="x" src="C.PNG">
<p id=e1 data-v="&eacute;">x</p><p id="123">y</p><p id="a:b" class="x.y"></p>
</body></html>)";

constexpr std::string_view kTree =
    R"(<div id=a><p id=p1><span id=s1></span></p><!-- c --><p id=p2>t</p>
<ul id=u><li id=li1></li><li id=li2></li><li id=li3></li><li id=li4></li></ul></div><p id=p3></p>)";

struct Case {
  std::string_view html;
  std::string_view selector;
  std::string_view expected;  // names() of the matches
};

const Case kCases[] = {
    // Attribute values: exact unless HTML lists the attribute as case-insensitive.
    {kHead, "meta[name='description']", "m2"},
    {kHead, "meta[name='description' i]", "m1 m2"},
    {kHead, "meta[name='description' I]", "m1 m2"},
    {kHead, "meta[http-equiv='content-type']", "m3"},
    {kHead, "link[rel='canonical']", "l1"},
    {kHead, "link[rel='canonical' s]", ""},
    {kHead, "link[rel='alternate'][hreflang]", "l2 l3"},
    {kHead, "link[hreflang=X-DEFAULT]", "l3"},
    {kHead, "script[type='application/ld+json']", "s1"},
    {kHead, "script:not([type='application/ld+json'])", "s2"},
    {kHead, "script[src='https://cdn.ampproject.org/v0.js']", "s2"},
    {kHead, "script[src='https://CDN.ampproject.org/v0.js']", ""},
    {kHead, "html[lang]", "h"},
    {kHead, "[lang|=en]", "h"},
    {kHead, "[lang|=en-gb]", "h"},
    {kHead, "[lang|=e]", ""},
    // Every operator on a case-sensitive attribute.
    {kHead, "[data-x]", "d1"},
    {kHead, "[data-x='Foo-bar baz']", "d1"},
    {kHead, "[data-x='foo-bar baz']", ""},
    {kHead, "[data-x~=baz]", "d1"},
    {kHead, "[data-x~=Foo-bar]", "d1"},
    {kHead, "[data-x~=foo-bar]", ""},
    {kHead, "[data-x~='bar baz']", ""},
    {kHead, "[data-x|=Foo]", "d1"},
    {kHead, "[data-x|=Fo]", ""},
    {kHead, "[data-x^=Foo]", "d1"},
    {kHead, "[data-x^=foo i]", "d1"},
    {kHead, "[data-x^='']", ""},
    {kHead, "[data-x$=baz]", "d1"},
    {kHead, "[data-x$='']", ""},
    {kHead, "[data-x*='-bar b']", "d1"},
    {kHead, "[data-x*='-BAR B' i]", "d1"},
    {kHead, "[data-x*='']", ""},
    {kHead, "[title='&<']", "d1"},
    {kHead, "[data-v='\\e9']", "e1"},
    {kHead, "[data-v=\"\\0000e9\"]", "e1"},
    // Names: type and attribute names ignore case, ids and classes do not.
    {kHead, "DIV.b", "d1"},
    {kHead, "[DATA-X]", "d1"},
    {kHead, ".a.c", "d1"},
    {kHead, ".A", ""},
    {kHead, "#d1", "d1"},
    {kHead, "#D1", ""},
    {kHead, "#\\31 23", "123"},
    {kHead, "#a\\:b", "a:b"},
    {kHead, ".x\\.y", "a:b"},
    // Lists: document order, each element once.
    {kHead, "img:not([alt]), img[alt='']", "i1 i2"},
    {kHead, "img[alt=''], img:not([alt])", "i1 i2"},
    {kHead, "script[type='application/ld+json'], [itemscope], [typeof]", "s1 d1"},
    {kHead, "img[src$='.png']", "i1 i2"},
    {kHead, "img[src$='.png' i]", "i1 i2 i3"},
    {kHead, "title, title, #t", "t"},
    // Combinators.
    {kTree, "div p", "p1 p2"},
    {kTree, "div > span", ""},
    {kTree, "p > span", "s1"},
    {kTree, "div span", "s1"},
    {kTree, "p + p", "p2"},
    {kTree, "#p1 + p", "p2"},
    {kTree, "#p1 ~ *", "p2 u"},
    {kTree, "p+ul", "u"},
    {kTree, "span ~ p", ""},
    {kTree, "div ~ p", "p3"},
    {kTree, "div + p", "p3"},
    {kTree, "body > * > p", "p1 p2"},
    {kTree, "html body div ul li", "li1 li2 li3 li4"},
    {kTree, "div\t>\n ul > li + li", "li2 li3 li4"},
    {kTree, "* ", "html head body a p1 s1 p2 u li1 li2 li3 li4 p3"},
    // Negation and structural pseudo-classes.
    {kTree, "#a :not(li, p, span)", "u"},
    {kTree, "ul :not(:first-child)", "li2 li3 li4"},
    {kTree, "div:not(.x) > p", "p1 p2"},
    {kTree, "p:not(div p)", "p3"},
    {kTree, "li:not(:not(#li2))", "li2"},
    {kTree, "li:first-child", "li1"},
    {kTree, "li:last-child", "li4"},
    {kTree, "li:nth-child(odd)", "li1 li3"},
    {kTree, "li:nth-child(2n)", "li2 li4"},
    {kTree, "li:nth-child( -n + 2 )", "li1 li2"},
    {kTree, "li:nth-child(3)", "li3"},
    {kTree, "li:nth-last-child(1)", "li4"},
    {kTree, "p:first-of-type", "p1 p3"},
    {kTree, "#a > :last-of-type", "p2 u"},
    {kTree, "p:only-of-type", "p3"},
    {kTree, "span:only-child", "s1"},
    {kTree, "p:empty", "p3"},
    {kTree, "span:empty", "s1"},
    {"<p id=a> \n</p><p id=b><!--c--></p><p id=c>.</p>", "p:empty", "a b"},
    {kTree, ":root", "html"},
};

TEST(Selector, MatchesAsABrowserDoesOnHtmlDocuments) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.selector);
    Document document = parse(c.html);
    Result<Selector> selector = compile(c.selector);
    ASSERT_TRUE(selector.ok()) << selector.error();
    std::vector<Node> found = select(document, *selector);
    EXPECT_EQ(names(found), c.expected);
    Node first = select_first(document, *selector);
    EXPECT_EQ(first, found.empty() ? Node() : found.front());
  }
}

struct InvalidCase {
  std::string_view selector;
  std::string_view message;
};

const InvalidCase kInvalid[] = {
    {"", "Empty selector"},
    {" \t", "Empty selector"},
    {"div,", "Unexpected end of selector"},
    {",div", "Unexpected \",\" at offset 0"},
    {"#", "Expected a name after \"#\" at offset 0"},
    {"p.5cm", "Expected a name after \".\" at offset 1"},
    {"a & b", "Unexpected \"&\" at offset 2"},
    {"a >> b", "Unexpected \">\" at offset 3"},
    {"a)", "Unexpected \")\" at offset 1"},
    {"[a=a i", "Unclosed attribute selector at offset 0"},
    {"[a=b x]", "Unknown attribute selector flag \"x\" at offset 5"},
    {"[=b]", "Expected an attribute name at offset 1"},
    {"[a=]", "Expected an attribute value at offset 3"},
    {"[a!=b]", "Unexpected \"!\" at offset 2"},
    {"[a='b", "Unclosed string at offset 3"},
    {"[a='b\nc']", "Line break inside a string at offset 5"},
    {"div:hover", "Unsupported pseudo-class \":hover\" at offset 3"},
    {":example", "Unknown pseudo-class \":example\" at offset 0"},
    {":lang(en)", "Unsupported pseudo-class \":lang\" at offset 0"},
    {"p::before", "Pseudo-elements are not supported at offset 1"},
    {"p:after", "Pseudo-elements are not supported at offset 1"},
    {"ns|div", "Namespace prefixes are not supported at offset 2"},
    {"[ns|a]", "Namespace prefixes are not supported at offset 3"},
    {"li:nth-child(foo)", "Invalid \":nth-child()\" argument \"foo\" at offset 13"},
    {"li:nth-child(2n+)", "Invalid \":nth-child()\" argument \"2n+\" at offset 13"},
    {"li:nth-child(1234567890)", "Invalid \":nth-child()\" argument \"1234567890\" at offset 13"},
    {"li:nth-child(2", "Unclosed \":nth-child(\" at offset 2"},
    {":not(p", "Unclosed \":not(\" at offset 0"},
    {":not()", "Unexpected \")\" at offset 5"},
    {"é&", "Unexpected \"&\" at offset 2"},
};

TEST(Selector, InvalidSelectorsFailWithTheirReason) {
  for (const InvalidCase& c : kInvalid) {
    SCOPED_TRACE(c.selector);
    Result<Selector> selector = compile(c.selector);
    ASSERT_FALSE(selector.ok());
    EXPECT_EQ(selector.error(), c.message);
  }
}

TEST(Selector, SelectFromAnElementSearchesItsDescendantsOnly) {
  Document document = parse(kTree);
  Node ul = select_first(document, *compile("#u"));
  ASSERT_TRUE(ul);
  // The ancestor in the selector lies outside the scope, as with querySelectorAll.
  EXPECT_EQ(names(select(ul, *compile("div li:first-child"))), "li1");
  EXPECT_EQ(names(select(ul, *compile("ul"))), "");
  EXPECT_EQ(names(select(select_first(document, *compile("#li1")), *compile("*"))), "");
  EXPECT_TRUE(matches(ul, *compile("div > ul")));
  EXPECT_FALSE(matches(ul, *compile("p > ul")));
}

TEST(Selector, DescendantChainsOnADeepPageDoNotBacktrackWithoutEnd) {
  // Without cutting the search once no ancestor can match, this takes time that grows with the
  // depth to the power of the chain length and never finishes.
  std::string html;
  constexpr int kDepth = 2000;
  for (int i = 0; i < kDepth; ++i) html += "<div>";
  html += "<p>deep</p>";
  Document document = parse(html);
  EXPECT_EQ(select(document, *compile("section div div div div div p")).size(), 0u);
  EXPECT_EQ(select(document, *compile("body div div div div div p")).size(), 1u);
  EXPECT_EQ(select(document, *compile("div ~ div div div div")).size(), 0u);
}

std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// :not() nested `levels` deep around `inner`.
std::string nested_not(std::size_t levels, std::string_view inner) {
  return repeated(":not(", levels) + std::string(inner) + repeated(")", levels);
}

TEST(Selector, NestingAndLengthAreBoundedWithAClearError) {
  // Unbounded, 10,000 nested :not( overflowed the stack while parsing; a long chain of compounds
  // would do the same while matching.
  struct Case {
    std::string name;
    std::string selector;
    std::string message;  // empty: compiles
  };
  const std::string chain_at_limit = "a" + repeated(" a", kMaxCompounds - 1);
  const Case cases[] = {
      {"10,000 nested :not(", repeated(":not(", 10000),
       "Selector nests :not() more than 32 levels deep at offset 160"},
      {"10,000 nested and closed", nested_not(10000, "p"),
       "Selector nests :not() more than 32 levels deep at offset 160"},
      {"at the nesting limit", nested_not(kMaxNotNesting, "p"), ""},
      {"compounds at the limit", chain_at_limit, ""},
      {"one compound too many", chain_at_limit + ">a",
       "Selector has more than 256 compound selectors at offset 512"},
      {"a long list", "p" + repeated(",p", 100000),
       "Selector has more than 256 compound selectors at offset 512"},
      {"compounds counted inside :not()", "p:not(" + repeated("a ", 300) + ")",
       "Selector has more than 256 compound selectors at offset 516"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<Selector> selector = compile(c.selector);
    if (c.message.empty()) {
      EXPECT_TRUE(selector.ok()) << selector.error();
    } else {
      ASSERT_FALSE(selector.ok());
      EXPECT_EQ(selector.error(), c.message);
    }
  }
}

TEST(Selector, SelectorsAtTheBoundsStillMatch) {
  Document document = parse(repeated("<div>", 300) + "<p id=x></p><p id=y class=c></p>");
  // An even number of :not() levels is the selector itself.
  EXPECT_EQ(names(select(document, *compile(nested_not(kMaxNotNesting, "p.c")))), "y");
  EXPECT_EQ(names(select(document, *compile(nested_not(kMaxNotNesting - 1, "p.c")))),
            "html head body " + repeated("div ", 300) + "x");
  const std::string chain = "div" + repeated(" div", kMaxCompounds - 2) + " p";
  EXPECT_EQ(names(select(document, *compile(chain))), "x y");
  EXPECT_EQ(names(select(document, *compile("div" + repeated(">div", kMaxCompounds - 2) + ">p"))),
            "x y");
}

TEST(Selector, ACompiledSelectorOutlivesItsTextAndIsShared) {
  Result<Selector> selector = [] {
    std::string text = "p.x";
    return compile(text);
  }();
  ASSERT_TRUE(selector.ok());
  Selector copy = *selector;
  Document document = parse("<p class=x id=one><p id=two>");
  EXPECT_EQ(names(select(document, copy)), "one");
}

}  // namespace
}  // namespace quillon::html
