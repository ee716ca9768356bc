// The rows and counters of a running crawl job as the front end sees them while it runs:
// LIVE_CRAWL_ROWS (each project's rows in crawl order) and CRAWL_PROGRESS (discovered, queued,
// limit), with the commands that page and read them, and the saving of live rows into
// crawl_job_rows so that a job can resume after a restart.
//
// Each entry of both stores remembers the job it belongs to, so that a crawl task that is no
// longer its project's job can be kept from changing the entries of the newer job (the *_for_job
// forms below). Entries that no job has claimed (the foreground crawl command) carry an empty
// job id.
//
// Thread rules: the commands run on the event-loop thread, the crawl's writers on its runtime
// worker. Each lock is held for one short step (a lookup, an append, a copy) and released before
// the next is taken; never two of these at once. A poisoned lock fails the commands with
// kPoisonedLockText; the crawl's writers skip their step.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/crawl/shared_row.h"
#include "core/records/crawl_row.h"
#include "core/store/crawl_job_store.h"
#include "core/store/crawl_page.h"
#include "platform/base/guarded.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::crawl {

// The counters of a project's crawl.
struct CrawlProgress {
  std::uint64_t discovered_count = 0;  // rows crawled plus URLs waiting
  std::uint64_t queued_count = 0;      // URLs waiting to be fetched
  std::uint64_t limit = 0;             // the job's URL limit, 0 for none
  bool operator==(const CrawlProgress&) const = default;
};
// {"discoveredCount","queuedCount","limit"}.
json::Json write_crawl_progress(const CrawlProgress& progress);

// A project's live rows: the very rows its crawl appended (shared with it, never copied), so that
// a running crawl's rows are in memory once.
struct LiveRowsEntry {
  std::string job_id;
  SharedRows rows;
};
struct ProgressEntry {
  std::string job_id;
  CrawlProgress progress;
};

extern Guarded<std::unordered_map<std::string, LiveRowsEntry>> LIVE_CRAWL_ROWS;
extern Guarded<std::unordered_map<std::string, ProgressEntry>> CRAWL_PROGRESS;

// "Local database is unavailable".
inline constexpr const char* kLocalDatabaseUnavailableText = "Local database is unavailable";
// Why a save of a job that is no longer its project's job wrote nothing.
inline constexpr const char* kStaleJobText = store::kStaleCrawlJobText;

// ---- The crawl's writers ----

// After each new row: appends the last of `rows` (all rows so far) to the project's live rows,
// saves the rows when their number is a multiple of 10, and sets the job's urlCount to their
// number. Without a live project id nothing happens.
void publish_live(const std::optional<std::string>& live_project_id, const SharedRows& rows);
// Before each batch: discovered = crawled + pending, queued = pending; the limit stays (0 when
// the entry is new). Without a live project id nothing happens.
void update_queue(const std::optional<std::string>& live_project_id, std::uint64_t crawled,
                  std::uint64_t pending);

// The same for the crawl task of job_id: each step changes only entries that belong to that job
// (the live-row and progress entries it was started with, the CRAWL_JOBS entry while job_id is
// registered) and saves only while the job is current.
void publish_live_for_job(const std::string& project_id, const std::string& job_id,
                          const SharedRows& rows);
void update_queue_for_job(const std::string& project_id, const std::string& job_id,
                          std::uint64_t crawled, std::uint64_t pending);
// publish_live_for_job() without the save (the job saves on a thread of its own, see
// live_row_saver.h): appends `row` and sets the job's urlCount to `count`.
void append_live_row_for_job(const std::string& project_id, const std::string& job_id,
                             const SharedRow& row, std::uint64_t count);

// Sets the project's counters and claims them for job_id (empty: unclaimed).
Result<void> set_crawl_progress(const std::string& project_id, const std::string& job_id,
                                const CrawlProgress& progress);
// Sets the project's counters only when they belong to job_id.
void set_crawl_progress_for_job(const std::string& project_id, const std::string& job_id,
                                const CrawlProgress& progress);

// ---- Commands ----

// The get_crawl_progress command: the project's counters, 0, 0, 0 without any.
Result<CrawlProgress> get_crawl_progress(const std::string& project_id);
// The project's live rows as the store holds them, shared rather than copied; with job_id, only
// when the entry belongs to that job. Empty without an entry or when the lock is poisoned.
SharedRows shared_live_rows(const std::string& project_id,
                            const std::optional<std::string>& job_id = std::nullopt);

// The get_live_crawl_rows command: a copy of the project's whole list (empty without one).
Result<std::vector<records::CrawlRow>> get_live_crawl_rows(const std::string& project_id);
// The get_live_crawl_rows_since command: the rows from min(offset, length) to the end.
Result<std::vector<records::CrawlRow>> get_live_crawl_rows_since(const std::string& project_id,
                                                                 std::uint64_t offset);
// The get_live_crawl_page command: at most store::crawl_page_size(limit) rows from
// min(offset, length), and the length of the whole list.
Result<store::CrawlPage> get_live_crawl_page(const std::string& project_id, std::uint64_t offset,
                                             std::uint64_t limit);

// ---- Saving ----

// Saves the rows of the project's registered job not saved yet (positions from the next free one
// of that job to the end of `rows`) and sets the job's url_count to rows.size(), in one
// transaction. Nothing is written when every position is saved already. Fails with
// kLocalDatabaseUnavailableText without a recorded database path, with kNoCrawlJobText when the
// project has no job (rows are never saved under an empty job id), or with the database's or
// JSON layer's text; a failed save writes nothing.
Result<void> persist_live_rows(const std::string& project_id, const SharedRows& rows);
// The same for job_id: fails with kStaleJobText, writing nothing, unless job_id is the project's
// job both in CRAWL_JOBS and in crawl_jobs.
Result<void> persist_job_rows(const std::string& project_id, const std::string& job_id,
                              const SharedRows& rows);
Result<void> persist_job_rows(const std::string& project_id, const std::string& job_id,
                              const std::vector<records::CrawlRow>& rows);

// One job's saves made one after the other on one thread, each as persist_job_rows() makes it,
// through a connection kept open from one save to the next (opened at the first save and again
// after one that failed), so that a save every tenth row does not open the database anew. Its
// commits only append to the WAL; copy_saved_rows() copies the WAL into the database file, when
// the crawl does not wait for a save.
class JobRowSaves {
 public:
  JobRowSaves(std::string project_id, std::string job_id)
      : project_id_(std::move(project_id)), job_id_(std::move(job_id)) {}
  Result<void> save(const SharedRows& rows);
  // Copies the saved rows into the database file (a passive checkpoint) once about as many rows
  // are saved since the last copy as fill the WAL up to SQLite's automatic checkpoint; when
  // `idle` is false (a save is wanted already) only once four times as many are, so that the
  // WAL stays bounded however far behind the saves are.
  void copy_saved_rows(bool idle);

 private:
  static constexpr std::size_t kCopyEvery = 500;
  const std::string project_id_;
  const std::string job_id_;
  std::optional<store::Connection> db_;
  std::size_t saved_rows_ = 0;     // rows the saves so far covered
  std::size_t uncopied_rows_ = 0;  // rows saved since the last copy
};

// The close request: saves every project's live rows, one after the other; errors are ignored.
void flush_live_crawl_rows();

}  // namespace quillon::crawl
