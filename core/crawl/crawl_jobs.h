// Crawl jobs: one background crawl per project, started, polled, paused, resumed and stopped by
// the front end, and CRAWL_JOBS, the process-wide map of each project's job.
//
// A job's state in CRAWL_JOBS also carries the pause and stop requests to its running crawl: the
// crawl task polls it between batches. The table crawl_jobs keeps, per project, what a restart of
// the application needs to resume the job (see job_restore.h).
//
// Thread rules: the commands run on the event-loop thread; crawl tasks read and write the map from
// runtime workers. Every store lock is held for one short step; the only nesting is CRAWL_JOBS
// taken while store::LOCAL_DB_PATH is held (control_crawl_job, the crawl task's final table
// write), never the reverse. A poisoned lock gives kPoisonedLockText.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/records/crawl_options.h"
#include "platform/base/guarded.h"
#include "platform/base/result.h"
#include "platform/json/json.h"
#include "platform/runtime/app_handle.h"

namespace quillon::crawl {

// The states a job passes through. The table may also hold "interrupted", which start-up turns
// back into running.
enum class JobState { kRunning, kPaused, kStopped, kCompleted, kFailed };

// "running", "paused", "stopped", "completed", "failed".
std::string_view job_state_text(JobState state);
// The state named by text, or nullopt for any other text ("interrupted" included).
std::optional<JobState> parse_job_state(std::string_view text);

// A crawl job as the front end polls it. `state` is the state's text: a job read back from the
// table keeps whatever text was recorded there.
struct CrawlJobStatus {
  std::string job_id;  // "crawl-" and the Unix time in milliseconds at the start
  std::string project_id;
  std::string start_url;
  std::string state = "running";
  std::uint64_t started_at = 0;  // Unix seconds
  std::uint64_t url_count = 0;   // rows crawled so far; at the end, the rows stored
  std::optional<std::int64_t> crawl_id;
  std::optional<std::string> error;
  bool operator==(const CrawlJobStatus&) const = default;
};
// {"jobId","projectId","startUrl","state","startedAt","urlCount","crawlId","error"}, every key
// written, absent values as null.
json::Json write_crawl_job_status(const CrawlJobStatus& status);

// Project id -> that project's job. Entries stay after a job ends, until the project's next start.
extern Guarded<std::unordered_map<std::string, CrawlJobStatus>> CRAWL_JOBS;

// "URLs with embedded credentials are not allowed".
inline constexpr const char* kCredentialsInUrlText =
    "URLs with embedded credentials are not allowed";
// "No crawl job exists for this project".
inline constexpr const char* kNoCrawlJobText = "No crawl job exists for this project";

// The start_crawl_job command. Returns the id of the project's running or paused job when it has
// one (nothing else happens). Otherwise registers a new job "running" in CRAWL_JOBS (progress
// 0, 0, limit; live rows emptied), records it in crawl_jobs when the database path is recorded
// (the previous job's saved rows deleted, the options stored without their secrets), spawns its
// crawl task with the options as given, and returns the new id. Job ids are strictly increasing
// within a process. A start URL with a user name or password is refused with
// kCredentialsInUrlText before anything is recorded, and so is a start URL that cannot be crawled,
// with check_start_url()'s message (its host is resolved here). On any other failure the
// registration is withdrawn (the previous job, progress and live rows come back) and no task
// runs. The secret options never reach the table: the task keeps them in the system keyring
// (see job_secrets.h), and the table only notes that the job has some.
Result<std::string> start_crawl_job(const runtime::AppHandle& app, const std::string& project_id,
                                    const std::string& start_url, std::uint64_t limit,
                                    const std::optional<records::CrawlOptions>& options);

// The get_crawl_job command: a copy of the project's job, or nullopt. Reads memory only.
Result<std::optional<CrawlJobStatus>> get_crawl_job(const std::string& project_id);

// The control_crawl_job command: "pause" a running job, "resume" a paused one, "stop" either.
// Returns the status after the change, which is also written to crawl_jobs when the database
// path is recorded. Fails with kNoCrawlJobText without a job, and with
// "Cannot {action} a {state} crawl" for any other pair, changing nothing. When the table write
// fails its text is returned, and the new state stays in CRAWL_JOBS.
Result<CrawlJobStatus> control_crawl_job(const std::string& project_id, const std::string& action);

// A copy of the options without the six fields that carry secrets or one-off state:
// customHeaders, proxyUrl, pacScript, cookies, loginUrl, loginFields. Absent stays absent.
std::optional<records::CrawlOptions> resumable_crawl_options(
    const std::optional<records::CrawlOptions>& options);

// The `options` argument of start_crawl_job (a value that is not null).
Result<records::CrawlOptions> read_crawl_job_options(const json::Json& value);

// True while job_id is the project's registered job. False also when the lock is poisoned.
bool is_current_job(const std::string& project_id, const std::string& job_id);

}  // namespace quillon::crawl
