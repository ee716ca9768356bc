// Page analysis in the crawl: one non-redirect response (FetchedPage) becomes one CrawlRow, and
// its internal links and same-host images become frontier candidates.
//
// The page text is parsed once; every field, count and check reads that one document.
// Thread rules: analyze_page_document() is pure and may run for several pages at once;
// analyze_fetched_page() adds the grammar request it may send (blocking, at most 12 s);
// append_page_row() changes the crawl's state and runs on its own thread.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/crawl/page_fetch.h"
#include "core/crawl/shared_row.h"
#include "core/records/crawl_row.h"

namespace quillon::crawl {

// What one page yields before the frontier cap is applied.
struct PageAnalysis {
  records::CrawlRow row;              // not classified yet
  std::vector<FrontierEntry> links;   // internal a[href] to queue; empty when nofollow
  std::vector<FrontierEntry> images;  // same-host img/source src, not normalised
  // The text a grammar check still has to send: set by analyze_page_document() when the
  // settings ask for the check, and consumed by check_page_grammar().
  std::optional<std::string> grammar_text;
  // The row classified and shared already, off the crawl's thread (see batch_pipeline.h); `row`
  // is then empty and append_page_row() appends this one as it is.
  SharedRow shared;
};

// Builds the row of one page (title, description, headings, canonical, robots, language,
// counts, content text measures, audit lists, links, indexability, security findings, grammar
// check when configured) and lists the URLs the page would add to the frontier. Only an HTML
// response (analysis::is_html_content_type) is parsed: any other file gets the response's facts,
// size, limit and security findings alone, with no word count, no markup or accessibility
// findings and no links.
PageAnalysis analyze_fetched_page(const CrawlSettings& settings, const FetchedPage& page);

// analyze_fetched_page() without the grammar check: pure, safe to run for several pages of a
// batch at once. The page may be dropped once it returns; the result holds no view into it.
PageAnalysis analyze_page_document(const CrawlSettings& settings, const FetchedPage& page);
// The grammar check of a page analysed by analyze_page_document(), when it is still due: one
// blocking request (at most 12 s) when the text is not blank. Fills grammarIssues or
// grammarError and clears grammar_text.
void check_page_grammar(const CrawlSettings& settings, PageAnalysis& analysis);

// The end of a page analysed already (grammar check included): queues its links and images while
// the frontier length (with the entries taken ahead) plus the row count stays below
// frontier_cap(), classifies the row unless `classified` (or shared already), appends it and
// publishes it.
void append_page_row(CrawlContext& ctx, PageAnalysis analysis, bool classified);

// Three times the limit, saturating at the largest 64-bit value.
std::uint64_t frontier_cap(std::uint64_t limit);

}  // namespace quillon::crawl
