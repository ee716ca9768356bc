/*
 * Defines CRAWL_JOBS and converts job states to and from their texts, and a job status to the JSON
 * the front end polls.
 */
#include "core/crawl/job_registry.h"

namespace quillon::crawl {

Guarded<std::unordered_map<std::string, CrawlJobStatus>> CRAWL_JOBS;

namespace {

// Listed in JobState's order: job_state_text indexes this array by the enum's value and
// parse_job_state casts the matching index back, so the two must stay aligned.
constexpr std::string_view kStateNames[] = {"running", "paused", "stopped", "completed", "failed"};

json::Json optional_value(const std::optional<std::int64_t>& v) {
  return v ? json::Json(*v) : json::Json(nullptr);
}
json::Json optional_value(const std::optional<std::string>& v) {
  return v ? json::Json(*v) : json::Json(nullptr);
}

}  // namespace

std::string_view job_state_text(JobState state) { return kStateNames[static_cast<int>(state)]; }

std::optional<JobState> parse_job_state(std::string_view text) {
  for (int i = 0; i < 5; ++i) {
    if (kStateNames[i] == text) return static_cast<JobState>(i);
  }
  return std::nullopt;
}

json::Json write_crawl_job_status(const CrawlJobStatus& s) {
  json::Json out = json::Json::object();
  out["jobId"] = s.job_id;
  out["projectId"] = s.project_id;
  out["startUrl"] = s.start_url;
  out["state"] = s.state;
  out["startedAt"] = s.started_at;
  out["urlCount"] = s.url_count;
  out["crawlId"] = optional_value(s.crawl_id);
  out["error"] = optional_value(s.error);
  return out;
}

bool is_current_job(const std::string& project_id, const std::string& job_id) {
  auto jobs = CRAWL_JOBS.lock();
  // A poisoned lock reads as not current, so callers treat the job as no longer registered.
  if (!jobs.ok()) return false;
  auto it = (*jobs)->find(project_id);
  return it != (*jobs)->end() && it->second.job_id == job_id;
}

}  // namespace quillon::crawl
