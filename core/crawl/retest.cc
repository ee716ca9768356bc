/*
 * Re-checks one URL of a stored crawl: reads its stored row under the database lock, fetches the
 * page afresh with the lock released, rebuilds the fetch-derived fields, reclassifies the row and
 * writes it back at its stored position under a second lock. finalize_crawl_retest then recomputes
 * issue groups and facets for the whole crawl from the stored rows inside one transaction, with
 * issue lifecycle compared against the project's previous crawl's issue ids.
 */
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
#include "core/store/crawl_backfill.h"
#include "core/store/crawl_loading.h"
#include "core/store/crawl_queries.h"
#include "core/store/crawl_storage.h"
#include "core/store/issue_group_store.h"
#include "platform/base/ascii.h"
#include "platform/html/document.h"
#include "platform/html/selector.h"

namespace quillon::crawl {
namespace {

using records::CrawlRow;
using store::Connection;

constexpr const char* kUnavailablePrefix = "The selected crawl is no longer available: ";

// Only success matters: the owner id read is discarded, and any failure is reported with
// kUnavailablePrefix before the store's text.
Result<void> check_owner(Connection& db, std::int64_t crawl_id, const std::string& project_id) {
  Result<std::int64_t> owner = store::read_crawl_ownership(db, crawl_id, project_id);
  if (!owner.ok()) return fail(kUnavailablePrefix + owner.error());
  return ok_result();
}

// The lock is scoped to this function, so it's released before the caller starts the network
// fetch.
Result<store::StoredRowMatch> read_stored(store::LocalDb& db, const std::string& project_id,
                                          std::int64_t crawl_id, const std::string& url) {
  Result<store::LocalDb::Lock> conn = db.lock();
  if (!conn.ok()) return fail(conn.error());
  if (auto r = check_owner(**conn, crawl_id, project_id); !r.ok()) return fail(r.error());
  // Back-fill runs before the lookup, under the same lock, and isn't undone when a later step
  // fails.
  if (auto r = store::backfill_crawl_rows(**conn, crawl_id); !r.ok()) return fail(r.error());
  Result<std::optional<store::StoredRowMatch>> found =
      store::find_stored_row(**conn, crawl_id, url);
  if (!found.ok()) return fail(found.error());
  if (!found.value()) return fail("The URL is not present in the selected crawl");
  return std::move(*found.value());
}

Result<void> write_back(store::LocalDb& db, std::int64_t crawl_id, std::int64_t position,
                        const std::string& json) {
  Result<store::LocalDb::Lock> conn = db.lock();
  if (!conn.ok()) return fail(conn.error());
  // Takes the lock afresh; the row is written at the position the earlier lookup returned.
  return store::update_stored_row(**conn, crawl_id, position, json);
}

std::string canonical_against(const html::Document& doc, const url::Url& base) {
  const std::string href = analysis::attr(doc, "link[rel='canonical']", "href");
  if (analysis::is_blank(href)) return {};
  // A blank href gives an empty canonical; one that doesn't resolve against the final URL is kept
  // as written.
  Result<url::Url> resolved = url::Url::parse(href, &base);
  return resolved.ok() ? resolved->href() : href;
}

// The project's newest other crawl's issue ids; empty when there is none.
analysis::IssueIdSet previous_issue_ids(Connection& db, const std::string& project_id,
                                        std::int64_t crawl_id) {
  std::optional<std::int64_t> previous = store::read_previous_crawl(db, project_id, crawl_id);
  if (!previous) return {};
  return store::load_issue_ids(db, *previous);
}

}  // namespace

CrawlRow retested_row(CrawlRow row, const net::HtmlInspection& inspection,
                      const url::Url& final_url) {
  const html::Document doc = html::parse(inspection.source_html);
  // The status of the last hop in the redirect chain; 0 when the chain is empty, which makes the
  // row non-indexable.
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
  row.robots = ascii_lower(analysis::attr(doc, "meta[name='robots']", "content"));
  const bool ok_status = row.status >= 200 && row.status <= 299;
  // Indexable needs a 2xx status and no "noindex" in the lower-cased robots content; e.g. status
  // 200 with "NOINDEX, follow" is Non-indexable.
  row.indexability =
      ok_status && row.robots.find("noindex") == std::string::npos ? "Indexable" : "Non-indexable";
  Result<html::Selector> structured =
      html::compile("script[type='application/ld+json'], [itemscope], [typeof]");
  // A selector that fails to compile counts as zero structured-data elements.
  row.structured_data_count = structured.ok() ? html::select(doc, structured.value()).size() : 0;
  // Reset so the validators start from an empty audit.
  row.audit = records::TechnicalAudit{};
  analysis::validate_html_and_amp(inspection.source_html, doc, row.audit.html_issues,
                                  row.audit.amp_issues);
  analysis::validate_structured_data(doc, row.audit.structured_data_issues);
  // Cleared so no stored tabs or issues reach classify_crawl_row.
  row.tabs.clear();
  row.issues.clear();
  return analysis::classify_crawl_row(std::move(row));
}

Result<CrawlRow> retest_crawl_url_in(store::LocalDb& db, net::InspectionEnv env,
                                     std::chrono::milliseconds deadline,
                                     const std::string& project_id, std::int64_t crawl_id,
                                     const std::string& url) {
  Result<store::StoredRowMatch> stored = read_stored(db, project_id, crawl_id, url);
  if (!stored.ok()) return fail(stored.error());
  // The deadline starts after the stored read, so time spent waiting on the database doesn't count
  // against the fetch.
  env.deadline = std::chrono::steady_clock::now() + deadline;
  env.deadline_text = kRetestTimeoutText;
  Result<net::HtmlInspection> inspection = net::inspect_url_html_in(env, url, false, std::nullopt);
  if (!inspection.ok()) return fail(inspection.error());
  // The inspection's final URL must parse, since canonical resolution uses it as the base.
  Result<url::Url> final_url = url::Url::parse(inspection->final_url);
  if (!final_url.ok()) return fail("Invalid final URL");
  CrawlRow row = retested_row(std::move(stored->row), inspection.value(), final_url.value());
  // A failing write leaves the stored row untouched, and the fresh row is not returned.
  if (auto r = write_back(db, crawl_id, stored->position, records::write_crawl_row(row)); !r.ok()) {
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
  // Ownership is checked and the tables ensured before the transaction begins, so those steps
  // aren't part of it.
  if (auto r = check_owner(c, crawl_id, project_id); !r.ok()) return r;
  if (auto r = store::ensure_issue_groups_table(c); !r.ok()) return r;
  if (auto r = store::ensure_crawl_view_tables(c); !r.ok()) return r;
  const analysis::IssueIdSet previous = previous_issue_ids(c, project_id, crawl_id);
  Result<std::vector<CrawlRow>> rows = store::load_stored_crawl(c, crawl_id);
  if (!rows.ok()) return fail(rows.error());
  Result<store::Transaction> tx = store::Transaction::begin(c);
  if (!tx.ok()) return fail(tx.error());
  // Any failure from here returns before commit(), leaving the transaction uncommitted.
  if (auto r = store::delete_derived_issue_groups(c, crawl_id); !r.ok()) return r;
  if (auto r = store::materialize_issue_groups(c, crawl_id, *rows, previous); !r.ok()) return r;
  if (auto r = store::store_crawl_facets(c, crawl_id, *rows); !r.ok()) return r;
  return tx->commit();
}

}  // namespace quillon::crawl
