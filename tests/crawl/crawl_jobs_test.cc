// Crawl jobs end to end: the job commands through the dispatcher, the real crawl loop against a
// loopback site whose pages answer after a delay, the real SQLite file, and the restore at
// start-up.
#include "core/crawl/crawl_jobs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/crawl/crawl_loop.h"
#include "core/crawl/crawl_task.h"
#include "core/crawl/job_restore.h"
#include "core/crawl/job_secrets.h"
#include "core/crawl/live_row_saver.h"
#include "core/crawl/live_rows.h"
#include "core/store/database.h"
#include "tests/app/app_process.h"
#include "tests/http/test_server.h"

namespace quillon::crawl {
namespace {

namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono_literals;

using quillon::testing::linked_pages;
using quillon::testing::page_requests;

using quillon::testing::forget_job_state;

class CrawlJobsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ALLOW_PRIVATE_OUTBOUND", "true", 1);
    forget_job_state();
    dir_ = fs::temp_directory_path() /
           ("quillon-jobs-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    app_ = std::make_unique<quillon::testing::AppProcess>(dir_);
    ASSERT_TRUE(app_->started().ok());
  }
  void TearDown() override {
    // Stop every job still running, so that no task outlives the fixture's folder.
    forget_job_state();
    std::this_thread::sleep_for(300ms);
    fs::remove_all(dir_);
  }

  std::pair<bool, Json> call(const std::string& name, const Json& args) {
    return app_->call(name, args);
  }
  Json ok_call(const std::string& name, const Json& args) { return app_->ok_call(name, args); }

  // Waits for the n-th event; its payload.
  Json wait_event(std::size_t n, std::chrono::seconds timeout = 20s) {
    if (!app_->has_events(n, timeout)) return nullptr;
    const std::string text = app_->events()[n - 1];
    EXPECT_EQ(text.substr(0, text.find(' ')), "crawl-job-finished");
    return Json::parse(text.substr(text.find(' ') + 1));
  }
  std::size_t event_count() { return app_->event_count(); }
  // What the start-up does for the jobs saved running.
  auto restore_jobs() {
    return restore_crawl_jobs(app_->services().app, (dir_ / store::kDatabaseFileName).string());
  }

  template <class Pred>
  bool eventually(Pred pred, std::chrono::milliseconds timeout = 15s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      if (pred()) return true;
      std::this_thread::sleep_for(20ms);
    }
    return pred();
  }

  store::Connection open_db() {
    auto db = store::Connection::open((dir_ / store::kDatabaseFileName).string());
    EXPECT_TRUE(db.ok());
    // The crawl task writes beside these reads; wait for its lock as the application does.
    EXPECT_TRUE(db->set_busy_timeout(std::chrono::milliseconds(5000)).ok());
    return std::move(db).value();
  }
  std::int64_t query_int(const std::string& sql) {
    store::Connection db = open_db();
    auto q = db.prepare(sql);
    EXPECT_TRUE(q.ok()) << q.error();
    EXPECT_TRUE(q->step().value());
    return q->column_int(0);
  }
  std::string query_text(const std::string& sql) {
    store::Connection db = open_db();
    auto q = db.prepare(sql);
    EXPECT_TRUE(q.ok()) << q.error();
    EXPECT_TRUE(q->step().value());
    return q->column_text(0);
  }
  std::uint64_t url_count(const std::string& project) {
    return ok_call("get_crawl_job", {{"projectId", project}})["urlCount"].get<std::uint64_t>();
  }

  fs::path dir_;
  std::unique_ptr<quillon::testing::AppProcess> app_;
};

const Json kSlowOptions = {{"concurrency", 2}, {"respectRobots", false}};

