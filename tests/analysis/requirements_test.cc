/*
 * Checks build_requirement_results, which reduces crawl rows to twelve named requirements, each
 * listing the URLs of the rows that fail it. The first test changes one field of a row that passes
 * everything and expects exactly the named requirements to fail. The second test checks that
 * results come in the order of kRequirementNames, that each URL list follows the input row order,
 * and how an empty result set serializes.
 */
#include "core/analysis/requirements.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace quillon::analysis {
namespace {

using records::CrawlRow;

// An HTML row that passes all twelve requirements.
CrawlRow passing_row() {
  // Several values sit on a bound that the cases probe: a 20-character title passes where 19
  // fails, a 50-character description passes where 49 fails, and depth 3 passes where depth 4
  // fails.
  CrawlRow row;
  row.url = "https://example.com/";
  row.status = 200;
  row.content_type = "text/html";
  row.indexability = "Indexable";
  row.canonical = "https://example.com/";
  row.title = std::string(20, 't');
  row.h1 = "H";
  row.description = std::string(50, 'd');
  row.depth = 3;
  return row;
}

// The names of the requirements a row fails.
std::vector<std::string> failed(const CrawlRow& row) {
  std::vector<std::string> names;
  // A one-row input gives each requirement either an empty URL list or this row's URL, so a
  // non-empty list means failure. Names come back in result order, which is why each case lists
  // its expected failures in that order.
  for (const RequirementResult& r : build_requirement_results({row})) {
    if (!r.urls.empty()) names.push_back(r.name);
  }
  return names;
}

TEST(BuildRequirementResults, EachRequirementFailsOnItsOwnCondition) {
  // These two bytes count as one character in a title, as the "18 characters, 20 bytes" and "65
  // characters, 66 bytes" cases show, so title length is measured in characters, not bytes.
  const std::string two_byte = "\xC3\xA9";
  struct Case {
    const char* name;
    std::function<void(CrawlRow&)> change;
    std::vector<std::string> failed;
  };
  // An empty expected list means every requirement passes. A title of 65 and a description of 170
  // are the upper lengths that still pass, while 66 and 171 fail.
  const Case cases[] = {
      {"passing", [](CrawlRow&) {}, {}},
      {"title 65, description 170",
       [](CrawlRow& r) {
         r.title = std::string(65, 't');
         r.description = std::string(170, 'd');
       },
       {}},
      {"blank canonical and h1 are not empty",
       [](CrawlRow& r) {
         // Canonical and h1 made only of spaces still count as present, so neither requirement
         // fails.
         r.canonical = " ";
         r.h1 = "  ";
       },
       {}},
      {"18 characters, 20 bytes",
       [&](CrawlRow& r) { r.title = std::string(16, 't') + two_byte + two_byte; },
       {}},
      {"redirect", [](CrawlRow& r) { r.status = 301; }, {"Successful indexable response"}},
      {"noindex",
       [](CrawlRow& r) { r.indexability = "Non-indexable: noindex"; },
       {"Successful indexable response"}},
      {"no canonical", [](CrawlRow& r) { r.canonical.clear(); }, {"Canonical consistency"}},
      {"title 19", [](CrawlRow& r) { r.title = std::string(19, 't'); }, {"Descriptive title"}},
      {"title 66", [](CrawlRow& r) { r.title = std::string(66, 't'); }, {"Descriptive title"}},
      {"65 characters, 66 bytes",
       [&](CrawlRow& r) { r.title = std::string(64, 't') + two_byte; },
       {"Descriptive title"}},
      {"no h1", [](CrawlRow& r) { r.h1.clear(); }, {"Primary heading"}},
      {"description 49",
       [](CrawlRow& r) { r.description = std::string(49, 'd'); },
       {"Search snippet"}},
      {"description 171",
       [](CrawlRow& r) { r.description = std::string(171, 'd'); },
       {"Search snippet"}},
      {"security", [](CrawlRow& r) { r.security_issues = {"x"}; }, {"HTTPS and security"}},
      {"structured data",
       [](CrawlRow& r) { r.audit.structured_data_issues = {"x"}; },
       {"Structured data validity"}},
      {"accessibility",
       [](CrawlRow& r) { r.audit.accessibility_issues = {"x"}; },
       {"Mobile-readable HTML"}},
      {"html", [](CrawlRow& r) { r.audit.html_issues = {"x"}; }, {"Valid HTML document structure"}},
      {"amp", [](CrawlRow& r) { r.audit.amp_issues = {"x"}; }, {"Valid AMP baseline"}},
      {"grammar issue",
       [](CrawlRow& r) { r.audit.grammar_issues = {"x"}; },
       {"Editorial language quality"}},
      {"grammar service error",
       [](CrawlRow& r) { r.audit.grammar_error = "down"; },
       {"Editorial language quality"}},
      {"depth 4", [](CrawlRow& r) { r.depth = 4; }, {"Reasonable crawl depth"}},
      {"pdf with empty html fields",
       [](CrawlRow& r) {
         // With a non-HTML content type, the empty title, h1, canonical and description fail
         // nothing, so those requirements apply only to HTML rows.
         r.content_type = "application/pdf";
         r.title.clear();
         r.h1.clear();
         r.canonical.clear();
         r.description.clear();
       },
       {}},
  };
  // Each case starts from a fresh passing row, so one case's change never leaks into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrawlRow row = passing_row();
    c.change(row);
    EXPECT_EQ(failed(row), c.failed);
  }
}

// Row a fails the first requirement (status 404) and the last one (depth 9), and row b fails only
// the last one (depth 5). The last result therefore lists a before b, matching the input order.
TEST(BuildRequirementResults, TwelveEntriesInOrderWithUrlsInRowOrder) {
  CrawlRow a = passing_row();
  a.url = "https://a/";
  a.depth = 9;
  a.status = 404;
  CrawlRow b = passing_row();
  b.url = "https://b/";
  b.depth = 5;
  const auto results = build_requirement_results({a, b});
  ASSERT_EQ(results.size(), 12u);
  for (std::size_t i = 0; i < results.size(); ++i) EXPECT_EQ(results[i].name, kRequirementNames[i]);
  EXPECT_EQ(results[0].urls, std::vector<std::string>{"https://a/"});
  EXPECT_EQ(results[11].urls, (std::vector<std::string>{"https://a/", "https://b/"}));
  // Even with no rows there are still twelve entries, each with an empty URL list. Only the first
  // 76 characters of the serialized JSON are compared.
  const auto empty = build_requirement_results({});
  EXPECT_EQ(write_requirement_results(empty).substr(0, 76),
            R"([{"name":"Successful indexable response","urls":[]},{"name":"Canonical consi)");
}

}  // namespace
}  // namespace quillon::analysis
