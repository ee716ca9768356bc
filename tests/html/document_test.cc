/*
 * Tests the HTML parser: `parse` builds a Document whose nodes are indexed in document order and
 * linked to parent, children and siblings, with attributes, source lines and namespaces. Input is
 * bounded by bytes, nesting depth and attributes per element, and `bounds()` reports which bound
 * cut it. `outline` renders a subtree as a compact string so that tree-construction cases compare
 * by text.
 */
#include "platform/html/document.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>

#include "platform/html/input_bounds.h"

namespace quillon::html {
namespace {

// The element tree below `node` as tag(child,child); text as "text", comments as "#".
std::string outline(Node node) {
  std::string out;
  // Recurses once per element, so the output follows the tree depth.
  for (Node child = node.first_child(); child; child = child.next_sibling()) {
    if (!out.empty()) out += ',';
    if (child.kind() == NodeKind::kComment) {
      out += '#';
    } else if (child.is_text()) {
      out += '"' + std::string(child.data()) + '"';
    } else {
      out += std::string(child.tag());
      std::string inner = outline(child);
      if (!inner.empty()) out += '(' + inner + ')';
    }
  }
  return out;
}

struct TreeCase {
  std::string_view html;
  std::string_view outline;
};

// Even empty input gets html, head and body. A leading comment sits beside html at the root. Tags
// are lower-cased and entities decoded, with `&nbsp;` becoming U+00A0. Misnested formatting is
// rebuilt, and tables gain an implied tbody. A stray 0xFF byte becomes U+FFFD, and NUL is dropped.
const TreeCase kTrees[] = {
    {"", "html(head,body)"},
    {"hello", "html(head,body(\"hello\"))"},
    {"{\"json\": true}", "html(head,body(\"{\"json\": true}\"))"},
    {"<title>T</title><p>a", "html(head(title(\"T\")),body(p(\"a\")))"},
    {"<p>a<div>b</div>", "html(head,body(p(\"a\"),div(\"b\")))"},
    {"<b><i>x</b>y</i>", "html(head,body(b(i(\"x\")),i(\"y\")))"},
    {"<table><tr><td>x</table>", "html(head,body(table(tbody(tr(td(\"x\"))))))"},
    {"<!-- c --><P CLASS=x>&amp;&lt;&nbsp;</P>", "#,html(head,body(p(\"&<\xC2\xA0\")))"},
    {"<ul><li>a<li>b</ul>", "html(head,body(ul(li(\"a\"),li(\"b\"))))"},
    {"<amp-img src=a></amp-img><Foo-Bar></Foo-Bar>", "html(head,body(amp-img,foo-bar))"},
    {"<svg><circle/></svg>", "html(head,body(svg(circle)))"},
    {"<template><p>x</p></template>", "html(head(template(p(\"x\"))),body)"},
    {"<script>if (a<b) x()</script>", "html(head(script(\"if (a<b) x()\")),body)"},
    {"a\xFF"
     "b",
     "html(head,body(\"a\xEF\xBF\xBD"
     "b\"))"},
    {std::string_view("a\0b", 3), "html(head,body(\"ab\"))"},
};

TEST(Document, BuildsTheTreeOfHtml5TreeConstruction) {
  for (const TreeCase& c : kTrees) {
    SCOPED_TRACE(c.html);
    Document document = parse(c.html);
    EXPECT_EQ(outline(document.root()), c.outline);
    // Every case, even empty input, must have an html document element.
    ASSERT_TRUE(document.document_element());
    EXPECT_EQ(document.document_element().tag(), "html");
  }
}

TEST(Document, KeepsAttributesInSourceOrderWithTheFirstOfRepeatedNames) {
  // Names are lower-cased, and a repeated name keeps its first value, so `B=1` wins over `b=3`. A
  // valueless attribute gets an empty value.
  Document document = parse("<div B=1 a='&quot;x&quot;' b=3 data-E></div>");
  // Only a starting value; the loop below replaces it with the div.
  Node div = document.node(0);
  for (Node n = document.root(); n; n = n.following()) {
    if (n.tag() == "div") div = n;
  }
  ASSERT_EQ(div.tag(), "div");
  ASSERT_EQ(div.attributes().size(), 3u);
  EXPECT_EQ(div.attributes()[0].name, "b");
  EXPECT_EQ(div.attributes()[0].value, "1");
  EXPECT_EQ(div.attributes()[1].name, "a");
  EXPECT_EQ(div.attributes()[1].value, "\"x\"");
  EXPECT_EQ(div.attributes()[2].name, "data-e");
  EXPECT_EQ(div.attributes()[2].value, "");
  // Lookups ignore case, and a missing attribute reads as an empty string.
  EXPECT_TRUE(div.has_attr("DATA-E"));
  EXPECT_EQ(div.attr("A"), "\"x\"");
  EXPECT_FALSE(div.has_attr("c"));
  EXPECT_EQ(div.attr("c"), "");
}

TEST(Document, LinksEveryNodeBothWaysInDocumentOrder) {
  Document document = parse("<p id=1>a<b>b</b>c</p><!--x--><p>d</p>");
  std::uint32_t count = 0;
  // `following()` walks in document order, so a node's index must equal its position in the walk.
  for (Node n = document.root(); n; n = n.following(), ++count) {
    EXPECT_EQ(n.index(), count);
    EXPECT_EQ(n, document.node(count));
    for (Node child = n.first_child(); child; child = child.next_sibling()) {
      EXPECT_EQ(child.parent(), n);
      EXPECT_TRUE(n.contains(child));
      EXPECT_FALSE(child.contains(n));
      if (child.next_sibling()) {
        EXPECT_EQ(child.next_sibling().previous_sibling(), child);
      } else {
        EXPECT_EQ(n.last_child(), child);
      }
    }
    // after_subtree() is the first node that the subtree does not contain.
    Node after = n.after_subtree();
    if (after) {
      EXPECT_FALSE(n.contains(after));
    }
    for (Node d = n.following(); d && d != after; d = d.following()) EXPECT_TRUE(n.contains(d));
  }
  // The walk visits every node exactly once. The root has no parent, and `contains` is strict, so
  // a node does not contain itself.
  EXPECT_EQ(count, document.node_count());
  EXPECT_FALSE(document.root().parent());
  EXPECT_FALSE(document.root().contains(document.root()));
}

TEST(Document, RecordsSourceLinesAndNamespaces) {
  Document document = parse("<!doctype html>\n<p>\none <span>two</span>\n<svg><rect/></svg>");
  std::string seen;
  for (Node n = document.root(); n; n = n.following()) {
    if (!n.is_element()) continue;
    seen += std::string(n.tag()) + ":" + std::to_string(n.line()) +
            (n.name_space() == Namespace::kSvg ? "svg" : "") + " ";
  }
  // html, head and body are implied by the parser and have no line of their own.
  EXPECT_EQ(seen, "html:0 head:0 body:0 p:2 span:3 svg:4svg rect:4svg ");
}

TEST(Document, NodesStayValidWhenTheDocumentMoves) {
  // Node handles taken before the document moves must keep working after both move construction
  // and move assignment.
  Document first = parse("<p>kept</p>");
  Node p = first.document_element().last_child().first_child();
  ASSERT_EQ(p.tag(), "p");
  Document moved = std::move(first);
  EXPECT_EQ(p.first_child().data(), "kept");
  Document assigned = parse("");
  assigned = std::move(moved);
  EXPECT_EQ(p.first_child().data(), "kept");
}

std::string repeated(std::string_view part, std::size_t times) {
  std::string out;
  // Reserves the whole size up front, because inputs run to thousands of copies.
  out.reserve(part.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += part;
  return out;
}

// Elements below `node` whose chain of first children is `tag` all the way down, counting node.
std::size_t chain_depth(Node node, std::string_view tag) {
  std::size_t depth = 0;
  // Stops at the first node that is not an element with this tag, or at a node with no first
  // child.
  for (Node n = node; n && n.is_element() && n.tag() == tag; n = n.first_child()) ++depth;
  return depth;
}

TEST(Document, ParsesDeeplyNestedMarkupUpToTheNestingBound) {
  // Past the bound an element is left empty and its content goes to its parent, so the page
  // keeps every element and all its text, and the tree stays shallow enough to parse fast.
  Document document = parse(repeated("<div>", 5000) + "x");
  Node body = document.document_element().last_child();
  // The bound's worth of nested divs, then the first of those left empty.
  EXPECT_EQ(chain_depth(body.first_child(), "div"), kMaxNestingDepth + 1);
  // The last node in document order must be the text, showing that the content after the cut divs
  // was kept.
  Node deepest = document.node(document.node_count() - 1);
  EXPECT_EQ(deepest.data(), "x");
  std::size_t divs = 0;
  for (std::uint32_t i = 0; i < document.node_count(); ++i) divs += document.node(i).tag() == "div";
  EXPECT_EQ(divs, 5000u);
  EXPECT_TRUE(document.bounds().nesting_cut);
  EXPECT_FALSE(document.bounds().attributes_cut);
}

TEST(Document, BoundsOnlyWhatTheTreeBuilderWouldNest) {
  // 600 divs is enough to trip the nesting bound when they are really nested.
  const std::string deep = repeated("<div>", 600);
  const std::string many_attributes = [] {
    std::string tag = "<p";
    for (int i = 0; i < 300; ++i)
      tag += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
    return tag + " id=last>x</p>";
  }();
  struct Case {
    std::string name;
    std::string html;
    bool nesting_cut;
    bool attributes_cut;
  };
  // Only markup that the tree builder would nest counts. Divs in script or textarea text, in
  // comments and in attribute values do not. `<!-->` is an empty comment, so the divs after it
  // count. style inside svg does not hide its content, and neither does an xmp that select
  // ignores. Unclosed p, li, td and a do not deepen the tree. 2000 unclosed b tags with identical
  // attributes stay under the bound, while 2000 with distinct ids trip it. No case reaches the
  // byte bound.
  const Case kCases[] = {
      {"deep divs", deep, true, false},
      {"divs inside a script", "<script>" + deep + "</script>", false, false},
      {"divs inside a comment", "<!--" + deep + "-->", false, false},
      {"divs after an empty comment", "<!-->" + deep + "-->", true, false},
      {"divs inside a quoted attribute", "<p title='" + deep + "'>x</p>", false, false},
      {"divs inside a textarea", "<textarea>" + deep + "</textarea>", false, false},
      {"divs after a style inside svg", "<svg><style>" + deep, true, false},
      {"divs after an xmp the select ignores", "<select><xmp></select>" + deep, true, false},
      {"unclosed paragraphs", repeated("<p>x", 2000), false, false},
      {"unclosed list items", "<ul>" + repeated("<li>x", 2000), false, false},
      {"table cells", "<table>" + repeated("<tr><td>x", 2000), false, false},
      {"unclosed identical bold", repeated("<b>x", 2000), false, false},
      {"unclosed links", repeated("<a href=/x>x", 2000), false, false},
      {"unclosed bold of distinct attributes",
       [] {
         std::string html;
         for (int i = 0; i < 2000; ++i) html += "<b id=b" + std::to_string(i) + ">x";
         return html;
       }(),
       true, false},
      {"300 attributes", many_attributes, false, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    Document document = parse(c.html);
    EXPECT_EQ(document.bounds().nesting_cut, c.nesting_cut);
    EXPECT_EQ(document.bounds().attributes_cut, c.attributes_cut);
    EXPECT_FALSE(document.bounds().bytes_cut);
  }
}

TEST(Document, KeepsTheFirstAttributesOfATagUpToTheBound) {
  std::string tag = "<p";
  // `>` inside a quoted value must not end the tag.
  for (int i = 0; i < 1000; ++i)
    tag += " a" + std::to_string(i) + "=\"v>" + std::to_string(i) + "\"";
  // The `/` on p does not close it, so the text x still goes inside the p.
  Document document = parse(tag + " id=last/>x</p><i>y</i>");
  Node p = document.document_element().last_child().first_child();
  ASSERT_EQ(p.tag(), "p");
  // The first attributes are kept up to the bound, ending at a255, so the bound here is 256.
  // `id=last` comes later and is dropped.
  ASSERT_EQ(p.attributes().size(), kMaxAttributesPerElement);
  EXPECT_EQ(p.attributes().back().name, "a255");
  EXPECT_EQ(p.attributes().back().value, "v>255");
  EXPECT_FALSE(p.has_attr("id"));
  EXPECT_EQ(outline(p.parent()), "p(\"x\"),i(\"y\")");
}

TEST(Document, TextPastTheByteBoundIsNotParsed) {
  // "€" (three bytes) straddles the bound: the text ends before it, not inside it.
  std::string html(kMaxParseBytes - 1, 'a');
  html += "\xE2\x82\xAC<div>after</div>";
  internal::BoundedInput input = internal::bound_input(html);
  EXPECT_TRUE(input.bounds.bytes_cut);
  // The cut falls before the whole character, never inside it, and the div after it is never seen.
  EXPECT_EQ(input.text(), std::string_view(html).substr(0, kMaxParseBytes - 1));
  internal::BoundedInput small = internal::bound_input("<p>short</p>");
  // Small input sets no bound and passes through unchanged.
  EXPECT_FALSE(small.bounds.any());
  EXPECT_EQ(small.text(), "<p>short</p>");
}

}  // namespace
}  // namespace quillon::html
