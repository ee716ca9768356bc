// Single-URL re-test of a stored crawl: one URL is fetched afresh (page HTML inspection, no
// rendering), its stored row rebuilt from the fresh page, classified again and written back in
// place; finalize_crawl_retest() then rebuilds the crawl's issue groups, recommendations, facets
// and row index from the stored rows.
//
// Thread rules: retest_crawl_url() runs as a runtime task and holds LocalDb's lock only while it
// reads the stored rows and while it writes the new row, never during the fetch (at most 12 s).
// finalize_crawl_retest() holds the lock for its whole body.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "core/net/inspection.h"
#include "core/net/inspection_internal.h"
#include "core/records/crawl_row.h"
#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/url/url.h"

namespace quillon::crawl {

inline constexpr const char* kRetestTimeoutText = "Fresh URL check timed out after 12 seconds";
inline constexpr std::chrono::seconds kRetestDeadline{12};

// The command. Fails with kPoisonedLockText, "The selected crawl is no longer available: {}",
// the database's or JSON layer's text, "The URL is not present in the selected crawl",
// kRetestTimeoutText, the inspection's message, or "Invalid final URL". A failure leaves the
// stored row as it was; a back-fill of a crawl kept only in results_json stays.
Result<records::CrawlRow> retest_crawl_url(store::LocalDb& db, const std::string& project_id,
                                           std::int64_t crawl_id, const std::string& url);

// The same under a test's environment and deadline.
Result<records::CrawlRow> retest_crawl_url_in(store::LocalDb& db, net::InspectionEnv env,
                                              std::chrono::milliseconds deadline,
                                              const std::string& project_id, std::int64_t crawl_id,
                                              const std::string& url);

// The stored row with the fields a plain fetch gives replaced (status, content type, title,
// description, headings, canonical against the final URL, word count of the body text, size,
// final URL, robots, indexability, structured-data count, a fresh audit), then classified.
records::CrawlRow retested_row(records::CrawlRow stored, const net::HtmlInspection& inspection,
                               const url::Url& final_url);

// The command, in one transaction under LocalDb's lock: checks the crawl is the project's, drops
// its issue groups except the synced classes "Requirements", "Performance" and "Agent
// Readiness", rebuilds the others (lifecycle against the project's newest other crawl) and the
// recommendations, then the facets, view facets, filter rows and row index. Fails with
// kPoisonedLockText, "The selected crawl is no longer available: {}" or the text of the failing
// step; nothing changes then.
Result<void> finalize_crawl_retest(store::LocalDb& db, const std::string& project_id,
                                   std::int64_t crawl_id);

}  // namespace quillon::crawl
