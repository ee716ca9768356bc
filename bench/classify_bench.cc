// Crawl rows classified per second, and a whole crawl's duplicate marks and requirement checks:
// a mix of clean pages, pages with audit findings, redirects, errors and images, as a crawl of a
// shop produces them.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/shop_rows.h"
#include "core/analysis/crawl_row_classification.h"
#include "core/analysis/cross_row.h"
#include "core/analysis/requirements.h"
#include "core/records/crawl_row.h"

namespace {

using quillon::records::CrawlRow;

CrawlRow page_row(int n) {
  CrawlRow row = quillon::bench::shop_page_row(n);
  row.canonical = row.url + "/";
  row.content_hash = std::to_string(n % 97);  // some pages share their content
  return row;
}

// Every fifth row carries findings, every seventh is a redirect, every eleventh an image.
CrawlRow mixed_row(int n) {
  CrawlRow row = page_row(n);
  if (n % 5 == 0) {
    row.title.clear();
    row.word_count = 120;
    row.audit.html_issues = {"Multiple <title> elements", "Missing <html lang>"};
    row.audit.structured_data_issues = {"Product: missing offers"};
    row.security_issues = {"Missing Content-Security-Policy header"};
    row.inlinks = 0;
  }
  if (n % 7 == 0) {
    row.status = 301;
    row.indexability = "Non-indexable: redirect";
  }
  if (n % 11 == 0) {
    row.content_type = "image/jpeg";
    row.missing_alt_count = 1;
  }
  return row;
}

std::vector<CrawlRow> crawl(int size) {
  std::vector<CrawlRow> rows;
  rows.reserve(size);
  for (int n = 0; n < size; ++n) rows.push_back(mixed_row(n));
  return rows;
}

void BM_ClassifyRow(benchmark::State& state) {
  const std::vector<CrawlRow> rows = crawl(1000);
  std::size_t i = 0;
  for (auto _ : state) {
    CrawlRow out = quillon::analysis::classify_crawl_row(rows[i++ % rows.size()]);
    benchmark::DoNotOptimize(out.tabs.data());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ClassifyRow);

void BM_CrossRowIssues(benchmark::State& state) {
  std::vector<CrawlRow> classified = crawl(static_cast<int>(state.range(0)));
  for (CrawlRow& row : classified) row = quillon::analysis::classify_crawl_row(std::move(row));
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<CrawlRow> rows = classified;
    state.ResumeTiming();
    quillon::analysis::materialize_cross_row_issues(rows);
    benchmark::DoNotOptimize(rows.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CrossRowIssues)->Arg(1000)->Arg(10000);

void BM_RequirementResults(benchmark::State& state) {
  const std::vector<CrawlRow> rows = crawl(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    auto results = quillon::analysis::build_requirement_results(rows);
    benchmark::DoNotOptimize(results.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_RequirementResults)->Arg(1000)->Arg(10000);

}  // namespace

BENCHMARK_MAIN();
