/*
 * Covers syncing analysis findings into a project's newest crawl as issue groups, and the
 * per-project ignore marks. Each finding becomes a group keyed by its source (issue_class) and
 * name (issue_type), and its severity word sets impact, effort, priority and fixability. A sync
 * replaces only the sources it carries, then rebuilds recommendations, and a failure part-way
 * leaves the earlier groups and recommendations as they were. Ignore marks live in
 * ignored_issue_groups, change the listed status in every crawl of the project, and drop the
 * matching recommendations. The last test runs crawl storage, sync, ignore and listing end to end.
 */
#include "core/store/findings_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/analysis/crawl_row_classification.h"
#include "core/store/crawl_loading.h"
#include "core/store/crawl_storage.h"
#include "core/store/issue_group_store.h"
#include "core/store/recommendation_store.h"
#include "core/store/schema.h"
#include "tests/store/findings_db.h"

namespace quillon::store {
namespace {

using analysis::classify_crawl_row;
using analysis::RequirementFindingInput;
using testing::FindingsDb;

// Builds a finding with severity "High" and detail "Fix it" unless told otherwise, and leaves the
// three optional fields empty so the store's defaults apply.
RequirementFindingInput finding(std::string source, std::string name, std::vector<std::string> urls,
                                std::string severity = "High") {
  return {std::move(source), std::move(name), std::move(severity), "Fix it",
          std::move(urls),   std::nullopt,    std::nullopt,        std::nullopt};
}

// Starts each test with a project "p1" that has one crawl already holding its own H1 group
// (priority 200), so the tests can check that syncs leave that group alone.
class FindingsCommands : public FindingsDb {
 protected:
  void SetUp() override {
    FindingsDb::SetUp();
    // The groups table is created before the crawl's own group is inserted into it.
    with_conn([](store::Connection& c) { ASSERT_TRUE(ensure_issue_groups_table(c).ok()); });
    crawl_ = add_crawl("p1", "2026-01-02 00:00:00");
    // The project's own crawl group, which syncs never touch.
    exec("INSERT INTO crawl_issue_groups VALUES(" + std::to_string(crawl_) +
         ",'H1','Missing H1','Missing H1','d','Medium','High','Low',1,'[\"https://a/\"]',200,"
         "'New','Automatable')");
  }
  void sync(const std::vector<RequirementFindingInput>& findings) {
    auto done = sync_analysis_findings(db(), "p1", findings);
    ASSERT_TRUE(done.ok()) << done.error();
  }
  // Joins every column of a group into one pipe-separated line, ordered by class then type, so a
  // single comparison checks whole rows.
  std::vector<std::string> group_rows() {
    return column(
        "SELECT issue_class||'|'||issue_type||'|'||title||'|'||detail||'|'||impact||'|'||"
        "confidence||'|'||effort||'|'||url_count||'|'||urls_json||'|'||priority||'|'||"
        "lifecycle||'|'||fixability FROM crawl_issue_groups ORDER BY issue_class,issue_type");
  }
  std::vector<std::string> recommendation_ids() {
    return column("SELECT source_issue_id FROM crawl_recommendations ORDER BY source_issue_id");
  }
  std::int64_t crawl_ = 0;
};

// Each expected row is a worked mapping. "Critical" gives impact High, effort Medium, priority 150
// and fixability Assisted. "Opportunity" gives impact Low and priority 100. "Medium" with
// confidence Low gives priority 67. Confidence High, effort Low and fixability Automatable are
// filled in when a finding leaves them empty.
TEST_F(FindingsCommands, SeverityWordsBecomeImpactPriorityAndDefaults) {
  RequirementFindingInput critical = finding("Performance", "LCP", {"https://a/"}, "Critical");
  RequirementFindingInput opportunity =
      finding("Performance", "CLS", {"https://b/"}, "Opportunity");
  opportunity.effort = "Low";
  RequirementFindingInput medium =
      finding("Performance", "TBT", {"https://c/", "https://c/"}, "Medium");
  medium.confidence = "Low";
  medium.fixability = "Manual";
  // Lowercase "critical" is treated like "Opportunity" (Low, 100), so severity words are matched
  // exactly.
  RequirementFindingInput lower = finding("Performance", "FID", {"https://d/"}, "critical");
  sync({critical, opportunity, medium, lower});
  EXPECT_EQ(
      group_rows(),
      (std::vector<std::string>{
          "H1|Missing H1|Missing H1|d|Medium|High|Low|1|[\"https://a/\"]|200|New|Automatable",
          "Performance|CLS|CLS|Fix it|Low|High|Low|1|[\"https://b/\"]|100|Active|Automatable",
          "Performance|FID|FID|Fix it|Low|High|Low|1|[\"https://d/\"]|100|Active|Automatable",
          "Performance|LCP|LCP|Fix it|High|High|Medium|1|[\"https://a/\"]|150|Active|Assisted",
          "Performance|TBT|TBT|Fix it|Medium|Low|Medium|2|[\"https://c/\",\"https://c/\"]|67|"
          "Active|Manual",
      }));
  // There is one recommendation per group, keyed "class::type", and that includes the crawl's own
  // H1 group.
  EXPECT_EQ(recommendation_ids(),
            (std::vector<std::string>{"H1::Missing H1", "Performance::CLS", "Performance::FID",
                                      "Performance::LCP", "Performance::TBT"}));
  // A synced group is listed like a crawl group.
  auto listed = with_conn([&](store::Connection& c) { return list_issue_groups(c, "p1", crawl_); });
  ASSERT_TRUE(listed.ok());
  ASSERT_GE(listed->size(), 2u);  // after the crawl's own H1 group (200)
  // LCP (150) comes after the H1 group (200), so the listing sorts by priority, highest first.
  // Lifecycle "Active" and status "active" are separate fields.
  EXPECT_EQ((*listed)[1].id, "Performance::LCP");
  EXPECT_EQ((*listed)[1].lifecycle, "Active");
  EXPECT_EQ((*listed)[1].status, "active");
}

// The second sync carries only "Requirements", so "Search snippet" is replaced while "Agent
// Readiness" is kept.
TEST_F(FindingsCommands, ASyncReplacesOnlyTheSourcesItCarries) {
  sync({finding("Requirements", "Search snippet", {"https://a/"}),
        finding("Agent Readiness", "llms.txt", {"https://a/"})});
  sync({finding("Requirements", "Primary heading", {"https://b/"})});
  // Ordering by the joined text gives a stable comparison.
  EXPECT_EQ(column("SELECT issue_class||'::'||issue_type FROM crawl_issue_groups ORDER BY 1"),
            (std::vector<std::string>{"Agent Readiness::llms.txt", "H1::Missing H1",
                                      "Requirements::Primary heading"}));
  // A source sent only with URL-less findings is cleared.
  sync({finding("Agent Readiness", "llms.txt", {})});
  EXPECT_EQ(column("SELECT issue_class||'::'||issue_type FROM crawl_issue_groups ORDER BY 1"),
            (std::vector<std::string>{"H1::Missing H1", "Requirements::Primary heading"}));
  // Nothing at all: nothing deleted, recommendations still rebuilt.
  exec("DELETE FROM crawl_recommendations");
  sync({});
  EXPECT_EQ(recommendation_ids(),
            (std::vector<std::string>{"H1::Missing H1", "Requirements::Primary heading"}));
}

// Two findings with the same source and name become one group: their URL lists are joined in
// order, duplicates kept, for a count of 3.
TEST_F(FindingsCommands, FindingsOfOneNameAreMergedInsteadOfFailing) {
  sync({finding("Requirements", "Search snippet", {"https://a/"}),
        finding("Requirements", "Search snippet", {"https://b/", "https://a/"})});
  EXPECT_EQ(column("SELECT url_count||' '||urls_json FROM crawl_issue_groups WHERE "
                   "issue_class='Requirements'"),
            std::vector<std::string>{R"(3 ["https://a/","https://b/","https://a/"])"});
}

// The trigger makes the insert step fail, and the older LCP group and its recommendation still
// being there shows the deletes were rolled back with it. SQLite's error text is passed through
// unchanged.
TEST_F(FindingsCommands, AFailingSyncLeavesTheEarlierFindingsInPlace) {
  sync({finding("Performance", "LCP", {"https://a/"})});
  // Any insert into the groups table now fails, after the deletes have run.
  exec(
      "CREATE TRIGGER refuse BEFORE INSERT ON crawl_issue_groups BEGIN SELECT "
      "RAISE(ABORT,'refused'); END");
  auto done = sync_analysis_findings(db(), "p1", {finding("Performance", "CLS", {"https://b/"})});
  ASSERT_FALSE(done.ok());
  EXPECT_EQ(done.error(), "refused");
  EXPECT_EQ(column("SELECT issue_class||'::'||issue_type FROM crawl_issue_groups ORDER BY 1"),
            (std::vector<std::string>{"H1::Missing H1", "Performance::LCP"}));
  EXPECT_EQ(recommendation_ids(), (std::vector<std::string>{"H1::Missing H1", "Performance::LCP"}));
}

TEST_F(FindingsCommands, FailuresBeforeAnyChange) {
  // A project with no crawl has nowhere to put the groups: the sync fails with the query's no-row
  // error and inserts nothing.
  auto none = sync_analysis_findings(db(), "p-without-crawls", {finding("X", "Y", {"u"})});
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "Query returned no rows");
  EXPECT_EQ(column("SELECT COUNT(*) FROM crawl_issue_groups WHERE issue_class='X'"),
            std::vector<std::string>{"0"});
  // After poisoning, both sync and set_issue_ignored fail with the lock text, even for an empty
  // sync.
  db().poison_for_test();
  auto poisoned = sync_analysis_findings(db(), "p1", {});
  ASSERT_FALSE(poisoned.ok());
  EXPECT_EQ(poisoned.error(), "poisoned lock: another task failed inside");
  auto ignored = set_issue_ignored(db(), "p1", "H1::Missing H1", true);
  ASSERT_FALSE(ignored.ok());
  EXPECT_EQ(ignored.error(), "poisoned lock: another task failed inside");
}

// An ignore mark belongs to the project, not to a crawl, so the copy of the H1 group in the older
// crawl is listed as ignored too.
TEST_F(FindingsCommands, IgnoringFlipsTheStatusAndRemovesTheRecommendation) {
  const std::int64_t older = add_crawl("p1", "2026-01-01 00:00:00");
  // Copies the current crawl's groups under the older crawl's id.
  exec("INSERT INTO crawl_issue_groups SELECT " + std::to_string(older) +
       ",issue_class,issue_type,title,detail,impact,confidence,effort,url_count,urls_json,"
       "priority,lifecycle,fixability FROM crawl_issue_groups WHERE crawl_id=" +
       std::to_string(crawl_));
  sync({finding("Performance", "LCP", {"https://a/"})});
  auto statuses = [&](std::int64_t crawl) {
    auto listed =
        with_conn([&](store::Connection& c) { return list_issue_groups(c, "p1", crawl); });
    std::vector<std::string> out;
    for (const auto& g : listed.value()) out.push_back(g.id + " " + g.status);
    return out;
  };
  ASSERT_TRUE(set_issue_ignored(db(), "p1", "H1::Missing H1", true).ok());
  ASSERT_TRUE(set_issue_ignored(db(), "p1", "Performance::LCP", true).ok());
  EXPECT_EQ(statuses(crawl_),
            (std::vector<std::string>{"H1::Missing H1 ignored", "Performance::LCP ignored"}));
  EXPECT_EQ(statuses(older), std::vector<std::string>{"H1::Missing H1 ignored"});
  // With both groups ignored, no recommendation is left.
  EXPECT_TRUE(recommendation_ids().empty());

  // The mark's created_at is captured so the test can show that ignoring again does not rewrite
  // it.
  const auto first_mark = column(
      "SELECT created_at FROM ignored_issue_groups WHERE "
      "source_issue_id='H1::Missing H1'");
  ASSERT_TRUE(set_issue_ignored(db(), "p1", "H1::Missing H1", true).ok());
  EXPECT_EQ(column("SELECT created_at FROM ignored_issue_groups WHERE "
                   "source_issue_id='H1::Missing H1'"),
            first_mark);

  ASSERT_TRUE(set_issue_ignored(db(), "p1", "H1::Missing H1", false).ok());
  // Clearing a mark that is already gone still succeeds.
  ASSERT_TRUE(set_issue_ignored(db(), "p1", "H1::Missing H1", false).ok());
  EXPECT_EQ(statuses(crawl_),
            (std::vector<std::string>{"H1::Missing H1 active", "Performance::LCP ignored"}));
  // Only a single H1 row comes back, even though both crawls hold that group.
  EXPECT_EQ(recommendation_ids(), std::vector<std::string>{"H1::Missing H1"});
}

// The mark is stored even with no crawl, but no recommendations table appears, which shows the
// rebuild step did not run.
TEST_F(FindingsCommands, IgnoringInAProjectWithoutCrawlsRebuildsNothing) {
  ASSERT_TRUE(set_issue_ignored(db(), "p2", "Any::text", true).ok());
  EXPECT_EQ(column("SELECT project_id||' '||source_issue_id FROM ignored_issue_groups"),
            std::vector<std::string>{"p2 Any::text"});
  EXPECT_EQ(column("SELECT name FROM sqlite_master WHERE name='crawl_recommendations'"),
            std::vector<std::string>{});
}

// The whole road of a finding through the stored crawls: classified rows stored twice, a sync,
// an ignore mark, as the crawl list and the recommendations show them.
TEST_F(FindingsDb, StoredCrawlsListSyncedAndIgnoredGroups) {
  records::CrawlRow page;
  page.url = "https://example.com/";
  page.status = 200;
  page.content_type = "text/plain";
  page.indexability = "Indexable";
  page.security_issues = {"Missing HSTS"};
  // Classification turns the security field into a "Security::Missing HSTS" issue that the stored
  // crawls group.
  page = classify_crawl_row(page);
  auto stored = with_conn([&](store::Connection& c) {
    auto first = store::store_crawl(c, "p1", "https://example.com/", {page});
    EXPECT_TRUE(first.ok()) << first.error();
    // The second store sees the first crawl's ids, which is why its HSTS group is Persistent while
    // the first crawl's is New.
    return store::store_crawl(c, "p1", "https://example.com/", {page});
  });
  ASSERT_TRUE(stored.ok()) << stored.error();
  ASSERT_TRUE(sync_analysis_findings(db(), "p1",
                                     {{"Performance",
                                       "LCP",
                                       "Critical",
                                       "Preload the hero image.",
                                       {"https://example.com/"},
                                       std::nullopt,
                                       std::nullopt,
                                       std::nullopt}})
                  .ok());
  // The ignore mark applies to both crawls' HSTS groups.
  ASSERT_TRUE(set_issue_ignored(db(), "p1", "Security::Missing HSTS", true).ok());

  auto crawls = store::list_crawls(db(), "p1");
  ASSERT_TRUE(crawls.ok()) << crawls.error();
  ASSERT_EQ(crawls->size(), 2u);
  auto describe = [](const store::CrawlSummary& s) {
    std::vector<std::string> out;
    for (const auto& g : s.issue_groups) out.push_back(g.id + " " + g.lifecycle + " " + g.status);
    return out;
  };
  // The first entry is the newer crawl: the sync put LCP only there.
  EXPECT_EQ(describe(crawls->at(0)),
            (std::vector<std::string>{"Performance::LCP Active active",
                                      "Security::Missing HSTS Persistent ignored"}));
  EXPECT_EQ(describe(crawls->at(1)),
            std::vector<std::string>{"Security::Missing HSTS New ignored"});
  auto recommendations = list_recommendations(db(), "p1");
  ASSERT_TRUE(recommendations.ok()) << recommendations.error();
  ASSERT_EQ(recommendations->size(), 1u);
  EXPECT_EQ(recommendations->front().source_issue_id, "Performance::LCP");
  // The finding's detail text becomes the recommendation's action, and the ignored HSTS group gets
  // no recommendation.
  EXPECT_EQ(recommendations->front().action, "Preload the hero image.");
}

}  // namespace
}  // namespace quillon::store
