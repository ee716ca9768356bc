/*
 * Tests materialize_cross_row_issues, which works on the row vector in place and marks every row
 * whose non-empty content hash another row shares as an exact duplicate. Marked rows gain the
 * Duplicates tab and issue, with tabs in byte order and no doubled summary entry; rows with a
 * unique or empty hash keep every field, and a second run changes nothing.
 */
#include "core/analysis/cross_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::analysis {
namespace {

using records::CrawlRow;

// Each row already carries a Duplicates summary entry but no Duplicates tab or issue, so the tests
// see that marking neither doubles that entry nor drops the others.
CrawlRow row_with(std::string url, std::string hash) {
  CrawlRow row;
  row.url = std::move(url);
  row.content_hash = std::move(hash);
  row.tabs = {"Internal", "Content"};
  row.issues = {{"Content", {"Thin content"}},
                {"Issue Pages", {"Content: Thin content", "Duplicates: Exact duplicate"}}};
  return row;
}

TEST(CrossRowIssues, MarksEveryRowThatSharesItsHash) {
  std::vector<CrawlRow> rows = {row_with("a", "h1"), row_with("b", "h1"), row_with("c", "h1"),
                                row_with("d", "h2"), row_with("e", ""),   row_with("f", "")};
  const std::vector<CrawlRow> before = rows;
  materialize_cross_row_issues(rows);
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(rows[i].url);
    EXPECT_EQ(rows[i].tabs,
              (std::vector<std::string>{"Content", "Duplicates", "Internal", "Issue Pages"}));
    EXPECT_EQ(rows[i].issues.at("Duplicates"), std::vector<std::string>{"Exact duplicate"});
    EXPECT_EQ(rows[i].issues.at("Issue Pages"),
              (std::vector<std::string>{"Content: Thin content", "Duplicates: Exact duplicate"}));
  }
  // A unique hash and empty hashes: untouched, in the order they had.
  for (std::size_t i = 3; i < rows.size(); ++i) {
    SCOPED_TRACE(rows[i].url);
    EXPECT_EQ(rows[i], before[i]);
  }
}

TEST(CrossRowIssues, RunningAgainChangesNothing) {
  std::vector<CrawlRow> rows = {row_with("a", "h"), row_with("b", "h"), row_with("c", "x")};
  materialize_cross_row_issues(rows);
  const std::vector<CrawlRow> once = rows;
  materialize_cross_row_issues(rows);
  EXPECT_EQ(rows, once);
}

}  // namespace
}  // namespace quillon::analysis
