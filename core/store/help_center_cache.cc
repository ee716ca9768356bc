/*
 * Reads and upserts help_center_cache rows on whatever connection the caller passes. Each call
 * prepares its own statement and binds the key as ?1.
 */
#include "core/store/help_center_cache.h"

namespace quillon::store {

Result<std::optional<HelpCenterCacheRow>> read_help_center_cache(Connection& db,
                                                                 const std::string& cache_key) {
  Result<Statement> stmt =
      db.prepare("SELECT payload_json,fetched_at FROM help_center_cache WHERE cache_key=?1");
  if (!stmt.ok()) return fail(stmt.error());
  if (Result<void> r = stmt->bind_text(1, cache_key); !r.ok()) return fail(r.error());
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  // A key with no row is a success carrying nullopt. Only a failing prepare, bind or step turns
  // into an error.
  if (!row.value()) return std::optional<HelpCenterCacheRow>();
  return std::optional<HelpCenterCacheRow>(
      HelpCenterCacheRow{stmt->column_text(0), stmt->column_int(1)});
}

Result<void> write_help_center_cache(Connection& db, const std::string& cache_key,
                                     const HelpCenterCacheRow& row) {
  // The upsert is keyed on cache_key, so writing a key that already exists overwrites payload_json
  // and fetched_at in place instead of failing on the conflict.
  Result<Statement> stmt = db.prepare(
      "INSERT INTO help_center_cache(cache_key,payload_json,fetched_at) VALUES(?1,?2,?3) ON "
      "CONFLICT(cache_key) DO UPDATE SET "
      "payload_json=excluded.payload_json,fetched_at=excluded.fetched_at");
  if (!stmt.ok()) return fail(stmt.error());
  // A failing bind is already a Result<void> and is returned unchanged.
  if (Result<void> r = stmt->bind_text(1, cache_key); !r.ok()) return r;
  if (Result<void> r = stmt->bind_text(2, row.payload_json); !r.ok()) return r;
  if (Result<void> r = stmt->bind_int(3, row.fetched_at); !r.ok()) return r;
  return stmt->run();
}

}  // namespace quillon::store
