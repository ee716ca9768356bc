#include "platform/html/text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/html/document.h"
#include "platform/html/selector.h"

namespace quillon::html {
namespace {

Node first(const Document& document, std::string_view selector) {
  Result<Selector> compiled = compile(selector);
  EXPECT_TRUE(compiled.ok()) << selector;
  return select_first(document, *compiled);
}

struct TextCase {
  std::string_view html;
  std::string_view selector;
  std::string_view separator;
  std::string_view text;
};

const TextCase kCases[] = {
    {"<h1>a<br>b</h1>", "h1", " ", "a b"},
    {"<h1>a<br>b</h1>", "h1", "", "ab"},
    {"<h1> a <!-- no -->b </h1>", "h1", "|", " a |b "},
    {"<a href=x><img src=y></a>", "a", "", ""},
    {"<body><script>var a=1;</script><style>p{}</style>t</body>", "body", " ", "var a=1; p{} t"},
    {"<p>&lt;&amp;&gt;</p>", "p", "", "<&>"},
    {"<div>a<p>b<span>c</span></p>d</div>", "div", ",", "a,b,c,d"},
};

TEST(Text, JoinsDescendantTextNodesInDocumentOrder) {
  for (const TextCase& c : kCases) {
    SCOPED_TRACE(c.html);
    Document document = parse(c.html);
    Node element = first(document, c.selector);
    ASSERT_TRUE(element);
    EXPECT_EQ(text_content(element, c.separator), c.text);
  }
}

TEST(Text, WalkSkipsTheSubtreesItIsToldTo) {
  Document document = parse("<body>a<nav>b<p>c</p></nav>d<p>e<nav>f</nav></p>g</body>");
  std::string seen;
  walk_text(
      first(document, "body"), [&](std::string_view data) { seen += data; },
      [](Node element) { return element.tag() != "nav"; });
  EXPECT_EQ(seen, "adeg");
}

TEST(Text, ATextNodeIsItsOwnText) {
  Document document = parse("<p>only</p>");
  Node text = first(document, "p").first_child();
  ASSERT_TRUE(text.is_text());
  EXPECT_EQ(text_content(text), "only");
}

}  // namespace
}  // namespace quillon::html
