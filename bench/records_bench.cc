// Crawl rows written and read per second: one realistic page row, and the 500-row lists that
// command results carry.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/shop_rows.h"
#include "core/records/crawl_row.h"

namespace {

using quillon::records::CrawlRow;

// Builds on shop_page_row(n) and fills the fields a finished crawl adds, so each row written
// carries lists and maps as well as scalars; n changes only the URL and, through it, canonical and
// final_url.
CrawlRow realistic_row(int n) {
  CrawlRow row = quillon::bench::shop_page_row(n);
  // Replaces shop_page_row's description with one whose "race-ready" is in double quotes, so the
  // writer meets characters it has to escape.
  row.description =
      "Discover our range of running shoes: cushioned, lightweight and \"race-ready\" models "
      "from the best brands. Free returns within 30 days.";
  row.external_links = 6;
  row.cdn_provider = "Cloudflare";
  // The page's 148213 bytes, the size_bytes set by shop_page_row, divided by 1e9 and scaled by two
  // fixed factors, give about 0.0531 grams.
  row.carbon_estimate_grams = 148213 / 1e9 * 0.81 * 442;
  row.final_url = row.url;
  // 64 internal links to match shop_page_row's internal_links count; the loop below adds six
  // external ones to match external_links.
  for (int i = 0; i < 64; ++i) {
    row.outgoing_urls.push_back("https://www.example-shop.test/product/" +
                                std::to_string(1000 + i));
  }
  for (int i = 0; i < 6; ++i) {
    row.external_outgoing_urls.push_back("https://social.example.test/share?u=" +
                                         std::to_string(i));
  }
  row.content_hash = "9f3c2a17be44d01";
  row.content_fingerprint = "a1b2c3d4e5f60718";
  row.hreflang_count = 4;
  row.missing_alt_count = 3;
  row.language = "en-GB";
  row.security_issues = {"Missing CSP"};
  row.audit.accessibility_issues = {"3 images without alt text"};
  row.audit.html_issues = {"Multiple <h1> elements"};
  row.custom_extractions = {{"price",
                             "\xE2\x82\xAC"
                             "89.99"},
                            {"sku", "RS-2041"}};
  row.tabs = {"Internal", "Response Codes", "Images", "Security", "Issue Pages"};
  // Each issue tab maps to its issue names, and "Issue Pages" repeats them as "tab: issue".
  row.issues = {{"Images", {"Missing alt text"}},
                {"Security", {"Missing CSP"}},
                {"Issue Pages", {"Images: Missing alt text", "Security: Missing CSP"}}};
  return row;
}

void BM_WriteRow(benchmark::State& state) {
  // The row is built before the timed loop, so only the writing is measured.
  const CrawlRow row = realistic_row(1);
  std::string out;
  for (auto _ : state) {
    // Clearing keeps the string's capacity, so after the first pass the loop times writing without
    // growing the buffer.
    out.clear();
    quillon::records::write_crawl_row(row, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations());
  // Every pass writes the same row, so the last output's size times the pass count is the total
  // written.
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(out.size()));
}
BENCHMARK(BM_WriteRow);

void BM_WriteRowList500(benchmark::State& state) {
  std::vector<CrawlRow> rows;
  for (int i = 0; i < 500; ++i) rows.push_back(realistic_row(i));
  for (auto _ : state) {
    // Unlike BM_WriteRow, each pass returns a fresh string, so its allocation is part of the cost.
    std::string text = quillon::records::write_crawl_rows(rows);
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_WriteRowList500)->Unit(benchmark::kMillisecond);

// The Json-building form, for comparison with the direct text writer.
void BM_WriteRowValueAndDump(benchmark::State& state) {
  const CrawlRow row = realistic_row(1);
  for (auto _ : state) {
    std::string text = quillon::records::write_crawl_row_value(row).dump();
    benchmark::DoNotOptimize(text.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteRowValueAndDump);

void BM_ReadRowText(benchmark::State& state) {
  // The input is the writer's own output for the same row, so reading sees exactly what writing
  // produces.
  const std::string text = quillon::records::write_crawl_row(realistic_row(1));
  for (auto _ : state) {
    auto row = quillon::records::read_crawl_row(text);
    // Only the success flag is kept live; the parsed row is discarded on each pass.
    benchmark::DoNotOptimize(row.ok());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadRowText);

void BM_ReadRowList500(benchmark::State& state) {
  std::vector<CrawlRow> rows;
  for (int i = 0; i < 500; ++i) rows.push_back(realistic_row(i));
  const std::string text = quillon::records::write_crawl_rows(rows);
  for (auto _ : state) {
    auto read = quillon::records::read_crawl_rows(text);
    benchmark::DoNotOptimize(read.ok());
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_ReadRowList500)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
