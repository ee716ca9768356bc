// Deleting a project's local data through the command table, on a real database file opened by
// the setup hook, with the project's crawl job running against a slow loopback site.
#include "core/app/project_data.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/crawl/crawl_jobs.h"
#include "core/crawl/crawl_task.h"
#include "core/crawl/crawl_task_internal.h"
#include "core/crawl/live_rows.h"
#include "core/store/database.h"
#include "core/store/lighthouse_reports.h"
#include "core/store/project_data.h"
#include "platform/keyring/keyring.h"
#include "tests/app/app_process.h"
#include "tests/http/test_server.h"

namespace quillon::app {
namespace {

namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono_literals;

using quillon::testing::page_requests;

// Tests that delete_project_data removes every row a project owns in the tables named by
// store::project_data_tables(), leaves a second project's rows exactly as they were, and stops the
// project's running crawl job so that it writes nothing afterwards. The ProjectDeletion fixture
// starts an AppProcess in a fresh folder and seeds projects through commands and through raw SQL
// on the shared connection. Owners captures the crawl, monitor and tracker ids and the job id
// before deletion, and counts uses them to count dependent rows per table. The racing tests crawl
// a loopback TestServer, then either poll with eventually or park the crawl task at a hook point.
// has_entry is true only when the lock on the in-memory map succeeds and the map holds a key for
// the project.
template <class T>
bool has_entry(Guarded<T>& store, const std::string& project) {
  auto held = store.lock();
  return held.ok() && (*held)->count(project) > 0;
}

// A stored crawl row with a missing title and a 404, so that issue groups, recommendations and
// requirement results are derived from it.
Json page_row(const std::string& url, int status) {
  // clang-format off
  return {{"url", url},           {"status", status},     {"contentType", "text/html"},
          {"title", ""},          {"description", ""},    {"h1", ""},
          {"canonical", ""},      {"wordCount", 3},       {"depth", 0},
          {"internalLinks", 0},   {"externalLinks", 0},   {"indexability", "Indexable"},
          {"tabs", {"Internal", "Page Titles", "Issue Pages"}},
          {"issues", {{"Page Titles", {"Missing"}}, {"Issue Pages", {"Page Titles: Missing"}}}}};
  // clang-format on
}

// What identifies a project's dependent rows: its crawls, job, monitors and trackers, read while
// they still exist.
struct Owners {
  std::string project;
  std::string crawls, monitors, trackers;  // "(1,2)" lists for IN
  // Empty when the project has no job row, so counts then matches crawl_job_rows against
  // job_id=''.
  std::string job_id;
};

// Each test gets its own folder, named from the process id and the test name, which is removed
// both before the app starts and after teardown.
class ProjectDeletion : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ALLOW_PRIVATE_OUTBOUND", "true", 1);
    quillon::testing::forget_job_state();
    dir_ = fs::temp_directory_path() /
           ("quillon-deletion-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    app_ = std::make_unique<quillon::testing::AppProcess>(dir_);
    ASSERT_TRUE(app_->started().ok());
  }
  void TearDown() override {
    // Clears the hook that ADeletionWhileTheTaskWaitsToStoreLeavesNoCrawl installs, so that later
    // tests' crawl tasks run without it.
    crawl::set_crawl_task_hook_for_test({});
    quillon::testing::forget_job_state();
    // Gives crawl tasks that are still winding down a moment to finish before their folder is
    // removed.
    std::this_thread::sleep_for(300ms);
    fs::remove_all(dir_);
  }
  std::pair<bool, Json> call(const std::string& name, const Json& args) {
    return app_->call(name, args);
  }
  Json ok_call(const std::string& name, const Json& args) { return app_->ok_call(name, args); }

  // Polls pred every 20ms until the timeout, then checks it once more, so a predicate that turns
  // true right at the deadline still counts.
  template <class Pred>
  bool eventually(Pred pred, std::chrono::milliseconds timeout = 20s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return pred();
  }

