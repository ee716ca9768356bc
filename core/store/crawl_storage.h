// Storing a finished crawl and everything the saved-crawl views read from it: the crawl record,
// one stored row per page, its issue groups, facets, per-view facets, the row index with its
// search text, the quick-filter rows, the requirement results and the recommendations; and
// deleting a crawl with all of it.
//
// Positions: a stored crawl's rows are numbered 0, 1, 2 ... in the order given to store_crawl;
// crawl_rows, crawl_row_index and crawl_row_facets share those numbers.
//
// Thread rules: the functions taking a Connection run on whatever connection the caller holds
// (the shared one under LocalDb's lock, or a background connection of the caller's own). The
// commands take LocalDb's lock for their whole body; a poisoned lock fails them with
// kPoisonedLockText and nothing is done.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/crawl_facets.h"
#include "core/records/crawl_row.h"
#include "core/store/database.h"
#include "core/store/schema.h"
#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

// The quick-filter rows of crawl_row_facets carry this tab.
inline constexpr std::string_view kSegmentTab = "__segment__";

// Stores the rows (unchanged) as a new crawl of the project in one transaction, with every
// derived table; returns the new crawl id. Issue groups seen in the project's previous crawl
// (newest by created_at, then id) are "Persistent", the others "New". On failure nothing of the
// crawl survives and the error text (SQLite's, the JSON layer's or an analysis step's) is
// returned. `before_commit`, when given, runs last inside the transaction with the new crawl's
// id, so that what it writes is committed with the crawl or not at all; its failure fails the
// store. Requires: the caller owns db and no transaction is open on it.
using CrawlStoreStep = std::function<Result<void>(Connection& db, std::int64_t crawl_id)>;
Result<std::int64_t> store_crawl(Connection& db, const std::string& project_id,
                                 const std::string& start_url,
                                 const std::vector<records::CrawlRow>& rows,
                                 const CrawlStoreStep& before_commit = {});
// The same for rows read one at a time (each pass over them reads them again), so that rows
// kept compact are never all decoded at once.
Result<std::int64_t> store_crawl(Connection& db, const std::string& project_id,
                                 const std::string& start_url, const records::CrawlRowSource& rows,
                                 const CrawlStoreStep& before_commit = {});

// Writes the crawl's view facets and rebuilds its tab and issue filter rows from the facets;
// every crawl_row_facets row of the crawl is deleted first, quick-filter rows included. Opens no
// transaction of its own.
Result<void> store_crawl_view_indexes(Connection& db, std::int64_t crawl_id,
                                      const analysis::CrawlFacets& facets);

// Rewrites the crawl's row index and adds its quick-filter rows ("html", "indexable" or
// "nonindexable", "issues"). Requires: store_crawl_view_indexes ran before for the crawl, as it
// removes older quick-filter rows. Opens no transaction of its own.
Result<void> store_crawl_row_index(Connection& db, std::int64_t crawl_id,
                                   const std::vector<records::CrawlRow>& rows);
Result<void> store_crawl_row_index(Connection& db, std::int64_t crawl_id,
                                   const records::CrawlRowSource& rows);

// Writes the crawl's facets (replacing the stored ones), its view facets with their filter rows
// (store_crawl_view_indexes), and its row index with its quick-filter rows
// (store_crawl_row_index). Opens no transaction of its own.
Result<void> store_crawl_facets(Connection& db, std::int64_t crawl_id,
                                const analysis::CrawlFacets& facets,
                                const std::vector<records::CrawlRow>& rows);
Result<void> store_crawl_facets(Connection& db, std::int64_t crawl_id,
                                const analysis::CrawlFacets& facets,
                                const records::CrawlRowSource& rows);
// The same with the facets built from the rows.
Result<void> store_crawl_facets(Connection& db, std::int64_t crawl_id,
                                const std::vector<records::CrawlRow>& rows);

// The search text of a row: url, title, description, canonical, indexability and every issue
// label, joined with single spaces and lower-cased (full Unicode mapping).
std::string crawl_row_search_text(const records::CrawlRow& row);
// Full Unicode lower-case mapping of UTF-8 text (bytes that are not UTF-8 become U+FFFD).
std::string lower_case(std::string_view text);

// The save_crawl command: marks cross-row duplicates on the given rows, then stores them under
// LocalDb's lock.
Result<std::int64_t> save_crawl(LocalDb& db, const std::string& project_id,
                                const std::string& start_url, std::vector<records::CrawlRow> rows);

// The delete_crawl command: removes, in one transaction, the crawl and every row derived from it
// (row index, filter rows, view facets, facets, issue groups, recommendations, requirement
// results, stored rows). An unknown id deletes nothing and succeeds.
Result<void> delete_crawl(LocalDb& db, std::int64_t crawl_id);

}  // namespace quillon::store
