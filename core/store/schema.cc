#include "core/store/schema.h"

namespace quillon::store {

std::string_view schema_batch() { return kSchemaBatch; }

Result<void> apply_schema(Connection& db) { return db.exec(kSchemaBatch); }

Result<void> upgrade_older_tables(Connection& db) {
  if (auto r = db.exec(kCrawlConfigProfilesSql); !r.ok()) return r;
  (void)db.exec(kCrawlJobsUrlLimitColumnSql);
  (void)db.exec(kCrawlJobsOptionsColumnSql);
  return ok_result();
}

}  // namespace quillon::store
