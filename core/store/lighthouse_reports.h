// Lighthouse audits stored in local_lighthouse_reports: the runner's cache and the full HTML
// reports kept for export. Each function works on a connection its caller holds the lock of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

struct StoredLighthouseReport {
  std::int64_t id = 0;
  std::string report_json;
  std::string created_at;  // SQLite's UTC text, YYYY-MM-DD HH:MM:SS
};

// Declares the table and its lookup index; SQLite's text on failure.
Result<void> ensure_lighthouse_reports_table(Connection& db);

// The newest mobile audit of the page stored within the last 24 hours by SQLite's clock, or
// nullopt when there is none or the lookup fails (the caller then runs a fresh audit).
std::optional<StoredLighthouseReport> recent_lighthouse_report(Connection& db,
                                                               const std::string& project_id,
                                                               const std::string& url);

// Appends a mobile audit and returns its row id; SQLite's text on failure.
Result<std::int64_t> insert_lighthouse_report(Connection& db, const std::string& project_id,
                                              const std::string& url,
                                              const std::string& report_json,
                                              const std::string& report_html);

// The HTML report of a row. Fails with "Query returned no rows" for an unknown id and with
// SQLite's "no such table: local_lighthouse_reports" before any audit created the table.
Result<std::string> lighthouse_report_html(Connection& db, std::int64_t report_id);

}  // namespace quillon::store
