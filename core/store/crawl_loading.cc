/*
 * Loads a stored crawl's rows and the summaries that list a project's recent crawls. Rows come
 * from crawl_rows when any of them read, otherwise from the crawl's legacy results_json, and
 * either way pass through finish_rows before being returned. list_crawls and list_crawl_views each
 * take LocalDb's lock, make sure the tables they read exist, and take the project's ten newest
 * crawls. list_crawls adds issue groups and facets to each crawl, and list_crawl_views adds view
 * facets. The two writers then turn the summaries into JSON that starts with a shared head of id,
 * start URL, URL count and creation time.
 */
#include "core/store/crawl_loading.h"

#include <optional>
#include <utility>

#include "core/analysis/crawl_row_classification.h"
#include "core/analysis/cross_row.h"
#include "core/records/record_writer.h"
#include "core/store/crawl_queries.h"
#include "core/store/issue_group_store.h"
#include "core/store/schema.h"

namespace quillon::store {

namespace {

using json::Json;

// Rows stored before classification existed get their tabs and issues now, and every list gets
// the duplicate marks; only the returned copies change.
std::vector<records::CrawlRow> finish_rows(std::vector<records::CrawlRow> rows) {
  for (records::CrawlRow& row : rows) {
    if (!records::is_classified(row)) row = analysis::classify_crawl_row(std::move(row));
  }
  // This runs only after the loop, so it sees every row already classified.
  analysis::materialize_cross_row_issues(rows);
  return rows;
}

Result<std::vector<records::CrawlRow>> load_legacy_rows(Connection& db, std::int64_t crawl_id) {
  Result<Statement> stmt = db.prepare("SELECT results_json FROM crawls WHERE id=?1");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return fail(r.error());
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  // A crawl id with no crawls row fails with kNoRowsText.
  if (!row.value()) return fail(kNoRowsText);
  // A results_json that does not read fails the whole load, unlike crawl_rows, where an unreadable
  // row is skipped.
  Result<std::vector<records::CrawlRow>> rows = records::read_crawl_rows(stmt->column_text(0));
  if (!rows.ok()) return fail(rows.error());
  return finish_rows(std::move(rows).value());
}

// Stored facets, or empty ones when there are none or they do not read.
analysis::CrawlFacets facets_of(Connection& db, std::int64_t crawl_id) {
  Result<Statement> stmt = db.prepare("SELECT facets_json FROM crawl_facets WHERE crawl_id=?1");
  // Any failure here (prepare, bind, step, no row or unreadable text) gives default facets, so
  // facets never fail a listing.
  if (!stmt.ok() || !stmt->bind_int(1, crawl_id).ok()) return {};
  Result<bool> row = stmt->step();
  if (!row.ok() || !row.value()) return {};
  Result<analysis::CrawlFacets> facets = analysis::read_crawl_facets(stmt->column_text(0));
  if (!facets.ok()) return {};
  return std::move(facets).value();
}

Result<void> ensure_listing_tables(Connection& db) {
  if (auto r = ensure_issue_groups_table(db); !r.ok()) return r;
  return db.exec(kCrawlFacetsTableSql);
}

Result<std::vector<CrawlSummary>> recent_crawls(Connection& db, const std::string& project_id) {
  Result<Statement> stmt = db.prepare(
      "SELECT id,start_url,url_count,created_at FROM crawls WHERE project_id=?1 ORDER BY "
      "created_at DESC,id DESC LIMIT 10");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  std::vector<CrawlSummary> list;
  Result<void> read = stmt->each_row([&] {
    CrawlSummary summary;
    summary.id = stmt->column_int(0);
    summary.start_url = stmt->column_text(1);
    summary.url_count = stmt->column_int(2);
    summary.created_at = stmt->column_text(3);
    list.push_back(std::move(summary));
  });
  if (!read.ok()) return fail(read.error());
  return list;
}

// The fields both summaries start with.
template <class Summary>
records::RecordValue summary_head(const Summary& summary) {
  records::RecordValue w;
  w.field("id", summary.id);
  w.field("startUrl", summary.start_url);
  w.field("urlCount", summary.url_count);
  w.field("createdAt", summary.created_at);
  return w;
}

}  // namespace

Json write_crawl_summary(const CrawlSummary& summary) {
  records::RecordValue w = summary_head(summary);
  Json groups = Json::array();
  for (const analysis::StoredIssueGroup& group : summary.issue_groups) {
    groups.push_back(analysis::write_stored_issue_group(group));
  }
  w.field("issueGroups", groups);
  w.field("facets", analysis::write_crawl_facets_value(summary.facets));
  return std::move(w).take();
}

Json write_crawl_view_summary(const CrawlViewSummary& summary) {
  records::RecordValue w = summary_head(summary);
  w.field("facets", analysis::write_crawl_view_facets_value(summary.facets));
  return std::move(w).take();
}

Result<std::vector<records::CrawlRow>> load_stored_crawl(Connection& db, std::int64_t crawl_id) {
  // Making sure the table exists comes first, so a database without crawl_rows reads no rows and
  // falls back to results_json instead of failing on prepare.
  if (auto r = ensure_crawl_rows_table(db); !r.ok()) return fail(r.error());
  Result<Statement> stmt =
      db.prepare("SELECT row_json FROM crawl_rows WHERE crawl_id=?1 ORDER BY position");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return fail(r.error());
  std::vector<records::CrawlRow> rows;
  // A failing step ends the reading; what was read before it is kept.
  (void)stmt->each_row([&] {
    Result<records::CrawlRow> row = records::read_crawl_row(stmt->column_text(0));
    if (row.ok()) rows.push_back(std::move(row).value());
  });
  // The legacy column is read only when no stored row read, so a crawl whose three crawl_rows all
  // fail to parse also falls back to results_json.
  if (!rows.empty()) return finish_rows(std::move(rows));
  return load_legacy_rows(db, crawl_id);
}

Result<std::vector<records::CrawlRow>> load_crawl(LocalDb& db, std::int64_t crawl_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  return load_stored_crawl(**held, crawl_id);
}

Result<std::vector<records::CrawlRow>> load_latest_crawl(LocalDb& db,
                                                         const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<std::optional<NewestCrawl>> newest = read_newest_crawl(**held, project_id);
  // Both a failed read of the newest crawl and a project with no crawl give an empty list; only a
  // lock failure fails.
  if (!newest.ok() || !newest.value()) return std::vector<records::CrawlRow>{};
  return load_stored_crawl(**held, (*newest)->id);
}

Result<std::vector<CrawlSummary>> list_crawls(LocalDb& db, const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Connection& conn = **held;
  if (auto r = ensure_ignored_issues_table(conn); !r.ok()) return fail(r.error());
  if (auto r = ensure_listing_tables(conn); !r.ok()) return fail(r.error());
  Result<std::vector<CrawlSummary>> list = recent_crawls(conn, project_id);
  if (!list.ok()) return list;
  for (CrawlSummary& summary : list.value()) {
    Result<std::vector<analysis::StoredIssueGroup>> groups =
        list_issue_groups(conn, project_id, summary.id);
    // One failing issue-group read fails the whole list, whereas facets never do.
    if (!groups.ok()) return fail(groups.error());
    summary.issue_groups = std::move(groups).value();
    summary.facets = facets_of(conn, summary.id);
  }
  return list;
}

Result<std::vector<CrawlViewSummary>> list_crawl_views(LocalDb& db, const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Connection& conn = **held;
  if (auto r = ensure_crawl_view_tables(conn); !r.ok()) return fail(r.error());
  Result<Statement> stmt = conn.prepare(
      "SELECT crawls.id,crawls.start_url,crawls.url_count,crawls.created_at,"
      "COALESCE(crawl_view_facets.facets_json,'{}') FROM crawls LEFT JOIN crawl_view_facets ON "
      "crawl_view_facets.crawl_id=crawls.id WHERE crawls.project_id=?1 ORDER BY "
      "crawls.created_at DESC,crawls.id DESC LIMIT 10");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  std::vector<CrawlViewSummary> list;
  Result<void> read = stmt->each_row([&] {
    CrawlViewSummary summary;
    summary.id = stmt->column_int(0);
    summary.start_url = stmt->column_text(1);
    summary.url_count = stmt->column_int(2);
    summary.created_at = stmt->column_text(3);
    Result<analysis::CrawlViewFacets> facets =
        analysis::read_crawl_view_facets(stmt->column_text(4));
    // View facets that do not read leave the defaults; the crawl is still listed.
    if (facets.ok()) summary.facets = std::move(facets).value();
    list.push_back(std::move(summary));
  });
  if (!read.ok()) return fail(read.error());
  return list;
}

}  // namespace quillon::store
