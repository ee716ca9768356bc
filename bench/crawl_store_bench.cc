// Stored crawls on a real database file: how long save_crawl takes for a large crawl, and how
// long one page of the saved crawl table takes on a 100k-row crawl (first page, a deep offset,
// a sorted page and a searched one).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/store/crawl_page.h"
#include "core/store/crawl_storage.h"
#include "core/store/database.h"

namespace {

namespace fs = std::filesystem;
using quillon::Result;
using quillon::records::CrawlRow;
using quillon::store::LocalDb;

// A page row of a mid-sized shop: every third one without a description, every tenth a 404,
// every fiftieth sharing its content with others, a few issues each.
CrawlRow shop_row(std::size_t n) {
  // Worked example for n=0: 0%10 gives 404 and 0%3 leaves the description empty, so the row has
  // both issues. 0%4 adds the title issue, and 0%50 makes the hash "shared".
  CrawlRow row;
  row.url = "https://www.example-shop.test/category/" + std::to_string(n % 40) + "/product-" +
            std::to_string(n);
  // The 404 test comes first, so a row divisible by both 10 and 13, such as 130, is a 404 rather
  // than a 301.
  row.status = n % 10 == 0 ? 404 : n % 13 == 0 ? 301 : 200;
  row.content_type = n % 17 == 0 ? "image/webp" : "text/html; charset=utf-8";
  row.title = "Product " + std::to_string(n) + " \xE2\x80\x93 Running Shoes | Example Shop";
  row.description = n % 3 == 0 ? ""
                               : "Lightweight running shoe number " + std::to_string(n) +
                                     ", with free delivery and returns within 30 days.";
  row.h1 = "Product " + std::to_string(n);
  row.canonical = row.url;
  row.word_count = 200 + n % 900;
  row.depth = n % 7;
  row.internal_links = 40;
  row.external_links = 3;
  row.inlinks = n % 25;
  row.indexability = n % 9 == 0 ? "Non-indexable: noindex" : "Indexable";
  for (int i = 0; i < 20; ++i) {
    row.outgoing_urls.push_back("https://www.example-shop.test/product-" + std::to_string(n + i));
  }
  // Every fiftieth row gets the same hash string, which gives duplicate content groups; other rows
  // get a distinct number.
  row.content_hash = n % 50 == 0 ? "shared" : std::to_string(n * 7919);
  row.tabs = {"Internal", "Response Codes", "Page Titles", "Meta Description", "H1", "Links"};
  if (row.description.empty()) {
    row.issues["Meta Description"] = {"Missing"};
    row.issues["Issue Pages"].push_back("Meta Description: Missing");
  }
  if (row.status == 404) {
    row.issues["Response Codes"] = {"4xx client error"};
    row.issues["Issue Pages"].push_back("Response Codes: 4xx client error");
  }
  if (n % 4 == 0) {
    row.issues["Page Titles"] = {"Over 60 characters"};
    row.issues["Issue Pages"].push_back("Page Titles: Over 60 characters");
  }
  // Only rows that have at least one issue get the "Issue Pages" tab.
  if (!row.issues.empty()) row.tabs.push_back("Issue Pages");
  return row;
}

std::vector<CrawlRow> shop_rows(std::size_t count) {
  std::vector<CrawlRow> rows;
  rows.reserve(count);
  for (std::size_t n = 0; n < count; ++n) rows.push_back(shop_row(n));
  return rows;
}

// A database file opened by the start-up code in a folder of its own.
class BenchDb {
 public:
  // The folder name includes the process id so that concurrent bench runs do not share a file. Any
  // leftover folder with that name is removed first.
  explicit BenchDb(const std::string& name)
      : dir_(fs::temp_directory_path() /
             ("quillon-bench-" + name + "-" + std::to_string(::getpid()))) {
    fs::remove_all(dir_);
    quillon::store::StartupSteps steps;
    steps.data_dir = [dir = dir_]() -> Result<std::string> { return dir.string(); };
    Result<std::unique_ptr<LocalDb>> db = quillon::store::setup_local_db(steps);
    if (!db.ok()) throw std::runtime_error(db.error());
    db_ = std::move(db).value();
  }
  // The database is closed before its folder is deleted.
  ~BenchDb() {
    db_.reset();
    fs::remove_all(dir_);
  }
  LocalDb& db() { return *db_; }