TEST_F(CrawlJobsTest, RunsPausesResumesAndStopsThroughTheCommands) {
  testing::TestServer site(linked_pages(400, 25ms));
  const Json start = {
      {"projectId", "p1"}, {"startUrl", site.url("/p/0")}, {"limit", 0}, {"options", kSlowOptions}};
  const std::string id = ok_call("start_crawl_job", start).get<std::string>();
  EXPECT_EQ(id.rfind("crawl-", 0), 0u);
  EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "p1"}})["state"], "running");
  EXPECT_EQ(ok_call("start_crawl_job", start), id) << "a running job answers a second start";

  ASSERT_TRUE(eventually([&] {
    return ok_call("get_crawl_progress", {{"projectId", "p1"}})["discoveredCount"] > 5;
  }));
  ASSERT_TRUE(eventually([&] { return url_count("p1") >= 6; }));
  Json page = ok_call("get_live_crawl_page", {{"projectId", "p1"}, {"offset", 2}, {"limit", 3}});
  ASSERT_EQ(page["rows"].size(), 3u);
  EXPECT_EQ(page["rows"][0]["url"], site.url("/p/2"));
  EXPECT_GE(page["total"].get<std::uint64_t>(), 6u);

  EXPECT_EQ(ok_call("control_crawl_job", {{"projectId", "p1"}, {"action", "pause"}})["state"],
            "paused");
  EXPECT_EQ(call("control_crawl_job", {{"projectId", "p1"}, {"action", "pause"}}),
            std::make_pair(false, Json("Cannot pause a paused crawl")));
  EXPECT_EQ(ok_call("start_crawl_job", start), id) << "a paused job answers a second start";
  std::this_thread::sleep_for(300ms);  // the batch in flight completes
  const std::uint64_t held = url_count("p1");
  const int requests_held = page_requests(site);
  std::this_thread::sleep_for(2s);
  EXPECT_EQ(url_count("p1"), held);
  EXPECT_EQ(page_requests(site), requests_held);
  EXPECT_EQ(query_text("SELECT state FROM crawl_jobs WHERE project_id='p1'"), "paused");

  EXPECT_EQ(ok_call("control_crawl_job", {{"projectId", "p1"}, {"action", "resume"}})["state"],
            "running");
  ASSERT_TRUE(eventually([&] { return url_count("p1") > held + 4; }));
  EXPECT_EQ(ok_call("control_crawl_job", {{"projectId", "p1"}, {"action", "stop"}})["state"],
            "stopped");

  Json event = wait_event(1);
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["jobId"], id);
  EXPECT_EQ(event["success"], true);
  EXPECT_TRUE(event["error"].is_null());
  Json job = ok_call("get_crawl_job", {{"projectId", "p1"}});
  EXPECT_EQ(job["state"], "stopped");
  EXPECT_EQ(job["crawlId"], event["crawlId"]);
  EXPECT_EQ(job["urlCount"], event["urlCount"]);
  Json progress = ok_call("get_crawl_progress", {{"projectId", "p1"}});
  EXPECT_EQ(progress,
            Json({{"discoveredCount", event["urlCount"]}, {"queuedCount", 0}, {"limit", 0}}));
  Json views = ok_call("list_crawl_views", {{"projectId", "p1"}});
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]["id"], event["crawlId"]);
  EXPECT_EQ(query_text("SELECT state FROM crawl_jobs WHERE project_id='p1'"), "stopped");
  EXPECT_EQ(query_int("SELECT crawl_id FROM crawl_jobs WHERE project_id='p1'"),
            event["crawlId"].get<std::int64_t>());

  // A stopped job does not block the next start, which gets a new, later id.
  const std::string next = ok_call("start_crawl_job", start).get<std::string>();
  EXPECT_GT(next, id);
  EXPECT_EQ(ok_call("get_live_crawl_rows", {{"projectId", "p1"}}).size() <= 2, true);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM crawl_job_rows WHERE job_id='" + id + "'"), 0);
}

// A job that ends at its limit keeps the distinct URLs it left (page i links to i+1 and i+2: after
// pages 0 to 4 of 7, pages 5 and 6 wait, page 5 linked twice); one that finishes the site leaves
// none.
TEST_F(CrawlJobsTest, AJobCutByItsLimitKeepsTheNumberOfUrlsLeft) {
  testing::TestServer site(linked_pages(7, 0ms));
  const Json options = {{"concurrency", 1}, {"respectRobots", false}};
  struct Case {
    std::uint64_t limit;
    Json progress;
  };
  const Case cases[] = {
      {5, {{"discoveredCount", 7}, {"queuedCount", 2}, {"limit", 5}}},
      {50, {{"discoveredCount", 7}, {"queuedCount", 0}, {"limit", 50}}},
  };
  std::size_t events = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    ok_call("start_crawl_job", {{"projectId", "p9"},
                                {"startUrl", site.url("/p/0")},
                                {"limit", c.limit},
                                {"options", options}});
    Json event = wait_event(++events);
    ASSERT_TRUE(event.is_object());
    EXPECT_EQ(event["success"], true);
    EXPECT_EQ(ok_call("get_crawl_progress", {{"projectId", "p9"}}), c.progress);
  }
}

TEST_F(CrawlJobsTest, AJobKilledMidwayResumesFromItsSavedRowsAfterRestore) {
  constexpr int kPages = 160;
  testing::TestServer site(linked_pages(kPages, 5ms));
  const std::string id = ok_call("start_crawl_job", {{"projectId", "p2"},
                                                     {"startUrl", site.url("/p/0")},
                                                     {"limit", 0},
                                                     {"options", kSlowOptions}})
                             .get<std::string>();
  const std::string saved_sql = "SELECT COUNT(*) FROM crawl_job_rows WHERE job_id='" + id + "'";
  ASSERT_TRUE(eventually([&] { return query_int(saved_sql) >= 100; }));

  // The process dies: memory is gone, the file stays. The task, no longer its project's job,
  // ends at its next batch and writes nothing more.
  forget_job_state();
  std::this_thread::sleep_for(300ms);
  const std::int64_t saved = query_int(saved_sql);
  std::this_thread::sleep_for(200ms);
  ASSERT_EQ(query_int(saved_sql), saved) << "a task of a forgotten job went on saving";
  EXPECT_EQ(query_text("SELECT state FROM crawl_jobs WHERE project_id='p2'"), "running");
  EXPECT_EQ(event_count(), 0u);

  ASSERT_TRUE(restore_jobs().ok());
  Json job = ok_call("get_crawl_job", {{"projectId", "p2"}});
  EXPECT_EQ(job["state"], "running");
  EXPECT_EQ(job["jobId"], id);

  Json event = wait_event(1);
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["success"], true);
  EXPECT_EQ(event["urlCount"], kPages);
  Json rows = ok_call("load_crawl", {{"crawlId", event["crawlId"]}});
  std::set<std::string> urls;
  for (const Json& row : rows) urls.insert(row["url"].get<std::string>());
  EXPECT_EQ(urls.size(), rows.size()) << "a URL was stored twice";
  EXPECT_EQ(rows.size(), static_cast<std::size_t>(kPages));
  EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "p2"}})["state"], "completed");
}

