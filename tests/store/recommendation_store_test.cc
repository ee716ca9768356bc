/*
 * These tests check how recommendations are built from issue groups. The first listing for a
 * project reads the issue groups of that project's newest crawl, leaves out groups the project
 * ignores, and stores them as rows with a fixed title and rationale. Later listings return those
 * stored rows, unless nothing was stored. Order is by priority, then by the number of affected
 * URLs, then by row id. URL lists that cannot be read come back empty. Database errors and a
 * poisoned lock are passed through as error text. Setup adds the issue-group and ignored-issue
 * tables on top of the findings database.
 */
#include "core/store/recommendation_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/findings_store.h"
#include "core/store/schema.h"
#include "tests/store/findings_db.h"

namespace quillon::store {
namespace {

using analysis::StoredRecommendation;
using analysis::write_stored_recommendation;

using testing::FindingsDb;

class Recommendations : public FindingsDb {
 protected:
  // The base setup runs first because it provides the connection. The two tables must exist before
  // groups are inserted or any listing runs.
  void SetUp() override {
    FindingsDb::SetUp();
    with_conn([](store::Connection& c) {
      ASSERT_TRUE(ensure_issue_groups_table(c).ok());
      ASSERT_TRUE(ensure_ignored_issues_table(c).ok());
    });
  }
  void add_group(std::int64_t crawl, const std::string& cls, const std::string& type, int url_count,
                 int priority) {
    std::string urls = "[";
    for (int i = 0; i < url_count; ++i)
      urls += (i ? ",\"https://" : "\"https://") + std::to_string(i) + "/\"";
    urls += "]";
    exec("INSERT INTO crawl_issue_groups VALUES(" + std::to_string(crawl) + ",'" + cls + "','" +
         type + "','" + type + "','Do this.','Low','High','Low'," + std::to_string(url_count) +
         ",'" + urls + "'," + std::to_string(priority) + ",'New','Manual')");
  }
  // On failure this records a non-fatal failure and returns an empty list.
  std::vector<StoredRecommendation> listed(const std::string& project) {
    auto list = list_recommendations(db(), project);
    EXPECT_TRUE(list.ok()) << list.error();
    return list.ok() ? list.value() : std::vector<StoredRecommendation>{};
  }
  // Each recommendation is identified as "class::type", for example "Content::Thin content".
  std::vector<std::string> ids(const std::vector<StoredRecommendation>& list) {
    std::vector<std::string> out;
    for (const auto& r : list) out.push_back(r.source_issue_id);
    return out;
  }
};

TEST_F(Recommendations, ProjectWithoutCrawlsListsNothing) {
  EXPECT_TRUE(listed("p1").empty());
  // With no crawl, nothing is built and no row is stored.
  EXPECT_EQ(column("SELECT COUNT(*) FROM crawl_recommendations"), std::vector<std::string>{"0"});
}

TEST_F(Recommendations, BuiltOnFirstListingOrderedAndWorded) {
  add_crawl("p1", "2026-01-01 00:00:00");  // older crawls are never listed
  const std::int64_t crawl = add_crawl("p1", "2026-01-02 00:00:00");
  // Worked order: Canonicals is first with priority 300. Thin content comes next, with 100 and 3
  // URLs. Orphan candidate and Missing H2 tie on 100 and 1 URL, so the lower row id, the one
  // inserted first, wins.
  add_group(crawl, "Links", "Orphan candidate", 1, 100);
  add_group(crawl, "Content", "Thin content", 3, 100);
  add_group(crawl, "Canonicals", "Missing canonical", 2, 300);
  add_group(crawl, "H2", "Missing H2", 1, 100);
  const auto list = listed("p1");
  // Priority first, then more URLs, then the older row.
  ASSERT_EQ(list.size(), 4u);
  EXPECT_EQ(ids(list)[0], "Canonicals::Missing canonical");
  EXPECT_EQ(ids(list)[1], "Content::Thin content");
  EXPECT_EQ(list[2].priority, list[3].priority);
  EXPECT_EQ(list[2].affected_count, list[3].affected_count);
  EXPECT_LT(list[2].id, list[3].id);
  const StoredRecommendation& thin = list[1];
  EXPECT_EQ(thin.crawl_id, crawl);
  // The title is "Fix " plus the issue type. The rationale uses "URL" for a count of 1 and "URLs"
  // otherwise.
  EXPECT_EQ(thin.title, "Fix Thin content");
  EXPECT_EQ(thin.action, "Do this.");
  EXPECT_EQ(thin.rationale, "Detected in 3 URLs by the latest crawl analysis.");
  EXPECT_EQ(list[3].rationale, "Detected in 1 URL by the latest crawl analysis.");
  EXPECT_EQ(thin.affected_count, 3);
  EXPECT_EQ(thin.urls, (std::vector<std::string>{"https://0/", "https://1/", "https://2/"}));
  EXPECT_EQ(thin.status, "open");
  EXPECT_FALSE(thin.created_at.empty());
  json::Json written = write_stored_recommendation(thin);
  std::vector<std::string> keys;
  // The keys must come out of the writer in exactly this order.
  for (const auto& [key, value] : written.items()) keys.push_back(key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"id", "crawlId", "sourceIssueId", "issueClass", "issueType",
                                      "title", "action", "rationale", "affectedCount", "urls",
                                      "priority", "status", "createdAt"}));
  // A second listing does not rebuild: the row ids stay.
  EXPECT_EQ(listed("p1").front().id, list.front().id);
}

TEST_F(Recommendations, IgnoredGroupsAreLeftOutPerProject) {
  const std::int64_t mine = add_crawl("p1", "2026-01-01 00:00:00");
  const std::int64_t theirs = add_crawl("p2", "2026-01-01 00:00:00");
  add_group(mine, "H1", "Missing H1", 1, 200);
  add_group(theirs, "H1", "Missing H1", 1, 200);
  // Ignoring is stored per project, so the same group in "p2" is still listed.
  ASSERT_TRUE(set_issue_ignored(db(), "p1", "H1::Missing H1", true).ok());
  // Every group ignored: empty, and rebuilt again on every listing.
  EXPECT_TRUE(listed("p1").empty());
  EXPECT_EQ(ids(listed("p2")), std::vector<std::string>{"H1::Missing H1"});
  // Once the ignore is removed, the next listing builds the group, because nothing was stored
  // while it was ignored.
  exec("DELETE FROM ignored_issue_groups");
  EXPECT_EQ(ids(listed("p1")), std::vector<std::string>{"H1::Missing H1"});
}

TEST_F(Recommendations, UnreadableUrlListsReadEmptyAndFailuresPassThrough) {
  const std::int64_t crawl = add_crawl("p1", "2026-01-01 00:00:00");
  add_group(crawl, "H1", "Missing H1", 1, 200);
  // The JSON "[1]" is a list without strings, so the URLs read as empty while the rest of the row
  // is kept.
  exec("UPDATE crawl_issue_groups SET urls_json='[1]'");
  auto list = listed("p1");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].urls.empty());

  // The stored recommendations are deleted first so that the next listing has to rebuild, reach
  // the dropped table and report SQLite's error text.
  exec("DELETE FROM crawl_recommendations; DROP TABLE crawl_issue_groups");
  auto failed = list_recommendations(db(), "p1");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), "no such table: crawl_issue_groups");
  // A poisoned lock makes the listing fail with the lock's message instead of querying.
  db().poison_for_test();
  auto poisoned = list_recommendations(db(), "p1");
  ASSERT_FALSE(poisoned.ok());
  EXPECT_EQ(poisoned.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quillon::store