 private:
  fs::path dir_;
  std::unique_ptr<LocalDb> db_;
};

// Rows are built once, outside the timed loop.
void BM_SaveCrawl(benchmark::State& state) {
  const std::vector<CrawlRow> rows = shop_rows(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    // Each iteration gets a fresh database. Creating and destroying it happens with timing paused,
    // so only save_crawl is measured.
    state.PauseTiming();
    auto db = std::make_unique<BenchDb>("save");
    state.ResumeTiming();
    Result<std::int64_t> id =
        quillon::store::save_crawl(db->db(), "p", "https://www.example-shop.test/", rows);
    if (!id.ok()) {
      state.SkipWithError(id.error().c_str());
      return;
    }
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
  // kIsRate divides rows × iterations by the elapsed time, which gives rows saved per second.
  state.counters["rows/s"] = benchmark::Counter(
      static_cast<double>(rows.size()) * state.iterations(), benchmark::Counter::kIsRate);
}
// Two fixed iterations per size keep the run short. Real time is used because the work is
// dominated by file I/O.
BENCHMARK(BM_SaveCrawl)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->UseRealTime();

constexpr std::size_t kPagedRows = 100000;

// The 100k-row crawl, stored once for every page benchmark.
struct PagedCrawl {
  // `db` is declared before `id`, so it exists by the time the constructor body saves into it.
  BenchDb db{"page"};
  std::int64_t id = 0;
  PagedCrawl() {
    Result<std::int64_t> saved = quillon::store::save_crawl(
        db.db(), "p", "https://www.example-shop.test/", shop_rows(kPagedRows));
    if (!saved.ok()) throw std::runtime_error(saved.error());
    id = saved.value();
  }
};
// A function-local static, so the 100k-row save runs once, on the first page benchmark, and is
// shared by all the cases.
PagedCrawl& paged_crawl() {
  static PagedCrawl crawl;
  return crawl;
}

// Each field is passed unchanged to load_crawl_page, and the page size is fixed at 100.
struct PageCase {
  const char* tab;
  const char* issue;
  const char* query;
  const char* sort;
  const char* direction;
  const char* segment;
  std::uint64_t offset;
};

// With `cold`, every page follows a write on the connection, so that the searched and sorted
// pages read the crawl's row index again instead of answering from the kept one.
void BM_LoadCrawlPage(benchmark::State& state, PageCase c, bool cold = false) {
  PagedCrawl& crawl = paged_crawl();
  std::uint64_t total = 0;
  for (auto _ : state) {
    if (cold) {
      // INSERT OR REPLACE on a fixed key keeps app_state at one bench row however many iterations
      // run. `held` ends at the close of this block, before the page is loaded.
      auto held = crawl.db.db().lock();
      if (!held.ok() ||
          !(*held)->exec("INSERT OR REPLACE INTO app_state VALUES('bench','1')").ok()) {
        state.SkipWithError("the write before the page failed");
        return;
      }
    }
    Result<quillon::store::CrawlPage> page =
        quillon::store::load_crawl_page(crawl.db.db(), crawl.id, c.tab, c.issue, c.query, c.sort,
                                        c.direction, c.segment, c.offset, 100);
    if (!page.ok()) {
      state.SkipWithError(page.error().c_str());
      return;
    }
    // The last page's total is reported as a counter so that each case's result size is visible
    // beside its timing.
    total = page->total;
    benchmark::DoNotOptimize(page->rows.data());
  }
  state.counters["total"] = static_cast<double>(total);
}
BENCHMARK_CAPTURE(BM_LoadCrawlPage, first_page, PageCase{"Internal", "all", "", "", "", "", 0})
    ->Unit(benchmark::kMillisecond);
// An offset of 99000 out of 100000 rows reads the page at rows 99000 to 99099.
BENCHMARK_CAPTURE(BM_LoadCrawlPage, deep_offset, PageCase{"Internal", "all", "", "", "", "", 99000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadCrawlPage, sorted_by_address_deep,
                  PageCase{"Internal", "all", "", "address", "desc", "", 50000})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadCrawlPage, search_text,
                  PageCase{"Internal", "all", "product-99", "", "", "", 0})
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadCrawlPage, search_text_after_write,
                  PageCase{"Internal", "all", "product-99", "", "", "", 0}, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadCrawlPage, sorted_by_address_deep_after_write,
                  PageCase{"Internal", "all", "", "address", "desc", "", 50000}, true)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_LoadCrawlPage, issue_segment_search,
                  PageCase{"Meta Description", "Missing", "category/1", "words", "desc", "html",
                           200})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
