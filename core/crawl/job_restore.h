// Job restore at start-up, and the readers of stored jobs, saved live rows and the small values
// the crawl engine's background work reads from the database.
//
// restore_crawl_jobs brings an older database up to date (two columns of crawl_jobs, the tables
// crawl_config_profiles and crawl_issue_groups), registers every recorded job in CRAWL_JOBS and
// CRAWL_PROGRESS, resumes the jobs left running, paused or interrupted with their saved rows as
// live rows, and materialises the issue groups of every stored crawl that has none.
//
// Thread rules: restore runs on the event-loop thread during start-up, before commands are
// served, on a connection of its own; it holds one store lock at a time and none while it talks
// to the database. The readers run on the connection their caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/issue_groups.h"
#include "core/crawl/crawl_jobs.h"
#include "core/store/crawl_options.h"
#include "core/store/crawl_row.h"
#include "core/store/sqlite.h"
#include "platform/base/result.h"
#include "platform/runtime/app_handle.h"

namespace quillon::crawl {

inline constexpr const char* kCrawlConfigProfilesSql =
    "CREATE TABLE IF NOT EXISTS crawl_config_profiles(id INTEGER PRIMARY KEY "
    "AUTOINCREMENT,project_id TEXT NOT NULL,name TEXT NOT NULL,config_json TEXT NOT "
    "NULL,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,UNIQUE(project_id,name));CREATE "
    "INDEX IF NOT EXISTS idx_crawl_config_profiles_project ON "
    "crawl_config_profiles(project_id,updated_at DESC,id DESC);";

// Runs the start-up restore on its own connection to db_path (created when missing, 5 s busy
// wait). Fails with the database's text, a loading or grouping step's text, or
// kPoisonedLockText; no job is resumed then. Also installs the live-crawl binder of the crawl
// command, so that a foreground crawl with a live project id uses these stores.
Result<void> restore_crawl_jobs(const runtime::AppHandle& app, const std::string& db_path);

// Binds the foreground crawl command's live project id to the job stores.
void install_live_crawl_binder();

// ---- Readers ----

// One row of crawl_jobs.
struct StoredCrawlJob {
  CrawlJobStatus status;
  std::uint64_t url_limit = 500;
  std::string options_json = "null";
};
// Every row of crawl_jobs, in the database's order. A row that does not read fails the whole read.
Result<std::vector<StoredCrawlJob>> read_stored_crawl_jobs(store::Connection& db);
// The saved live rows of a job in position order; a row that does not read or parse is skipped,
// and a row without tabs is classified.
Result<std::vector<store::CrawlRow>> read_saved_job_rows(store::Connection& db,
                                                         const std::string& job_id);
// One past the job's highest saved position; 0 for a job without rows.
Result<std::int64_t> next_live_row_position(store::Connection& db, const std::string& job_id);
// The number of the crawl's issue groups.
Result<std::int64_t> issue_group_count(store::Connection& db, std::int64_t crawl_id);
// The issue ids ("class::type") of the crawl's groups; a row that does not read is skipped.
Result<analysis::IssueIdSet> read_issue_id_set(store::Connection& db, std::int64_t crawl_id);
// The crawl id when the crawl belongs to the project; the database's text otherwise
// (store::kNoRowsText when there is no such crawl of the project).
Result<std::int64_t> read_crawl_ownership(store::Connection& db, std::int64_t crawl_id,
                                          const std::string& project_id);
// The project's most recent crawl other than crawl_id (created_at, then id, descending); nullopt
// when there is none or the read fails.
std::optional<std::int64_t> read_previous_crawl(store::Connection& db,
                                                const std::string& project_id,
                                                std::int64_t crawl_id);
// The number of stored rows of the crawl.
Result<std::int64_t> crawl_row_count(store::Connection& db, std::int64_t crawl_id);

}  // namespace quillon::crawl
