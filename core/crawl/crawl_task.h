// The crawl task: the body of one crawl job. It runs the crawl loop for the job's project, then
// finishes the job: adds the cross-row issues, saves the rows not saved yet, stores the crawl in
// one transaction, records the final state in CRAWL_JOBS, CRAWL_PROGRESS and crawl_jobs, and
// emits "crawl-job-finished".
//
// A task acts for its own job id only. Once its job is no longer the project's registered job
// (a newer job of the project, or the project's data deleted), its crawl ends at the next batch
// and it changes nothing more: no live rows, no saved rows, no stored crawl, no final state, no
// event.
//
// Thread rules: a task runs as one detached runtime task; the crawl loop blocks its worker. Every
// database connection it opens is its own and closed before the step ends; it never uses the
// shared LocalDb.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/crawl/shared_row.h"
#include "core/records/crawl_options.h"
#include "core/records/crawl_row.h"
#include "platform/base/result.h"
#include "platform/json/json.h"
#include "platform/runtime/app_handle.h"

namespace quillon::crawl {

struct CrawlHooks;

inline constexpr const char* kCrawlJobFinishedEvent = "crawl-job-finished";
// The error of a job whose task failed with something that carries no text of its own.
inline constexpr const char* kCrawlTaskFailedText = "The crawl stopped on an unexpected error";

// The payload of "crawl-job-finished".
struct CrawlJobEvent {
  std::string job_id;
  std::string project_id;
  bool success = false;         // the crawl was stored
  std::uint64_t url_count = 0;  // rows stored; 0 when nothing was stored
  std::optional<std::int64_t> crawl_id;
  std::optional<std::string> error;
  bool operator==(const CrawlJobEvent&) const = default;
};
// {"jobId","projectId","success","urlCount","crawlId","error"}, absent values as null.
json::Json write_crawl_job_event(const CrawlJobEvent& event);

// What a task is started with.
struct CrawlTaskInput {
  std::string project_id;
  std::string job_id;
  std::string start_url;
  std::uint64_t started_at = 0;  // Unix seconds
  std::uint64_t limit = 0;       // 0: no limit
  std::optional<records::CrawlOptions> options;
};

// Runs one crawl: (start URL, limit, options, live project id, rows to resume from, hooks), and
// returns its finished rows (finish_crawl_rows()), which the task stores as they are.
using CrawlRunner = std::function<Result<SharedRows>(
    const std::string& start_url, std::uint64_t limit,
    const std::optional<records::CrawlOptions>& options, const std::string& project_id,
    SharedRows resume_rows, const CrawlHooks& hooks)>;

// The crawl loop (crawl_site_shared with the rendering service's renderer).
CrawlRunner default_crawl_runner();

// Starts the task as one detached task of the process-wide runtime, running the crawl loop.
void spawn_crawl_task(const runtime::AppHandle& app, CrawlTaskInput input);

// The task's body, run on the calling thread until the job is finished, with `runner` as its
// crawl. The "crawl-job-finished" event goes to app.emit; without one no event is sent.
void run_crawl_task(const runtime::AppHandle& app, const CrawlTaskInput& input,
                    const CrawlRunner& runner);

}  // namespace quillon::crawl
