// Crawl jobs: one background crawl per project, started, polled, paused, resumed and stopped by
// the front end. The jobs themselves are registered in CRAWL_JOBS (see job_registry.h).
//
// The table crawl_jobs keeps, per project, what a restart of the application needs to resume the
// job (see job_restore.h).
//
// Thread rules: the commands run on the event-loop thread; crawl tasks read and write the map from
// runtime workers. Every store lock is held for one short step; the only nesting is CRAWL_JOBS
// taken while store::LOCAL_DB_PATH is held (control_crawl_job, the crawl task's final table
// write), never the reverse. A poisoned lock gives kPoisonedLockText.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/crawl/job_registry.h"
#include "core/records/crawl_options.h"
#include "platform/base/result.h"
#include "platform/runtime/app_handle.h"

namespace quillon::crawl {

// "URLs with embedded credentials are not allowed".
inline constexpr const char* kCredentialsInUrlText =
    "URLs with embedded credentials are not allowed";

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

}  // namespace quillon::crawl
