// Giving older stored crawls what later versions derive from their rows: the start-up pass that
// rebuilds every missing derived table, and the stored rows of a crawl kept only in its legacy
// results column.
//
// Thread rules: backfill_crawl_facets runs on the start-up connection before it is shared;
// backfill_crawl_rows on whatever connection its caller holds.
#pragma once

#include <cstdint>

#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

// Gives every stored crawl that lacks its facets, view facets, requirement results or row index
// (or, having rows, its quick-filter rows) all of them again, in ascending crawl id order. Stored
// facets that read are reused; otherwise they are built from the loaded rows. Each crawl is
// rewritten in a transaction of its own, so a failure leaves the crawls before it complete, the
// failing one as it was, and the later ones unvisited; the failure's text is returned.
Result<void> backfill_crawl_facets(Connection& db);

// Gives a crawl kept only in results_json its crawl_rows, all or nothing; a crawl that has
// stored rows is left alone.
Result<void> backfill_crawl_rows(Connection& db, std::int64_t crawl_id);

}  // namespace quillon::store
