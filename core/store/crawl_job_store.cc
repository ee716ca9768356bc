/*
 * Reads and writes the two crawl job tables: crawl_jobs, one row per project upserted on
 * project_id, and crawl_job_rows, the JSON text of each crawled row keyed by job id and position.
 * record_started_crawl_job installs a job and clears its predecessor's rows. save_job_rows appends
 * rows from a position that next_saved_job_row_position can supply, and the state functions and
 * write_crawl_job_end update the job row. The end, pause and row-save writes filter on both
 * project and job id, so a job replaced by a newer start changes nothing; write_crawl_job_state
 * and mark_crawl_job_running filter on the project alone.
 */
#include "core/store/crawl_job_store.h"

#include <exception>
#include <utility>

#include "core/analysis/crawl_row_classification.h"

namespace quillon::store {

namespace {

// Turns the current row of read_crawl_jobs' query into a record; the indexes follow that SELECT's
// column order. crawl_id and error (6, 7) may be NULL and read as empty optionals; options_json
// and secret_options (9, 10) are not in the NULL check.
Result<CrawlJobRecord> read_job_row(const Statement& q) {
  // A required column that is NULL does not read; SQLite would otherwise give "" or 0.
  for (int c : {0, 1, 2, 3, 4, 5, 8}) {
    if (q.column_is_null(c))
      return fail("invalid column type Null at index: " + std::to_string(c) +
                  ", name: " + q.column_name(c));
  }
  CrawlJobRecord job;
  job.project_id = q.column_text(0);
  job.job_id = q.column_text(1);
  job.start_url = q.column_text(2);
  job.state = q.column_text(3);
  // A negative stored value becomes a huge unsigned one through this cast; -1, for example,
  // becomes 2^64-1.
  job.started_at = static_cast<std::uint64_t>(q.column_int(4));
  job.url_count = static_cast<std::uint64_t>(q.column_int(5));
  job.crawl_id = q.column_optional_int(6);
  job.error = q.column_optional_text(7);
  job.url_limit = static_cast<std::uint64_t>(q.column_int(8));
  job.options_json = q.column_text(9);
  // Any nonzero stored value reads as true.
  job.secret_options = q.column_int(10) != 0;
  return job;
}

}  // namespace

Result<void> record_started_crawl_job(Connection& db, const CrawlJobRecord& job) {
  // IMMEDIATE takes the write lock at begin, so no other writer runs between the delete and the
  // upsert.
  Result<Transaction> txn = Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!txn.ok()) return fail(txn.error());
  {
    // The subquery finds the job id still recorded for this project, the previous job, because it
    // runs before the upsert. Run after it, the subquery would name the new job, delete nothing
    // and leave the old rows.
    Result<Statement> del = db.prepare(
        "DELETE FROM crawl_job_rows WHERE job_id IN (SELECT job_id FROM crawl_jobs WHERE "
        "project_id=?1)");
    if (!del.ok()) return fail(del.error());
    if (auto r = del->bind_text(1, job.project_id); !r.ok()) return fail(r.error());
    if (auto r = del->run(); !r.ok()) return fail(r.error());
  }
  // The conflict target keeps one row per project: a new start overwrites every column, setting
  // url_count to 0 and crawl_id and error to NULL, whatever the old row held.
  Result<Statement> upsert = db.prepare(
      "INSERT INTO crawl_jobs(project_id,job_id,start_url,state,started_at,url_count,crawl_id,"
      "error,url_limit,options_json,secret_options) VALUES(?1,?2,?3,'running',?4,0,NULL,NULL,?5,?6,"
      "?7) "
      "ON CONFLICT(project_id) DO UPDATE SET job_id=excluded.job_id,start_url=excluded.start_url,"
      "state='running',started_at=excluded.started_at,url_count=0,crawl_id=NULL,error=NULL,"
      "url_limit=excluded.url_limit,options_json=excluded.options_json,"
      "secret_options=excluded.secret_options,updated_at=CURRENT_TIMESTAMP");
  if (!upsert.ok()) return fail(upsert.error());
  // The unsigned fields go into SQLite's signed 64-bit integers, so a value above INT64_MAX would
  // be stored as a negative number.
  for (auto r :
       {upsert->bind_text(1, job.project_id), upsert->bind_text(2, job.job_id),
        upsert->bind_text(3, job.start_url),
        upsert->bind_int(4, static_cast<std::int64_t>(job.started_at)),
        upsert->bind_int(5, static_cast<std::int64_t>(job.url_limit)),
        upsert->bind_text(6, job.options_json), upsert->bind_int(7, job.secret_options ? 1 : 0)}) {
    if (!r.ok()) return fail(r.error());
  }
  if (auto r = upsert->run(); !r.ok()) return fail(r.error());
  return txn->commit();
}