  // Runs SQL on the shared connection, as the commands do.
  void exec(const std::string& sql) {
    // Takes the same lock the commands take, so that this SQL never interleaves with a command's
    // statements.
    auto held = app_->services().db->lock();
    ASSERT_TRUE(held.ok());
    Result<void> r = (*held)->exec(sql);
    ASSERT_TRUE(r.ok()) << sql << ": " << r.error();
  }
  // Collects column 0 of every row as text. It uses EXPECT rather than ASSERT because gtest's
  // ASSERT macros need a void function. On a prepare or step failure it records the failure and
  // returns the rows read so far.
  std::vector<std::string> texts(const std::string& sql) {
    std::vector<std::string> out;
    auto held = app_->services().db->lock();
    EXPECT_TRUE(held.ok());
    Result<store::Statement> stmt = (*held)->prepare(sql);
    EXPECT_TRUE(stmt.ok()) << sql << ": " << (stmt.ok() ? "" : stmt.error());
    if (!stmt.ok()) return out;
    for (;;) {
      Result<bool> row = stmt->step();
      EXPECT_TRUE(row.ok()) << sql << ": " << (row.ok() ? "" : row.error());
      if (!row.ok() || !row.value()) return out;
      out.push_back(stmt->column_text(0));
    }
  }
  std::int64_t scalar(const std::string& sql) {
    std::vector<std::string> values = texts(sql);
    // Anything other than exactly one row gives -1. For example, a failed query yields no rows and
    // so -1, which no count comparison against 0 or more accepts.
    return values.size() == 1 ? std::stoll(values[0]) : -1;
  }
  bool table_exists(std::string_view table) {
    return scalar("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='" +
                  std::string(table) + "'") == 1;
  }

  // Every kind of row a project can leave: through the commands where there is one, by SQL for
  // the tables whose features live elsewhere.
  void seed(const std::string& p) {
    for (int crawl = 0; crawl < 2; ++crawl) {
      const std::string site = "https://" + p + ".example/";
      ok_call("save_crawl", {{"projectId", p},
                             {"startUrl", site},
                             {"rows", {page_row(site, 200), page_row(site + "gone", 404)}}});
    }
    ok_call("set_issue_ignored",
            {{"projectId", p}, {"issueId", "Page Titles::Missing"}, {"ignored", true}});
    ok_call("save_crawl_segment", {{"projectId", p},
                                   {"name", "Blog"},
                                   {"field", "url"},
                                   {"operator", "contains"},
                                   {"value", "/blog/"}});
    ok_call("save_extraction_schema",
            {{"projectId", p}, {"name", "Price"}, {"mode", "css"}, {"expression", ".price"}});
    ok_call("save_crawl_config_profile",
            {{"projectId", p}, {"name", "Nightly"}, {"configJson", R"({"maxDepth":3})"}});
    // The folder path under dir_ is one of the texts NoCopyOfTheDeletedRowsStaysInTheDatabaseFiles
    // later searches for in the raw file bytes.
    ok_call("save_export_directory", {{"projectId", p}, {"directory", (dir_ / p).string()}});
    ok_call("save_project_export_settings",
            {{"projectId", p}, {"saveToDirectory", true}, {"directory", (dir_ / p).string()}});
    ok_call("save_project_google_properties",
            {{"projectId", p}, {"gscProperty", "sc-domain:" + p}, {"ga4Property", "123"}});
    // q is the project id as a quoted SQL literal, reused in every hand-written statement below.
    const std::string q = "'" + p + "'";
    exec("INSERT INTO auth_profiles(project_id,name,keychain_account) VALUES(" + q + ",'login'," +
         q + "||':login')");
    exec("INSERT INTO proxy_health(project_id,proxy) VALUES(" + q + ",'http://proxy:8080')");
    exec("INSERT INTO local_monitor_rules(project_id,name,url) VALUES(" + q +
         ",'home','https://example.com/')");
    // The subselect gives each snapshot the id of this project's rule, so the snapshot counts only
    // under this project's monitor ids.
    exec(
        "INSERT INTO local_monitor_snapshots(monitor_id) SELECT id FROM local_monitor_rules "
        "WHERE project_id=" +
        q);
    exec("INSERT INTO local_rank_trackers(project_id,keyword,domain) VALUES(" + q +
         ",'seo','example.com')");
    exec(
        "INSERT INTO local_rank_snapshots(tracker_id,position) SELECT id,3 FROM "
        "local_rank_trackers WHERE project_id=" +
        q);
    {
      // The Lighthouse table as the runner creates it, on its first audit.
      auto held = app_->services().db->lock();
      ASSERT_TRUE(held.ok());
      ASSERT_TRUE(store::ensure_lighthouse_reports_table(**held).ok());
      ASSERT_TRUE(
          store::insert_lighthouse_report(**held, p, "https://example.com/", "{}", "<html></html>")
              .ok());
    }
  }

