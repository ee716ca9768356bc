/*
 * Tests the page text helpers on parsed HTML. text and attr take a selector as text and read the
 * first element it matches; page_content_text takes an optional compiled content area and
 * exclusion selectors and builds the lower-cased word text that count_words, content_hash and
 * simhash work on. The fixture test runs whole pages through all four.
 */
#include "core/analysis/page_text.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/content_fingerprint.h"
#include "fixture_files.h"

namespace quillon::analysis {
namespace {

using testing::read_fixture;

// For selector texts known to compile; the list helper below keeps the order given.
html::Selector selector(std::string_view text) { return html::compile(text).value(); }

std::vector<html::Selector> selectors(std::initializer_list<std::string_view> texts) {
  std::vector<html::Selector> out;
  for (const std::string_view t : texts) out.push_back(selector(t));
  return out;
}

// text reads only the first match even when it is blank, joins text nodes split by br or a comment
// with one space, decodes entities (nbsp becomes a space), keeps script and style text, and gives
// an empty string for no match or a selector that does not compile.
TEST(PageText, TextIsTheCollapsedTextOfTheFirstMatch) {
  struct Case {
    std::string_view html;
    std::string_view selector;
    std::string_view text;
  };
  const Case kCases[] = {
      {"<h1>First</h1><h1>Second</h1>", "h1", "First"},
      {"<h1>Hello<br>World</h1>", "h1", "Hello World"},
      {"<h1>  \n </h1><h1>Later</h1>", "h1", ""},
      {"<h1>a<!-- note -->b</h1>", "h1", "a b"},
      {"<title>\n  Shop  |\t Home \n</title>", "title", "Shop | Home"},
      {"<h2>Fish &amp;&nbsp;Chips</h2>", "h2", "Fish & Chips"},
      {"<p>no heading</p>", "h1", ""},
      {"<h1>x</h1>", "h1[", ""},  // does not compile
      {"<body><script>var x = 1;</script></body>", "body", "var x = 1;"},
      {"<div><style>p{}</style><p>Text</p></div>", "div", "p{} Text"},
      {"plain text, no markup", "body", "plain text, no markup"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.html);
    const html::Document document = html::parse(c.html);
    EXPECT_EQ(text(document, c.selector), c.text);
  }
}

// attr returns the raw value of the first match, untrimmed, and an empty string when that match
// lacks the attribute even if a later element has it. The attribute name matches without case; the
// cases show rel values matching without case but name values not.
TEST(PageText, AttrIsTheValueOfTheFirstMatchUntouched) {
  struct Case {
    std::string_view html;
    std::string_view selector;
    std::string_view attribute;
    std::string_view value;
  };
  const Case kCases[] = {
      {R"(<meta name="description" content="  Spaced  OUT ">)", "meta[name='description']",
       "content", "  Spaced  OUT "},
      {R"(<meta name="DESCRIPTION" content="a &amp; b">)", "meta[name='description']", "content",
       ""},  // name is not a case-insensitive attribute value
      {R"(<meta name="description"><meta name="description" content="second">)",
       "meta[name='description']", "content", ""},
      {R"(<link rel="Canonical" href="/a"><link rel="canonical" href="/b">)",
       "link[rel='canonical']", "href", "/a"},
      {R"(<html lang="en-GB"><p>x</p></html>)", "html[lang]", "lang", "en-GB"},
      {R"(<p>no html lang</p>)", "html[lang]", "lang", ""},
      {R"(<meta name="robots" content="NOINDEX">)", "meta[name='robots']", "CONTENT", "NOINDEX"},
      {R"(<a href="x">)", "a[", "href", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.html);
    const html::Document document = html::parse(c.html);
    EXPECT_EQ(attr(document, c.selector, c.attribute), c.value);
  }
}

// page_content_text reads the body, or the whole document when there is none, and never the head;
// each element an area matches adds its text, so nested areas repeat inner text, and each
// exclusion removes the subtree it matches rather than the words that subtree contains.
TEST(PageText, ContentTextOfAreasAndExclusions) {
  struct Case {
    std::string_view name;
    std::string_view html;
    std::optional<std::string_view> area;
    std::vector<std::string_view> exclusions;
    std::string_view content;
  };
  const Case kCases[] = {
      {"no body element", "Hello <b>World</b>", std::nullopt, {}, "hello world"},
      {"head text does not count", "<title>T</title><p>Body</p>", std::nullopt, {}, "body"},
      {"body with only an inline script",
       "<body><script>init(42)</script></body>",
       std::nullopt,
       {},
       "init 42"},
      {"every matching area, nested twice",
       R"(<div class="c">a<div class="c">b</div></div><p>skip</p><div class="c">c</div>)",
       "div.c",
       {},
       "a b b c"},
      {"area matching nothing", "<p>text</p>", "main", {}, ""},
      // Excluded text leaves the walk: words elsewhere that merely contain it stay whole.
      {"exclusion keeps longer words",
       "<nav>Home</nav><p>Homepage, home and HOME.</p>",
       std::nullopt,
       {"nav"},
       "homepage home and home"},
      {"exclusion inside the area",
       "<main>keep <aside>drop <b>this</b></aside> too</main>",
       "main",
       {"aside"},
       "keep too"},
      {"excluded area", "<main class=x>gone</main><p>other</p>", "main", {".x"}, ""},
      {"overlapping exclusions",
       "<div class=a>one <div class=b>two</div></div> three",
       std::nullopt,
       {".a", ".b", "div"},
       "three"},
      {"exclusion matching nothing", "<p>Stay</p>", std::nullopt, {"nav"}, "stay"},
      {"text nodes joined with a space", "<p>ab<br>cd</p>", std::nullopt, {}, "ab cd"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const html::Document document = html::parse(c.html);
    std::optional<html::Selector> area;
    if (c.area) area = selector(*c.area);
    std::vector<html::Selector> exclusions;
    for (const std::string_view e : c.exclusions) exclusions.push_back(selector(e));
    EXPECT_EQ(page_content_text(document, area, exclusions), c.content);
  }
}

// The expected hashes and fingerprints equal those the content fingerprint tests give for the same
// texts, so markup, areas and exclusions affect only the extracted text.
TEST(PageText, FixturePagesGiveTheFixedFingerprints) {
  struct Case {
    std::string_view file;
    std::optional<std::string_view> area;
    std::vector<html::Selector> exclusions;
    std::string_view content;
    std::size_t words;
    std::string_view hash;
    std::string_view fingerprint;
  };
  const Case kCases[] = {
      {"content_abc.html", "main", {}, "abc", 1, "ef09e0f4895a251d", "ef09e0f4895a251d"},
      {"content_abc.html", std::nullopt, selectors({"nav", "#footer"}), "abc", 1,
       "ef09e0f4895a251d", "ef09e0f4895a251d"},
      {"content_a_b_c.html", std::nullopt, selectors({"header", "aside.ad"}), "a b c", 3,
       "8a11d6946656dc9b", "6b9b50fd8143ec4a"},
      {"content_a_b_c.html",
       "article.post",
       {},
       "a b c",
       3,
       "8a11d6946656dc9b",
       "6b9b50fd8143ec4a"},
      {"content_empty.html", std::nullopt, {}, "", 0, "30406ea523c53def", "ffffffffffffffff"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.file);
    // Fixture names are read relative to the fixtures directory that read_fixture is built with.
    const html::Document document = html::parse(read_fixture(std::string(c.file)));
    std::optional<html::Selector> area;
    if (c.area) area = selector(*c.area);
    const std::string content = page_content_text(document, area, c.exclusions);
    EXPECT_EQ(content, c.content);
    EXPECT_EQ(count_words(content), c.words);
    EXPECT_EQ(content_hash(content), c.hash);
    EXPECT_EQ(simhash(content), c.fingerprint);
  }
}

}  // namespace
}  // namespace quillon::analysis
