/*
 * Reads and upserts single values of the app_state table, each call preparing its own statement
 * and handing back any prepare, bind, step or run failure as its error.
 */
#include "core/store/app_state.h"

namespace quillon::store {

Result<std::optional<std::string>> read_app_state(Connection& db, const std::string& key) {
  Result<Statement> stmt = db.prepare("SELECT value FROM app_state WHERE key=?1");
  if (!stmt.ok()) return fail(stmt.error());
  if (Result<void> r = stmt->bind_text(1, key); !r.ok()) return fail(r.error());
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  // A step with no row means the key was never written, which is success with an empty optional,
  // not an error.
  if (!row.value()) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

Result<void> write_app_state(Connection& db, const std::string& key, const std::string& value) {
  Result<Statement> stmt = db.prepare(
      "INSERT INTO app_state(key,value) VALUES(?1,?2) ON CONFLICT(key) DO UPDATE SET "
      "value=excluded.value");
  if (!stmt.ok()) return fail(stmt.error());
  if (Result<void> r = stmt->bind_text(1, key); !r.ok()) return r;
  if (Result<void> r = stmt->bind_text(2, value); !r.ok()) return r;
  return stmt->run();
}

}  // namespace quillon::store