  // A finished job of the project with saved rows, written as the job commands write it.
  void seed_job_row(const std::string& p) {
    // The job id is "crawl-1-" followed by the project id.
    // LeavesNoRowOfTheProjectAndNoneComesBackFromItsRunningJob seeds it for p2 so that p2 also has
    // a row in crawl_job_rows.
    const std::string q = "'" + p + "'";
    exec("INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at) VALUES(" + q +
         ",'crawl-1-" + p + "','https://example.com/','completed',1)");
    exec("INSERT INTO crawl_job_rows(job_id,position,row_json) VALUES('crawl-1-" + p + "',0,'{}')");
  }

  // Builds an SQL IN list from the first column: ids 4 and 7 give "(4,7)", and no rows give "()".
  std::string id_list(const std::string& sql) {
    std::string out = "(";
    for (const std::string& id : texts(sql)) out += (out.size() > 1 ? "," : "") + id;
    return out + ")";
  }
  // Must run before the deletion, because afterwards the parent rows that link child tables to the
  // project are gone. Only the first job id found is kept.
  Owners owners(const std::string& p) {
    const std::string q = "'" + p + "'";
    Owners o;
    o.project = p;
    o.crawls = id_list("SELECT id FROM crawls WHERE project_id=" + q);
    o.monitors = id_list("SELECT id FROM local_monitor_rules WHERE project_id=" + q);
    o.trackers = id_list("SELECT id FROM local_rank_trackers WHERE project_id=" + q);
    std::vector<std::string> job = texts("SELECT job_id FROM crawl_jobs WHERE project_id=" + q);
    o.job_id = job.empty() ? "" : job[0];
    return o;
  }

  // The project's rows in each table the deletion covers that exists.
  std::map<std::string, std::int64_t> counts(const Owners& o) {
    const std::string q = "'" + o.project + "'";
    std::map<std::string, std::int64_t> out;
    for (std::string_view name : store::project_data_tables()) {
      const std::string table(name);
      if (!table_exists(table)) continue;
      std::string where = "project_id=" + q;
      // Tables starting with "crawl_", apart from the four named here, are keyed by crawl id.
      // crawl_rows, for example, is counted through o.crawls rather than project_id.
      if (table.rfind("crawl_", 0) == 0 && table != "crawl_jobs" && table != "crawl_segments" &&
          table != "crawl_config_profiles" && table != "crawl_job_rows") {
        where = "crawl_id IN " + o.crawls;
      } else if (table == "crawl_job_rows") {
        where = "job_id='" + o.job_id + "'";
      } else if (table == "local_monitor_snapshots") {
        where = "monitor_id IN " + o.monitors;
      } else if (table == "local_rank_snapshots") {
        where = "tracker_id IN " + o.trackers;
      } else if (table == "app_state") {
        where = "key LIKE '%:" + o.project + "' OR key LIKE '%:" + o.project +
                ":%' OR (key='selected_project' AND value=" + q + ")";
      }
      // Tables that do not exist never get an entry, so two maps taken on the same schema always
      // have the same keys.
      out[table] = scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where);
    }
    return out;
  }