// However slow the database, a running job never has more rows fetched and not saved than the
// nine since its last tenth plus the two batches in flight (the one handled and the one fetched
// ahead): a kill at any moment loses no more. The site notes, at each page request, how many
// rows the file holds then; every save is held back as a slow disk would.
TEST_F(CrawlJobsTest, ASlowSaveHoldsBackTheNextRequestsSoTheUnsavedRowsStayWithinABatch) {
  constexpr int kPages = 240;
  constexpr int kConcurrency = 4;
  constexpr std::int64_t kBound = 9 + 2 * kConcurrency;
  struct Sample {
    std::int64_t requested, saved;
  };
  std::mutex samples_mutex;
  std::vector<Sample> samples;
  const std::string db_path = (dir_ / store::kDatabaseFileName).string();
  testing::Handler pages = linked_pages(kPages, 0ms);
  testing::TestServer site([&](const testing::HttpRequest& request) {
    if (request.target.rfind("/p/", 0) == 0) {
      std::lock_guard<std::mutex> hold(samples_mutex);
      Sample sample{static_cast<std::int64_t>(samples.size()) + 1, 0};
      Result<store::Connection> db = store::Connection::open(db_path);
      if (db.ok() && db->set_busy_timeout(std::chrono::milliseconds(5000)).ok()) {
        Result<store::Statement> q = db->prepare("SELECT COUNT(*) FROM crawl_job_rows");
        Result<bool> row = q.ok() ? q->step() : Result<bool>(false);
        if (row.ok() && row.value()) sample.saved = q->column_int(0);
      }
      samples.push_back(sample);
    }
    return pages(request);
  });
  std::atomic<int> saves{0};
  set_live_row_save_hook_for_test([&saves](std::size_t) {
    ++saves;
    std::this_thread::sleep_for(30ms);
  });
  struct Unhook {
    ~Unhook() { set_live_row_save_hook_for_test({}); }
  } unhook;

  ok_call("start_crawl_job",
          {{"projectId", "p13"},
           {"startUrl", site.url("/p/0")},
           {"limit", 0},
           {"options", {{"concurrency", kConcurrency}, {"respectRobots", false}}}});
  Json event = wait_event(1, 60s);
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["success"], true);
  EXPECT_EQ(event["urlCount"], kPages);
  EXPECT_GE(saves.load(), 5) << "the saves were not slowed: the case tests nothing";
  std::lock_guard<std::mutex> hold(samples_mutex);
  ASSERT_EQ(samples.size(), static_cast<std::size_t>(kPages)) << "a page was requested twice";
  for (const Sample& s : samples) {
    EXPECT_LE(s.requested - s.saved, kBound)
        << "request " << s.requested << " went out with " << s.saved << " rows saved";
  }
}

TEST_F(CrawlJobsTest, AJobRecordedPausedFetchesNothingUntilResumed) {
  testing::TestServer site(linked_pages(5, 0ms));
  {
    store::Connection db = open_db();
    ASSERT_TRUE(db.exec("INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at,"
                        "url_count,url_limit,options_json) VALUES('p3','crawl-1','" +
                        site.url("/p/0") +
                        "','paused',1,0,50,'{\"respectRobots\":false}');"
                        "INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at,"
                        "url_count,crawl_id,url_limit) VALUES('p4','crawl-2','" +
                        site.url("/p/0") +
                        "','completed',2,7,99,300);"
                        "INSERT INTO crawl_job_rows VALUES('crawl-2',0,'not json');")
                    .ok());
  }
  forget_job_state();
  ASSERT_TRUE(restore_jobs().ok());
  EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "p3"}})["state"], "paused");
  Json done = ok_call("get_crawl_job", {{"projectId", "p4"}});
  EXPECT_EQ(done["state"], "completed");
  EXPECT_EQ(done["crawlId"], 99);
  EXPECT_EQ(ok_call("get_crawl_progress", {{"projectId", "p4"}}),
            Json({{"discoveredCount", 0}, {"queuedCount", 0}, {"limit", 300}}));
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(page_requests(site), 0);
  EXPECT_EQ(event_count(), 0u);

  ok_call("control_crawl_job", {{"projectId", "p3"}, {"action", "resume"}});
  Json event = wait_event(1);
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["projectId"], "p3");
  EXPECT_EQ(event["urlCount"], 5);
  EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "p3"}})["state"], "completed");
}

TEST_F(CrawlJobsTest, RefusedActionsNameTheActionAndTheState) {
  struct Case {
    std::string state, action, message;
  };
  const Case kCases[] = {
      {"paused", "pause", "Cannot pause a paused crawl"},
      {"running", "resume", "Cannot resume a running crawl"},
      {"completed", "stop", "Cannot stop a completed crawl"},
      {"running", "restart", "Cannot restart a running crawl"},
      {"running", "Pause", "Cannot Pause a running crawl"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.state + " " + c.action);
    CrawlJobStatus status;
    status.job_id = "crawl-5";
    status.project_id = "p5";
    status.state = c.state;
    {
      auto jobs = CRAWL_JOBS.lock();
      ASSERT_TRUE(jobs.ok());
      (**jobs)["p5"] = status;
    }
    EXPECT_EQ(call("control_crawl_job", {{"projectId", "p5"}, {"action", c.action}}),
              std::make_pair(false, Json(c.message)));
    EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "p5"}})["state"], c.state);
  }
  EXPECT_EQ(call("control_crawl_job", {{"projectId", "none"}, {"action", "stop"}}),
            std::make_pair(false, Json("No crawl job exists for this project")));
  EXPECT_TRUE(ok_call("get_crawl_job", {{"projectId", "none"}}).is_null());
}

