// Crawls a generated site of 10,000 pages served on 127.0.0.1 by a lean server in a child
// process, with full page analysis, at concurrency 16 and 32 (and once more with the rows
// published to a live project, as a crawl job does), and prints pages per second, CPU seconds,
// peak RSS and RSS per 1,000 rows. Each page is about 10 KB: a head with title, description,
// canonical and JSON-LD, navigation links to the first pages, ten links down a tree of the site,
// paragraphs of text and images. Then crawls a documentation site served by nginx and compares
// with wget (see crawl_bench_docs.h). Usage: crawl_bench [documentation folder].
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "bench/crawl_bench_docs.h"
#include "bench/crawl_bench_measure.h"
#include "bench/crawl_bench_server.h"
#include "core/crawl/crawl_loop.h"
#include "core/crawl/job_restore.h"
#include "core/crawl/live_rows.h"

namespace {

using namespace quillon;

constexpr int kPages = 10000;

std::string page_body(int n) {
  std::string html = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">";
  html += "<meta name=\"viewport\" content=\"width=device-width\">";
  html += "<title>Product page number " + std::to_string(n) + " of the generated shop</title>";
  html += "<meta name=\"description\" content=\"A description of item " + std::to_string(n) +
          " long enough to look like a real one on a real shop page.\">";
  html += "<link rel=\"canonical\" href=\"/p/" + std::to_string(n) + "\">";
  html +=
      "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
      "\"@type\":\"Product\",\"name\":\"Item " +
      std::to_string(n) + "\"}</script>";
  html += "</head><body><header><nav>";
  for (int i = 0; i < 20; ++i) {
    html += "<a href=\"/p/" + std::to_string(i) + "\">Section " + std::to_string(i) + "</a>";
  }
  html += "</nav></header><main><h1>Item " + std::to_string(n) + "</h1><h2>Details</h2>";
  for (int p = 0; p < 45; ++p) {
    html += "<p>Paragraph " + std::to_string(p) + " about item " + std::to_string(n) +
            ": quality materials, careful stitching, a fair price and fast delivery to every "
            "region, with a warranty that covers the first two years of ordinary use.</p>";
  }
  for (int c = 1; c <= 10; ++c) {
    const long child = static_cast<long>(n) * 10 + c;
    if (child < kPages) {
      html += "<a href=\"/p/" + std::to_string(child) + "?ref=tree\">Item " +
              std::to_string(child) + "</a>";
    }
  }
  html += "<img src=\"https://cdn.example/i/" + std::to_string(n) + ".jpg\" alt=\"Item\">";
  html += "<a href=\"https://other.example/\">Partner</a></main><footer>Footer</footer>";
  return html + "</body></html>";
}

std::optional<std::string> page_at(std::string_view target) {
  if (target.rfind("/p/", 0) != 0) return std::nullopt;
  return page_body(std::atoi(std::string(target.substr(3)).c_str()));
}

// One crawl of the generated site; with `live`, its rows go to a live project as a job's do.
bool crawl_generated(const bench::ForkedPageServer& server, std::uint64_t concurrency, bool live) {
  store::CrawlOptions options;
  options.concurrency = concurrency;
  options.strip_parameters = store::TextList{"ref"};
  const double server_before = server.cpu_seconds();
  bench::CrawlMeasure measure;
  const std::optional<std::string> project =
      live ? std::optional<std::string>("bench-live") : std::nullopt;
  Result<std::vector<store::CrawlRow>> rows =
      crawl::crawl_site_command(server.url("/p/0"), kPages, options, project);
  if (!rows.ok()) {
    std::printf("crawl failed: %s\n", rows.error().c_str());
    return false;
  }
  measure.finish(rows.value().size());
  std::printf(
      "concurrency %2llu%s: %zu rows in %.2f s = %.0f pages/s, CPU %.2f s (server %.2f s "
      "more), peak RSS %ld MB, %.0f KB per 1,000 rows\n",
      static_cast<unsigned long long>(concurrency), live ? " live" : "", rows.value().size(),
      measure.wall_seconds(), measure.pages_per_second(), measure.cpu_seconds(),
      server.cpu_seconds() - server_before, measure.peak_rss_kb() / 1024,
      measure.kb_per_1000_rows());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Forked before anything starts a thread.
  bench::ForkedPageServer server(&page_at);
  setenv("ALLOW_PRIVATE_OUTBOUND", "true", 1);
  crawl::install_live_crawl_binder();
  std::printf("site: %d pages of about %zu bytes\n", kPages, page_body(5000).size());
  for (std::uint64_t concurrency : {16, 32}) {
    if (!crawl_generated(server, concurrency, false)) return 1;
  }
  if (!crawl_generated(server, 32, true)) return 1;
  // The live run's rows stay in the store as a job's would; drop them before the next site.
  if (auto live = crawl::LIVE_CRAWL_ROWS.lock(); live.ok()) (*live)->erase("bench-live");
  bench::bench_documentation_site(argc > 1 ? argv[1] : "/usr/share/doc/sqlite3");
  return 0;
}
