/*
 * Brings stored crawls up to date with derived data, and fills compact row storage for a crawl
 * that has none. backfill_crawl_facets first makes sure the view tables exist. It then collects
 * every crawl missing some derived entry and rebuilds each in a transaction of its own. It stops
 * at the first failure, and crawls handled before it stay committed. backfill_crawl_rows writes
 * one crawl's loaded rows into crawl_rows, but only when crawl_row_count reports zero for it.
 */
#include "core/store/crawl_backfill.h"

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/analysis/crawl_facets.h"
#include "core/records/crawl_row.h"
#include "core/store/crawl_loading.h"
#include "core/store/crawl_queries.h"
#include "core/store/crawl_storage.h"
#include "core/store/requirement_store.h"
#include "core/store/schema.h"

namespace quillon::store {

namespace {

using analysis::CrawlFacets;
using records::CrawlRow;

// Every crawl lacking some derived data; all ids are read before the first one is handled.
constexpr std::string_view kIncompleteCrawlsSql =
    "SELECT crawls.id FROM crawls LEFT JOIN crawl_facets ON crawl_facets.crawl_id=crawls.id LEFT "
    "JOIN crawl_view_facets ON crawl_view_facets.crawl_id=crawls.id LEFT JOIN "
    "crawl_requirement_cache ON crawl_requirement_cache.crawl_id=crawls.id WHERE "
    "crawl_facets.crawl_id IS NULL OR crawl_view_facets.crawl_id IS NULL OR "
    "crawl_requirement_cache.crawl_id IS NULL OR NOT EXISTS(SELECT 1 FROM crawl_row_index WHERE "
    "crawl_row_index.crawl_id=crawls.id LIMIT 1) OR (crawls.url_count>0 AND NOT EXISTS(SELECT 1 "
    "FROM crawl_row_facets WHERE crawl_row_facets.crawl_id=crawls.id AND "
    "crawl_row_facets.tab='__segment__' LIMIT 1)) ORDER BY crawls.id";

Result<std::vector<std::int64_t>> incomplete_crawls(Connection& db) {
  Result<Statement> stmt = db.prepare(kIncompleteCrawlsSql);
  if (!stmt.ok()) return fail(stmt.error());
  std::vector<std::int64_t> ids;
  Result<void> read = stmt->each_row([&] { ids.push_back(stmt->column_int(0)); });
  if (!read.ok()) return fail(read.error());
  return ids;
}

// The crawl's stored facets when they are there and read; nullopt otherwise.
std::optional<CrawlFacets> stored_facets(Connection& db, std::int64_t crawl_id) {
  Result<Statement> stmt = db.prepare("SELECT facets_json FROM crawl_facets WHERE crawl_id=?1");
  // Any prepare, bind, step or parse failure folds into nullopt, so the caller rebuilds the facets
  // from the rows instead of failing.
  if (!stmt.ok() || !stmt->bind_int(1, crawl_id).ok()) return std::nullopt;
  Result<bool> row = stmt->step();
  if (!row.ok() || !row.value()) return std::nullopt;
  Result<CrawlFacets> facets = analysis::read_crawl_facets(stmt->column_text(0));
  if (!facets.ok()) return std::nullopt;
  return std::move(facets).value();
}

// One crawl, all or nothing: a failure part-way rolls its writes back.
Result<void> backfill_crawl(Connection& db, std::int64_t crawl_id) {
  // In SQLite a deferred begin takes no lock until first use, so the loads and the stores below
  // share this one transaction. Every early return leaves tx without commit().
  Result<Transaction> tx = Transaction::begin(db, "BEGIN DEFERRED");
  if (!tx.ok()) return fail(tx.error());
  Result<std::vector<CrawlRow>> rows = load_stored_crawl(db, crawl_id);
  if (!rows.ok()) return fail(rows.error());
  std::optional<CrawlFacets> facets = stored_facets(db, crawl_id);
  // Readable stored facets are kept; missing or unreadable ones are rebuilt from the loaded rows.
  // Either way they go to store_crawl_facets together with those rows.
  if (!facets) facets = analysis::build_crawl_facets(rows.value());
  if (auto r = store_crawl_facets(db, crawl_id, *facets, rows.value()); !r.ok()) return r;
  if (auto r = store_requirement_results(db, crawl_id, rows.value()); !r.ok()) return r;
  return tx->commit();
}

}  // namespace

Result<void> backfill_crawl_facets(Connection& db) {
  if (auto r = ensure_crawl_view_tables(db); !r.ok()) return r;
  Result<std::vector<std::int64_t>> ids = incomplete_crawls(db);
  if (!ids.ok()) return fail(ids.error());
  for (std::int64_t crawl_id : ids.value()) {
    if (auto r = backfill_crawl(db, crawl_id); !r.ok()) return r;
  }
  return ok_result();
}

Result<void> backfill_crawl_rows(Connection& db, std::int64_t crawl_id) {
  Result<std::int64_t> count = crawl_row_count(db, crawl_id);
  if (!count.ok()) return fail(count.error());
  // A crawl that already has rows is left alone, so a repeated call inserts nothing twice. The
  // count is read before the transaction begins.
  if (*count != 0) return ok_result();
  Result<std::vector<records::CrawlRow>> rows = load_stored_crawl(db, crawl_id);
  if (!rows.ok()) return fail(rows.error());
  Result<Transaction> tx = Transaction::begin(db);
  if (!tx.ok()) return fail(tx.error());
  Result<Statement> insert =
      db.prepare("INSERT INTO crawl_rows(crawl_id,position,row_json) VALUES(?1,?2,?3)");
  if (!insert.ok()) return fail(insert.error());
  // One prepared insert is reset and rebound for each row. Position is the row's index in load
  // order: a crawl of 3 rows gets positions 0, 1 and 2.
  for (std::size_t i = 0; i < rows->size(); ++i) {
    insert->reset();
    if (auto r = insert->bind_int(1, crawl_id); !r.ok()) return r;
    if (auto r = insert->bind_int(2, static_cast<std::int64_t>(i)); !r.ok()) return r;
    // Each row is stored as its compact JSON text from write_crawl_row.
    if (auto r = insert->bind_text(3, records::write_crawl_row((*rows)[i])); !r.ok()) return r;
    if (auto r = insert->run(); !r.ok()) return r;
  }
  return tx->commit();
}

}  // namespace quillon::store
