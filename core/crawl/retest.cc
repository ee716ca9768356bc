#include "core/crawl/retest.h"

#include <cctype>
#include <utility>
#include <vector>

#include "core/analysis/content_fingerprint.h"
#include "core/analysis/crawl_facets.h"
#include "core/analysis/crawl_row_classification.h"
#include "core/analysis/html_validation.h"
#include "core/analysis/issue_groups.h"
#include "core/analysis/page_text.h"
#include "core/analysis/structured_data.h"
#include "core/store/crawl_loading.h"
#include "core/store/crawl_storage.h"
#include "platform/html/document.h"
#include "platform/html/selector.h"

namespace quillon::crawl {
namespace {

using store::Connection;
using store::CrawlRow;

constexpr const char* kUnavailablePrefix = "The selected crawl is no longer available: ";

std::string trim_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return std::string(text);
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Result<std::int64_t> single_int(Connection& db, std::string_view sql, std::int64_t id,
                                const std::string* text = nullptr) {
  Result<store::Statement> stmt = db.prepare(sql);
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, id); !r.ok()) return fail(r.error());
  if (text != nullptr) {
    if (auto r = stmt->bind_text(2, *text); !r.ok()) return fail(r.error());
  }
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  if (!*row) return fail(store::kNoRowsText);
  return stmt->column_int(0);
}

Result<void> check_owner(Connection& db, std::int64_t crawl_id, const std::string& project_id) {
  Result<std::int64_t> owner =
      single_int(db, "SELECT id FROM crawls WHERE id=?1 AND project_id=?2", crawl_id, &project_id);
  if (!owner.ok()) return fail(kUnavailablePrefix + owner.error());
  return ok_result();
}

// Gives a crawl kept only in results_json its crawl_rows, all or nothing.
Result<void> backfill_rows(Connection& db, std::int64_t crawl_id) {
  Result<std::int64_t> count =
      single_int(db, "SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=?1", crawl_id);
  if (!count.ok()) return fail(count.error());
  if (*count != 0) return ok_result();
  Result<std::vector<CrawlRow>> rows = store::load_stored_crawl(db, crawl_id);
  if (!rows.ok()) return fail(rows.error());
  Result<store::Transaction> tx = store::Transaction::begin(db);
  if (!tx.ok()) return fail(tx.error());
  Result<store::Statement> insert =
      db.prepare("INSERT INTO crawl_rows(crawl_id,position,row_json) VALUES(?1,?2,?3)");
  if (!insert.ok()) return fail(insert.error());
  for (std::size_t i = 0; i < rows->size(); ++i) {
    insert->reset();
    if (auto r = insert->bind_int(1, crawl_id); !r.ok()) return r;
    if (auto r = insert->bind_int(2, static_cast<std::int64_t>(i)); !r.ok()) return r;
    if (auto r = insert->bind_text(3, store::write_crawl_row((*rows)[i])); !r.ok()) return r;
    if (auto r = insert->run(); !r.ok()) return r;
  }
  return tx->commit();
}

struct StoredMatch {
  std::int64_t position = 0;
  CrawlRow row;
};

Result<StoredMatch> find_row(Connection& db, std::int64_t crawl_id, const std::string& url) {
  Result<store::Statement> stmt =
      db.prepare("SELECT position,row_json FROM crawl_rows WHERE crawl_id=?1 ORDER BY position");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return fail(r.error());
  const std::string wanted = trim_slashes(url);
  for (;;) {
    Result<bool> more = stmt->step();
    if (!more.ok()) return fail(more.error());
    if (!*more) return fail("The URL is not present in the selected crawl");
    Result<CrawlRow> row = store::read_crawl_row(stmt->column_text(1));
    if (!row.ok()) return fail(row.error());
    if (trim_slashes(row->url) == wanted) return StoredMatch{stmt->column_int(0), std::move(row).value()};
  }
}

Result<StoredMatch> read_stored(store::LocalDb& db, const std::string& project_id,
                                std::int64_t crawl_id, const std::string& url) {
  Result<store::LocalDb::Lock> conn = db.lock();
  if (!conn.ok()) return fail(conn.error());
  if (auto r = check_owner(**conn, crawl_id, project_id); !r.ok()) return fail(r.error());
  if (auto r = backfill_rows(**conn, crawl_id); !r.ok()) return fail(r.error());
  return find_row(**conn, crawl_id, url);
}

Result<void> write_back(store::LocalDb& db, std::int64_t crawl_id, std::int64_t position,
                        const std::string& json) {
  Result<store::LocalDb::Lock> conn = db.lock();
  if (!conn.ok()) return fail(conn.error());
  Result<store::Statement> stmt =
      (*conn)->prepare("UPDATE crawl_rows SET row_json=?3 WHERE crawl_id=?1 AND position=?2");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return r;
  if (auto r = stmt->bind_int(2, position); !r.ok()) return r;
  if (auto r = stmt->bind_text(3, json); !r.ok()) return r;
  return stmt->run();
}

std::string canonical_against(const html::Document& doc, const url::Url& base) {
  const std::string href = analysis::attr(doc, "link[rel='canonical']", "href");
  if (analysis::is_blank(href)) return {};
  Result<url::Url> resolved = url::Url::parse(href, &base);
  return resolved.ok() ? resolved->href() : href;
}

// The project's newest other crawl's issue ids; empty when there is none.
analysis::IssueIdSet previous_issue_ids(Connection& db, const std::string& project_id,
                                        std::int64_t crawl_id) {
  Result<store::Statement> stmt = db.prepare(
      "SELECT id FROM crawls WHERE project_id=?1 AND id<>?2 ORDER BY created_at DESC,id DESC "
      "LIMIT 1");
  if (!stmt.ok() || !stmt->bind_text(1, project_id).ok() || !stmt->bind_int(2, crawl_id).ok()) {
    return {};
  }
  Result<bool> row = stmt->step();
  if (!row.ok() || !*row) return {};
  return analysis::load_issue_ids(db, stmt->column_int(0));
}

