/*
 * Tests retesting one URL of a stored crawl. Each test gets a fresh local database in its own
 * temporary directory, stores crawl rows, and serves pages from a local TestServer. It then calls
 * retest_crawl_url_in and finalize_crawl_retest and reads the tables back. The retest rewrites the
 * matched row in storage from a fresh fetch. The row index only shows the new status after
 * finalize_crawl_retest runs, and finalize also rebuilds issue groups and facets. Refusals, legacy
 * crawls held only as JSON, deadlines and a free database during a slow fetch are each covered.
 */
#include "core/crawl/retest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include "core/analysis/crawl_row_classification.h"
#include "core/analysis/issue_groups.h"
#include "core/store/crawl_loading.h"
#include "core/store/crawl_storage.h"
#include "core/store/issue_group_store.h"
#include "tests/http/test_server.h"
#include "tests/net/renderer_process.h"

namespace quillon::crawl {
namespace {

namespace fs = std::filesystem;
using quillon::testing::HttpReply;
using quillon::testing::HttpRequest;
using quillon::testing::ScopedPrivateOutbound;
using quillon::testing::TestServer;
using records::CrawlRow;

// Holds the per-test database and directory. allow_ lives as long as the fixture, so the setting
// it scopes covers every request a test makes.
class Retest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Joining the process id and the test name keeps concurrent test processes and the different
    // tests of one run from sharing a database directory.
    dir_ = fs::temp_directory_path() /
           ("quillon-retest-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears leftovers from an earlier run with the same pid and test name, so setup_local_db
    // always starts from an empty directory.
    fs::remove_all(dir_);
    store::StartupSteps steps;
    // The lambda captures a copy of the path, so the callback never depends on the fixture member.
    steps.data_dir = [dir = dir_]() -> Result<std::string> { return dir.string(); };
    auto db = store::setup_local_db(steps);
    ASSERT_TRUE(db.ok()) << db.error();
    db_ = std::move(db).value();
  }
  void TearDown() override {
    // The database is closed before its files are removed; deleting first would pull files out
    // from under an open handle.
    db_.reset();
    fs::remove_all(dir_);
  }

  // The stored row carries values a fresh fetch should replace (title, status, the hreflang issue)
  // and one it should keep (content_hash "kept"). It is passed through classify_crawl_row before
  // being stored.
  CrawlRow stored_row(const std::string& url, const std::string& title) {
    CrawlRow row;
    row.url = url;
    row.status = 200;
    row.content_type = "text/html";
    row.title = title;
    row.indexability = "Indexable";
    row.language = "en";
    row.content_hash = "kept";
    row.audit.hreflang_issues = {"Missing x-default"};
    return analysis::classify_crawl_row(std::move(row));
  }

  // The start URL is the first row's URL, or empty for no rows. On failure the check is non-fatal
  // and 0 is returned, so the calling test goes on to fail on its own assertions.
  std::int64_t store(const std::string& project, const std::vector<CrawlRow>& rows) {
    auto held = db_->lock();
    auto id = store::store_crawl(**held, project, rows.empty() ? "" : rows[0].url, rows);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? id.value() : 0;
  }

  // Returns the first column of the first result row, or an empty string when the query yields no
  // row or the step fails.
  std::string query_text(const std::string& sql) {
    auto held = db_->lock();
    auto stmt = (*held)->prepare(sql);
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    auto row = stmt->step();
    return row.ok() && *row ? stmt->column_text(0) : "";
  }

  void exec(const std::string& sql) {
    auto held = db_->lock();
    auto r = (*held)->exec(sql);
    EXPECT_TRUE(r.ok()) << r.error();
  }

  // Only render_url is set; every other InspectionEnv field keeps its default.
  net::InspectionEnv env() {
    net::InspectionEnv e;
    e.render_url = quillon::testing::closed_render_url();
    return e;
  }

