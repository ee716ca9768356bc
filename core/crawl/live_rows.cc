/*
 * Holds two process-wide maps keyed by project id, the live rows and the progress counters, each
 * entry tagged with the job it belongs to, together with the writers a crawl calls after each row
 * and each batch and the commands that read the maps. The *_for_job writers change an entry only
 * when its tag matches the job; the plain writers create or update the project's entry whatever
 * its tag. Rows are saved into crawl_job_rows through save_unsaved_rows(), which starts at the
 * job's next unsaved position, so saving all rows so far writes only the new ones. JobRowSaves
 * keeps one connection open across saves and copies the WAL in batches.
 */
#include "core/crawl/live_rows.h"

#include <algorithm>
#include <utility>

#include "core/crawl/job_registry.h"
#include "core/store/crawl_job_store.h"
#include "core/store/database.h"

namespace quillon::crawl {

Guarded<std::unordered_map<std::string, LiveRowsEntry>> LIVE_CRAWL_ROWS;
Guarded<std::unordered_map<std::string, ProgressEntry>> CRAWL_PROGRESS;

namespace {

// The same period as the saver's: publish_live() and publish_live_for_job() save when the row
// count is a multiple of it.
constexpr std::size_t kSaveEvery = 10;

// Appends the newest row; with job_id set, only to the entry of that job.
void append_live_row(const std::string& project_id, const std::optional<std::string>& job_id,
                     const SharedRow& row) {
  // A poisoned lock skips the append silently, and the crawl goes on.
  auto live = LIVE_CRAWL_ROWS.lock();
  if (!live.ok()) return;
  auto it = (*live)->find(project_id);
  if (job_id) {
    // An append bound to a job never creates an entry; when there is no entry, or it belongs to
    // another job, the row is dropped.
    if (it == (*live)->end() || it->second.job_id != *job_id) return;
    it->second.rows.push_back(row);
    return;
  }
  (**live)[project_id].rows.push_back(row);
}

void set_url_count(const std::string& project_id, const std::optional<std::string>& job_id,
                   std::uint64_t count) {
  auto jobs = CRAWL_JOBS.lock();
  if (!jobs.ok()) return;
  auto it = (*jobs)->find(project_id);
  if (it == (*jobs)->end()) return;
  // Without a job id, the url_count of whatever job is registered is set; with one, only a
  // matching job's.
  if (job_id && it->second.job_id != *job_id) return;
  it->second.url_count = count;
}

void queue_update(const std::string& project_id, const std::optional<std::string>& job_id,
                  std::uint64_t crawled, std::uint64_t pending) {
  auto progress = CRAWL_PROGRESS.lock();
  if (!progress.ok()) return;
  auto it = (*progress)->find(project_id);
  // With a job id, a missing or foreign entry is left alone; without one, operator[] below creates
  // the entry, with limit 0.
  if (job_id && (it == (*progress)->end() || it->second.job_id != *job_id)) return;
  CrawlProgress& counts = (**progress)[project_id].progress;
  // 40 crawled and 60 pending give discovered 100 and queued 60; limit is not touched.
  counts.discovered_count = crawled + pending;
  counts.queued_count = pending;
}

Result<std::string> registered_job_id(const std::string& project_id) {
  auto jobs = CRAWL_JOBS.lock();
  if (!jobs.ok()) return fail(jobs.error());
  auto it = (*jobs)->find(project_id);
  // Failing here keeps rows from being saved under an empty job id when the project has no
  // registered job.
  if (it == (*jobs)->end()) return fail(kNoCrawlJobText);
  return it->second.job_id;
}

// A row's saved text: the shared row's compact form is that text already.
std::string row_text(const std::vector<records::CrawlRow>& rows, std::size_t i) {
  return records::write_crawl_row(rows[i]);
}
std::string row_text(const SharedRows& rows, std::size_t i) { return rows[i].text(); }

}  // namespace

json::Json write_crawl_progress(const CrawlProgress& p) {
  json::Json out = json::Json::object();
  out["discoveredCount"] = p.discovered_count;
  out["queuedCount"] = p.queued_count;
  out["limit"] = p.limit;
  return out;
}

void publish_live(const std::optional<std::string>& live_project_id, const SharedRows& rows) {
  // A crawl without a live project publishes nothing, not even its URL count.
  if (!live_project_id) return;
  if (!rows.empty()) {
    append_live_row(*live_project_id, std::nullopt, rows.back());
    // The save's result is dropped; rows it missed are written by the next save, since each save
    // resumes from the job's next free position.
    if (rows.size() % kSaveEvery == 0) (void)persist_live_rows(*live_project_id, rows);
  }
  // Set even when the list is empty, so the count can drop to 0.
  set_url_count(*live_project_id, std::nullopt, rows.size());
}

void update_queue(const std::optional<std::string>& live_project_id, std::uint64_t crawled,
                  std::uint64_t pending) {
  if (!live_project_id) return;
  queue_update(*live_project_id, std::nullopt, crawled, pending);
}

void publish_live_for_job(const std::string& project_id, const std::string& job_id,
                          const SharedRows& rows) {
  if (!rows.empty()) {
    append_live_row(project_id, job_id, rows.back());
    // persist_job_rows also refuses, writing nothing, once this job is no longer its project's
    // current job.
    if (rows.size() % kSaveEvery == 0) (void)persist_job_rows(project_id, job_id, rows);
  }
  set_url_count(project_id, job_id, rows.size());
}

// Takes the count from the caller instead of from a list length, and writes nothing to the
// database.
void append_live_row_for_job(const std::string& project_id, const std::string& job_id,
                             const SharedRow& row, std::uint64_t count) {
  append_live_row(project_id, job_id, row);
  set_url_count(project_id, job_id, count);
}

void update_queue_for_job(const std::string& project_id, const std::string& job_id,
                          std::uint64_t crawled, std::uint64_t pending) {
  queue_update(project_id, job_id, crawled, pending);
}

Result<void> set_crawl_progress(const std::string& project_id, const std::string& job_id,
                                const CrawlProgress& progress) {
  auto held = CRAWL_PROGRESS.lock();
  if (!held.ok()) return fail(held.error());
  (**held)[project_id] = ProgressEntry{job_id, progress};
  return ok_result();
}

void set_crawl_progress_for_job(const std::string& project_id, const std::string& job_id,
                                const CrawlProgress& progress) {
  auto held = CRAWL_PROGRESS.lock();
  if (!held.ok()) return;
  auto it = (*held)->find(project_id);
  // A missing or foreign entry is left as it is; this form never creates or claims one.
  if (it == (*held)->end() || it->second.job_id != job_id) return;
  it->second.progress = progress;
}

Result<CrawlProgress> get_crawl_progress(const std::string& project_id) {
  auto held = CRAWL_PROGRESS.lock();
  if (!held.ok()) return fail(held.error());
  auto it = (*held)->find(project_id);
  // A project without counters reads as zeros rather than as an error.
  return it == (*held)->end() ? CrawlProgress{} : it->second.progress;
}

SharedRows shared_live_rows(const std::string& project_id,
                            const std::optional<std::string>& job_id) {
  auto live = LIVE_CRAWL_ROWS.lock();
  if (!live.ok()) return {};
  auto it = (*live)->find(project_id);
  if (it == (*live)->end() || (job_id && it->second.job_id != *job_id)) return {};
  // Copies the list of shared rows, not the rows themselves.
  return it->second.rows;
}

Result<std::vector<records::CrawlRow>> get_live_crawl_rows(const std::string& project_id) {
  return get_live_crawl_rows_since(project_id, 0);
}

Result<std::vector<records::CrawlRow>> get_live_crawl_rows_since(const std::string& project_id,
                                                                 std::uint64_t offset) {
  // Only the pointers are taken under the lock; the rows are copied after it is released.
  SharedRows rows;
  {
    auto live = LIVE_CRAWL_ROWS.lock();
    if (!live.ok()) return fail(live.error());
    auto it = (*live)->find(project_id);
    if (it == (*live)->end()) return std::vector<records::CrawlRow>();
    const SharedRows& all = it->second.rows;
    // An offset past the end clamps to the length, giving an empty result rather than an error:
    // offset 50 on 30 rows yields no rows.
    const std::size_t start = static_cast<std::size_t>(std::min<std::uint64_t>(offset, all.size()));
    rows.assign(all.begin() + static_cast<std::ptrdiff_t>(start), all.end());
  }
  return copy_rows(rows);
}

Result<store::CrawlPage> get_live_crawl_page(const std::string& project_id, std::uint64_t offset,
                                             std::uint64_t limit) {
  store::CrawlPage page;
  SharedRows rows;
  {
    auto live = LIVE_CRAWL_ROWS.lock();
    if (!live.ok()) return fail(live.error());
    auto it = (*live)->find(project_id);
    if (it == (*live)->end()) return page;
    const SharedRows& all = it->second.rows;
    // A limit of 0 still returns one row, and any limit is capped at kMaxCrawlPageRows; offset 20
    // with limit 10 on 25 rows gives rows 20 to 24 and total 25.
    const std::uint64_t size =
        limit == 0 ? 1 : std::min<std::uint64_t>(limit, store::kMaxCrawlPageRows);
    const std::uint64_t start = std::min<std::uint64_t>(offset, all.size());
    const std::uint64_t end = std::min<std::uint64_t>(start + size, all.size());
    rows.assign(all.begin() + static_cast<std::ptrdiff_t>(start),
                all.begin() + static_cast<std::ptrdiff_t>(end));
    // total is the length of the whole list, not of the page.
    page.total = all.size();
  }
  page.rows = copy_rows(rows);
  return page;
}

namespace {

// The rows from the job's next free position on, in one transaction.
template <class Rows>
Result<void> save_unsaved_rows(store::Connection& db, const std::string& project_id,
                               const std::string& job_id, const Rows& rows) {
  // The store reports where this job's saved rows end; the rows before that position are already
  // in the database.
  Result<std::int64_t> next = store::next_saved_job_row_position(db, job_id);
  if (!next.ok()) return fail(next.error());
  // A negative position, or one at or past rows.size(), leaves nothing new: 30 saved of 30 rows
  // writes nothing, while 30 saved of 40 rows writes positions 30 to 39.
  if (next.value() < 0 || static_cast<std::uint64_t>(next.value()) >= rows.size()) {
    return ok_result();
  }
  return store::save_job_rows(db, project_id, job_id, rows.size(),
                              static_cast<std::size_t>(next.value()),
                              [&rows](std::size_t i) { return row_text(rows, i); });
}

// `kept` is the connection of the saves before, if any: used when it is open to the recorded
// file, else replaced by a new one; left open after a save that succeeded, closed after one that
// failed, so that the next one starts afresh.
template <class Rows>
Result<void> persist_rows_of_job(const std::string& project_id, const std::string& job_id,
                                 const Rows& rows, std::optional<store::Connection>& kept,
                                 bool defer_checkpoint = false) {
  Result<std::optional<std::string>> path = store::local_db_path();
  if (!path.ok()) return fail(path.error());
  if (!path.value()) return fail(kLocalDatabaseUnavailableText);
  // A stale or unnamed job is refused before any connection is opened, so a superseded crawl task
  // writes nothing.
  if (job_id.empty() || !is_current_job(project_id, job_id)) return fail(kStaleJobText);
  // The kept connection is reused only while it points at the current database path; a changed
  // path closes it and opens a new one.
  if (!kept || kept->path() != *path.value()) {
    kept.reset();
    // Only JobRowSaves asks for a deferred checkpoint, which leaves copying the WAL to
    // copy_saved_rows().
    Result<store::Connection> opened =
        defer_checkpoint ? store::open_deferred_checkpoint_connection(
                               *path.value(), store::kOpenReadWrite, store::kDefaultCacheKib)
                         : store::open_connection(*path.value(), store::kOpenReadWrite);
    if (!opened.ok()) return fail(opened.error());
    kept = std::move(opened).value();
  }
  Result<void> saved = save_unsaved_rows(*kept, project_id, job_id, rows);
  // Dropping the connection after a failure makes the next save open a fresh one.
  if (!saved.ok()) kept.reset();
  return saved;
}

template <class Rows>
Result<void> persist_rows_of_job(const std::string& project_id, const std::string& job_id,
                                 const Rows& rows) {
  // A one-off save opens its own connection, which closes when db goes out of scope.
  std::optional<store::Connection> db;
  return persist_rows_of_job(project_id, job_id, rows, db);
}

}  // namespace

Result<void> persist_live_rows(const std::string& project_id, const SharedRows& rows) {
  // Checked before the job lookup, so a missing database reports kLocalDatabaseUnavailableText
  // rather than a job error.
  Result<std::optional<std::string>> path = store::local_db_path();
  if (!path.ok()) return fail(path.error());
  if (!path.value()) return fail(kLocalDatabaseUnavailableText);
  Result<std::string> job_id = registered_job_id(project_id);
  if (!job_id.ok()) return fail(job_id.error());
  return persist_rows_of_job(project_id, job_id.value(), rows);
}

Result<void> persist_job_rows(const std::string& project_id, const std::string& job_id,
                              const SharedRows& rows) {
  return persist_rows_of_job(project_id, job_id, rows);
}

Result<void> persist_job_rows(const std::string& project_id, const std::string& job_id,
                              const std::vector<records::CrawlRow>& rows) {
  return persist_rows_of_job(project_id, job_id, rows);
}

Result<void> JobRowSaves::save(const SharedRows& rows) {
  Result<void> saved = persist_rows_of_job(project_id_, job_id_, rows, db_, true);
  // Counts only rows newly covered by a save that succeeded: with saved_rows_ at 20 and 30 rows,
  // 10 are added to uncopied_rows_. A failed save adds nothing, so its rows are counted by the
  // next save that succeeds.
  if (saved.ok() && rows.size() > saved_rows_) {
    uncopied_rows_ += rows.size() - saved_rows_;
    saved_rows_ = rows.size();
  }
  return saved;
}

void JobRowSaves::copy_saved_rows(bool idle) {
  // The threshold is 500 uncopied rows when idle and 2000 when another save is already waiting;
  // without an open connection nothing is copied and the count is kept.
  if (!db_ || uncopied_rows_ < (idle ? kCopyEvery : 4 * kCopyEvery)) return;
  // The count resets before the checkpoint runs, whether or not it succeeds.
  uncopied_rows_ = 0;
  (void)store::checkpoint_wal(*db_);
}

void flush_live_crawl_rows() {
  std::unordered_map<std::string, LiveRowsEntry> copy;
  // The map is copied under the lock and the saves run after it is released, so no save holds
  // LIVE_CRAWL_ROWS.
  if (auto live = LIVE_CRAWL_ROWS.lock(); live.ok()) copy = **live;
  // Each save goes through persist_live_rows(), so only projects with a registered job are
  // written.
  for (const auto& [project_id, entry] : copy) (void)persist_live_rows(project_id, entry.rows);
}

}  // namespace quillon::crawl
