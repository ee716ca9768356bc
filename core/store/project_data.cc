#include "core/store/project_data.h"

#include <string>

namespace quillon::store {
namespace {

struct TableDelete {
  std::string_view table;
  std::string_view sql;  // ?1 is the project id
};

// Rows that hang on the project's crawls, jobs, monitors and trackers go before the rows they
// hang on, so that each sub-select still finds its parents.
constexpr TableDelete kDependentDeletes[] = {
    {"crawl_recommendations",
     "DELETE FROM crawl_recommendations WHERE crawl_id IN (SELECT id FROM crawls WHERE "
     "project_id=?1)"},
    {"crawl_issue_groups",
     "DELETE FROM crawl_issue_groups WHERE crawl_id IN (SELECT id FROM crawls WHERE "
     "project_id=?1)"},
    {"crawl_rows",
     "DELETE FROM crawl_rows WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_row_index",
     "DELETE FROM crawl_row_index WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    {"crawl_row_facets",
     "DELETE FROM crawl_row_facets WHERE crawl_id IN (SELECT id FROM crawls WHERE "
     "project_id=?1)"},
    {"crawl_view_facets",
     "DELETE FROM crawl_view_facets WHERE crawl_id IN (SELECT id FROM crawls WHERE "
     "project_id=?1)"},
    {"crawl_facets",
     "DELETE FROM crawl_facets WHERE crawl_id IN (SELECT id FROM crawls WHERE project_id=?1)"},
    // The requirement results list the crawl's URLs.
    {"crawl_requirement_cache",
     "DELETE FROM crawl_requirement_cache WHERE crawl_id IN (SELECT id FROM crawls WHERE "
     "project_id=?1)"},
    {"crawl_job_rows",
     "DELETE FROM crawl_job_rows WHERE job_id IN (SELECT job_id FROM crawl_jobs WHERE "
     "project_id=?1)"},
    {"local_monitor_snapshots",
     "DELETE FROM local_monitor_snapshots WHERE monitor_id IN (SELECT id FROM "
     "local_monitor_rules WHERE project_id=?1)"},
    {"local_rank_snapshots",
     "DELETE FROM local_rank_snapshots WHERE tracker_id IN (SELECT id FROM local_rank_trackers "
     "WHERE project_id=?1)"},
};

// Tables keyed by the project id itself.
// clang-format off
constexpr std::string_view kProjectTables[] = {
    "crawls",          "crawl_jobs",         "auth_profiles",         "extraction_schemas",
    "proxy_health",    "crawl_segments",     "crawl_config_profiles", "ignored_issue_groups",
    "local_monitor_rules", "local_rank_trackers", "local_lighthouse_reports",
};
// clang-format on

Result<bool> table_exists(Connection& db, std::string_view table) {
  Result<Statement> stmt =
      db.prepare("SELECT EXISTS(SELECT 1 FROM sqlite_master WHERE type='table' AND name=?1)");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, table); !r.ok()) return fail(r.error());
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  return row.value() && stmt->column_int(0) != 0;
}

// Runs sql with ?1 = project_id when the table exists.
Result<void> delete_from(Connection& db, std::string_view table, std::string_view sql,
                         std::string_view project_id) {
  Result<bool> exists = table_exists(db, table);
  if (!exists.ok()) return fail(exists.error());
  if (!exists.value()) return ok_result();
  Result<Statement> stmt = db.prepare(sql);
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return r;
  return stmt->run();
}

Result<void> delete_settings(Connection& db, std::string_view project_id) {
  const std::string id(project_id);
  Result<Statement> stmt = db.prepare(
      "DELETE FROM app_state WHERE key IN (?1,?2,?3,?4) OR (key='selected_project' AND "
      "value=?5)");
  if (!stmt.ok()) return fail(stmt.error());
  for (auto r : {stmt->bind_text(1, "export_directory:" + id),
                 stmt->bind_text(2, "google_property:" + id + ":gsc"),
                 stmt->bind_text(3, "google_property:" + id + ":ga4"),
                 stmt->bind_text(4, "export_to_directory:" + id), stmt->bind_text(5, id)}) {
    if (!r.ok()) return r;
  }
  return stmt->run();
}

// While it lives, what the connection deletes is overwritten with zeros instead of only being
// unlinked, so that the bytes of deleted rows do not stay readable in the file's free pages.
class ZeroedDeletes {
 public:
  static Result<ZeroedDeletes> start(Connection& db) {
    Result<Statement> read = db.prepare("PRAGMA secure_delete");
    if (!read.ok()) return fail(read.error());
    Result<bool> row = read->step();
    if (!row.ok()) return fail(row.error());
    const bool was_on = row.value() && read->column_int(0) == 1;
    if (auto r = db.exec("PRAGMA secure_delete=ON"); !r.ok()) return fail(r.error());
    return ZeroedDeletes(db, was_on);
  }
  ZeroedDeletes(ZeroedDeletes&& other) noexcept : db_(other.db_), was_on_(other.was_on_) {
    other.db_ = nullptr;
  }
  ZeroedDeletes& operator=(ZeroedDeletes&&) = delete;
  ~ZeroedDeletes() {
    if (db_ && !was_on_) (void)db_->exec("PRAGMA secure_delete=OFF");
  }

 private:
  ZeroedDeletes(Connection& db, bool was_on) : db_(&db), was_on_(was_on) {}
  Connection* db_;
  bool was_on_;
};

}  // namespace

std::vector<std::string_view> project_data_tables() {
  std::vector<std::string_view> tables;
  for (const TableDelete& entry : kDependentDeletes) tables.push_back(entry.table);
  for (std::string_view table : kProjectTables) tables.push_back(table);
  tables.push_back("app_state");
  return tables;
}

Result<void> delete_project_rows(Connection& db, std::string_view project_id) {
  Result<ZeroedDeletes> zeroed = ZeroedDeletes::start(db);
  if (!zeroed.ok()) return fail(zeroed.error());
  // The write lock is taken at the start: a deferred transaction that first reads would fail
  // outright, rather than wait, when a crawl task commits between its read and its first delete.
  Result<Transaction> tx = Transaction::begin(db, "BEGIN IMMEDIATE");
  if (!tx.ok()) return fail(tx.error());
  for (const TableDelete& entry : kDependentDeletes) {
    if (auto r = delete_from(db, entry.table, entry.sql, project_id); !r.ok()) return r;
  }
  for (std::string_view table : kProjectTables) {
    const std::string sql = "DELETE FROM " + std::string(table) + " WHERE project_id=?1";
    if (auto r = delete_from(db, table, sql, project_id); !r.ok()) return r;
  }
  if (auto r = delete_settings(db, project_id); !r.ok()) return r;
  if (auto r = tx->commit(); !r.ok()) return r;
  // The write-ahead log still holds the pages as they were before the deletion: copied back and
  // emptied, it keeps none of them. A reader that holds the log open only delays this to the
  // log's next reset, so its failure is not the deletion's.
  (void)db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
  return ok_result();
}

}  // namespace quillon::store
