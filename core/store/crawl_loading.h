// Reading stored crawls back: the rows of one crawl or of a project's newest crawl, and the lists
// of a project's recent crawls for the crawl pickers and the table views.
//
// Rows come from crawl_rows in position order; crawls stored by earlier versions keep their rows
// as one JSON array in crawls.results_json and are read from there. Rows stored without tabs are
// classified on the way out, and the cross-row duplicate marks are applied to the returned copy;
// the stored text never changes.
//
// Thread rules: the commands take LocalDb's lock for their whole body (kPoisonedLockText when it
// is poisoned); load_stored_crawl runs on whatever connection its caller holds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/analysis/crawl_facets.h"
#include "core/analysis/issue_groups.h"
#include "core/records/crawl_row.h"
#include "core/store/database.h"
#include "core/store/sqlite.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::store {

// The lists hold a project's ten newest crawls, newest first (created_at, then id, descending).

// One stored crawl in the crawl list.
struct CrawlSummary {
  std::int64_t id = 0;
  std::string start_url;
  std::int64_t url_count = 0;
  std::string created_at;  // SQLite's UTC date-time text, as stored
  std::vector<analysis::StoredIssueGroup> issue_groups;
  analysis::CrawlFacets facets;
};
json::Json write_crawl_summary(const CrawlSummary& summary);

// One stored crawl for the table views.
struct CrawlViewSummary {
  std::int64_t id = 0;
  std::string start_url;
  std::int64_t url_count = 0;
  std::string created_at;
  analysis::CrawlViewFacets facets;
};
json::Json write_crawl_view_summary(const CrawlViewSummary& summary);

// The rows of one stored crawl. A stored row that cannot be read is skipped; a failing step of
// the row query ends the reading with the rows read so far. Without stored rows the legacy
// results_json array is read: an unknown id fails with "Query returned no rows", a broken array
// with the JSON layer's text.
Result<std::vector<records::CrawlRow>> load_stored_crawl(Connection& db, std::int64_t crawl_id);

// The load_crawl command: load_stored_crawl under LocalDb's lock.
Result<std::vector<records::CrawlRow>> load_crawl(LocalDb& db, std::int64_t crawl_id);
// The load_latest_crawl command: the rows of the project's newest crawl; an empty list when the
// project has none (or the lookup fails). Errors of reading the crawl itself are passed on.
Result<std::vector<records::CrawlRow>> load_latest_crawl(LocalDb& db,
                                                         const std::string& project_id);
// The list_crawls command: the project's newest crawls with their issue groups (ignored or
// active for the project) and facets (empty facets where none are stored or they do not read).
Result<std::vector<CrawlSummary>> list_crawls(LocalDb& db, const std::string& project_id);
// The list_crawl_views command: the project's newest crawls with their view facets (empty view
// facets where none are stored or they do not read).
Result<std::vector<CrawlViewSummary>> list_crawl_views(LocalDb& db, const std::string& project_id);

}  // namespace quillon::store
