// Parse and query throughput on real HTML pages.
//
//   html_parse_bench [DIR] [--benchmark_...]
//
// Reads every *.html file below DIR (default: the SQLite documentation that Debian's
// sqlite3-doc package installs) once at start, then reports MB/s of page text for parsing
// alone, for the selector queries that page analysis runs, and for both together.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/html/document.h"
#include "platform/html/selector.h"
#include "platform/html/text.h"

namespace {

using namespace quillon;

// Used when no directory is given on the command line.
constexpr const char* kDefaultDir = "/usr/share/doc/sqlite3";

// Filled once by main before any benchmark runs; the benchmarks only read it.
std::vector<std::string>& pages() {
  static std::vector<std::string> loaded;
  return loaded;
}

std::size_t total_bytes() {
  std::size_t bytes = 0;
  for (const std::string& page : pages()) bytes += page.size();
  return bytes;
}

// Passing an error_code makes an unreadable directory end the walk instead of throwing. The
// extension test is case-sensitive, so ".HTM" and ".HTML" files are skipped.
void load_pages(const std::filesystem::path& dir) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(dir, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (!it->is_regular_file() || it->path().extension() != ".html") continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    pages().push_back(text.str());
  }
}

// The selectors page analysis runs on every crawled page.
const std::vector<html::Selector>& crawl_selectors() {
  static const std::vector<html::Selector> selectors = [] {
    std::vector<html::Selector> compiled;
    for (const char* text :
         {"title", "meta[name='description']", "h1", "h2", "link[rel='canonical']",
          "meta[name='robots']", "html[lang]", "link[rel='alternate'][hreflang]",
          "script[type='application/ld+json'], [itemscope], [typeof]",
          "img:not([alt]), img[alt='']", "meta[name='viewport']", "a[href]",
          "img[src], source[src]", "script:not([type='application/ld+json'])", "[id]"}) {
      // `.value()` assumes every listed selector compiles.
      compiled.push_back(html::compile(text).value());
    }
    return compiled;
  }();
  return selectors;
}

// Sums the number of matches over all selectors, so the queries' results are used.
std::size_t run_queries(const html::Document& document) {
  std::size_t found = 0;
  for (const html::Selector& selector : crawl_selectors())
    found += html::select(document, selector).size();
  return found;
}

void BM_Parse(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& page : pages()) {
      html::Document document = html::parse(page);
      benchmark::DoNotOptimize(document.node_count());
    }
  }
  // Bytes are page text, so the reported rate is text throughput and not document count.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_Parse)->Unit(benchmark::kMillisecond);

void BM_Queries(benchmark::State& state) {
  // Pages are parsed before the timed loop, so only the queries are measured.
  std::vector<html::Document> documents;
  for (const std::string& page : pages()) documents.push_back(html::parse(page));
  for (auto _ : state) {
    for (const html::Document& document : documents)
      benchmark::DoNotOptimize(run_queries(document));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_Queries)->Unit(benchmark::kMillisecond);

void BM_ParseQueriesAndText(benchmark::State& state) {
  for (auto _ : state) {
    for (const std::string& page : pages()) {
      html::Document document = html::parse(page);
      benchmark::DoNotOptimize(run_queries(document));
      // Extracts the whole document's text with " " between the pieces and keeps only its length.
      benchmark::DoNotOptimize(html::text_content(document.root(), " ").size());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * total_bytes()));
}
BENCHMARK(BM_ParseQueriesAndText)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // Initialize strips the --benchmark flags first, so argv[1] is the directory when one is given.
  benchmark::Initialize(&argc, argv);
  std::filesystem::path dir = argc > 1 ? argv[1] : kDefaultDir;
  load_pages(dir);
  // Exits with status 1 when no page was found.
  if (pages().empty()) {
    std::fprintf(stderr, "no .html files below %s (install sqlite3-doc or pass a directory)\n",
                 dir.c_str());
    return 1;
  }
  std::printf("%zu pages, %.1f MB from %s\n", pages().size(), total_bytes() / 1e6, dir.c_str());
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
