/*
 * Stores and fetches Lighthouse audits in local_lighthouse_reports, always with strategy 'mobile'.
 * recent_lighthouse_report is the cache probe. insert_lighthouse_report appends a row whose id
 * later lets lighthouse_report_html fetch that row's HTML.
 */
#include "core/store/lighthouse_reports.h"

#include "core/store/schema.h"

namespace quillon::store {

Result<void> ensure_lighthouse_reports_table(Connection& db) {
  return db.exec(kLocalLighthouseReportsSql);
}

std::optional<StoredLighthouseReport> recent_lighthouse_report(Connection& db,
                                                               const std::string& project_id,
                                                               const std::string& url) {
  // created_at is compared as text with datetime('now','-24 hours'), both in SQLite's UTC format,
  // so a row stored 23 hours ago matches and one from 25 hours ago does not. id DESC picks the
  // newest of several matches.
  Result<Statement> stmt = db.prepare(
      "SELECT id,report_json,created_at FROM local_lighthouse_reports WHERE project_id=?1 AND "
      "url=?2 AND strategy='mobile' AND created_at>=datetime('now','-24 hours') ORDER BY id DESC "
      "LIMIT 1");
  // A failing prepare, bind or step yields nullopt, the same as a cache miss.
  if (!stmt.ok()) return std::nullopt;
  if (!stmt->bind_text(1, project_id).ok() || !stmt->bind_text(2, url).ok()) return std::nullopt;
  Result<bool> row = stmt->step();
  if (!row.ok() || !row.value()) return std::nullopt;
  return StoredLighthouseReport{stmt->column_int(0), stmt->column_text(1), stmt->column_text(2)};
}

Result<std::int64_t> insert_lighthouse_report(Connection& db, const std::string& project_id,
                                              const std::string& url,
                                              const std::string& report_json,
                                              const std::string& report_html) {
  Result<Statement> stmt = db.prepare(
      "INSERT INTO local_lighthouse_reports(project_id,url,strategy,report_json,report_html) "
      "VALUES(?1,?2,'mobile',?3,?4)");
  if (!stmt.ok()) return fail(stmt.error());
  // The initializer list evaluates all four bind calls in order before any result is checked, and
  // the loop reports the first failure among them.
  for (auto r : {stmt->bind_text(1, project_id), stmt->bind_text(2, url),
                 stmt->bind_text(3, report_json), stmt->bind_text(4, report_html)}) {
    if (!r.ok()) return fail(r.error());
  }
  if (auto r = stmt->run(); !r.ok()) return fail(r.error());
  // The row id of the insert just run on this connection.
  return db.last_insert_rowid();
}

Result<std::string> lighthouse_report_html(Connection& db, std::int64_t report_id) {
  Result<Statement> stmt =
      db.prepare("SELECT report_html FROM local_lighthouse_reports WHERE id=?1");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, report_id); !r.ok()) return fail(r.error());
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return fail("Query returned no rows");
  return stmt->column_text(0);
}

}  // namespace quillon::store