TEST_F(CrawlJobsTest, AStartUrlWithCredentialsIsRefusedBeforeAnythingIsRecorded) {
  for (std::string url : {"http://user:secret@127.0.0.1/", "http://user@127.0.0.1/"}) {
    SCOPED_TRACE(url);
    EXPECT_EQ(call("start_crawl_job", {{"projectId", "p6"}, {"startUrl", url}, {"limit", 5}}),
              std::make_pair(false, Json("URLs with embedded credentials are not allowed")));
    EXPECT_TRUE(ok_call("get_crawl_job", {{"projectId", "p6"}}).is_null());
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM crawl_jobs"), 0);
  }
}

// Holds the requests of a site until the test opens it. Shared with the site's handler, so that
// a request still waiting when the test ends is let go, never left on a destroyed gate.
struct Gate {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  int waiting = 0;

  void pass() {
    std::unique_lock<std::mutex> hold(mutex);
    ++waiting;
    cv.notify_all();
    cv.wait(hold, [&] { return open; });
  }
  void wait_for_request() {
    std::unique_lock<std::mutex> hold(mutex);
    cv.wait(hold, [&] { return waiting > 0; });
  }
  void release() {
    std::lock_guard<std::mutex> hold(mutex);
    open = true;
    cv.notify_all();
  }
};

// Opens the gate when it goes, so that a test ending early never leaves the site's threads
// waiting; declared after the site, it goes first.
struct OpenAtEnd {
  std::shared_ptr<Gate> gate;
  ~OpenAtEnd() { gate->release(); }
};

// A site whose requests for `held` wait at the gate; "/old" links to "/old/1" and "/new" to
// nothing; anything else answers 404.
testing::Handler gated_site(std::shared_ptr<Gate> gate, std::string held) {
  return [gate, held](const testing::HttpRequest& request) {
    testing::HttpReply reply;
    if (request.target == held) gate->pass();
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    if (request.target == "/old") {
      reply.body = R"(<html><body><a href="/old/1">next</a></body></html>)";
    } else if (request.target == "/old/1" || request.target == "/new") {
      reply.body = "<html><body><p>end</p></body></html>";
    } else {
      reply.status = 404;
    }
    return reply;
  };
}

TEST_F(CrawlJobsTest, AFinishingTaskOfAReplacedJobLeavesTheNewerJobAlone) {
  auto gate = std::make_shared<Gate>();
  testing::TestServer site(gated_site(gate, "/old/1"));
  OpenAtEnd open_at_end{gate};
  const std::string old_id = ok_call("start_crawl_job", {{"projectId", "p7"},
                                                         {"startUrl", site.url("/old")},
                                                         {"limit", 40},
                                                         {"options", kSlowOptions}})
                                 .get<std::string>();
  // Stopped while its crawl runs (a job stopped before it has begun never starts its crawl): its
  // second page is held at the gate.
  gate->wait_for_request();
  ok_call("control_crawl_job", {{"projectId", "p7"}, {"action", "stop"}});
  const std::string new_id = ok_call("start_crawl_job", {{"projectId", "p7"},
                                                         {"startUrl", site.url("/new")},
                                                         {"limit", 40},
                                                         {"options", kSlowOptions}})
                                 .get<std::string>();
  ASSERT_NE(old_id, new_id);
  Json finished = wait_event(1);  // the new job's crawl finished (one page)
  ASSERT_TRUE(finished.is_object());
  EXPECT_EQ(finished["jobId"], new_id);
  gate->release();  // the old crawl gets its page, publishes its row and ends
  std::this_thread::sleep_for(400ms);

  Json job = ok_call("get_crawl_job", {{"projectId", "p7"}});
  EXPECT_EQ(job["jobId"], new_id);
  EXPECT_EQ(job["state"], "completed");
  EXPECT_EQ(job["urlCount"], 1);
  Json live = ok_call("get_live_crawl_rows", {{"projectId", "p7"}});
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0]["url"], site.url("/new"));
  EXPECT_EQ(ok_call("get_crawl_progress", {{"projectId", "p7"}}),
            Json({{"discoveredCount", 1}, {"queuedCount", 0}, {"limit", 40}}));
  EXPECT_EQ(query_text("SELECT job_id FROM crawl_jobs WHERE project_id='p7'"), new_id);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM crawl_job_rows WHERE job_id='" + old_id + "'"), 0);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM crawls"), 1);
  EXPECT_EQ(event_count(), 1u);
}

