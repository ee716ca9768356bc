/*
 * Runs the schema texts on a connection: the start-up batch as it stands, and the first-use groups
 * joined into single batches, so each ensure call is one exec.
 */
#include "core/store/schema.h"

#include <initializer_list>
#include <string>

namespace quillon::store {

namespace {

// Appends a semicolon after each statement: {"A", "B"} gives "A;B;".
std::string batch_of(std::initializer_list<std::string_view> statements) {
  std::string batch;
  for (std::string_view statement : statements) {
    batch += statement;
    batch += ';';
  }
  return batch;
}

}  // namespace

std::string_view schema_batch() { return kSchemaBatch; }

Result<void> apply_schema(Connection& db) { return db.exec(kSchemaBatch); }

Result<void> ensure_crawl_rows_table(Connection& db) {
  // A function-local static, so the joined text is built once, on the first call, and then reused.
  static const std::string batch = batch_of({kCrawlRowsTableSql, kCrawlRowsIndexSql});
  return db.exec(batch);
}

Result<void> ensure_crawl_tables(Connection& db) {
  static const std::string batch =
      batch_of({kCrawlRowsTableSql, kCrawlRowsIndexSql, kCrawlIssueGroupsTableSql,
                kCrawlIssueGroupsIndexSql, kCrawlFacetsTableSql});
  return db.exec(batch);
}

Result<void> ensure_crawl_view_tables(Connection& db) {
  static const std::string batch =
      batch_of({kCrawlViewFacetsTableSql, kCrawlRowFacetsTableSql, kCrawlRowFacetsIndexSql,
                kCrawlRowIndexTableSql, kCrawlRowIndexAddressIndexSql, kCrawlRowIndexStatusIndexSql,
                kCrawlRequirementCacheTableSql});
  return db.exec(batch);
}

Result<void> ensure_issue_groups_table(Connection& db) {
  static const std::string batch = batch_of({kCrawlIssueGroupsTableSql, kCrawlIssueGroupsIndexSql});
  return db.exec(batch);
}

Result<void> ensure_recommendations_table(Connection& db) {
  // The text already holds both statements with their semicolons, so it runs without joining.
  return db.exec(kCrawlRecommendationsTableSql);
}

Result<void> ensure_ignored_issues_table(Connection& db) {
  return db.exec(kIgnoredIssueGroupsTableSql);
}

Result<void> upgrade_older_tables(Connection& db) {
  // Only this failure is reported. Each ALTER below fails when its column already exists, and that
  // result is dropped so the remaining columns are still tried.
  if (auto r = db.exec(kCrawlConfigProfilesSql); !r.ok()) return r;
  (void)db.exec(kCrawlJobsUrlLimitColumnSql);
  (void)db.exec(kCrawlJobsOptionsColumnSql);
  (void)db.exec(kCrawlJobsSecretOptionsColumnSql);
  return ok_result();
}

}  // namespace quillon::store
