// A job whose settings cannot be compiled: started through the command surface, or saved by an
// earlier run and resumed at start-up. Either way the job ends "failed" with the compiler's
// message before any request, and the application starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/crawl/crawl_jobs.h"
#include "core/crawl/crawl_task.h"
#include "core/crawl/live_rows.h"
#include "core/records/crawl_options.h"
#include "core/store/crawl_job_store.h"
#include "core/store/database.h"
#include "tests/app/app_process.h"
#include "tests/http/test_server.h"

namespace quillon::crawl {
namespace {

namespace fs = std::filesystem;
using json::Json;
using namespace std::chrono_literals;

// `levels` nested :not( around one type selector.
std::string nested_not(int levels) {
  std::string text;
  for (int i = 0; i < levels; ++i) text += ":not(";
  text += "p";
  text += std::string(static_cast<std::size_t>(levels), ')');
  return text;
}

using App = quillon::testing::AppProcess;
using quillon::testing::forget_job_state;

// The project's job once it has left "running" (nullptr when it does not within 15 s).
Json ended_job(App& app, const std::string& project) {
  const auto end = std::chrono::steady_clock::now() + 15s;
  while (std::chrono::steady_clock::now() < end) {
    auto [ok, job] = app.call("get_crawl_job", {{"projectId", project}});
    if (ok && job.is_object() && job["state"] != "running") return job;
    std::this_thread::sleep_for(20ms);
  }
  return nullptr;
}

class JobSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("ALLOW_PRIVATE_OUTBOUND", "true", 1);
    forget_job_state();
    dir_ = fs::temp_directory_path() /
           ("quillon-job-settings-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
  }
  void TearDown() override {
    forget_job_state();
    std::this_thread::sleep_for(200ms);  // a task still ending finds its job gone
    fs::remove_all(dir_);
  }

  int page_requests() const { return static_cast<int>(site_.requests().size()); }

  fs::path dir_;
  testing::TestServer site_{[](const testing::HttpRequest&) {
    testing::HttpReply reply;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    reply.body = "<html><body><p>a page</p></body></html>";
    return reply;
  }};
};

TEST_F(JobSettings, SettingsThatDoNotCompileEndTheJobFailedWithTheirMessageBeforeAnyRequest) {
  const std::string deep = nested_not(10'000);
  std::string many;
  for (int i = 0; i < 1'000; ++i) many += "div ";
  many += "p";
  struct Case {
    std::string what;
    Json options;
    std::string error;
  };
  const Case kCases[] = {
      {"10,000 nested :not( as the content area",
       {{"contentAreaSelector", deep}},
       "Invalid content area selector: " + deep},
      {"10,000 nested :not( among the exclusions",
       {{"excludeContentSelectors", {"nav", deep}}},
       "Invalid content exclusion selector: " + deep},
      {"a thousand compounds as the content area",
       {{"contentAreaSelector", many}},
       "Invalid content area selector: " + many},
      {"an unclosed :not( as the content area",
       {{"contentAreaSelector", "main:not(.ads"}},
       "Invalid content area selector: main:not(.ads"},
  };
  App app(dir_);
  ASSERT_TRUE(app.started().ok()) << app.started().error();
  int project = 0;
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const std::string id = "p" + std::to_string(++project);
    auto [started, job_id] = app.call(
        "start_crawl_job",
        {{"projectId", id}, {"startUrl", site_.url("/")}, {"limit", 10}, {"options", c.options}});
    ASSERT_TRUE(started) << job_id.dump().substr(0, 300);
    const Json job = ended_job(app, id);
    ASSERT_TRUE(job.is_object());
    EXPECT_EQ(job["jobId"], job_id);
    EXPECT_EQ(job["state"], "failed");
    EXPECT_EQ(job["error"], c.error);
  }
  EXPECT_EQ(page_requests(), 0);
  // Each job told the front end how it ended.
  ASSERT_TRUE(app.has_events(std::size(kCases)));
  const std::vector<std::string> events = app.events();
  ASSERT_EQ(events.size(), std::size(kCases));
  for (const std::string& event : events) {
    const Json payload = Json::parse(event.substr(event.find(' ') + 1));
    EXPECT_EQ(payload["success"], false);
  }
}

// A job saved running by a version that accepted a selector nested 10,000 deep: every start
// resumes it. Start-up goes on, the job ends failed, and the next start leaves it ended.
TEST_F(JobSettings, ARestartWithAJobSavedHoldingADeepSelectorStartsAndShowsTheJobFailed) {
  const std::string deep = nested_not(10'000);
  {
    App first(dir_);
    ASSERT_TRUE(first.started().ok()) << first.started().error();
  }
  records::CrawlOptions options;
  options.content_area_selector = deep;
  {
    auto db =
        store::open_connection((dir_ / store::kDatabaseFileName).string(), store::kOpenDefault);
    ASSERT_TRUE(db.ok()) << db.error();
    store::CrawlJobRecord job;
    job.project_id = "deep";
    job.job_id = "job-deep";
    job.start_url = site_.url("/");
    job.state = "running";
    job.started_at = 1'700'000'000;
    job.url_limit = 10;
    job.options_json = records::write_crawl_options(options);
    ASSERT_TRUE(store::record_started_crawl_job(db.value(), job).ok());
  }
  forget_job_state();

  App restarted(dir_);
  ASSERT_TRUE(restarted.started().ok()) << restarted.started().error();
  const Json job = ended_job(restarted, "deep");
  ASSERT_TRUE(job.is_object());
  EXPECT_EQ(job["jobId"], "job-deep");
  EXPECT_EQ(job["state"], "failed");
  EXPECT_EQ(job["error"], "Invalid content area selector: " + deep);
  EXPECT_EQ(page_requests(), 0);
  // The task's event comes after its end is written to the table.
  ASSERT_TRUE(restarted.has_events(1));
  forget_job_state();

  App again(dir_);
  ASSERT_TRUE(again.started().ok()) << again.started().error();
  auto [ok, kept] = again.call("get_crawl_job", {{"projectId", "deep"}});
  ASSERT_TRUE(ok);
  EXPECT_EQ(kept["state"], "failed");
  EXPECT_EQ(kept["error"], "Invalid content area selector: " + deep);
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(again.events().empty()) << "the ended job was resumed again";
  EXPECT_EQ(page_requests(), 0);
}

}  // namespace
}  // namespace quillon::crawl