TEST_F(CrawlJobsTest, LiveRowsAreSavedEveryTenthRowUnderTheirJobOnly) {
  std::vector<records::CrawlRow> rows(20);
  for (std::size_t i = 0; i < rows.size(); ++i) rows[i].url = "https://a.test/" + std::to_string(i);
  EXPECT_EQ(persist_live_rows("p8", share_rows(rows)).error(),
            "No crawl job exists for this project");

  // The job's own crawl waits at the gate for its first page, publishing nothing meanwhile.
  auto gate = std::make_shared<Gate>();
  testing::TestServer site(gated_site(gate, "/new"));
  OpenAtEnd open_at_end{gate};
  const std::string id = ok_call("start_crawl_job", {{"projectId", "p8"},
                                                     {"startUrl", site.url("/new")},
                                                     {"limit", 0},
                                                     {"options", kSlowOptions}})
                             .get<std::string>();
  gate->wait_for_request();
  const std::string saved = "SELECT COUNT(*) FROM crawl_job_rows WHERE job_id='" + id + "'";
  struct Case {
    std::size_t rows;
    std::int64_t saved, max_position;
  };
  const Case kCases[] = {{9, 0, -1}, {10, 10, 9}, {15, 10, 9}, {20, 20, 19}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.rows);
    publish_live_for_job("p8", id, share_rows({rows.begin(), rows.begin() + c.rows}));
    EXPECT_EQ(query_int(saved), c.saved);
    EXPECT_EQ(query_int("SELECT COALESCE(MAX(position),-1) FROM crawl_job_rows"), c.max_position);
    EXPECT_EQ(url_count("p8"), c.rows);
  }
  EXPECT_EQ(query_int("SELECT url_count FROM crawl_jobs WHERE project_id='p8'"), 20);
  // A job id that is not the project's writes nothing.
  EXPECT_EQ(persist_job_rows("p8", "crawl-0", rows).error(),
            "The crawl job is no longer the project's job");
  EXPECT_EQ(ok_call("get_live_crawl_rows_since", {{"projectId", "p8"}, {"offset", 25}}),
            Json::array());
  Json page = ok_call("get_live_crawl_page", {{"projectId", "p8"}, {"offset", 0}, {"limit", 0}});
  EXPECT_EQ(page["rows"].size(), 1u);
  EXPECT_EQ(page["total"], 4) << "each publish appends its newest row alone";
  ok_call("control_crawl_job", {{"projectId", "p8"}, {"action", "stop"}});
  forget_job_state();  // the crawl, let go, finds its job gone and changes nothing more
  gate->release();
}

// The end of a job is recorded: a failed write of its final state is retried and named in the
// job's error, so that the table never keeps an ended job "running" while it can be written.
// The fault table fails the next `n` writes of an ended state; the failure rolls back the write's
// own changes, so inside the store's transaction it fails for the whole crawl.
void inject_end_failures(store::Connection& db, int n) {
  ASSERT_TRUE(db.exec("CREATE TABLE fault(n INTEGER);INSERT INTO fault VALUES(" +
                      std::to_string(n) +
                      ");CREATE TRIGGER fail_end BEFORE UPDATE OF state ON crawl_jobs WHEN "
                      "NEW.state<>'running' AND (SELECT n FROM fault)>0 BEGIN UPDATE fault SET "
                      "n=n-1;SELECT RAISE(FAIL,'injected end failure');END;")
                  .ok());
}

TEST_F(CrawlJobsTest, AFailedEndWriteEndsTheJobWithItsErrorAndARestartDoesNotResumeIt) {
  testing::TestServer site(linked_pages(12, 0ms));
  {
    store::Connection db = open_db();
    inject_end_failures(db, 1);
  }
  ok_call("start_crawl_job", {{"projectId", "f1"},
                              {"startUrl", site.url("/p/0")},
                              {"limit", 0},
                              {"options", kSlowOptions}});
  Json event = wait_event(1);
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["success"], false);
  Json job = ok_call("get_crawl_job", {{"projectId", "f1"}});
  EXPECT_EQ(job["state"], "failed");
  const std::string error = job["error"].get<std::string>();
  EXPECT_NE(error.find("injected end failure"), std::string::npos) << error;
  EXPECT_EQ(query_text("SELECT state FROM crawl_jobs WHERE project_id='f1'"), "failed");
  EXPECT_EQ(query_text("SELECT error FROM crawl_jobs WHERE project_id='f1'"), error);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM crawls"), 0) << "the store and its end are one";

  const int requests = page_requests(site);
  forget_job_state();
  ASSERT_TRUE(restore_jobs().ok());
  EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "f1"}})["state"], "failed");
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(page_requests(site), requests) << "an ended job was resumed";
}

// A process killed between storing a crawl and recording its end would leave the job running
// with its crawl stored, and the next start would store a second one. Both are one transaction:
// an end that cannot be recorded at all (here: never, while the fault lasts) stores nothing,
// and the restarted job stores its crawl exactly once.
TEST_F(CrawlJobsTest, AnEndThatCannotBeRecordedStoresNoCrawlAndTheRestartStoresExactlyOne) {
  constexpr int kPages = 12;
  testing::TestServer site(linked_pages(kPages, 0ms));
  {
    store::Connection db = open_db();
    inject_end_failures(db, 1000);
  }
  ok_call("start_crawl_job", {{"projectId", "f2"},
                              {"startUrl", site.url("/p/0")},
                              {"limit", 0},
                              {"options", kSlowOptions}});
  ASSERT_TRUE(wait_event(1).is_object());
  EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "f2"}})["state"], "failed");
  EXPECT_EQ(query_text("SELECT state FROM crawl_jobs WHERE project_id='f2'"), "running");
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM crawls"), 0);

  ASSERT_TRUE(open_db().exec("DROP TRIGGER fail_end").ok());
  forget_job_state();
  ASSERT_TRUE(restore_jobs().ok());
  Json event = wait_event(2);
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["success"], true);
  EXPECT_EQ(event["urlCount"], kPages);
  EXPECT_EQ(query_int("SELECT COUNT(*) FROM crawls"), 1);
  EXPECT_EQ(query_text("SELECT state FROM crawl_jobs WHERE project_id='f2'"), "completed");
}

