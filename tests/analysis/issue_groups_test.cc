/*
 * Tests the advice table for issue classes, the priority derived from its impact and effort words,
 * and the grouping of crawl rows' issues by tab and label. A class not in the table, including one
 * that differs only in case or by a trailing space, gets Low impact, Medium effort, Assisted and
 * the general detail text.
 */
#include "core/analysis/issue_groups.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace quillon::analysis {
namespace {

using records::CrawlRow;

// Builds a row with the given issue map as is, without running classification.
CrawlRow row_with(std::string url,
                  std::unordered_map<std::string, std::vector<std::string>> issues) {
  CrawlRow row;
  row.url = std::move(url);
  row.tabs = {"Internal"};
  row.issues = std::move(issues);
  return row;
}

TEST(IssueGroupAdvice, EveryClassGetsItsWordsAndPriority) {
  const std::string general =
      "Review the stored crawl evidence and correct the responsible source template or page.";
  struct Case {
    std::string issue_class;
    std::string impact, effort, fixability;
    std::int64_t priority;
  };
  // The expected priorities fit 100 times impact (High 3, Medium 2, Low 1) divided by effort (Low
  // 1, Medium 2, High 3) with the fraction dropped: Low and High gives 100 / 3 = 33.
  const Case cases[] = {
      {"Canonicals", "High", "Low", "Automatable", 300},
      {"Page Titles", "Medium", "Low", "Automatable", 200},
      {"H1", "Medium", "Low", "Automatable", 200},
      {"Structured Data", "Medium", "Low", "Automatable", 200},
      {"Directives", "High", "Medium", "Assisted", 150},
      {"Response Codes", "High", "High", "Manual", 100},
      {"Security", "High", "High", "Manual", 100},
      {"Content", "Medium", "Medium", "Assisted", 100},
      {"Links", "Medium", "Medium", "Assisted", 100},
      {"Meta Description", "Low", "Low", "Automatable", 100},
      {"H2", "Low", "Low", "Automatable", 100},
      {"Delivery", "Low", "High", "Manual", 33},
      {"Accessibility", "Low", "High", "Manual", 33},
      {"JavaScript", "Low", "High", "Manual", 33},
      {"Duplicates", "Low", "Medium", "Assisted", 50},
      {"Hreflang", "Low", "Medium", "Assisted", 50},
      {"canonicals", "Low", "Medium", "Assisted", 50},
      {"Canonicals ", "Low", "Medium", "Assisted", 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.issue_class);
    const IssueGroupAdvice advice = issue_group_advice(c.issue_class);
    EXPECT_EQ(advice.impact, c.impact);
    EXPECT_EQ(advice.effort, c.effort);
    EXPECT_EQ(advice.fixability, c.fixability);
    EXPECT_EQ(issue_group_priority(advice.impact, advice.effort), c.priority);
    EXPECT_FALSE(advice.detail.empty());
  }
  EXPECT_EQ(issue_group_advice("JavaScript").detail, general);
  EXPECT_EQ(issue_group_advice("Images").detail, general);
  EXPECT_EQ(issue_group_advice("Canonicals").detail,
            "Set one absolute canonical to the preferred indexable URL and keep internal links "
            "consistent with it.");
  // No class in the table has Medium impact with High effort, so that pair is checked directly:
  // 200 / 3 = 66.
  EXPECT_EQ(issue_group_priority("Medium", "High"), 66);
}

// An empty label list gives no group and Issue Pages is left out; a label listed twice in one row
// puts that URL in its group twice.
TEST(GroupCrawlIssues, GroupsByTabAndLabelWithoutTheSummary) {
  const std::vector<CrawlRow> rows = {
      row_with("https://a/", {{"Page Titles", {"Missing", "Too short"}},
                              {"Issue Pages", {"Page Titles: Missing"}}}),
      row_with("https://b/", {{"Page Titles", {"Missing"}}, {"Links", {}}}),
      row_with("https://c/", {{"HTML Validation", {"x", "x"}}}),
  };
  std::map<std::string, std::vector<std::string>> by_id;
  for (const CrawlIssueGroup& g : group_crawl_issues(rows)) {
    // issue_id joins class and label with ::, as the expected keys show.
    by_id[issue_id(g.issue_class, g.issue_type)] = g.urls;
  }
  EXPECT_EQ(by_id, (std::map<std::string, std::vector<std::string>>{
                       {"Page Titles::Missing", {"https://a/", "https://b/"}},
                       {"Page Titles::Too short", {"https://a/"}},
                       {"HTML Validation::x", {"https://c/", "https://c/"}},
                   }));
}

}  // namespace
}  // namespace quillon::analysis
