// HTML parsing and the analysis of a crawled page, with content-area and exclusion selectors.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/crawl/page_analysis.h"
#include "core/crawl/page_fetch.h"
#include "platform/html/document.h"
#include "platform/html/selector.h"

namespace {

// Builds fixed settings for one site, with both a content-area selector and an exclusion selector,
// so that every input goes through both selection paths.
quillon::crawl::CrawlSettings make_settings() {
  quillon::crawl::CrawlSettings s;
  s.start_url = quillon::url::Url::parse("https://site.example/").value();
  s.start_host = "site.example";
  s.site_origin = "https://site.example";
  s.max_links_per_page = 1000;
  s.content_area_selector = quillon::html::compile("main, article, #content").value();
  s.exclude_content_selectors.push_back(quillon::html::compile("nav, footer, .ads").value());
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace crawl = quillon::crawl;
  // Built once per process and shared by all inputs.
  static const crawl::CrawlSettings settings = make_settings();
  crawl::FetchedPage page;
  page.url = settings.start_url;
  page.status = 200;
  page.content_type = "text/html; charset=utf-8";
  page.final_url = page.url.href();
  // The raw fuzz bytes become the page body, with the URL, status and HTML content type held
  // fixed.
  page.body.assign(reinterpret_cast<const char*>(data), size);
  const crawl::PageAnalysis analysis = crawl::analyze_page_document(settings, page);
  // The analysis must report exactly the body's byte count; __builtin_trap makes the fuzzer record
  // a mismatch as a crash.
  if (analysis.row.size_bytes != size) __builtin_trap();
  return 0;
}