TEST_F(CrawlJobsTest, ATaskThatThrowsEndsItsJobFailedWithTheText) {
  struct Case {
    std::function<void()> raise;
    std::string error;
  };
  const Case kCases[] = {
      {[] { throw std::runtime_error("the crawl broke"); }, "the crawl broke"},
      {[] { throw 42; }, kCrawlTaskFailedText},
  };
  int n = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.error);
    const std::string project = "t" + std::to_string(++n);
    const std::string id =
        ok_call("start_crawl_job",
                {{"projectId", project}, {"startUrl", "http://127.0.0.1:9/"}, {"limit", 5}})
            .get<std::string>();
    // The real task's end: each case before this one added two events, its real task's and
    // the throwing run's.
    ASSERT_TRUE(wait_event(static_cast<std::size_t>(2 * n - 1)).is_object());
    CrawlTaskInput input{project, id, "http://127.0.0.1:9/", 1, 5, std::nullopt};
    {
      auto jobs = CRAWL_JOBS.lock();
      ASSERT_TRUE(jobs.ok());
      (**jobs)[project].state = "running";
    }
    run_crawl_task(app_->services().app, input, [&](auto&&...) -> Result<SharedRows> {
      c.raise();
      return SharedRows{};
    });
    Json job = ok_call("get_crawl_job", {{"projectId", project}});
    EXPECT_EQ(job["state"], "failed");
    EXPECT_EQ(job["error"], c.error);
    EXPECT_EQ(query_text("SELECT state FROM crawl_jobs WHERE project_id='" + project + "'"),
              "failed");
  }
}

// A large crawl's commit only appends to the WAL, so that its end is not held up by copying the
// crawl into the database file: when the end is announced the crawl is readable but the file
// alone does not hold it yet; once the task is over it does, every row as the crawl gave it.
TEST_F(CrawlJobsTest, AStoredCrawlReachesTheDatabaseFileItselfOnceItsEndIsAnnounced) {
  constexpr std::size_t kRows = 1500;  // more pages than the WAL holds before an automatic copy
  const std::string id =
      ok_call("start_crawl_job",
              {{"projectId", "w1"}, {"startUrl", "http://127.0.0.1:9/"}, {"limit", 5}})
          .get<std::string>();
  ASSERT_TRUE(wait_event(1).is_object());
  {
    auto jobs = CRAWL_JOBS.lock();
    ASSERT_TRUE(jobs.ok());
    (**jobs)["w1"].state = "running";
  }
  std::vector<records::CrawlRow> rows(kRows);
  for (std::size_t i = 0; i < kRows; ++i) {
    rows[i].url = "http://127.0.0.1:9/p/" + std::to_string(i);
    rows[i].status = 200;
    rows[i].content_type = "text/html";
    rows[i].indexability = "Indexable";
    rows[i].title = "Page " + std::to_string(i);
    rows[i].description = std::string(3000, 'd');
    rows[i].tabs = {"Internal"};
  }
  const fs::path file = dir_ / store::kDatabaseFileName;
  ASSERT_TRUE(open_db().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  // The crawl's stored rows that the database file holds by itself, without its WAL.
  auto rows_in_file = [&](std::int64_t crawl) {
    const fs::path copy = dir_ / "copy.sqlite3";
    fs::remove(copy);
    fs::copy_file(file, copy);
    auto db = store::Connection::open(copy.string());
    EXPECT_TRUE(db.ok());
    std::vector<std::string> texts;
    auto q = db->prepare("SELECT row_json FROM crawl_rows WHERE crawl_id=?1 ORDER BY position");
    EXPECT_TRUE(q.ok()) << q.error();
    EXPECT_TRUE(q->bind_int(1, crawl).ok());
    EXPECT_TRUE(q->each_row([&] { texts.push_back(q->column_text(0)); }).ok());
    return texts;
  };
  std::int64_t crawl = -1;
  std::int64_t readable_at_end = -1;
  std::size_t in_file_at_end = 0;
  runtime::AppHandle app = app_->services().app;
  app.emit = [&](std::string_view, std::string payload) {
    crawl = Json::parse(payload)["crawlId"].get<std::int64_t>();
    readable_at_end =
        query_int("SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=" + std::to_string(crawl));
    in_file_at_end = rows_in_file(crawl).size();
  };
  CrawlTaskInput input{"w1", id, "http://127.0.0.1:9/", 1, 0, std::nullopt};
  run_crawl_task(app, input, [&](auto&&...) -> Result<SharedRows> { return share_rows(rows); });

  EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "w1"}})["state"], "completed");
  EXPECT_EQ(readable_at_end, static_cast<std::int64_t>(kRows));
  EXPECT_EQ(in_file_at_end, 0u) << "the commit waited for the crawl to be copied into the file";
  const std::vector<std::string> stored = rows_in_file(crawl);
  ASSERT_EQ(stored.size(), kRows);
  for (std::size_t i = 0; i < kRows; ++i) {
    ASSERT_EQ(stored[i], records::write_crawl_row(rows[i])) << i;
  }
}