  fs::path dir_;
  std::unique_ptr<store::LocalDb> db_;
  ScopedPrivateOutbound allow_{"true"};
};

// The canonical link is relative and the body has exactly three words. The tests therefore expect
// canonical to resolve to the site's /canon and word_count to be 3.
HttpReply page(const std::string& title, int status = 200) {
  return HttpReply{status,
                   {{"Content-Type", "application/xhtml+xml"}},
                   "<html><head><title>" + title +
                       "</title><link rel=canonical href=/canon></head><body>one two three"
                       "</body></html>"};
}

TEST_F(Retest, RewritesTheMatchedRowWithTheFreshPage) {
  TestServer site([](const HttpRequest& request) {
    // The asked-for URL "/moved" answers 301 to "/final/". The fresh row thus records final_url as
    // the redirect target, while url stays the stored one.
    if (request.target == "/moved") return HttpReply{301, {{"Location", "/final/"}}, ""};
    return page("New title");
  });
  // Stored with a trailing slash, asked for without: the same row.
  const std::string url = site.url("/moved/");
  // The matching row is second, so the lookup must search by URL rather than take the first row.
  const std::int64_t crawl =
      store("p1", {stored_row(site.url("/other"), "Other"), stored_row(url, "Old title")});
  auto row = retest_crawl_url_in(*db_, env(), kRetestDeadline, "p1", crawl, site.url("/moved"));
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(row->url, url);
  EXPECT_EQ(row->title, "New title");
  EXPECT_EQ(row->status, 200);
  EXPECT_EQ(row->content_type, "application/xhtml+xml");
  EXPECT_EQ(row->final_url, site.url("/final/"));
  EXPECT_EQ(row->canonical, site.url("/canon"));
  EXPECT_EQ(row->word_count, 3u);
  // content_hash keeps its stored value, while the stored hreflang issue is gone because the audit
  // comes from the fresh page.
  EXPECT_EQ(row->content_hash, "kept");
  EXPECT_TRUE(row->audit.hreflang_issues.empty());
  EXPECT_FALSE(row->tabs.empty());
  // Reading the crawl back shows the rewrite reached storage. Position 0 is untouched and position
  // 1 holds the new title.
  auto stored = store::load_crawl(*db_, crawl);
  ASSERT_TRUE(stored.ok()) << stored.error();
  EXPECT_EQ((*stored)[0].title, "Other");
  EXPECT_EQ((*stored)[1].title, "New title");
}

// A wrong project or crawl id is reported as a missing crawl. A path differing only in letter
// case, or one with an added query, is a missing URL, unlike the trailing-slash difference of the
// first test.
TEST_F(Retest, RefusalsCarryTheirMessages) {
  TestServer site([](const HttpRequest&) { return page("x"); });
  const std::int64_t crawl = store("p1", {stored_row(site.url("/a"), "A")});
  struct Case {
    std::string project;
    std::int64_t crawl;
    std::string url;
    std::string error;
  };
  // clang-format off
  const Case kCases[] = {
      {"p2", crawl, site.url("/a"), "The selected crawl is no longer available: Query returned no rows"},
      {"p1", crawl + 1, site.url("/a"), "The selected crawl is no longer available: Query returned no rows"},
      {"p1", crawl, site.url("/A"), "The URL is not present in the selected crawl"},
      {"p1", crawl, site.url("/a?q"), "The URL is not present in the selected crawl"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    auto r = retest_crawl_url_in(*db_, env(), kRetestDeadline, c.project, c.crawl, c.url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
    // A refused retest does not block finalize. Finalize succeeds only for the one case whose
    // project and crawl id both name the stored crawl.
    EXPECT_EQ(finalize_crawl_retest(*db_, c.project, c.crawl).ok(),
              c.project == "p1" && c.crawl == crawl);
  }
  // Every refusal happens before any fetch; the server saw no request.
  EXPECT_TRUE(site.requests().empty());
}

TEST_F(Retest, LegacyCrawlIsBackFilledOnceEvenWhenTheUrlIsMissing) {
  const std::string rows = records::write_crawl_rows(
      {stored_row("http://a.test/", "A"), stored_row("http://a.test/b", "B")});
  // A raw insert that bypasses store_crawl, so the rows exist only in results_json and crawl_rows
  // starts empty for this crawl.
  exec("INSERT INTO crawls(project_id,start_url,url_count,results_json) VALUES('p1','x',2,'" +
       rows + "')");
  // MAX(id) is the crawl just inserted, since the fresh database holds no other.
  const std::int64_t crawl = std::stoll(query_text("SELECT MAX(id) FROM crawls"));
  auto r = retest_crawl_url_in(*db_, env(), kRetestDeadline, "p1", crawl, "http://a.test/zzz");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "The URL is not present in the selected crawl");
  // Both JSON rows were written to crawl_rows even though the retest was refused. Position 1 holds
  // the second row.
  EXPECT_EQ(query_text("SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=" + std::to_string(crawl)),
            "2");
  EXPECT_NE(query_text("SELECT row_json FROM crawl_rows WHERE position=1 AND crawl_id=" +
                       std::to_string(crawl))
                .find("http://a.test/b"),
            std::string::npos);
}

// The slow page answers after the deadline; meanwhile the database is free for other commands.
TEST_F(Retest, SlowPageTimesOutAndLeavesTheRowWhileOtherCommandsGoOn) {
  // The reply is held for 2500 ms against an 800 ms deadline, so the retest must give up first.
  TestServer site([](const HttpRequest&) {
    HttpReply reply = page("Too late");
    reply.delay = std::chrono::milliseconds(2500);
    return reply;
  });
  const std::int64_t crawl = store("p1", {stored_row(site.url("/slow"), "Old title")});
  auto started = std::chrono::steady_clock::now();
  auto retest = std::async(std::launch::async, [&] {
    return retest_crawl_url_in(*db_, env(), std::chrono::milliseconds(800), "p1", crawl,
                               site.url("/slow"));
  });
  // Spins until the server has received the request, meaning the retest is mid-fetch, or until the
  // retest has already finished.
  while (site.requests().empty() &&
         retest.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) {
  }
  // finalize_crawl_retest succeeding here shows the retest does not keep the database busy while
  // it waits on the network.
  auto other = finalize_crawl_retest(*db_, "p1", crawl);
  EXPECT_TRUE(other.ok()) << other.error();
  // The retest is still pending after finalize returned, so the two really overlapped.
  EXPECT_EQ(retest.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  auto r = retest.get();
  // 2400 ms is below the 2500 ms delay, so the result came from the deadline, not from the late
  // reply.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(2400));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Fresh URL check timed out after 12 seconds");
  auto stored = store::load_crawl(*db_, crawl);
  ASSERT_TRUE(stored.ok());
  // After the timeout the stored row keeps its old title.
  EXPECT_EQ((*stored)[0].title, "Old title");
}

TEST_F(Retest, FinalizeRebuildsGroupsKeepsSyncedOnesAndRefreshesFilters) {
  // Every request gets a 404 with an empty title, so the retested row turns non-indexable.
  TestServer site([](const HttpRequest&) { return page("", 404); });
  const std::string url = site.url("/gone");
  // An older crawl of the same project with the same URL gives finalize a previous crawl to
  // compare lifecycles against.
  const std::int64_t older = store("p1", {stored_row(url, "Old title")});
  const std::int64_t crawl = store("p1", {stored_row(url, "Old title")});
  // A hand-made Performance group marked Active; after finalize it must still be Active.
  exec(
      "INSERT INTO crawl_issue_groups(crawl_id,issue_class,issue_type,title,detail,impact,"
      "confidence,effort,url_count,urls_json,priority,lifecycle,fixability) VALUES(" +
      std::to_string(crawl) +
      ",'Performance','Slow Largest Contentful Paint','t','d','High','High','Low',1,'[]',300,"
      "'Active','Manual')");
  auto row = retest_crawl_url_in(*db_, env(), kRetestDeadline, "p1", crawl, url);
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(row->status, 404);
  EXPECT_EQ(row->indexability, "Non-indexable");
  const std::string c = std::to_string(crawl);
  // Before finalize the row index still shows the stored 200.
  EXPECT_EQ(query_text("SELECT status FROM crawl_row_index WHERE crawl_id=" + c), "200");

  auto done = finalize_crawl_retest(*db_, "p1", crawl);
  ASSERT_TRUE(done.ok()) << done.error();
  EXPECT_EQ(query_text("SELECT lifecycle FROM crawl_issue_groups WHERE crawl_id=" + c +
                       " AND issue_class='Performance'"),
            "Active");
  // After finalize the index shows 404 and the facets include Response Codes.
  EXPECT_EQ(query_text("SELECT status FROM crawl_row_index WHERE crawl_id=" + c), "404");
  EXPECT_NE(
      query_text("SELECT facets_json FROM crawl_facets WHERE crawl_id=" + c).find("Response Codes"),
      std::string::npos);
  // A group the older crawl did not have is new; one it had stays persistent.
  auto groups = [&](std::int64_t id) {
    auto held = db_->lock();
    return store::load_issue_ids(**held, id);
  };
  const analysis::IssueIdSet before = groups(older);
  auto held = db_->lock();
  auto stmt = (*held)->prepare(
      "SELECT issue_class,issue_type,lifecycle FROM crawl_issue_groups WHERE crawl_id=?1 AND "
      "issue_class<>'Performance'");
  ASSERT_TRUE(stmt.ok());
  ASSERT_TRUE(stmt->bind_int(1, crawl).ok());
  int seen = 0;
  // Each rebuilt non-Performance group is Persistent when the older crawl had its issue id,
  // otherwise New.
  while (*stmt->step()) {
    ++seen;
    const bool was =
        before.count(analysis::issue_id(stmt->column_text(0), stmt->column_text(1))) > 0;
    EXPECT_EQ(stmt->column_text(2), was ? "Persistent" : "New") << stmt->column_text(1);
  }
  // At least one group was rebuilt, so the loop checked something.
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace quillon::crawl