  // Every byte of the database's files, the write-ahead log's included.
  std::string database_bytes() {
    std::string out;
    for (const char* suffix : {"", "-wal"}) {
      std::ifstream in(dir_ / (std::string(store::kDatabaseFileName) + suffix), std::ios::binary);
      out.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return out;
  }

  std::size_t event_count() { return app_->event_count(); }

  fs::path dir_;
  std::unique_ptr<quillon::testing::AppProcess> app_;
};

// Two concurrent fetches with robots ignored. Against pages that each take 40ms, a 400-page crawl
// is still running when the deletion arrives.
const Json kSlowOptions = {{"concurrency", 2}, {"respectRobots", false}};

TEST_F(ProjectDeletion, LeavesNoRowOfTheProjectAndNoneComesBackFromItsRunningJob) {
  // 400 linked pages, each served after a 40ms delay.
  quillon::testing::TestServer site(quillon::testing::linked_pages(400, 40ms));
  seed("p1");
  seed("p2");
  // Gives p2 its own job row, and the selection points at p2, so the deletion of p1 must leave
  // both of them alone.
  seed_job_row("p2");
  ok_call("save_selected_project", {{"projectId", "p2"}});
  ok_call("start_crawl_job", {{"projectId", "p1"},
                              {"startUrl", site.url("/p/0")},
                              {"limit", 0},
                              {"options", kSlowOptions}});
  // The job has saved live rows (every tenth row is saved).
  ASSERT_TRUE(eventually([&] {
    return scalar(
               "SELECT COUNT(*) FROM crawl_job_rows WHERE job_id IN (SELECT job_id FROM "
               "crawl_jobs WHERE project_id='p1')") >= 10;
  }));

  const Owners p1 = owners("p1");
  const Owners p2 = owners("p2");
  const std::map<std::string, std::int64_t> p2_before = counts(p2);
  // Every existing table must hold rows of both projects; otherwise a count of 0 after the
  // deletion would prove nothing.
  for (const auto& [table, count] : counts(p1)) {
    SCOPED_TRACE(table);
    EXPECT_GT(count, 0) << "p1 is seeded in every table";
    EXPECT_GT(p2_before.at(table), 0) << "p2 is seeded in every table";
  }
  // Every table the deletion covers exists here, so no table is skipped by counts.
  EXPECT_EQ(counts(p1).size(), store::project_data_tables().size());

  // The id is passed with surrounding spaces; the checks below show it is trimmed to p1.
  EXPECT_EQ(ok_call("delete_project_data", {{"projectId", " p1 "}}), Json(nullptr));

  for (const auto& [table, count] : counts(p1)) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count, 0);
  }
  EXPECT_EQ(counts(p2), p2_before);
  EXPECT_EQ(ok_call("load_selected_project", Json::object()), "p2");
  EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "p1"}}), Json(nullptr));
  EXPECT_EQ(ok_call("get_crawl_progress", {{"projectId", "p1"}}),
            (Json{{"discoveredCount", 0}, {"queuedCount", 0}, {"limit", 0}}));
  EXPECT_EQ(ok_call("get_live_crawl_rows", {{"projectId", "p1"}}), Json::array());
  EXPECT_EQ(ok_call("list_crawls", {{"projectId", "p1"}}), Json::array());
  EXPECT_EQ(ok_call("list_crawl_views", {{"projectId", "p1"}}), Json::array());
  EXPECT_EQ(ok_call("list_crawl_segments", {{"projectId", "p1"}}), Json::array());

  // The crawl stops at its next batch and its task writes nothing more.
  int requests = page_requests(site);
  // Each sample waits 400ms and counts as settled when no new page was requested in that interval.
  // It is retried for up to 10s.
  ASSERT_TRUE(eventually(
      [&] {
        std::this_thread::sleep_for(400ms);
        const int now = page_requests(site);
        const bool settled = now == requests;
        requests = now;
        return settled;
      },
      10s));
  std::this_thread::sleep_for(300ms);
  // Fewer than all 400 pages were fetched, so the crawl stopped early rather than running to the
  // end.
  EXPECT_LT(requests, 400);
  for (const auto& [table, count] : counts(p1)) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count, 0);
  }
  // Queried by project_id rather than through the captured ids, which would miss a crawl or job
  // row written after the deletion.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawls WHERE project_id='p1'"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_jobs WHERE project_id='p1'"), 0);
  EXPECT_FALSE(has_entry(crawl::CRAWL_JOBS, "p1"));
  EXPECT_FALSE(has_entry(crawl::CRAWL_PROGRESS, "p1"));
  EXPECT_FALSE(has_entry(crawl::LIVE_CRAWL_ROWS, "p1"));
  // The deletion and the stopped job emit no event to the front end.
  EXPECT_EQ(event_count(), 0u);
  EXPECT_EQ(counts(p2), p2_before);
}