// A job's saves keep their connection from one save to the next and leave the copy of the WAL
// into the database file to the moments the crawl does not wait for them: the WAL stays within a
// few hundred rows however many are saved, every row is saved once, and a save the database
// refuses is followed by one that starts afresh.
TEST_F(CrawlJobsTest, AJobsSavesKeepTheWalWithinAFewHundredRowsAndRecoverFromARefusal) {
  constexpr std::size_t kRows = 3000;
  const std::string id =
      ok_call("start_crawl_job",
              {{"projectId", "v1"}, {"startUrl", "http://127.0.0.1:9/"}, {"limit", 5}})
          .get<std::string>();
  ASSERT_TRUE(wait_event(1).is_object());
  SharedRows rows;
  for (std::size_t i = 0; i < kRows; ++i) {
    records::CrawlRow row;
    row.url = "http://127.0.0.1:9/p/" + std::to_string(i);
    row.description = std::string(3000, 'd');  // a page of the file per row
    rows.emplace_back(row);
  }
  const fs::path wal = dir_.string() + "/" + store::kDatabaseFileName + "-wal";
  ASSERT_TRUE(open_db().exec("PRAGMA wal_checkpoint(TRUNCATE)").ok());
  JobRowSaves saves("v1", id);
  for (std::size_t n = 10; n <= kRows; n += 10) {
    if (n == 1500) {
      ASSERT_TRUE(open_db()
                      .exec("CREATE TRIGGER refuse_save BEFORE INSERT ON crawl_job_rows "
                            "BEGIN SELECT RAISE(ABORT,'database or disk is full'); END")
                      .ok());
    }
    const SharedRows so_far(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n));
    Result<void> saved = saves.save(so_far);
    if (n == 1500) {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), "database or disk is full");
      ASSERT_TRUE(open_db().exec("DROP TRIGGER refuse_save").ok());
    } else {
      ASSERT_TRUE(saved.ok()) << n << ": " << saved.error();
    }
    saves.copy_saved_rows(true);
  }
  // The job's own crawl saved its one row at position 0 already; the saves go on from there.
  const std::string of_job = " FROM crawl_job_rows WHERE job_id='" + id + "'";
  EXPECT_EQ(query_int("SELECT COUNT(*)" + of_job), static_cast<std::int64_t>(kRows));
  EXPECT_EQ(query_int("SELECT COUNT(DISTINCT position)" + of_job + " AND position<" +
                      std::to_string(kRows)),
            static_cast<std::int64_t>(kRows));
  EXPECT_EQ(query_int("SELECT url_count FROM crawl_jobs WHERE project_id='v1'"),
            static_cast<std::int64_t>(kRows));
  // Every row saved into the WAL alone would take kRows pages of 4 KiB.
  EXPECT_LT(fs::file_size(wal), kRows * 4096 / 3) << "the WAL grew with every row saved";
}

// A saved job whose settings no longer compile ends failed with the compiler's message, and
// start-up goes on for the others.
TEST_F(CrawlJobsTest, ASavedJobWhoseSettingsDoNotCompileEndsFailedAndStartUpGoesOn) {
  testing::TestServer site(linked_pages(3, 0ms));
  {
    store::Connection db = open_db();
    ASSERT_TRUE(db.exec("INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at,"
                        "url_count,url_limit,options_json) VALUES('c1','crawl-1','" +
                        site.url("/p/0") +
                        "','running',1,0,50,'{\"excludeRegex\":\"(\",\"respectRobots\":false}'),"
                        "('c2','crawl-2','" +
                        site.url("/p/0") + "','running',1,0,50,'{\"respectRobots\":false}');")
                    .ok());
  }
  forget_job_state();
  ASSERT_TRUE(restore_jobs().ok());
  ASSERT_TRUE(wait_event(2).is_object());
  Json bad = ok_call("get_crawl_job", {{"projectId", "c1"}});
  EXPECT_EQ(bad["state"], "failed");
  EXPECT_EQ(bad["error"].get<std::string>().rfind("Invalid exclude regex: ", 0), 0u) << bad;
  EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "c2"}})["state"], "completed");
}