Result<void> write_crawl_job_state(Connection& db, const std::string& project_id,
                                   std::string_view state) {
  // Only a running or paused row changes, so a late pause or stop leaves an ended job's state
  // alone; the job id is not checked.
  Result<Statement> update = db.prepare(
      "UPDATE crawl_jobs SET state=?2,updated_at=CURRENT_TIMESTAMP WHERE project_id=?1 "
      "AND state IN ('running','paused')");
  if (!update.ok()) return fail(update.error());
  if (auto r = update->bind_text(1, project_id); !r.ok()) return fail(r.error());
  if (auto r = update->bind_text(2, state); !r.ok()) return fail(r.error());
  return update->run();
}

Result<void> write_crawl_job_end(Connection& db, const std::string& project_id,
                                 const std::string& job_id, std::string_view state,
                                 std::uint64_t url_count, std::optional<std::int64_t> crawl_id,
                                 const std::optional<std::string>& error) {
  // Keyed by job id too: once a newer start has replaced job_id, the WHERE matches no row and
  // run() still succeeds.
  Result<Statement> update = db.prepare(
      "UPDATE crawl_jobs SET state=?2,url_count=?3,crawl_id=?4,error=?5,"
      "updated_at=CURRENT_TIMESTAMP WHERE project_id=?1 AND job_id=?6");
  if (!update.ok()) return fail(update.error());
  for (auto r : {update->bind_text(1, project_id), update->bind_text(2, state),
                 update->bind_int(3, static_cast<std::int64_t>(url_count)),
                 update->bind_optional_int(4, crawl_id), update->bind_optional_text(5, error),
                 update->bind_text(6, job_id)}) {
    if (!r.ok()) return fail(r.error());
  }
  return update->run();
}

Result<void> write_crawl_job_paused(Connection& db, const std::string& project_id,
                                    const std::string& job_id, const std::string& error) {
  Result<Statement> update = db.prepare(
      "UPDATE crawl_jobs SET state='paused',error=?3,updated_at=CURRENT_TIMESTAMP WHERE "
      "project_id=?1 AND job_id=?2");
  if (!update.ok()) return fail(update.error());
  for (auto r : {update->bind_text(1, project_id), update->bind_text(2, job_id),
                 update->bind_text(3, error)}) {
    if (!r.ok()) return fail(r.error());
  }
  return update->run();
}

Result<void> mark_crawl_job_running(Connection& db, const std::string& project_id) {
  // Unlike write_crawl_job_state, this turns any state back to running, an ended one included, and
  // it does not check the job id.
  Result<Statement> update = db.prepare(
      "UPDATE crawl_jobs SET state='running',error=NULL,updated_at=CURRENT_TIMESTAMP WHERE "
      "project_id=?1");
  if (!update.ok()) return fail(update.error());
  if (auto r = update->bind_text(1, project_id); !r.ok()) return fail(r.error());
  return update->run();
}

Result<std::vector<CrawlJobRecord>> read_crawl_jobs(Connection& db) {
  Result<Statement> query = db.prepare(
      "SELECT project_id,job_id,start_url,state,started_at,url_count,crawl_id,error,url_limit,"
      "options_json,secret_options FROM crawl_jobs");
  if (!query.ok()) return fail(query.error());
  std::vector<CrawlJobRecord> jobs;
  // A row that fails read_job_row aborts the whole list rather than being skipped.
  while (true) {
    Result<bool> row = query->step();
    if (!row.ok()) return fail(row.error());
    if (!row.value()) return jobs;
    Result<CrawlJobRecord> job = read_job_row(query.value());
    if (!job.ok()) return fail(job.error());
    jobs.push_back(std::move(job).value());
  }
}

