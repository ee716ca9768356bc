// Page analysis in the crawl: one non-redirect response (FetchedPage) becomes one CrawlRow, and
// its internal links and same-host images become frontier candidates.
//
// The page text is parsed once; every field, count and check reads that one document.
// Thread rules: none beyond the crawl's own; analyze_fetched_page() is pure apart from the
// grammar request it may send (blocking, at most 12 s).
#pragma once

#include <vector>

#include "core/crawl/page_fetch.h"
#include "core/store/crawl_row.h"

namespace quillon::crawl {

// What one page yields before the frontier cap is applied.
struct PageAnalysis {
  store::CrawlRow row;                 // not classified yet
  std::vector<FrontierEntry> links;    // internal a[href] to queue; empty when nofollow
  std::vector<FrontierEntry> images;   // same-host img/source src, not normalised
};

// Builds the row of one page (title, description, headings, canonical, robots, language,
// counts, content text measures, audit lists, links, indexability, security findings, grammar
// check when configured) and lists the URLs the page would add to the frontier.
PageAnalysis analyze_fetched_page(const CrawlSettings& settings, const FetchedPage& page);

// analyze_fetched_page(), then queues the links and images while the frontier length plus the
// row count stays below three times the limit (saturating), then classifies, appends and
// publishes the row.
void analyze_page(CrawlContext& ctx, FetchedPage page);

// Three times the limit, saturating at the largest 64-bit value.
std::uint64_t frontier_cap(std::uint64_t limit);

}  // namespace quillon::crawl