TEST_F(CrawlJobsTest, AStartUrlThatCannotCrawlIsRefusedBeforeAJobIsRegistered) {
  ::unsetenv("ALLOW_PRIVATE_OUTBOUND");
  struct Case {
    std::string url, message;
  };
  const Case kCases[] = {
      {"", "Enter a valid absolute URL"},
      {std::string(10 * 1024 * 1024, 'a'), "Enter a valid absolute URL"},
      {"' OR 1=1 --", "Enter a valid absolute URL"},
      {"ftp://example.com/", "Only HTTP(S) URLs are allowed"},
      {"http://10.0.0.1/", "Private, local and special-use destinations are not allowed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url.substr(0, 40));
    EXPECT_EQ(call("start_crawl_job", {{"projectId", "u1"}, {"startUrl", c.url}, {"limit", 5}}),
              std::make_pair(false, Json(c.message)));
    EXPECT_TRUE(ok_call("get_crawl_job", {{"projectId", "u1"}}).is_null());
    EXPECT_EQ(query_int("SELECT COUNT(*) FROM crawl_jobs"), 0);
  }
}

// A job started with a proxy (with credentials) is killed midway and restored. With a keyring
// (the test runs inside with_test_keyring.sh then) it goes on through the same proxy: the proxy
// saw every request the site saw. Without one it is restored paused with the message and
// fetches nothing; stopped, it stores what it had. The proxy's password reaches neither the
// database nor the job's error, and the keyring entry is gone once the job has ended.
TEST_F(CrawlJobsTest, AJobWithAProxyResumesThroughItOnlyWithItsSecretsKept) {
  const bool with_keyring = std::getenv("QUILLON_TEST_KEYRING") != nullptr;
  if (!with_keyring) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
    ::unsetenv("DISPLAY");
  }
  constexpr int kPages = 120;
  testing::TestServer site(linked_pages(kPages, 5ms));
  testing::ConnectProxy proxy(testing::ProxyCredentials{"ann", "pr0xy-pass"});
  Json options = kSlowOptions;
  options["proxyUrl"] = "http://ann:pr0xy-pass@127.0.0.1:" + std::to_string(proxy.port());
  const std::string id =
      ok_call(
          "start_crawl_job",
          {{"projectId", "s1"}, {"startUrl", site.url("/p/0")}, {"limit", 0}, {"options", options}})
          .get<std::string>();
  const std::string saved_sql = "SELECT COUNT(*) FROM crawl_job_rows WHERE job_id='" + id + "'";
  ASSERT_TRUE(eventually([&] { return query_int(saved_sql) >= 40; }));
  forget_job_state();  // the process dies; its task ends at the next batch and writes nothing more
  std::this_thread::sleep_for(300ms);
  const std::int64_t saved = query_int(saved_sql);
  EXPECT_EQ(query_text("SELECT options_json FROM crawl_jobs").find("pr0xy-pass"),
            std::string::npos);
  EXPECT_EQ(site.requests().size(), proxy.tunnels().size()) << "a request went direct";
  const std::size_t before = site.requests().size();

  ASSERT_TRUE(restore_jobs().ok());
  if (with_keyring) {
    Json event = wait_event(1);
    ASSERT_TRUE(event.is_object());
    EXPECT_EQ(event["success"], true);
    EXPECT_EQ(event["urlCount"], kPages);
    EXPECT_GT(site.requests().size(), before);
    EXPECT_EQ(site.requests().size(), proxy.tunnels().size()) << "the resumed job went direct";
    Result<std::optional<records::CrawlOptions>> left = read_job_secrets(id);
    ASSERT_TRUE(left.ok()) << left.error();
    EXPECT_FALSE(left.value().has_value()) << "the ended job's secrets stayed in the keyring";
    return;
  }
  Json job = ok_call("get_crawl_job", {{"projectId", "s1"}});
  EXPECT_EQ(job["state"], "paused");
  EXPECT_EQ(job["error"], kJobSecretsLostText);
  EXPECT_EQ(query_text("SELECT state FROM crawl_jobs WHERE project_id='s1'"), "paused");
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(site.requests().size(), before) << "a job without its proxy fetched";
  ok_call("control_crawl_job", {{"projectId", "s1"}, {"action", "stop"}});
  Json event = wait_event(1);
  ASSERT_TRUE(event.is_object());
  EXPECT_EQ(event["success"], true);
  EXPECT_EQ(event["urlCount"], saved);
  EXPECT_EQ(site.requests().size(), before) << "stopping it fetched";
  EXPECT_EQ(ok_call("get_crawl_job", {{"projectId", "s1"}})["state"], "stopped");
}

// Deleting a project while its job runs also clears the job's proxy and credentials from the
// keyring. It needs a keyring of its own (with_test_keyring.sh); without one nothing is kept.
TEST_F(CrawlJobsTest, DeletingAProjectClearsItsRunningJobsSecrets) {
  if (std::getenv("QUILLON_TEST_KEYRING") == nullptr) GTEST_SKIP() << "runs inside a test keyring";
  testing::TestServer site(linked_pages(400, 25ms));
  testing::ConnectProxy proxy(testing::ProxyCredentials{"ann", "pr0xy-pass"});
  Json options = kSlowOptions;
  options["proxyUrl"] = "http://ann:pr0xy-pass@127.0.0.1:" + std::to_string(proxy.port());
  const std::string id =
      ok_call(
          "start_crawl_job",
          {{"projectId", "d1"}, {"startUrl", site.url("/p/0")}, {"limit", 0}, {"options", options}})
          .get<std::string>();
  ASSERT_TRUE(eventually([&] {
    Result<std::optional<records::CrawlOptions>> kept = read_job_secrets(id);
    return kept.ok() && kept.value().has_value();
  }));
  ok_call("delete_project_data", {{"projectId", "d1"}});
  Result<std::optional<records::CrawlOptions>> left = read_job_secrets(id);
  ASSERT_TRUE(left.ok()) << left.error();
  EXPECT_FALSE(left.value().has_value()) << "the deleted project's job kept its secrets";
}

}  // namespace
}  // namespace quillon::crawl