Result<std::vector<records::CrawlRow>> read_saved_job_rows(Connection& db,
                                                           const std::string& job_id) {
  Result<Statement> query =
      db.prepare("SELECT row_json FROM crawl_job_rows WHERE job_id=?1 ORDER BY position");
  if (!query.ok()) return fail(query.error());
  if (auto r = query->bind_text(1, job_id); !r.ok()) return fail(r.error());
  std::vector<records::CrawlRow> rows;
  while (true) {
    Result<bool> row = query->step();
    if (!row.ok()) return fail(row.error());
    if (!row.value()) return rows;
    // A NULL row_json and text that fails read_crawl_row are both skipped silently, so the vector
    // can be shorter than the saved positions and does not say which were dropped.
    std::optional<std::string> text = query->column_optional_text(0);
    if (!text) continue;
    Result<records::CrawlRow> read = records::read_crawl_row(std::string_view(*text));
    if (!read.ok()) continue;
    records::CrawlRow one = std::move(read).value();
    rows.push_back(records::is_classified(one) ? std::move(one)
                                               : analysis::classify_crawl_row(std::move(one)));
  }
}

Result<std::int64_t> next_saved_job_row_position(Connection& db, const std::string& job_id) {
  // MAX over no rows is NULL, which COALESCE turns into 0; with positions 0..4 saved this gives 5,
  // and with only 0 and 7 it gives 8, since gaps are not filled.
  Result<Statement> query =
      db.prepare("SELECT COALESCE(MAX(position) + 1, 0) FROM crawl_job_rows WHERE job_id=?1");
  if (!query.ok()) return fail(query.error());
  if (auto r = query->bind_text(1, job_id); !r.ok()) return fail(r.error());
  Result<bool> row = query->step();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return fail(kNoRowsText);
  return query->column_int(0);
}

Result<void> save_job_rows(Connection& db, const std::string& project_id, const std::string& job_id,
                           std::size_t total, std::size_t from,
                           const std::function<std::string(std::size_t)>& row_text) {
  // A DEFERRED transaction takes the write lock at its first write, the count update below.
  Result<Transaction> txn = Transaction::begin(db, "BEGIN DEFERRED");
  if (!txn.ok()) return fail(txn.error());
  Result<Statement> count = db.prepare(
      "UPDATE crawl_jobs SET url_count=?3,updated_at=CURRENT_TIMESTAMP WHERE project_id=?1 AND "
      "job_id=?2");
  if (!count.ok()) return fail(count.error());
  for (auto r : {count->bind_text(1, project_id), count->bind_text(2, job_id),
                 count->bind_int(3, static_cast<std::int64_t>(total))}) {
    if (!r.ok()) return fail(r.error());
  }
  if (auto r = count->run(); !r.ok()) return fail(r.error());
  // Zero changed rows means the project records another job id, or no row at all, so this returns
  // before any row is inserted.
  if (db.changes() == 0) return fail(kStaleCrawlJobText);
  Result<Statement> insert = db.prepare(
      "INSERT OR REPLACE INTO crawl_job_rows(job_id,position,row_json) VALUES(?1,?2,?3)");
  if (!insert.ok()) return fail(insert.error());
  // Parameter 1 is bound once, outside the loop; each pass rebinds only 2 and 3.
  if (auto r = insert->bind_text(1, job_id); !r.ok()) return fail(r.error());
  // With from=3 and total=5, positions 3 and 4 are written. When from >= total, nothing is
  // inserted, yet url_count is still set and the transaction commits.
  for (std::size_t position = from; position < total; ++position) {
    std::string text;
    // Only exceptions derived from std::exception become a failure with their what() text; any
    // other kind passes through.
    try {
      text = row_text(position);
    } catch (const std::exception& e) {
      return fail(e.what());
    }
    insert->reset();
    if (auto r = insert->bind_int(2, static_cast<std::int64_t>(position)); !r.ok()) return r;
    if (auto r = insert->bind_text(3, text); !r.ok()) return r;
    if (auto r = insert->run(); !r.ok()) return r;
  }
  return txn->commit();
}

}  // namespace quillon::store
