/*
 * Checks how requirement results are stored per crawl and read back for a project. The loader
 * takes the project's crawl with the newest timestamp, reports that crawl's URL count, and returns
 * the results last stored for it. A crawl with no cache row gives its count with no results. A
 * damaged cache, a missing table or a poisoned lock comes back as an error rather than as an empty
 * list.
 */
#include "core/store/requirement_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/store/findings_db.h"

namespace quillon::store {
namespace {

using analysis::build_requirement_results;
using analysis::RequirementSummary;
using analysis::write_requirement_summary;
using records::CrawlRow;
using testing::FindingsDb;

// An HTML row that passes all twelve requirements.
CrawlRow passing_row() {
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

class RequirementsDb : public FindingsDb {};

TEST_F(RequirementsDb, StoredResultsComeBackForTheNewestCrawl) {
  CrawlRow row = passing_row();
  // Emptying h1 makes this row fail the requirement the expected JSON below calls "Primary
  // heading", so its results differ from passing_row's.
  row.h1.clear();
  // The third argument is what url_count later reports: 7 for the older crawl and 1 for the
  // newest, so a count of 1 shows the newer timestamp was chosen.
  const std::int64_t older = add_crawl("p1", "2026-01-01 00:00:00", 7);
  const std::int64_t newest = add_crawl("p1", "2026-01-02 00:00:00", 1);
  with_conn([&](store::Connection& c) {
    // The older crawl gets an empty result list, so loading it instead of the newest would make
    // the results comparison fail.
    ASSERT_TRUE(store_requirement_results(c, older, {}).ok());
    ASSERT_TRUE(store_requirement_results(c, newest, {passing_row()}).ok());
    // A second store replaces the row whole.
    ASSERT_TRUE(store_requirement_results(c, newest, {row}).ok());
  });
  auto summary = load_requirements_summary(db(), "p1");
  ASSERT_TRUE(summary.ok()) << summary.error();
  EXPECT_EQ(summary->url_count, 1u);
  // The expected results are built from the row stored last, not from passing_row, which shows the
  // second store replaced the first.
  EXPECT_EQ(summary->results, build_requirement_results({row}));
  EXPECT_EQ(
      write_requirement_summary({1, {{"Primary heading", {"https://example.com/"}}}}).dump(),
      R"({"urlCount":1,"results":[{"name":"Primary heading","urls":["https://example.com/"]}]})");
}

TEST_F(RequirementsDb, NoCrawlOrNoCacheRowGivesEmptyResults) {
  auto none = load_requirements_summary(db(), "p1");
  ASSERT_TRUE(none.ok()) << none.error();
  EXPECT_EQ(none.value(), (RequirementSummary{0, {}}));
  add_crawl("p1", "2026-01-01 00:00:00", 4);
  auto uncached = load_requirements_summary(db(), "p1");
  ASSERT_TRUE(uncached.ok()) << uncached.error();
  // With a crawl but no cache row, url_count comes from the crawl (4) while the results stay
  // empty.
  EXPECT_EQ(uncached.value(), (RequirementSummary{4, {}}));
}

// A read that fails must never come back as an empty list, which the view shows as "Passed".
TEST_F(RequirementsDb, FailingReadsAreErrorsNotPasses) {
  const std::int64_t crawl = add_crawl("p1", "2026-01-01 00:00:00", 1);
  with_conn(
      [&](store::Connection& c) { ASSERT_TRUE(store_requirement_results(c, crawl, {}).ok()); });
  struct Case {
    const char* name;
    std::string damage;
    std::string error;
  };
  const Case cases[] = {
      {"broken cache text", "UPDATE crawl_requirement_cache SET results_json='[{\"name\":1}]'",
       "invalid type: integer `1`, expected a string at line 1 column 10"},
      {"cache without urls", "UPDATE crawl_requirement_cache SET results_json='[{\"name\":\"x\"}]'",
       "missing field `urls` at line 1 column 13"},
      {"cache table of another shape",
       "DROP TABLE crawl_requirement_cache; CREATE TABLE crawl_requirement_cache(crawl_id "
       "INTEGER PRIMARY KEY,other TEXT)",
       "no such column: results_json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The damage builds up: each case runs on the database the previous case left behind.
    exec(c.damage);
    auto summary = load_requirements_summary(db(), "p1");
    ASSERT_FALSE(summary.ok());
    EXPECT_EQ(summary.error(), c.error);
  }
  exec("DROP TABLE crawls");
  auto no_crawls = load_requirements_summary(db(), "p1");
  ASSERT_FALSE(no_crawls.ok());
  EXPECT_EQ(no_crawls.error(), "no such table: crawls");
  // Once the lock is poisoned, its failure becomes the load's error.
  db().poison_for_test();
  auto poisoned = load_requirements_summary(db(), "p1");
  ASSERT_FALSE(poisoned.ok());
  EXPECT_EQ(poisoned.error(), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace quillon::store
