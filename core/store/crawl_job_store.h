// The tables of the background crawl jobs: crawl_jobs (per project, what a restart needs to
// resume the project's job) and crawl_job_rows (the rows a job crawled so far, saved as it runs).
//
// Every write that names a job is keyed by the project and the job id, so that a job that is no
// longer the one recorded for its project writes nothing.
//
// Thread rules: the functions run on whatever connection the caller holds; the crawl engine opens
// a short-lived connection of its own for each step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/crawl_row.h"
#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

// Why a save for a job that is no longer its project's recorded job wrote nothing.
inline constexpr const char* kStaleCrawlJobText = "The crawl job is no longer the project's job";

// One row of crawl_jobs.
struct CrawlJobRecord {
  std::string project_id;
  std::string job_id;
  std::string start_url;
  std::string state;             // the state's text as recorded ("running", "interrupted" ...)
  std::uint64_t started_at = 0;  // Unix seconds
  std::uint64_t url_count = 0;
  std::optional<std::int64_t> crawl_id;
  std::optional<std::string> error;
  std::uint64_t url_limit = 500;
  std::string options_json = "null";  // the resumable options: without the secret ones
  bool secret_options = false;        // started with secret options (kept in the keyring)
  bool operator==(const CrawlJobRecord&) const = default;
};

// Records a newly started job as the project's job, "running" with no rows, no crawl and no
// error, and deletes the saved rows of the job recorded before it; one IMMEDIATE transaction, so
// that a finishing task of the previous job never sees its rows deleted while its job is still
// the recorded one. The state, count, crawl id and error of `job` are not read.
Result<void> record_started_crawl_job(Connection& db, const CrawlJobRecord& job);

// Sets the state of the project's recorded job while it has not ended (it is "running" or
// "paused"), so that a pause or stop that crosses the job's end never revives an ended job.
Result<void> write_crawl_job_state(Connection& db, const std::string& project_id,
                                   std::string_view state);

// The final write of job_id: its state, row count, crawl id and error. Changes nothing when
// job_id is no longer the project's recorded job.
Result<void> write_crawl_job_end(Connection& db, const std::string& project_id,
                                 const std::string& job_id, std::string_view state,
                                 std::uint64_t url_count, std::optional<std::int64_t> crawl_id,
                                 const std::optional<std::string>& error);

// Records job_id as "paused" with the error text (a job restored without what it needs to go
// on). Changes nothing when job_id is no longer the project's recorded job.
Result<void> write_crawl_job_paused(Connection& db, const std::string& project_id,
                                    const std::string& job_id, const std::string& error);

// Turns the project's recorded job back to "running" with no error (a job a shutdown
// interrupted).
Result<void> mark_crawl_job_running(Connection& db, const std::string& project_id);

// Every row of crawl_jobs, in the database's order. A row with NULL in a required column fails
// the whole read ("invalid column type Null at index: C, name: N").
Result<std::vector<CrawlJobRecord>> read_crawl_jobs(Connection& db);

// The saved rows of a job in position order; a row that does not read or parse is skipped, and a
// row without tabs is classified.
Result<std::vector<records::CrawlRow>> read_saved_job_rows(Connection& db,
                                                           const std::string& job_id);

// One past the job's highest saved position; 0 for a job without rows.
Result<std::int64_t> next_saved_job_row_position(Connection& db, const std::string& job_id);

// Saves rows[from..total) of job_id (row_text(i) gives row i's JSON text, as write_crawl_row()
// writes it; it may throw, which fails the save with the exception's text) and sets the job's
// url_count to total, in one transaction. The count update comes first: it is keyed by the job too,
// so a job that is no longer recorded for its project fails with kStaleCrawlJobText and writes
// nothing. Fails with the database's or JSON layer's text otherwise; a failed save writes nothing.
Result<void> save_job_rows(Connection& db, const std::string& project_id, const std::string& job_id,
                           std::size_t total, std::size_t from,
                           const std::function<std::string(std::size_t)>& row_text);

}  // namespace quillon::store
