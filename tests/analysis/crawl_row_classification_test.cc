/*
 * Drives classify_crawl_row from two baselines, an HTML page that passes every check and a
 * non-HTML file, and compares the tabs and issue map it writes. The tests pin the tabs of clean
 * rows, each HTML check at its limits, the checks every row gets, the Issue Pages summary of "tab:
 * label" entries in byte order, and that classifying replaces earlier marks, keeps every other
 * field and gives the same row when run again.
 */
#include "core/analysis/crawl_row_classification.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace quillon::analysis {
namespace {

using records::CrawlRow;
using Issues = std::map<std::string, std::vector<std::string>>;

// An HTML page that meets every check: classification finds nothing wrong with it.
CrawlRow clean_html_row() {
  CrawlRow row;
  row.url = "https://example.com/page/";
  row.status = 200;
  row.content_type = "text/html; charset=utf-8";
  // Thirty and seventy bytes are the shortest title and description that pass; the cases flag 29
  // and 69 as too short and accept 60 and 160 as the longest.
  row.title = std::string(30, 't');
  row.description = std::string(70, 'd');
  row.h1 = "Heading";
  row.h2 = "Section";
  // Differs from url only by the trailing slash, which the self-canonical check must not count;
  // extra slashes also pass, while a change of letter case in the path does not.
  row.canonical = "https://example.com/page";
  // 200 is the least that passes: 199 gives Thin content and 0 gives Empty content.
  row.word_count = 200;
  row.internal_links = 3;
  row.inlinks = 1;
  row.indexability = "Indexable";
  row.structured_data_count = 1;
  // The highest time and size that pass: one millisecond or one byte more gives Slow response and
  // Large response.
  row.response_time_ms = 2000;
  row.size_bytes = 2'000'000;
  return row;
}

// A non-HTML row holding only the fields every row is checked on; its empty title, description and
// headings must raise nothing because the HTML checks do not run.
CrawlRow clean_file_row(std::string content_type) {
  CrawlRow row;
  row.url = "https://example.com/file";
  row.status = 200;
  row.content_type = std::move(content_type);
  row.indexability = "Indexable";
  return row;
}

// Copies the row's issue map into an ordered std::map so EXPECT_EQ compares contents whatever
// order the row's own map holds them in.
Issues sorted_issues(const CrawlRow& row) { return Issues(row.issues.begin(), row.issues.end()); }

// Issues of one row without the summary, which its own test covers.
Issues own_issues(const CrawlRow& row) {
  Issues issues = sorted_issues(row);
  issues.erase("Issue Pages");
  return issues;
}

// The tabs a clean HTML row must get, in byte order; a tab is listed even when it holds no issue.
const std::vector<std::string> kCleanHtmlTabs = {"Canonicals",     "Content",        "Delivery",
                                                 "Hreflang",       "Internal",       "Links",
                                                 "Response Codes", "Structured Data"};

// Only a lower-case text/html type counts as HTML here: the upper-case and XHTML rows get the same
// tabs as a PDF, and an image type adds Images.
TEST(ClassifyCrawlRow, CleanRowsGetTheirTabsAndNoIssues) {
  struct Case {
    const char* name;
    CrawlRow row;
    std::vector<std::string> tabs;
  };
  const Case cases[] = {
      {"html", clean_html_row(), kCleanHtmlTabs},
      {"pdf", clean_file_row("application/pdf"), {"Internal", "Response Codes"}},
      {"png", clean_file_row("image/png"), {"Images", "Internal", "Response Codes"}},
      {"upper-case html is no html", clean_file_row("TEXT/HTML"), {"Internal", "Response Codes"}},
      {"xhtml is no html", clean_file_row("application/xhtml+xml"), {"Internal", "Response Codes"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CrawlRow out = classify_crawl_row(c.row);
    EXPECT_EQ(out.tabs, c.tabs);
    EXPECT_TRUE(out.issues.empty());
  }
}

// Each case changes a clean HTML row and lists every issue the change must bring.
TEST(ClassifyCrawlRow, EachCheckGivesItsIssueUnderItsTab) {
  // change edits a fresh clean HTML row; issues is the whole expected map without the Issue Pages
  // summary, so an empty map means the change must raise nothing.
  struct Case {
    const char* name;
    std::function<void(CrawlRow&)> change;
    Issues issues;
  };
  // Thirty copies of a two-byte UTF-8 character, 60 bytes in all, which must raise no Page Titles
  // issue.
  const std::string two_byte_30 = [] {
    std::string s;
    for (int i = 0; i < 30; ++i) s += "\xC3\xA9";
    return s;
  }();
  // The status cases mark the bands: 0 is a connection error, 1 to 299 raise nothing, 300 to 399
  // are redirects, 400 to 499 client errors and 500 up to at least 999 server errors.
  const Case cases[] = {
      {"status 0", [](CrawlRow& r) { r.status = 0; }, {{"Response Codes", {"Connection error"}}}},
      {"status 1", [](CrawlRow& r) { r.status = 1; }, {}},
      {"status 299", [](CrawlRow& r) { r.status = 299; }, {}},
      {"status 300", [](CrawlRow& r) { r.status = 300; }, {{"Response Codes", {"Redirect"}}}},
      {"status 399", [](CrawlRow& r) { r.status = 399; }, {{"Response Codes", {"Redirect"}}}},
      {"status 400",
       [](CrawlRow& r) { r.status = 400; },
       {{"Response Codes", {"4xx client error"}}}},
      {"status 499",
       [](CrawlRow& r) { r.status = 499; },
       {{"Response Codes", {"4xx client error"}}}},
      {"status 500",
       [](CrawlRow& r) { r.status = 500; },
       {{"Response Codes", {"5xx server error"}}}},
      {"status 999",
       [](CrawlRow& r) { r.status = 999; },
       {{"Response Codes", {"5xx server error"}}}},
      {"no title", [](CrawlRow& r) { r.title.clear(); }, {{"Page Titles", {"Missing"}}}},
      {"title 29",
       [](CrawlRow& r) { r.title = std::string(29, 'x'); },
       {{"Page Titles", {"Too short"}}}},
      {"title 60", [](CrawlRow& r) { r.title = std::string(60, 'x'); }, {}},
      {"title 61",
       [](CrawlRow& r) { r.title = std::string(61, 'x'); },
       {{"Page Titles", {"Too long"}}}},
      {"title of 30 two-byte characters", [&](CrawlRow& r) { r.title = two_byte_30; }, {}},
      {"no description",
       [](CrawlRow& r) { r.description.clear(); },
       {{"Meta Description", {"Missing"}}}},
      {"description 69",
       [](CrawlRow& r) { r.description = std::string(69, 'x'); },
       {{"Meta Description", {"Too short"}}}},
      {"description 160", [](CrawlRow& r) { r.description = std::string(160, 'x'); }, {}},
      {"description 161",
       [](CrawlRow& r) { r.description = std::string(161, 'x'); },
       {{"Meta Description", {"Too long"}}}},
      {"no h1", [](CrawlRow& r) { r.h1.clear(); }, {{"H1", {"Missing H1"}}}},
      {"no h2", [](CrawlRow& r) { r.h2.clear(); }, {{"H2", {"Missing H2"}}}},
      {"0 words", [](CrawlRow& r) { r.word_count = 0; }, {{"Content", {"Empty content"}}}},
      {"199 words", [](CrawlRow& r) { r.word_count = 199; }, {{"Content", {"Thin content"}}}},
      {"no canonical",
       [](CrawlRow& r) { r.canonical.clear(); },
       {{"Canonicals", {"Missing canonical"}}}},
      {"canonical with many slashes", [](CrawlRow& r) { r.canonical = r.url + "///"; }, {}},
      {"canonical in other case",
       [](CrawlRow& r) { r.canonical = "https://example.com/PAGE"; },
       {{"Canonicals", {"Non-self canonical"}}}},
      {"no structured data",
       [](CrawlRow& r) { r.structured_data_count = 0; },
       {{"Structured Data", {"Missing structured data"}}}},
      {"no outlinks, no inlinks",
       [](CrawlRow& r) {
         r.internal_links = 0;
         r.inlinks = 0;
       },
       {{"Links", {"No internal outlinks", "Orphan candidate"}}}},
      {"noindex",
       [](CrawlRow& r) { r.indexability = "Non-indexable: noindex"; },
       {{"Directives", {"Non-indexable: noindex"}}}},
      {"nofollow in robots",
       [](CrawlRow& r) { r.robots = "index, nofollow"; },
       {{"Directives", {"Nofollow"}}}},
      {"nofollow in header",
       [](CrawlRow& r) { r.x_robots_tag = "nofollow"; },
       {{"Directives", {"Nofollow"}}}},
      {"NOFOLLOW is no nofollow", [](CrawlRow& r) { r.robots = "NOFOLLOW"; }, {}},
      {"slow and large",
       [](CrawlRow& r) {
         r.response_time_ms = 2001;
         r.size_bytes = 2'000'001;
       },
       {{"Delivery", {"Large response", "Slow response"}}}},
      {"audit lists copied",
       [](CrawlRow& r) {
         // Audit lists, plus security_issues and javascript_errors held on the row itself, are
         // copied label for label, each under its own tab.
         r.audit.hreflang_issues = {"h"};
         r.audit.structured_data_issues = {"s"};
         r.security_issues = {"sec"};
         r.audit.accessibility_issues = {"a"};
         r.audit.html_issues = {"x"};
         r.audit.amp_issues = {"amp"};
         r.audit.grammar_issues = {"g"};
         r.javascript_errors = {"js"};
         r.audit.crawl_limit_issues = {"lim"};
       },
       {{"Hreflang", {"h"}},
        {"Structured Data", {"s"}},
        {"Security", {"sec"}},
        {"Accessibility", {"a"}},
        {"HTML Validation", {"x"}},
        {"AMP", {"amp"}},
        {"Spelling & Grammar", {"g"}},
        {"JavaScript", {"js"}},
        {"Limits", {"lim"}}}},
      {"grammar service error",
       [](CrawlRow& r) { r.audit.grammar_error = "timeout"; },
       {{"Spelling & Grammar", {"Grammar service error"}}}},
      {"repeated entry once",
       [](CrawlRow& r) {
         // Repeated labels appear once and come out sorted, so b, a, b becomes a, b.
         r.audit.html_issues = {"b", "a", "b"};
       },
       {{"HTML Validation", {"a", "b"}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrawlRow row = clean_html_row();
    c.change(row);
    const CrawlRow out = classify_crawl_row(row);
    EXPECT_EQ(own_issues(out), c.issues);
    for (const auto& [tab, labels] : c.issues) {
      // Every tab that holds an issue must also appear in tabs.
      EXPECT_NE(std::find(out.tabs.begin(), out.tabs.end(), tab), out.tabs.end()) << tab;
    }
  }
}

TEST(ClassifyCrawlRow, NonHtmlRowsGetOnlyTheChecksForEveryRow) {
  CrawlRow row = clean_file_row("image/jpeg");
  // A cleared title would be Missing on an HTML page; here it must raise nothing.
  row.title.clear();  // no HTML check may fire
  row.missing_alt_count = 2;
  row.response_time_ms = 5000;
  row.custom_extractions = {{"price", "10"}};
  const CrawlRow out = classify_crawl_row(row);
  // Custom Extraction appears with no issue of its own, and Issue Pages appears because the row
  // has issues.
  EXPECT_EQ(out.tabs, (std::vector<std::string>{"Custom Extraction", "Delivery", "Images",
                                                "Internal", "Issue Pages", "Response Codes"}));
  EXPECT_EQ(sorted_issues(out),
            (Issues{{"Delivery", {"Slow response"}},
                    {"Images", {"Missing alt text"}},
                    {"Issue Pages", {"Delivery: Slow response", "Images: Missing alt text"}}}));
}

// Summary entries are sorted by bytes, so AMP comes before Accessibility: M is 0x4D and c is 0x63;
// the indexability text itself becomes the Directives label.
TEST(ClassifyCrawlRow, IssuePagesSummariseEveryIssueInByteOrder) {
  CrawlRow row = clean_file_row("application/pdf");
  row.status = 301;
  row.indexability = "Non-indexable: redirect";
  // The doubled z gives one summary entry.
  row.audit.amp_issues = {"z", "z"};
  row.audit.accessibility_issues = {"y"};
  const CrawlRow out = classify_crawl_row(row);
  EXPECT_EQ(out.tabs, (std::vector<std::string>{"AMP", "Accessibility", "Directives", "Internal",
                                                "Issue Pages", "Response Codes"}));
  EXPECT_EQ(
      out.issues.at("Issue Pages"),
      (std::vector<std::string>{"AMP: z", "Accessibility: y", "Directives: Non-indexable: redirect",
                                "Response Codes: Redirect"}));
}

// Classification replaces the tabs and issues it is given rather than merging them: the earlier
// Duplicates marks vanish and the summary holds only the new H1 entry.
TEST(ClassifyCrawlRow, ReplacesEarlierMarksAndIsIdempotent) {
  CrawlRow row = clean_html_row();
  row.h1.clear();
  row.tabs = {"Duplicates", "Issue Pages"};
  row.issues = {{"Duplicates", {"Exact duplicate"}},
                {"Issue Pages", {"Duplicates: Exact duplicate"}}};
  const CrawlRow once = classify_crawl_row(row);
  EXPECT_EQ(once.issues.count("Duplicates"), 0u);
  EXPECT_EQ(once.issues.at("Issue Pages"), std::vector<std::string>{"H1: Missing H1"});
  const CrawlRow twice = classify_crawl_row(once);
  EXPECT_EQ(twice, once);
  // Everything but the two classified fields passes through.
  CrawlRow expected = row;
  expected.tabs = once.tabs;
  expected.issues = once.issues;
  EXPECT_EQ(once, expected);
}

}  // namespace
}  // namespace quillon::analysis