Result<void> write_facets(Connection& db, std::int64_t crawl_id, const std::vector<CrawlRow>& rows) {
  const analysis::CrawlFacets facets = analysis::build_crawl_facets(rows);
  Result<store::Statement> stmt =
      db.prepare("INSERT OR REPLACE INTO crawl_facets(crawl_id,facets_json) VALUES(?1,?2)");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return r;
  if (auto r = stmt->bind_text(2, analysis::write_crawl_facets(facets)); !r.ok()) return r;
  if (auto r = stmt->run(); !r.ok()) return r;
  if (auto r = store::store_crawl_view_indexes(db, crawl_id, facets); !r.ok()) return r;
  return store::store_crawl_row_index(db, crawl_id, rows);
}

}  // namespace

CrawlRow retested_row(CrawlRow row, const net::HtmlInspection& inspection,
                      const url::Url& final_url) {
  const html::Document doc = html::parse(inspection.source_html);
  row.status = inspection.redirect_chain.empty() ? 0 : inspection.redirect_chain.back().status;
  row.content_type = inspection.content_type;
  row.title = analysis::text(doc, "title");
  row.description = analysis::attr(doc, "meta[name='description']", "content");
  row.h1 = analysis::text(doc, "h1");
  row.h2 = analysis::text(doc, "h2");
  row.canonical = canonical_against(doc, final_url);
  row.word_count = analysis::count_words(analysis::page_content_text(doc, std::nullopt, {}));
  row.size_bytes = inspection.source_html.size();
  row.final_url = inspection.final_url;
  row.robots = lower(analysis::attr(doc, "meta[name='robots']", "content"));
  const bool ok_status = row.status >= 200 && row.status <= 299;
  row.indexability = ok_status && row.robots.find("noindex") == std::string::npos
                         ? "Indexable"
                         : "Non-indexable";
  Result<html::Selector> structured =
      html::compile("script[type='application/ld+json'], [itemscope], [typeof]");
  row.structured_data_count = structured.ok() ? html::select(doc, structured.value()).size() : 0;
  row.audit = store::TechnicalAudit{};
  analysis::validate_html_and_amp(inspection.source_html, doc, row.audit.html_issues,
                                  row.audit.amp_issues);
  analysis::validate_structured_data(doc, row.audit.structured_data_issues);
  row.tabs.clear();
  row.issues.clear();
  return analysis::classify_crawl_row(std::move(row));
}

Result<CrawlRow> retest_crawl_url_in(store::LocalDb& db, net::InspectionEnv env,
                                     std::chrono::milliseconds deadline,
                                     const std::string& project_id, std::int64_t crawl_id,
                                     const std::string& url) {
  Result<StoredMatch> stored = read_stored(db, project_id, crawl_id, url);
  if (!stored.ok()) return fail(stored.error());
  env.deadline = std::chrono::steady_clock::now() + deadline;
  env.deadline_text = kRetestTimeoutText;
  Result<net::HtmlInspection> inspection = net::inspect_url_html_in(env, url, false, std::nullopt);
  if (!inspection.ok()) return fail(inspection.error());
  Result<url::Url> final_url = url::Url::parse(inspection->final_url);
  if (!final_url.ok()) return fail("Invalid final URL");
  CrawlRow row = retested_row(std::move(stored->row), inspection.value(), final_url.value());
  if (auto r = write_back(db, crawl_id, stored->position, store::write_crawl_row(row)); !r.ok()) {
    return fail(r.error());
  }
  return row;
}

Result<CrawlRow> retest_crawl_url(store::LocalDb& db, const std::string& project_id,
                                  std::int64_t crawl_id, const std::string& url) {
  return retest_crawl_url_in(db, net::InspectionEnv{}, kRetestDeadline, project_id, crawl_id, url);
}

Result<void> finalize_crawl_retest(store::LocalDb& db, const std::string& project_id,
                                   std::int64_t crawl_id) {
  Result<store::LocalDb::Lock> conn = db.lock();
  if (!conn.ok()) return fail(conn.error());
  Connection& c = **conn;
  if (auto r = check_owner(c, crawl_id, project_id); !r.ok()) return r;
  if (auto r = analysis::ensure_issue_groups_table(c); !r.ok()) return r;
  if (auto r = store::ensure_crawl_view_tables(c); !r.ok()) return r;
  const analysis::IssueIdSet previous = previous_issue_ids(c, project_id, crawl_id);
  Result<std::vector<CrawlRow>> rows = store::load_stored_crawl(c, crawl_id);
  if (!rows.ok()) return fail(rows.error());
  Result<store::Transaction> tx = store::Transaction::begin(c);
  if (!tx.ok()) return fail(tx.error());
  Result<store::Statement> drop = c.prepare(
      "DELETE FROM crawl_issue_groups WHERE crawl_id=?1 AND issue_class NOT IN "
      "('Requirements','Performance','Agent Readiness')");
  if (!drop.ok()) return fail(drop.error());
  if (auto r = drop->bind_int(1, crawl_id); !r.ok()) return r;
  if (auto r = drop->run(); !r.ok()) return r;
  if (auto r = analysis::materialize_issue_groups(c, crawl_id, *rows, previous); !r.ok()) return r;
  if (auto r = write_facets(c, crawl_id, *rows); !r.ok()) return r;
  return tx->commit();
}

}  // namespace quillon::crawl
