/*
 * Covers building, listing and reading back the issue groups of one crawl.
 * materialize_issue_groups groups rows by issue class and type, marks each group New or Persistent
 * using the previous crawl's ids from load_issue_ids, replaces any groups the crawl already has,
 * and rebuilds the crawl's recommendations. list_issue_groups sorts by priority and adds a status
 * taken from the project's own ignore marks. SQLite errors reach the caller as SQLite's own text.
 */
#include "core/store/issue_group_store.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "core/analysis/crawl_row_classification.h"
#include "core/store/recommendation_store.h"
#include "core/store/schema.h"
#include "tests/store/findings_db.h"

namespace quillon::store {
namespace {

using analysis::classify_crawl_row;
using analysis::IssueIdSet;
using analysis::StoredIssueGroup;
using records::CrawlRow;
using testing::FindingsDb;

// Builds a row in the "Internal" tab that carries exactly the given issues, keyed by class, each
// holding a list of types.
CrawlRow row_with(std::string url,
                  std::unordered_map<std::string, std::vector<std::string>> issues) {
  CrawlRow row;
  row.url = std::move(url);
  row.tabs = {"Internal"};
  row.issues = std::move(issues);
  return row;
}

class IssueGroupsDb : public FindingsDb {
 protected:
  void SetUp() override {
    FindingsDb::SetUp();
    with_conn([](store::Connection& c) {
      ASSERT_TRUE(ensure_issue_groups_table(c).ok());
      ASSERT_TRUE(ensure_ignored_issues_table(c).ok());
    });
  }
  std::vector<StoredIssueGroup> listed(const std::string& project, std::int64_t crawl) {
    return with_conn([&](store::Connection& c) {
      auto groups = list_issue_groups(c, project, crawl);
      EXPECT_TRUE(groups.ok()) << groups.error();
      return groups.ok() ? groups.value() : std::vector<StoredIssueGroup>{};
    });
  }
  // previous holds the "Class::Type" ids of the earlier crawl, and a group whose id is in it is
  // written as Persistent.
  void materialize(std::int64_t crawl, const std::vector<CrawlRow>& rows,
                   const IssueIdSet& previous) {
    with_conn([&](store::Connection& c) {
      auto done = materialize_issue_groups(c, crawl, rows, previous);
      EXPECT_TRUE(done.ok()) << done.error();
    });
  }
};

TEST_F(IssueGroupsDb, ListsInPriorityOrderWithAdviceAndLifecycle) {
  const std::int64_t first = add_crawl("p1", "2026-01-01 00:00:00");
  // The first crawl has only the missing-title issue, so load_issue_ids returns just that one id.
  materialize(first, {row_with("https://a/", {{"Page Titles", {"Missing"}}})}, {});
  const IssueIdSet previous =
      with_conn([&](store::Connection& c) { return load_issue_ids(c, first); });
  EXPECT_EQ(previous, (IssueIdSet{"Page Titles::Missing"}));

  const std::int64_t second = add_crawl("p1", "2026-01-02 00:00:00");
  // Page Titles appears in previous and becomes Persistent; the other three groups are New.
  materialize(
      second,
      {row_with("https://a/", {{"Page Titles", {"Missing"}}, {"Delivery", {"Slow response"}}}),
       row_with("https://b/", {{"Canonicals", {"Missing canonical"}},
                               {"H1", {"Missing H1"}},
                               {"Page Titles", {"Missing"}}}),
       row_with("https://c/", {{"H1", {"Missing H1"}}})},
      previous);
  const std::vector<StoredIssueGroup> groups = listed("p1", second);
  std::vector<std::string> ids;
  for (const auto& g : groups) ids.push_back(g.id + " " + g.lifecycle);
  // 300; then 200 with two URLs each, by class; then 33.
  EXPECT_EQ(ids, (std::vector<std::string>{"Canonicals::Missing canonical New",
                                           "H1::Missing H1 New", "Page Titles::Missing Persistent",
                                           "Delivery::Slow response New"}));
  // groups[2] is Page Titles, with its URLs in row order (a, b) and a detail text chosen by the
  // store for that issue.
  const StoredIssueGroup& titles = groups[2];
  EXPECT_EQ(titles,
            (StoredIssueGroup{"Page Titles::Missing",
                              "Missing",
                              "Create a unique title that accurately describes the page intent and "
                              "avoids boilerplate duplication.",
                              "Medium",
                              "High",
                              "Low",
                              2,
                              {"https://a/", "https://b/"},
                              200,
                              "Persistent",
                              "Page Titles",
                              "Missing",
                              "Automatable",
                              "active"}));
  // The JSON form names the URL count "count" and the list "urls", and writes class and type as
  // issueClass and issueType.
  EXPECT_EQ(
      write_stored_issue_group(titles).dump(),
      R"({"id":"Page Titles::Missing","title":"Missing","detail":"Create a unique title )"
      R"(that accurately describes the page intent and avoids boilerplate duplication.",)"
      R"("impact":"Medium","confidence":"High","effort":"Low","count":2,"urls":["https://a/",)"
      R"("https://b/"],"priority":200,"lifecycle":"Persistent","issueClass":"Page Titles",)"
      R"("issueType":"Missing","fixability":"Automatable","status":"active"})");
  // The rebuild made one recommendation per group.
  EXPECT_EQ(column("SELECT source_issue_id FROM crawl_recommendations WHERE crawl_id=" +
                   std::to_string(second) + " ORDER BY source_issue_id")
                .size(),
            4u);
}