TEST_F(ProjectDeletion, ADeletionWhileTheTaskWaitsToStoreLeavesNoCrawl) {
  // Five pages with no delay, so the crawl reaches its store step quickly.
  quillon::testing::TestServer site(quillon::testing::linked_pages(5, 0ms));
  std::mutex mutex;
  std::condition_variable cv;
  bool waiting = false, released = false, ended = false;
  // Parks the task at kBeforeStore until the test sets released; any other hook point marks the
  // task as ended.
  crawl::set_crawl_task_hook_for_test([&](const std::string&, crawl::TaskPoint point) {
    std::unique_lock<std::mutex> hold(mutex);
    if (point == crawl::TaskPoint::kBeforeStore) {
      waiting = true;
      cv.notify_all();
      cv.wait(hold, [&] { return released; });
    } else {
      ended = true;
      cv.notify_all();
    }
  });
  ok_call("start_crawl_job", {{"projectId", "p1"},
                              {"startUrl", site.url("/p/0")},
                              {"limit", 0},
                              {"options", kSlowOptions}});
  {
    std::unique_lock<std::mutex> hold(mutex);
    // Deletion runs only once the task is parked just before it would store its crawl.
    ASSERT_TRUE(cv.wait_for(hold, 20s, [&] { return waiting; }));
  }
  EXPECT_EQ(ok_call("delete_project_data", {{"projectId", "p1"}}), Json(nullptr));
  {
    std::unique_lock<std::mutex> hold(mutex);
    released = true;
    cv.notify_all();
    ASSERT_TRUE(cv.wait_for(hold, 20s, [&] { return ended; }));
  }
  // All five pages were fetched, so the task had finished crawling when it was held back from
  // storing.
  EXPECT_EQ(page_requests(site), 5);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawls WHERE project_id='p1'"), 0);
  // Only p1 exists in this test, so whole-table counts must be zero.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_rows"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_jobs"), 0);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_job_rows"), 0);
  EXPECT_FALSE(has_entry(crawl::CRAWL_JOBS, "p1"));
  EXPECT_FALSE(has_entry(crawl::CRAWL_PROGRESS, "p1"));
  EXPECT_FALSE(has_entry(crawl::LIVE_CRAWL_ROWS, "p1"));
  EXPECT_EQ(event_count(), 0u);
}

