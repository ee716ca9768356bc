// The cached requirement results of the stored crawls (crawl_requirement_cache, one compact JSON
// array per crawl in the fixed order), written when a crawl is stored or back-filled and read by
// the requirements view.
//
// Thread rules: store_requirement_results runs on the caller's connection;
// load_requirements_summary holds LocalDb's lock for its whole body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/analysis/requirements.h"
#include "core/records/crawl_row.h"
#include "core/store/database.h"
#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

// Ensures the per-view tables, then writes the crawl's results whole (replacing an older row).
// SQLite's text on failure. Opens no transaction of its own.
Result<void> store_requirement_results(Connection& db, std::int64_t crawl_id,
                                       const std::vector<records::CrawlRow>& rows);
Result<void> store_requirement_results(Connection& db, std::int64_t crawl_id,
                                       const records::CrawlRowSource& rows);
// The same write of results built already (build_requirement_results() of the rows).
Result<void> store_built_requirement_results(
    Connection& db, std::int64_t crawl_id, const std::vector<analysis::RequirementResult>& results);

// The load_requirements_summary command. A project without a crawl gives {0, []}; a newest crawl
// without a cache row gives its url_count and []. A failing lock, table creation, query or a
// stored text that does not read fails the command with its text: a failure is never shown as
// an empty (all passed) result.
Result<analysis::RequirementSummary> load_requirements_summary(LocalDb& db,
                                                               const std::string& project_id);

}  // namespace quillon::store