// Running a second time replaces the group rather than adding to it: the count stays 1 and the
// lifecycle follows the new previous set.
TEST_F(IssueGroupsDb, RunningAgainReplacesTheSameGroups) {
  const std::int64_t crawl = add_crawl("p1", "2026-01-01 00:00:00");
  const std::vector<CrawlRow> rows = {row_with("https://a/", {{"H1", {"Missing H1"}}})};
  materialize(crawl, rows, {});
  materialize(crawl, rows, {"H1::Missing H1"});
  const auto groups = listed("p1", crawl);
  ASSERT_EQ(groups.size(), 1u);
  EXPECT_EQ(groups[0].lifecycle, "Persistent");
  EXPECT_EQ(groups[0].count, 1);
  // A plain insert into a crawl that has the group already is refused with SQLite's text.
  with_conn([&](store::Connection& c) {
    // GroupWrite::kInsert adds rows without replacing, so the crawl's existing group breaks the
    // unique key.
    auto again = write_crawl_issue_groups(c, crawl, rows, {}, GroupWrite::kInsert);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error(),
              "UNIQUE constraint failed: crawl_issue_groups.crawl_id, "
              "crawl_issue_groups.issue_class, crawl_issue_groups.issue_type");
  });
}

// A mark under "p2" leaves p1's group active. Broken urls_json reads as an empty list, while the
// count still comes from the url_count column.
TEST_F(IssueGroupsDb, StatusIsPerProjectAndBrokenUrlListsReadEmpty) {
  const std::int64_t crawl = add_crawl("p1", "2026-01-01 00:00:00");
  materialize(crawl, {row_with("https://a/", {{"H1", {"Missing H1"}}, {"H2", {"Missing H2"}}})},
              {});
  exec(
      "INSERT INTO ignored_issue_groups(project_id,source_issue_id) VALUES('p2','H1::Missing H1')");
  exec("UPDATE crawl_issue_groups SET urls_json='not json' WHERE issue_class='H2'");
  auto groups = listed("p1", crawl);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0].status, "active");  // ignored in another project only
  EXPECT_TRUE(groups[1].urls.empty());
  EXPECT_EQ(groups[1].count, 1);
  exec(
      "INSERT INTO ignored_issue_groups(project_id,source_issue_id) VALUES('p1','H1::Missing H1')");
  groups = listed("p1", crawl);
  EXPECT_EQ(groups[0].status, "ignored");
}

// A group inserted directly gets a recommendation. After the groups are removed, materializing
// issue-free rows writes no groups but still rebuilds, and the stale recommendation is cleared to
// 0.
TEST_F(IssueGroupsDb, RowsWithoutIssuesStillRebuildRecommendations) {
  const std::int64_t crawl = add_crawl("p1", "2026-01-01 00:00:00");
  exec("INSERT INTO crawl_issue_groups VALUES(" + std::to_string(crawl) +
       ",'H1','Missing H1','Missing H1','d','Medium','High','Low',1,'[]',200,'New','Automatable')");
  with_conn([&](store::Connection& c) { ASSERT_TRUE(materialize_recommendations(c, crawl).ok()); });
  EXPECT_EQ(column("SELECT COUNT(*) FROM crawl_recommendations"), std::vector<std::string>{"1"});
  exec("DELETE FROM crawl_issue_groups");
  CrawlRow clean = classify_crawl_row(row_with("https://a/", {}));
  clean.status = 200;
  clean.indexability = "Indexable";
  // The row is classified again after status and indexability are set, so its issues follow those
  // values.
  clean = classify_crawl_row(clean);
  materialize(crawl, {clean}, {});
  EXPECT_TRUE(listed("p1", crawl).empty());
  EXPECT_EQ(column("SELECT COUNT(*) FROM crawl_recommendations"), std::vector<std::string>{"0"});
}

// After the table is dropped, materialize and list both fail with SQLite's text, while
// load_issue_ids returns an empty set instead of failing.
TEST_F(IssueGroupsDb, AMissingTableFailsWithSQLiteText) {
  exec("DROP TABLE crawl_issue_groups");
  with_conn([&](store::Connection& c) {
    auto done =
        materialize_issue_groups(c, 1, {row_with("https://a/", {{"H1", {"Missing H1"}}})}, {});
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error(), "no such table: crawl_issue_groups");
    auto listed = list_issue_groups(c, "p1", 1);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error(), "no such table: crawl_issue_groups");
    EXPECT_TRUE(load_issue_ids(c, 1).empty());
  });
}

}  // namespace
}  // namespace quillon::store