TEST_F(ProjectDeletion, NoCopyOfTheDeletedRowsStaysInTheDatabaseFiles) {
  seed("p1");
  seed("p2");
  // The deletion zeroes what it deletes even where the connection would only unlink it (SQLite's
  // own default; Debian's build zeroes).
  exec("PRAGMA secure_delete=OFF");
  // Texts only p1's rows hold: crawl URLs (rows, index, issue groups, requirement results,
  // recommendations), a setting's value and a folder path.
  const auto texts_of = [&](const std::string& p) {
    return std::vector<std::string>{"https://" + p + ".example/gone", "sc-domain:" + p,
                                    (dir_ / p).string()};
  };
  std::string bytes = database_bytes();
  for (const std::string& text : texts_of("p1")) {
    // Each text must be present beforehand; otherwise its absence afterwards would prove nothing.
    ASSERT_NE(bytes.find(text), std::string::npos) << text << " is written before the deletion";
  }

  EXPECT_EQ(ok_call("delete_project_data", {{"projectId", "p1"}}), Json(nullptr));

  bytes = database_bytes();
  for (const std::string& text : texts_of("p1")) {
    SCOPED_TRACE(text);
    EXPECT_EQ(bytes.find(text), std::string::npos);
  }
  // p2's texts survive, which shows the deletion removes p1's rows rather than wiping the file.
  for (const std::string& text : texts_of("p2")) {
    SCOPED_TRACE(text);
    EXPECT_NE(bytes.find(text), std::string::npos);
  }
  // The shared connection deletes as it did for every other command.
  EXPECT_EQ(scalar("PRAGMA secure_delete"), 0);
}

TEST_F(ProjectDeletion, TablesThatWereNeverCreatedAreSkipped) {
  seed("p1");
  // Drops three tables the deletion covers, so it must skip them instead of failing.
  exec(
      "DROP TABLE crawl_recommendations; DROP TABLE ignored_issue_groups; DROP TABLE "
      "local_lighthouse_reports");
  const Owners p1 = owners("p1");
  EXPECT_EQ(ok_call("delete_project_data", {{"projectId", "p1"}}), Json(nullptr));
  for (const auto& [table, count] : counts(p1)) {
    SCOPED_TRACE(table);
    EXPECT_EQ(count, 0);
  }
  // The deletion does not recreate a table that was missing.
  EXPECT_FALSE(table_exists("crawl_recommendations"));
}

TEST_F(ProjectDeletion, ADatabaseErrorDeletesNothingAndTheJobStaysStopped) {
  quillon::testing::TestServer site(quillon::testing::linked_pages(400, 40ms));
  seed("p1");
  ok_call("start_crawl_job", {{"projectId", "p1"},
                              {"startUrl", site.url("/p/0")},
                              {"limit", 0},
                              {"options", kSlowOptions}});
  // Waits until the job has crawled at least 3 URLs, so it is running when the deletion starts.
  ASSERT_TRUE(eventually([&] {
    return ok_call("get_crawl_job", {{"projectId", "p1"}})["urlCount"].get<int>() >= 3;
  }));
  // The trigger makes the deletion fail part way through, at crawl_segments; the counts below must
  // come back unchanged.
  exec(
      "CREATE TRIGGER refuse BEFORE DELETE ON crawl_segments BEGIN SELECT RAISE(ABORT,'kept "
      "by the test'); END");
  const Owners p1 = owners("p1");
  std::map<std::string, std::int64_t> before = counts(p1);

  // The trigger's RAISE message comes back as the command's error.
  EXPECT_EQ(call("delete_project_data", {{"projectId", "p1"}}),
            std::make_pair(false, Json("kept by the test")));
  // The job is stopped and gone even though the deletion failed, while its progress and live rows
  // stay in memory.
  EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "p1"}}), Json(nullptr));
  EXPECT_TRUE(has_entry(crawl::CRAWL_PROGRESS, "p1"));
  EXPECT_TRUE(has_entry(crawl::LIVE_CRAWL_ROWS, "p1"));
  // Wait for the stopped crawl to end: it stores nothing.
  std::this_thread::sleep_for(1500ms);
  const int requests = page_requests(site);
  std::this_thread::sleep_for(500ms);
  // No page was requested over the last 500ms, so the crawl really stopped.
  EXPECT_EQ(page_requests(site), requests);
  std::map<std::string, std::int64_t> after = counts(p1);
  // Only the job's saved rows may have grown before it stopped.
  after["crawl_job_rows"] = before["crawl_job_rows"];
  EXPECT_EQ(after, before);
  EXPECT_EQ(event_count(), 0u);
}

