// The job registry: CRAWL_JOBS, the process-wide map of each project's crawl job, with the job's
// states and the status the front end polls.
//
// It sits below the units that act on jobs (crawl_jobs: the commands; crawl_task: a job's crawl;
// live_rows: its rows and counters), so that each reads and writes the registry without
// including the others.
//
// A job's state in CRAWL_JOBS also carries the pause and stop requests to its running crawl: the
// crawl task polls it between batches.
//
// Thread rules: CRAWL_JOBS is locked for one short step. It may be taken while
// store::LOCAL_DB_PATH is held, never the reverse. A poisoned lock gives kPoisonedLockText.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/base/guarded.h"
#include "platform/json/json.h"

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

// "No crawl job exists for this project".
inline constexpr const char* kNoCrawlJobText = "No crawl job exists for this project";

// True while job_id is the project's registered job. False also when the lock is poisoned.
bool is_current_job(const std::string& project_id, const std::string& job_id);

}  // namespace quillon::crawl
