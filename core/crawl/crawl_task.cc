#include "core/crawl/crawl_task.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <utility>

#include "core/analysis/cross_row.h"
#include "core/crawl/crawl_jobs.h"
#include "core/crawl/crawl_loop.h"
#include "core/crawl/crawl_task_internal.h"
#include "core/crawl/live_rows.h"
#include "core/store/crawl_job_store.h"
#include "core/store/crawl_storage.h"
#include "core/store/database.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/shell.h"

namespace quillon::crawl {

namespace {

std::mutex runner_mutex;
CrawlRunner& installed_runner() {
  static CrawlRunner runner;
  return runner;
}

CrawlRunner current_runner() {
  std::lock_guard<std::mutex> hold(runner_mutex);
  return installed_runner() ? installed_runner() : default_crawl_runner();
}

using TaskHook = std::function<void(const std::string&, TaskPoint)>;
TaskHook& installed_task_hook() {
  static TaskHook hook;
  return hook;
}
TaskHook current_task_hook() {
  std::lock_guard<std::mutex> hold(runner_mutex);
  return installed_task_hook();
}

json::Json optional_value(const std::optional<std::int64_t>& v) {
  return v ? json::Json(*v) : json::Json(nullptr);
}
json::Json optional_value(const std::optional<std::string>& v) {
  return v ? json::Json(*v) : json::Json(nullptr);
}

// The job's state for its own crawl. A job that is no longer the project's registered one (a
// newer start, or the project's data deleted) stops its crawl.
JobPoll poll_job(const std::string& project_id, const std::string& job_id) {
  auto jobs = CRAWL_JOBS.lock();
  if (!jobs.ok()) return JobPoll::kRunning;
  auto it = (*jobs)->find(project_id);
  if (it == (*jobs)->end() || it->second.job_id != job_id) return JobPoll::kStopped;
  std::optional<JobState> state = parse_job_state(it->second.state);
  if (state == JobState::kPaused) return JobPoll::kPaused;
  if (state == JobState::kStopped) return JobPoll::kStopped;
  return JobPoll::kRunning;
}

// The job's list holds the same rows as the crawl and the live store: pointers only.
CrawlHooks job_hooks(const CrawlTaskInput& input, SharedRows resume_rows) {
  auto rows = std::make_shared<SharedRows>(std::move(resume_rows));
  CrawlHooks hooks;
  hooks.job_state = [project = input.project_id, job = input.job_id] {
    return poll_job(project, job);
  };
  hooks.update_queue = [project = input.project_id, job = input.job_id](std::uint64_t crawled,
                                                                        std::uint64_t pending) {
    update_queue_for_job(project, job, crawled, pending);
  };
  hooks.publish_live = [project = input.project_id, job = input.job_id,
                        rows](const SharedRow& row) {
    rows->push_back(row);
    publish_live_for_job(project, job, *rows);
  };
  return hooks;
}

Result<std::int64_t> store_rows(const runtime::AppHandle& app, const CrawlTaskInput& input,
                                const std::vector<records::CrawlRow>& rows) {
  if (!app.data_dir) return fail("the application data folder is unknown");
  Result<std::string> dir = app.data_dir();
  if (!dir.ok()) return fail(dir.error());
  const std::string path = (std::filesystem::path(dir.value()) / store::kDatabaseFileName).string();
  Result<store::Connection> opened = store::open_connection(path, store::kOpenDefault);
  if (!opened.ok()) return fail(opened.error());
  // Checked inside the store's transaction, once its first write holds the write lock: a project
  // deletion takes the job out of CRAWL_JOBS before its own transaction, so either it deletes
  // this crawl or the crawl is never stored.
  return store::store_crawl(opened.value(), input.project_id, input.start_url, rows,
                            [&input](store::Connection&, std::int64_t) -> Result<void> {
                              if (is_current_job(input.project_id, input.job_id)) {
                                return ok_result();
                              }
                              return fail(kStaleJobText);
                            });
}

// The final table write, under LOCAL_DB_PATH with CRAWL_JOBS read inside it. Keyed by the job
// too, so that a newer job's row is never overwritten.
void write_final_row(const CrawlTaskInput& input, const CrawlJobEvent& outcome) {
  auto path = store::LOCAL_DB_PATH.lock();
  if (!path.ok() || !**path) return;
  Result<store::Connection> opened = store::open_connection(***path, store::kOpenReadWrite);
  if (!opened.ok()) return;
  std::string state = "failed";
  if (auto jobs = CRAWL_JOBS.lock(); jobs.ok()) {
    auto it = (*jobs)->find(input.project_id);
    if (it != (*jobs)->end() && it->second.job_id == input.job_id) state = it->second.state;
  }
  (void)store::write_crawl_job_end(opened.value(), input.project_id, input.job_id, state,
                                   outcome.url_count, outcome.crawl_id, outcome.error);
}

// Replaces the job's entry with its final status; false when the job is no longer registered.
bool record_final_status(const CrawlTaskInput& input, const CrawlJobEvent& outcome) {
  auto jobs = CRAWL_JOBS.lock();
  if (!jobs.ok()) return true;  // the step is skipped, the others still run
  auto it = (*jobs)->find(input.project_id);
  if (it == (*jobs)->end() || it->second.job_id != input.job_id) return false;
  const bool stopped = parse_job_state(it->second.state) == JobState::kStopped;
  CrawlJobStatus status;
  status.job_id = input.job_id;
  status.project_id = input.project_id;
  status.start_url = input.start_url;
  status.state = std::string(job_state_text(stopped           ? JobState::kStopped
                                            : outcome.success ? JobState::kCompleted
                                                              : JobState::kFailed));
  status.started_at = input.started_at;
  status.url_count = outcome.url_count;
  status.crawl_id = outcome.crawl_id;
  status.error = outcome.error;
  it->second = std::move(status);
  return true;
}

void emit(const runtime::AppHandle& app, const CrawlJobEvent& event) {
  std::string payload = write_crawl_job_event(event).dump();
  if (app.emit) {
    app.emit(kCrawlJobFinishedEvent, std::move(payload));
  } else {
    shell::emit_event(kCrawlJobFinishedEvent, std::move(payload));
  }
}

}  // namespace

json::Json write_crawl_job_event(const CrawlJobEvent& e) {
  json::Json out = json::Json::object();
  out["jobId"] = e.job_id;
  out["projectId"] = e.project_id;
  out["success"] = e.success;
  out["urlCount"] = e.url_count;
  out["crawlId"] = optional_value(e.crawl_id);
  out["error"] = optional_value(e.error);
  return out;
}

CrawlRunner default_crawl_runner() {
  return [](const std::string& start_url, std::uint64_t limit,
            const std::optional<records::CrawlOptions>& options, const std::string& project_id,
            SharedRows resume_rows, const CrawlHooks& hooks) {
    return crawl_site(start_url, limit, options, project_id, std::move(resume_rows), hooks,
                      crawl_renderer());
  };
}

void set_crawl_runner(CrawlRunner runner) {
  std::lock_guard<std::mutex> hold(runner_mutex);
  installed_runner() = std::move(runner);
}

void set_crawl_task_hook_for_test(TaskHook hook) {
  std::lock_guard<std::mutex> hold(runner_mutex);
  installed_task_hook() = std::move(hook);
}

void spawn_crawl_task(const runtime::AppHandle& app, CrawlTaskInput input) {
  runtime::runtime().spawn([app, input = std::move(input), runner = current_runner()] {
    run_crawl_task(app, input, runner);
  });
}

void run_crawl_task(const runtime::AppHandle& app, const CrawlTaskInput& input,
                    const CrawlRunner& runner) {
  const TaskHook hook = current_task_hook();
  struct Ended {
    const TaskHook& hook;
    const std::string& job_id;
    ~Ended() {
      if (hook) hook(job_id, TaskPoint::kEnded);
    }
  } ended{hook, input.job_id};
  SharedRows resume_rows = shared_live_rows(input.project_id, input.job_id);
  CrawlHooks hooks = job_hooks(input, resume_rows);
  Result<std::vector<records::CrawlRow>> crawled = runner(
      input.start_url, input.limit, input.options, input.project_id, std::move(resume_rows), hooks);
  if (!is_current_job(input.project_id, input.job_id)) return;

  CrawlJobEvent outcome;
  outcome.job_id = input.job_id;
  outcome.project_id = input.project_id;
  if (!crawled.ok()) {
    outcome.error = crawled.error();
  } else {
    std::vector<records::CrawlRow> rows = std::move(crawled).value();
    analysis::materialize_cross_row_issues(rows);
    (void)persist_job_rows(input.project_id, input.job_id, rows);
    if (hook) hook(input.job_id, TaskPoint::kBeforeStore);
    Result<std::int64_t> stored = store_rows(app, input, rows);
    if (stored.ok()) {
      outcome.success = true;
      outcome.url_count = rows.size();
      outcome.crawl_id = stored.value();
    } else {
      outcome.error = stored.error();
    }
  }
  if (!record_final_status(input, outcome)) return;
  // A crawl cut by its limit keeps the distinct URLs it left waiting (the loop's last queue
  // figures); any other end leaves none counted.
  std::uint64_t left = 0;
  if (outcome.success && input.limit > 0 && outcome.url_count >= input.limit) {
    Result<CrawlProgress> last = get_crawl_progress(input.project_id);
    if (last.ok()) left = last.value().queued_count;
  }
  set_crawl_progress_for_job(input.project_id, input.job_id,
                             CrawlProgress{outcome.url_count + left, left, input.limit});
  write_final_row(input, outcome);
  emit(app, outcome);
}

}  // namespace quillon::crawl
