// Crawls a generated site of 10,000 pages served on 127.0.0.1 by this program, with full page
// analysis, at concurrency 16 and 32, and prints pages per second, peak RSS and CPU seconds.
// Each page is about 12 KB: a head with title, description, canonical and JSON-LD, navigation
// links to the first pages, ten links down a tree of the site, paragraphs of text and images.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/crawl/crawl_loop.h"
#include "tests/http/test_server.h"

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
  html += "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
          "\"@type\":\"Product\",\"name\":\"Item " + std::to_string(n) + "\"}</script>";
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

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long peak_rss_kb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main() {
  setenv("ALLOW_PRIVATE_OUTBOUND", "true", 1);
  testing::TestServer server([](const testing::HttpRequest& request) {
    testing::HttpReply reply;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    const std::string& target = request.target;
    if (target.rfind("/p/", 0) != 0) {
      reply.status = 404;
      return reply;
    }
    reply.body = page_body(std::atoi(target.c_str() + 3));
    return reply;
  });
  std::printf("site: %d pages of about %zu bytes\n", kPages, page_body(5000).size());
  for (std::uint64_t concurrency : {16, 32}) {
    store::CrawlOptions options;
    options.concurrency = concurrency;
    options.strip_parameters = store::TextList{"ref"};
    const double cpu_before = cpu_seconds();
    const auto start = std::chrono::steady_clock::now();
    Result<std::vector<store::CrawlRow>> rows =
        crawl::crawl_site(server.url("/p/0"), kPages, options, std::nullopt, {}, {});
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!rows.ok()) {
      std::printf("crawl failed: %s\n", rows.error().c_str());
      return 1;
    }
    std::printf("concurrency %2llu: %zu rows in %.2f s = %.0f pages/s, CPU %.2f s (server "
                "included), peak RSS %ld MB\n",
                static_cast<unsigned long long>(concurrency), rows.value().size(), wall,
                static_cast<double>(rows.value().size()) / wall, cpu_seconds() - cpu_before,
                peak_rss_kb() / 1024);
  }
  return 0;
}
