/*
 * Writes and reads the per-crawl requirement cache. The two store_requirement_results overloads
 * send a row vector or a row source through build_requirement_results into
 * store_built_requirement_results. That function serialises the results and upserts one row keyed
 * by crawl id. load_requirements_summary takes the LocalDb lock, ensures the view tables, finds
 * the project's newest crawl and decodes that crawl's cached text with read_requirement_results.
 * Writes run on the caller's connection, so they join whatever transaction it holds.
 */
#include "core/store/requirement_store.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/store/crawl_queries.h"
#include "core/store/schema.h"

namespace quillon::store {

namespace {

using analysis::RequirementResult;
using analysis::RequirementSummary;

// The stored text of the crawl's results, nullopt when it has no row (or a null value).
Result<std::optional<std::string>> cached_results(Connection& db, std::int64_t crawl_id) {
  Result<Statement> stmt =
      db.prepare("SELECT results_json FROM crawl_requirement_cache WHERE crawl_id=?1");
  if (!stmt.ok()) return fail(stmt.error());
  if (Result<void> bound = stmt->bind_int(1, crawl_id); !bound.ok()) return fail(bound.error());
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  // No row is treated like a null column, so callers need not tell the two cases apart.
  if (!row.value()) return std::optional<std::string>();
  return stmt->column_optional_text(0);
}

}  // namespace

Result<void> store_requirement_results(Connection& db, std::int64_t crawl_id,
                                       const std::vector<records::CrawlRow>& rows) {
  // Wraps the vector as a row source so both overloads share one build path.
  return store_requirement_results(db, crawl_id, records::row_source(rows));
}

Result<void> store_requirement_results(Connection& db, std::int64_t crawl_id,
                                       const records::CrawlRowSource& rows) {
  return store_built_requirement_results(db, crawl_id, analysis::build_requirement_results(rows));
}

Result<void> store_built_requirement_results(
    Connection& db, std::int64_t crawl_id,
    const std::vector<analysis::RequirementResult>& results) {
  if (Result<void> made = ensure_crawl_view_tables(db); !made.ok()) return made;
  const std::string text = analysis::write_requirement_results(results);
  // crawl_id is the table's primary key, so OR REPLACE swaps out an older row for this crawl
  // instead of failing on the duplicate.
  Result<Statement> stmt = db.prepare(
      "INSERT OR REPLACE INTO crawl_requirement_cache(crawl_id,results_json) VALUES(?1,?2)");
  if (!stmt.ok()) return fail(stmt.error());
  Result<void> bound = stmt->bind_int(1, crawl_id);
  // The text is bound only when the id bound, so the first failure is the one returned.
  if (bound.ok()) bound = stmt->bind_text(2, text);
  if (!bound.ok()) return bound;
  return stmt->run();
}

Result<RequirementSummary> load_requirements_summary(LocalDb& db, const std::string& project_id) {
  auto lock = db.lock();
  if (!lock.ok()) return fail(lock.error());
  Connection& conn = **lock;
  // Created before the read, so a database that never stored requirement results gives no cache
  // row rather than a missing-table error.
  if (Result<void> made = ensure_crawl_view_tables(conn); !made.ok()) return fail(made.error());
  // A failing read is an error, never an empty list that would read as "every check passed".
  Result<std::optional<NewestCrawl>> crawl = read_newest_crawl(conn, project_id);
  if (!crawl.ok()) return fail(crawl.error());
  if (!crawl.value()) return RequirementSummary{};
  RequirementSummary summary;
  // Negative counts are clamped: a stored url_count of -3 reports 0.
  summary.url_count = static_cast<std::uint64_t>(std::max<std::int64_t>(0, (*crawl)->url_count));
  Result<std::optional<std::string>> text = cached_results(conn, (*crawl)->id);
  if (!text.ok()) return fail(text.error());
  if (!text.value()) return summary;
  Result<std::vector<RequirementResult>> results = analysis::read_requirement_results(**text);
  if (!results.ok()) return fail(results.error());
  summary.results = std::move(results).value();
  return summary;
}

}  // namespace quillon::store
