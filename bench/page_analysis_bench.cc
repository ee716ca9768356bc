// Pages analysed per second by the per-page readers and validators, on a directory of real
// HTML documents given on the command line (for example a package's HTML manual).
//
//   page_analysis_bench DIR [--benchmark_filter=...]

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/analysis/content_fingerprint.h"
#include "core/analysis/html_validation.h"
#include "core/analysis/page_text.h"
#include "core/analysis/structured_data.h"
#include "platform/html/document.h"
#include "platform/html/selector.h"

namespace quillon::analysis {
namespace {

// At most this many files are loaded, so a large manual does not make each pass too long.
constexpr std::size_t kMaxPages = 400;

std::vector<std::string>& pages() {
  static std::vector<std::string> list;
  return list;
}

std::size_t total_bytes() {
  std::size_t n = 0;
  for (const std::string& p : pages()) n += p.size();
  return n;
}

bool load_pages(const std::filesystem::path& dir) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file() && it->path().extension() == ".html") files.push_back(it->path());
  }
  // Sorting before truncating keeps the same first 400 files from one run to the next.
  std::sort(files.begin(), files.end());
  if (files.size() > kMaxPages) files.resize(kMaxPages);
  for (const auto& file : files) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    pages().push_back(text.str());
  }
  return !pages().empty();
}

// Selectors compiled once per benchmark, outside the timed loop.
struct Fixed {
  html::Selector title = html::compile("title").value();
  html::Selector description = html::compile("meta[name='description']").value();
  html::Selector h1 = html::compile("h1").value();
  html::Selector h2 = html::compile("h2").value();
  html::Selector canonical = html::compile("link[rel='canonical']").value();
  html::Selector robots = html::compile("meta[name='robots']").value();
  html::Selector lang = html::compile("html[lang]").value();
  // Regions left out of the content text before it is counted and fingerprinted.
  std::vector<html::Selector> exclusions = {html::compile("nav, footer, .sidebar").value()};
};

// What the crawl reads from one parsed page: fields, content text and fingerprints.
std::size_t read_page(const html::Document& document, const Fixed& s) {
  // Sizes and counts are summed so that every reader's result is used.
  std::size_t sink = 0;
  sink +=
      text(document, s.title).size() + text(document, s.h1).size() + text(document, s.h2).size();
  sink += attr(document, s.description, "content").size() +
          attr(document, s.canonical, "href").size() + attr(document, s.robots, "content").size() +
          attr(document, s.lang, "lang").size();
  const std::string content = page_content_text(document, std::nullopt, s.exclusions);
  sink += count_words(content) + content_hash(content).size() + simhash(content).size();
  return sink;
}

// Returns the total number of HTML, AMP and structured-data issues found.
std::size_t validate_page(const std::string& page, const html::Document& document) {
  std::vector<std::string> html_issues, amp_issues, structured;
  validate_html_and_amp(page, document, html_issues, amp_issues);
  validate_structured_data(document, structured);
  return html_issues.size() + amp_issues.size() + structured.size();
}

// Items are pages, so items_per_second is pages per second, as main prints.
void set_counters(benchmark::State& state) {
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pages().size()));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}

// Parse, read and validate: the whole per-page analysis of this module.
void BM_AnalysePage(benchmark::State& state) {
  const Fixed s;
  for (auto _ : state) {
    for (const std::string& page : pages()) {
      const html::Document document = html::parse(page);
      benchmark::DoNotOptimize(read_page(document, s) + validate_page(page, document));
    }
  }
  set_counters(state);
}

// Readers and validators alone, on documents parsed beforehand.
void BM_ReadersOnParsed(benchmark::State& state) {
  const Fixed s;
  std::vector<html::Document> documents;
  for (const std::string& page : pages()) documents.push_back(html::parse(page));
  for (auto _ : state) {
    for (const html::Document& document : documents) {
      benchmark::DoNotOptimize(read_page(document, s));
    }
  }
  set_counters(state);
}

void BM_ValidatorsOnParsed(benchmark::State& state) {
  std::vector<html::Document> documents;
  // Documents are parsed in the same order as pages(), so index i pairs each page's text with its
  // parsed document.
  for (const std::string& page : pages()) documents.push_back(html::parse(page));
  for (auto _ : state) {
    for (std::size_t i = 0; i < documents.size(); ++i) {
      benchmark::DoNotOptimize(validate_page(pages()[i], documents[i]));
    }
  }
  set_counters(state);
}

BENCHMARK(BM_AnalysePage)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadersOnParsed)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ValidatorsOnParsed)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quillon::analysis

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Exits with status 2 when no directory is given or no .html file is found under it.
  if (argc < 2 || !quillon::analysis::load_pages(argv[1])) {
    std::fprintf(stderr, "usage: %s DIR_WITH_HTML_FILES [benchmark flags]\n", argv[0]);
    return 2;
  }
  std::printf("%zu pages, %zu bytes; items_per_second below is pages per second\n",
              quillon::analysis::pages().size(), quillon::analysis::total_bytes());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