TEST_F(ProjectDeletion, BlankIdsPoisonedLocksAndRepeatsTouchNothingElse) {
  seed("p1");
  ok_call("save_selected_project", {{"projectId", "p1"}});
  // Each blank id is rejected with kProjectIdRequiredText before anything is touched.
  for (const char* blank : {"", "   ", "\xC2\xA0\t"}) {
    SCOPED_TRACE(blank);
    EXPECT_EQ(call("delete_project_data", {{"projectId", blank}}),
              std::make_pair(false, Json(kProjectIdRequiredText)));
  }
  const Owners p1 = owners("p1");
  // The rejected calls left p1's two crawls in place.
  EXPECT_EQ(counts(p1)["crawls"], 2);
  // A trailing newline is trimmed as well. Because p1 was selected, the selection is cleared to
  // "".
  EXPECT_EQ(ok_call("delete_project_data", {{"projectId", "p1\n"}}), Json(nullptr));
  EXPECT_EQ(ok_call("load_selected_project", Json::object()), "");
  // Deleting again, or deleting an id that never existed, still succeeds with null.
  EXPECT_EQ(ok_call("delete_project_data", {{"projectId", "p1"}}), Json(nullptr));
  EXPECT_EQ(ok_call("delete_project_data", {{"projectId", "never-seen"}}), Json(nullptr));

  {
    // Places a finished job of p1 straight into the in-memory job map.
    auto jobs = crawl::CRAWL_JOBS.lock();
    ASSERT_TRUE(jobs.ok());
    crawl::CrawlJobStatus finished;
    finished.job_id = "crawl-9";
    finished.project_id = "p1";
    finished.state = "completed";
    (**jobs)["p1"] = finished;
  }
  // With the database lock poisoned, the deletion fails with kPoisonedLockText and the job entry
  // set above is still there.
  app_->services().db->poison_for_test();
  EXPECT_EQ(call("delete_project_data", {{"projectId", "p1"}}),
            std::make_pair(false, Json(kPoisonedLockText)));
  EXPECT_TRUE(has_entry(crawl::CRAWL_JOBS, "p1"));
}

// Runs only inside a test keyring of its own (app_test.auth_profiles_with_keyring).
TEST_F(ProjectDeletion, RemovesTheKeyringEntriesOfTheProjectsAuthenticationProfiles) {
  // Skipped unless QUILLON_TEST_KEYRING is set.
  if (std::getenv("QUILLON_TEST_KEYRING") == nullptr) GTEST_SKIP() << "runs inside a test keyring";
  const Json profile = {{"projectId", "p1"},
                        {"name", "Main"},
                        {"loginUrl", "https://a.test/login"},
                        {"loginFields", {{"user", "alice"}}},
                        {"cookies", "sid=1"}};
  auto [saved, saved_value] = call("save_auth_profile", {{"profile", profile}});
  ASSERT_TRUE(saved) << saved_value.dump();
  auto [loaded, loaded_value] = call("load_auth_profile", {{"projectId", "p1"}, {"name", "Main"}});
  ASSERT_TRUE(loaded) << loaded_value.dump();
  EXPECT_EQ(loaded_value, profile);

  ok_call("delete_project_data", {{"projectId", "p1"}});
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM auth_profiles"), 0);
  const keyring::SecretRef ref{"auth-profile", "p1:Main", "p1", "Main"};
  // After deletion, no secret is stored under the profile's reference.
  EXPECT_EQ(keyring::lookup_secret(ref).value(), std::nullopt);
}

}  // namespace
}  // namespace quillon::app
