/*
 * Starts, reads and controls crawl jobs, one per project. Jobs are kept in the locked maps
 * CRAWL_JOBS, CRAWL_PROGRESS and LIVE_CRAWL_ROWS, and also in the job table when a local database
 * path is set. A start checks the URL and takes a unique millisecond id. It then registers the job
 * in the three maps and writes its row, and only then spawns the crawl task. A failure before the
 * spawn puts back whatever the registration replaced. A control changes the state in memory and in
 * the table while holding both locks.
 */
#include "core/crawl/crawl_jobs.h"

#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "core/crawl/crawl_settings.h"
#include "core/crawl/crawl_task.h"
#include "core/crawl/job_secrets.h"
#include "core/crawl/live_rows.h"
#include "core/store/crawl_job_store.h"
#include "core/store/database.h"
#include "platform/runtime/runtime.h"
#include "platform/url/url.h"

namespace quillon::crawl {

namespace {

// The time of a start: millis names the job, and seconds becomes started_at.
struct StartClock {
  std::uint64_t millis = 0;
  std::uint64_t seconds = 0;
};

Result<std::uint64_t> unix_millis() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  // A clock before the epoch would give a negative count that the unsigned cast would wrap, so it
  // fails instead.
  if (since.count() < 0) return fail("system clock is set before the Unix epoch");
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

// Job ids must never repeat within a process, even for two starts in one millisecond or after
// the clock stepped back: a task tells its own job from a newer one by the id alone.
std::uint64_t next_job_millis(std::uint64_t now) {
  static std::mutex mutex;
  static std::uint64_t last = 0;
  std::lock_guard<std::mutex> hold(mutex);
  // A time at or before the last id moves one past it. With last at 1000, now 1000 gives 1001; a
  // clock stepped back to 990 then gives 1002.
  last = now > last ? now : last + 1;
  return last;
}

Result<StartClock> read_start_clock() {
  Result<std::uint64_t> first = unix_millis();
  if (!first.ok()) return fail(first.error());
  Result<std::uint64_t> second = unix_millis();
  if (!second.ok()) return fail(second.error());
  // The id comes from the first reading after the uniqueness step, and started_at from a second
  // reading in whole seconds.
  return StartClock{next_job_millis(first.value()), second.value() / 1000};
}

bool has_credentials(const std::string& url) {
  Result<url::Url> parsed = url::Url::parse(url);
  // A URL that fails to parse counts as having no credentials.
  return parsed.ok() && parsed->has_credentials();
}

// What a start replaced, so that a start failing after its registration can put it back.
struct Replaced {
  std::optional<CrawlJobStatus> job;
  std::optional<ProgressEntry> progress;
  std::optional<LiveRowsEntry> live_rows;
};

// Each map is locked on its own, in turn. If a later lock fails, the earlier maps already hold the
// new job, and record_job then withdraws it.
Result<void> register_job(const CrawlJobStatus& status, std::uint64_t limit, Replaced& replaced) {
  {
    auto jobs = CRAWL_JOBS.lock();
    if (!jobs.ok()) return fail(jobs.error());
    auto it = (*jobs)->find(status.project_id);
    if (it != (*jobs)->end()) replaced.job = std::move(it->second);
    (**jobs)[status.project_id] = status;
  }
  {
    auto progress = CRAWL_PROGRESS.lock();
    if (!progress.ok()) return fail(progress.error());
    auto it = (*progress)->find(status.project_id);
    if (it != (*progress)->end()) replaced.progress = std::move(it->second);
    (**progress)[status.project_id] = ProgressEntry{status.job_id, CrawlProgress{0, 0, limit}};
  }
  auto live = LIVE_CRAWL_ROWS.lock();
  if (!live.ok()) return fail(live.error());
  auto it = (*live)->find(status.project_id);
  if (it != (*live)->end()) replaced.live_rows = std::move(it->second);
  (**live)[status.project_id] = LiveRowsEntry{status.job_id, {}};
  return ok_result();
}

// Puts back what register_job replaced, in each store where the new job is still registered.
void withdraw_job(const CrawlJobStatus& status, Replaced& replaced) {
  const std::string& project = status.project_id;
  if (auto jobs = CRAWL_JOBS.lock(); jobs.ok()) {
    auto it = (*jobs)->find(project);
    // Only an entry that still carries this job id is touched, so a newer job registered in the
    // meantime is left alone.
    if (it != (*jobs)->end() && it->second.job_id == status.job_id) {
      if (replaced.job)
        it->second = std::move(*replaced.job);
      else
        (*jobs)->erase(it);
    }
  }
  if (auto progress = CRAWL_PROGRESS.lock(); progress.ok()) {
    auto it = (*progress)->find(project);
    if (it != (*progress)->end() && it->second.job_id == status.job_id) {
      if (replaced.progress)
        it->second = std::move(*replaced.progress);
      else
        (*progress)->erase(it);
    }
  }
  if (auto live = LIVE_CRAWL_ROWS.lock(); live.ok()) {
    auto it = (*live)->find(project);
    if (it != (*live)->end() && it->second.job_id == status.job_id) {
      if (replaced.live_rows)
        it->second = std::move(*replaced.live_rows);
      else
        (*live)->erase(it);
    }
  }
}

// Steps 8 and 9 of a start, in one transaction of the store.
Result<void> record_job_row(const std::string& db_path, const CrawlJobStatus& status,
                            std::uint64_t limit, const std::string& options_json,
                            bool secret_options) {
  // Each call opens its own read-write connection.
  Result<store::Connection> opened = store::open_connection(db_path, store::kOpenReadWrite);
  if (!opened.ok()) return fail(opened.error());
  store::CrawlJobRecord job;
  job.project_id = status.project_id;
  job.job_id = status.job_id;
  job.start_url = status.start_url;
  job.started_at = status.started_at;
  job.url_limit = limit;
  job.options_json = options_json;
  job.secret_options = secret_options;
  return store::record_started_crawl_job(opened.value(), job);
}

// Registers the job, writes options and table row; withdraws the registration on failure.
Result<void> record_job(const CrawlJobStatus& status, std::uint64_t limit,
                        const std::optional<records::CrawlOptions>& options) {
  Replaced replaced;
  Result<void> done = [&]() -> Result<void> {
    if (auto r = register_job(status, limit, replaced); !r.ok()) return r;
    std::string options_json;
    try {
      // The table gets the options with their secret fields cleared; whether the caller's options
      // held any is stored as secret_options.
      options_json = records::write_crawl_options(resumable_crawl_options(options));
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    auto path = store::LOCAL_DB_PATH.lock();
    if (!path.ok()) return fail(path.error());
    // Without a local database path the job lives in memory only, and the start still succeeds.
    if (!**path) return ok_result();
    return record_job_row(***path, status, limit, options_json, holds_secret_options(options));
  }();
  // Withdrawal runs whether the registration, the options or the table write failed. It restores
  // the previous job, progress and live rows wherever the new id is still registered.
  if (!done.ok()) {
    withdraw_job(status, replaced);
  } else if (replaced.job) {
    // The replaced job will never resume; its task, if still ending, has its options in memory.
    runtime::runtime().spawn([job = replaced.job->job_id] { forget_job_secrets(job); });
  }
  return done;
}

}  // namespace

std::optional<records::CrawlOptions> resumable_crawl_options(
    const std::optional<records::CrawlOptions>& options) {
  // Works on a copy, so the caller's options keep their headers, proxy, PAC script, cookies and
  // login data.
  if (!options) return std::nullopt;
  records::CrawlOptions copy = *options;
  copy.custom_headers.reset();
  copy.proxy_url.reset();
  copy.pac_script.reset();
  copy.cookies.reset();
  copy.login_url.reset();
  copy.login_fields.reset();
  return copy;
}

Result<std::string> start_crawl_job(const runtime::AppHandle& app, const std::string& project_id,
                                    const std::string& start_url, std::uint64_t limit,
                                    const std::optional<records::CrawlOptions>& options) {
  // The start URL is recorded in memory and in the table; credentials must reach neither.
  if (has_credentials(start_url)) return fail(kCredentialsInUrlText);
  {
    auto jobs = CRAWL_JOBS.lock();
    if (!jobs.ok()) return fail(jobs.error());
    auto it = (*jobs)->find(project_id);
    // A running or paused job of the project returns its id and no new job starts; a job in any
    // other state is replaced.
    if (it != (*jobs)->end()) {
      auto state = parse_job_state(it->second.state);
      if (state == JobState::kRunning || state == JobState::kPaused) return it->second.job_id;
    }
  }
  // What cannot be crawled is answered now, not as a job that fails at once.
  if (Result<url::Url> checked = check_start_url(start_url); !checked.ok()) {
    return fail(checked.error());
  }
  Result<StartClock> clock = read_start_clock();
  if (!clock.ok()) return fail(clock.error());
  CrawlJobStatus status;
  // millis 1000 gives the id crawl-1000.
  status.job_id = "crawl-" + std::to_string(clock->millis);
  status.project_id = project_id;
  status.start_url = start_url;
  status.state = std::string(job_state_text(JobState::kRunning));
  status.started_at = clock->seconds;
  // The task is spawned only after the job is recorded; a failed record returns its error and
  // starts no task.
  if (auto r = record_job(status, limit, options); !r.ok()) return fail(r.error());
  spawn_crawl_task(
      app, CrawlTaskInput{project_id, status.job_id, start_url, status.started_at, limit, options});
  return status.job_id;
}

Result<std::optional<CrawlJobStatus>> get_crawl_job(const std::string& project_id) {
  auto jobs = CRAWL_JOBS.lock();
  if (!jobs.ok()) return fail(jobs.error());
  auto it = (*jobs)->find(project_id);
  // A project without a job is a success holding an empty optional, not a failure.
  if (it == (*jobs)->end()) return std::optional<CrawlJobStatus>();
  return std::optional<CrawlJobStatus>(it->second);
}

namespace {

// Any other pair fails the control, including unknown actions and pausing a paused job.
std::optional<JobState> apply_action(const std::string& action, std::optional<JobState> state) {
  if (action == "pause" && state == JobState::kRunning) return JobState::kPaused;
  if (action == "resume" && state == JobState::kPaused) return JobState::kRunning;
  if (action == "stop" && (state == JobState::kRunning || state == JobState::kPaused)) {
    return JobState::kStopped;
  }
  return std::nullopt;
}

Result<void> write_job_state(const std::string& db_path, const std::string& project_id,
                             std::string_view state) {
  Result<store::Connection> opened = store::open_connection(db_path, store::kOpenReadWrite);
  if (!opened.ok()) return fail(opened.error());
  return store::write_crawl_job_state(opened.value(), project_id, state);
}

}  // namespace

Result<CrawlJobStatus> control_crawl_job(const std::string& project_id, const std::string& action) {
  // Lock order: LOCAL_DB_PATH, then CRAWL_JOBS, both held to the end of the table write, so that
  // a task's final write never falls between a state change and its record.
  auto path = store::LOCAL_DB_PATH.lock();
  if (!path.ok()) return fail(path.error());
  auto jobs = CRAWL_JOBS.lock();
  if (!jobs.ok()) return fail(jobs.error());
  auto it = (*jobs)->find(project_id);
  if (it == (*jobs)->end()) return fail(kNoCrawlJobText);
  std::optional<JobState> next = apply_action(action, parse_job_state(it->second.state));
  // The message names the action and the current state text.
  if (!next) return fail("Cannot " + action + " a " + it->second.state + " crawl");
  it->second.state = std::string(job_state_text(*next));
  CrawlJobStatus copy = it->second;
  // Without a database path only the state in memory changes.
  if (**path) {
    if (auto r = write_job_state(***path, project_id, copy.state); !r.ok()) return fail(r.error());
  }
  return copy;
}

}  // namespace quillon::crawl
