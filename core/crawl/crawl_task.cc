#include "core/crawl/crawl_task.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "core/crawl/crawl_loop.h"
#include "core/crawl/crawl_task_internal.h"
#include "core/crawl/job_registry.h"
#include "core/crawl/job_secrets.h"
#include "core/crawl/live_row_saver.h"
#include "core/crawl/live_rows.h"
#include "core/store/crawl_job_store.h"
#include "core/store/crawl_storage.h"
#include "core/store/database.h"
#include "platform/runtime/runtime.h"

namespace quillon::crawl {

namespace {

std::mutex hook_mutex;

using TaskHook = std::function<void(const std::string&, TaskPoint)>;
TaskHook& installed_task_hook() {
  static TaskHook hook;
  return hook;
}
TaskHook current_task_hook() {
  std::lock_guard<std::mutex> hold(hook_mutex);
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

// The job's list holds the same rows as the crawl and the live store: pointers only. Its saves
// run beside the crawl, which sends no new requests while one it asked for is still running;
// they are over once the hooks are gone.
CrawlHooks job_hooks(const CrawlTaskInput& input, SharedRows resume_rows) {
  auto rows =
      std::make_shared<LiveRowPublisher>(input.project_id, input.job_id, std::move(resume_rows));
  CrawlHooks hooks;
  hooks.job_state = [project = input.project_id, job = input.job_id] {
    return poll_job(project, job);
  };
  hooks.update_queue = [project = input.project_id, job = input.job_id](std::uint64_t crawled,
                                                                        std::uint64_t pending) {
    update_queue_for_job(project, job, crawled, pending);
  };
  hooks.publish_live = [rows](const SharedRow& row) { rows->publish(row); };
  hooks.before_requests = [rows] { rows->wait_saved(); };
  return hooks;
}

// How a job ends: its outcome and the final state it is recorded with.
struct JobEnd {
  CrawlJobEvent outcome;
  std::string state;
  bool recorded = false;  // the final state is in crawl_jobs already (with the stored crawl)
  // The database file the crawl was committed to, its pages still in the WAL.
  std::optional<std::string> checkpoint_path;
};

// The store's page cache: a quarter of a KiB per row, at least SQLite's default and at most
// 32 MiB. The pages the transaction goes back to are those of the indexes it inserts into out of
// order (the row index by address, about a tenth of a KiB per row); the stored rows and the filter
// rows only ever fill the last page of their range, so that their pages may leave the cache for
// the WAL before the commit at little cost, and holding them all (about 7 KiB per row) would cost
// more memory than the job may take.
std::size_t store_cache_kib(std::size_t rows) {
  return std::clamp<std::size_t>(rows / 4, store::kDefaultCacheKib, 32 * 1024);
}

constexpr int kEndWriteTries = 3;
constexpr std::chrono::milliseconds kEndWriteRetryPause{200};

// The final state the outcome table gives: "stopped" for a job the user stopped, else
// "completed" when the crawl was stored and "failed" when not.
std::string end_state(const CrawlTaskInput& input, bool stored) {
  if (auto jobs = CRAWL_JOBS.lock(); jobs.ok()) {
    auto it = (*jobs)->find(input.project_id);
    if (it != (*jobs)->end() && it->second.job_id == input.job_id &&
        parse_job_state(it->second.state) == JobState::kStopped) {
      return std::string(job_state_text(JobState::kStopped));
    }
  }
  return std::string(job_state_text(stored ? JobState::kCompleted : JobState::kFailed));
}

// Stores the crawl and, in the same transaction, the job's final state, so that a process that
// dies at any moment leaves either neither (the job resumes and stores its crawl once) or both.
// Inside the transaction, after the crawl's first write holds the write lock, a job that is no
// longer the project's registered job (a newer start, the project's data deleted) stores nothing.
Result<std::int64_t> store_rows(const runtime::AppHandle& app, const CrawlTaskInput& input,
                                const SharedRows& rows, JobEnd& end) {
  if (!app.data_dir) return fail("the application data folder is unknown");
  Result<std::string> dir = app.data_dir();
  if (!dir.ok()) return fail(dir.error());
  const std::string path = (std::filesystem::path(dir.value()) / store::kDatabaseFileName).string();
  // The commit leaves the checkpoint to the end of the task, after the end is announced.
  Result<store::Connection> opened =
      store::open_deferred_checkpoint_connection(path, store::kOpenDefault,
                                                 store_cache_kib(rows.size()));
  if (!opened.ok()) return fail(opened.error());
  // Each pass of the store reads the compact rows again, decoded on the work pool.
  const records::CrawlRowSource source = pooled_row_source(rows);
  Result<std::int64_t> stored = store::store_crawl(
      opened.value(), input.project_id, input.start_url, source,
      [&](store::Connection& db, std::int64_t crawl_id) -> Result<void> {
        if (!is_current_job(input.project_id, input.job_id)) return fail(kStaleJobText);
        end.state = end_state(input, true);
        return store::write_crawl_job_end(db, input.project_id, input.job_id, end.state,
                                          rows.size(), crawl_id, std::nullopt);
      });
  if (stored.ok()) end.checkpoint_path = path;
  return stored;
}

// The final table write of an end whose state is not recorded yet, under LOCAL_DB_PATH. Keyed
// by the job too, so that a newer job's row is never overwritten. Without a recorded path there
// is no table to write.
Result<void> write_final_row(const CrawlTaskInput& input, const JobEnd& end) {
  auto path = store::LOCAL_DB_PATH.lock();
  if (!path.ok()) return fail(path.error());
  if (!**path) return ok_result();
  Result<store::Connection> opened = store::open_connection(***path, store::kOpenReadWrite);
  if (!opened.ok()) return fail(opened.error());
  return store::write_crawl_job_end(opened.value(), input.project_id, input.job_id, end.state,
                                    end.outcome.url_count, end.outcome.crawl_id, end.outcome.error);
}

// Records the end in crawl_jobs, a few times when the database refuses, so that the table
// never keeps an ended job "running" (a restart would resume it) while it can be written at
// all. A refused write is named in the job's error.
void record_final_row(const CrawlTaskInput& input, JobEnd& end) {
  if (end.recorded) return;
  Result<void> written = write_final_row(input, end);
  for (int attempt = 1; !written.ok() && attempt < kEndWriteTries; ++attempt) {
    if (attempt == 1) {
      const std::string note = "The end of this crawl could not be recorded: " + written.error();
      end.outcome.error = end.outcome.error ? *end.outcome.error + "; " + note : note;
    }
    std::this_thread::sleep_for(kEndWriteRetryPause);
    written = write_final_row(input, end);
  }
}

// Replaces the job's entry with its final status; false when the job is no longer registered.
bool record_final_status(const CrawlTaskInput& input, const JobEnd& end) {
  auto jobs = CRAWL_JOBS.lock();
  if (!jobs.ok()) return true;  // the step is skipped, the others still run
  auto it = (*jobs)->find(input.project_id);
  if (it == (*jobs)->end() || it->second.job_id != input.job_id) return false;
  CrawlJobStatus status;
  status.job_id = input.job_id;
  status.project_id = input.project_id;
  status.start_url = input.start_url;
  status.state = end.state;
  status.started_at = input.started_at;
  status.url_count = end.outcome.url_count;
  status.crawl_id = end.outcome.crawl_id;
  status.error = end.outcome.error;
  it->second = std::move(status);
  return true;
}

// A job resumed "paused" makes no request until it is resumed: the crawl's set-up alone would
// fetch robots.txt and sitemaps and log in, perhaps without the proxy it was started with.
// Returns the poll that ended the wait (running, or stopped).
JobPoll wait_before_start(const CrawlTaskInput& input) {
  for (;;) {
    const JobPoll poll = poll_job(input.project_id, input.job_id);
    if (poll != JobPoll::kPaused) return poll;
    std::this_thread::sleep_for(CrawlHooks{}.pause_step);
  }
}

// Steps 1 and 2: the crawl, and the store with the final state. nullopt when the job is no
// longer the project's job.
std::optional<JobEnd> crawl_and_store(const runtime::AppHandle& app, const CrawlTaskInput& input,
                                      const CrawlRunner& runner) {
  SharedRows resume_rows = shared_live_rows(input.project_id, input.job_id);
  Result<SharedRows> crawled = SharedRows{};
  if (wait_before_start(input) == JobPoll::kStopped) {
    // Stopped before its crawl went on: the resumed rows, finished as a crawl finishes them.
    crawled = finish_crawl_rows(std::move(resume_rows));
  } else {
    CrawlHooks hooks = job_hooks(input, resume_rows);
    crawled = runner(input.start_url, input.limit, input.options, input.project_id,
                     std::move(resume_rows), hooks);
  }
  if (!is_current_job(input.project_id, input.job_id)) return std::nullopt;

  JobEnd end;
  end.outcome.job_id = input.job_id;
  end.outcome.project_id = input.project_id;
  if (!crawled.ok()) {
    end.outcome.error = crawled.error();
    return end;
  }
  // The finished rows, compact; the live store keeps the rows as the crawl published them.
  const SharedRows rows = std::move(crawled).value();
  (void)persist_job_rows(input.project_id, input.job_id, rows);
  if (const TaskHook hook = current_task_hook()) hook(input.job_id, TaskPoint::kBeforeStore);
  Result<std::int64_t> stored = store_rows(app, input, rows, end);
  if (!stored.ok()) {
    end.outcome.error = stored.error();
    return end;
  }
  end.outcome.success = true;
  end.outcome.url_count = rows.size();
  end.outcome.crawl_id = stored.value();
  end.recorded = true;
  return end;
}

JobEnd failed_end(const CrawlTaskInput& input, std::string error) {
  JobEnd end;
  end.outcome.job_id = input.job_id;
  end.outcome.project_id = input.project_id;
  end.outcome.error = std::move(error);
  return end;
}

void emit(const runtime::AppHandle& app, const CrawlJobEvent& event) {
  if (app.emit) app.emit(kCrawlJobFinishedEvent, write_crawl_job_event(event).dump());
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
    return crawl_site_shared(start_url, limit, options, project_id, std::move(resume_rows), hooks,
                             crawl_renderer());
  };
}

void set_crawl_task_hook_for_test(TaskHook hook) {
  std::lock_guard<std::mutex> hold(hook_mutex);
  installed_task_hook() = std::move(hook);
}

void spawn_crawl_task(const runtime::AppHandle& app, CrawlTaskInput input) {
  runtime::runtime().spawn(
      [app, input = std::move(input)] { run_crawl_task(app, input, default_crawl_runner()); });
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
  const bool secrets = holds_secret_options(input.options);
  // Kept for a restart to read back; without a keyring the job still runs with them now.
  if (secrets) (void)keep_job_secrets(input.job_id, *input.options);
  // Every failure ends the job, exceptions included: a job must never stay "running" without
  // a task.
  std::optional<JobEnd> end;
  try {
    end = crawl_and_store(app, input, runner);
  } catch (const std::exception& e) {
    end = failed_end(input, e.what());
  } catch (...) {
    end = failed_end(input, kCrawlTaskFailedText);
  }
  // On every way out from here, once the end is out: the stored crawl's pages are copied from
  // the WAL into the database file, as far as they can be without waiting for anyone.
  struct Checkpoint {
    std::optional<std::string> path;
    ~Checkpoint() {
      try {
        if (path) (void)store::checkpoint_wal(*path);
      } catch (...) {
        // The other connections' automatic checkpoints copy them later.
      }
    }
  } checkpoint{end ? end->checkpoint_path : std::nullopt};
  if (!end) return;  // a newer job's or a deleted project's entries are left alone
  bool announce = false;
  try {
    if (!end->recorded) end->state = end_state(input, false);
    record_final_row(input, *end);
    if (!record_final_status(input, *end)) return;
    // A crawl cut by its limit keeps the distinct URLs it left waiting (the loop's last queue
    // figures); any other end leaves none counted.
    const CrawlJobEvent& outcome = end->outcome;
    std::uint64_t left = 0;
    if (outcome.success && input.limit > 0 && outcome.url_count >= input.limit) {
      Result<CrawlProgress> last = get_crawl_progress(input.project_id);
      if (last.ok()) left = last.value().queued_count;
    }
    set_crawl_progress_for_job(input.project_id, input.job_id,
                               CrawlProgress{outcome.url_count + left, left, input.limit});
    announce = true;
  } catch (...) {
    // Nothing is left to tell: the job's status and row are as far as they got.
  }
  // The secrets are dropped once the end is recorded, and before the end is announced, so that
  // whoever hears of it finds them gone; a process that dies before this leaves them to the
  // next start-up's clean-up.
  if (secrets) forget_job_secrets(input.job_id);
  if (!announce) return;
  try {
    emit(app, end->outcome);
  } catch (...) {
    // The event is lost; the job's status and row still tell its end.
  }
}

}  // namespace quillon::crawl
