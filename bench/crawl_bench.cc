// The crawler against wget2 on two loopback sites, with full page analysis:
// - a generated site of 20,001 pages of about 7 KB, each with 20 links (ten navigation links to
//   the first pages and ten down a tree that reaches every page), served by a lean server of the
//   bench's own in a child process;
// - Debian's python3-doc HTML served by nginx.
// On each site it runs crawl_site (no live project), a background crawl job (live rows, saves
// every tenth row into a real SQLite file, the crawl stored at the end) and
// `wget2 --spider -r -l 0 --max-threads=8`, and prints wall time, pages/s, CPU seconds and the
// cores they kept busy, peak RSS and KiB per URL above the figure at the start, and the ratio to
// wget2's wall time. For a job it also prints when its last row was published (the crawl, then
// the finish and the store), the KiB per URL it held until then, and the size of its live rows.
// The whole set runs twice, each in a child process of its own: on every core the process may
// use, and pinned to two cores (as taskset does; the server and wget2 are pinned with it).
//
// Usage: crawl_bench [documentation folder, default /usr/share/doc/python3-doc/html]
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "bench/crawl_bench_measure.h"
#include "bench/crawl_bench_server.h"
#include "bench/crawl_bench_tools.h"
#include "core/crawl/crawl_jobs.h"
#include "core/crawl/crawl_loop.h"
#include "core/crawl/live_rows.h"
#include "core/crawl/parallel_for.h"
#include "core/store/database.h"

extern char** environ;

namespace {

using namespace quillon;
namespace fs = std::filesystem;

constexpr int kPages = 20001;
constexpr std::uint64_t kConcurrency = 32;

std::string page_body(int n) {
  const std::string id = std::to_string(n);
  std::string html = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\">";
  html += "<meta name=\"viewport\" content=\"width=device-width\">";
  html += "<title>Product page number " + id + " of the generated shop</title>";
  html += "<meta name=\"description\" content=\"A description of item " + id +
          " long enough to look like a real one on a real shop page.\">";
  html += "<link rel=\"canonical\" href=\"/p/" + id + "\">";
  html +=
      "<script type=\"application/ld+json\">{\"@context\":\"https://schema.org\","
      "\"@type\":\"Product\",\"name\":\"Item " +
      id + "\"}</script>";
  html += "</head><body><header><nav>";
  for (int i = 0; i < 10; ++i) {
    html += "<a href=\"/p/" + std::to_string(i) + "\">Section " + std::to_string(i) + "</a>";
  }
  html += "</nav></header><main><h1>Item " + id + "</h1><h2>Details</h2>";
  for (int p = 0; p < 30; ++p) {
    html += "<p>Paragraph " + std::to_string(p) + " about item " + id +
            ": quality materials, careful stitching, a fair price and fast delivery to every "
            "region, with a warranty that covers two years.</p>";
  }
  html += "<ul>";
  for (int c = 1; c <= 10; ++c) {
    const long child = static_cast<long>(n) * 10 + c;
    // Past the last page the tree links point back up, so that every page has 20 links.
    const long target = child < kPages ? child : child % kPages;
    html += "<li><a href=\"/p/" + std::to_string(target) + "\">Item " + std::to_string(target) +
            "</a></li>";
  }
  html += "</ul><img src=\"/i/" + id + ".jpg\" alt=\"Item\"></main><footer>Footer</footer>";
  return html + "</body></html>";
}

std::optional<std::string> page_at(std::string_view target) {
  if (target.rfind("/p/", 0) != 0) return std::nullopt;
  return page_body(std::atoi(std::string(target.substr(3)).c_str()));
}

struct Figures {
  std::size_t rows = 0;
  double wall = 0;
  double cpu = 0;
  long peak_mb = 0;
  double bytes_per_url = 0;
  double crawled_at = 0;           // a job: seconds until its last row was published
  double crawl_bytes_per_url = 0;  // a job: the highest RSS above the start while it crawled
  double live_bytes_per_row = 0;   // a job: what its live rows hold per row
};

void print(const std::string& site, const std::string& who, const Figures& f,
           std::optional<double> wget2_wall, const std::string& extra = {}) {
  std::printf(
      "%-8s %-10s %6zu rows %6.2f s %7.0f pages/s  CPU %6.2f s (%4.1f cores busy)  "
      "peak RSS %4ld MB  %6.2f KiB/URL",
      site.c_str(), who.c_str(), f.rows, f.wall, f.wall > 0 ? f.rows / f.wall : 0.0, f.cpu,
      f.wall > 0 ? f.cpu / f.wall : 0.0, f.peak_mb, f.bytes_per_url / 1024.0);
  if (wget2_wall && *wget2_wall > 0) std::printf("  %5.2fx wget2", f.wall / *wget2_wall);
  if (f.crawled_at > 0) {
    std::printf("  (crawl %.2f s at %.2f KiB/URL, finish and store %.2f s)", f.crawled_at,
                f.crawl_bytes_per_url / 1024.0, f.wall - f.crawled_at);
  }
  if (f.live_bytes_per_row > 0) {
    std::printf("  (live rows %.2f KiB each)", f.live_bytes_per_row / 1024.0);
  }
  std::printf("%s\n", extra.c_str());
  std::fflush(stdout);
}

Figures figures_of(const bench::CrawlMeasure& m, std::size_t rows) {
  return Figures{rows, m.wall_seconds(), m.cpu_seconds(), m.peak_rss_kb() / 1024,
                 m.bytes_per_row()};
}

std::optional<Figures> run_crawl_site(const std::string& start, std::uint64_t limit) {
  records::CrawlOptions options;
  options.concurrency = kConcurrency;
  bench::CrawlMeasure measure;
  Result<std::vector<records::CrawlRow>> rows =
      crawl::crawl_site(start, limit, options, std::nullopt, {}, {});
  if (!rows.ok()) {
    std::printf("crawl_site failed: %s\n", rows.error().c_str());
    return std::nullopt;
  }
  measure.finish(rows.value().size());
  return figures_of(measure, rows.value().size());
}

// A background job from start to its final state, as the front end would start it.
std::optional<Figures> run_job(const runtime::AppHandle& app, const std::string& project,
                               const std::string& start, std::uint64_t limit) {
  records::CrawlOptions options;
  options.concurrency = kConcurrency;
  bench::CrawlMeasure measure;
  Result<std::string> job = crawl::start_crawl_job(app, project, start, limit, options);
  if (!job.ok()) {
    std::printf("start_crawl_job failed: %s\n", job.error().c_str());
    return std::nullopt;
  }
  std::optional<crawl::CrawlJobStatus> status;
  const auto started = std::chrono::steady_clock::now();
  double crawled_at = 0;  // when the last row was published; what follows is the finish
  std::uint64_t published = 0;
  const long rss_start_kb = bench::status_kb("VmRSS");
  long crawl_rss_kb = rss_start_kb;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Result<std::optional<crawl::CrawlJobStatus>> read = crawl::get_crawl_job(project);
    if (!read.ok() || !read.value()) continue;
    status = read.value();
    if (status->state != "running" && status->state != "paused") break;
    if (status->url_count != published) {
      published = status->url_count;
      crawl_rss_kb = std::max(crawl_rss_kb, bench::status_kb("VmRSS"));
      crawled_at =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
  }
  measure.finish(status->url_count);
  if (status->error) std::printf("job ended with: %s\n", status->error->c_str());
  Figures figures = figures_of(measure, status->url_count);
  figures.crawled_at = crawled_at;
  if (published > 0) {
    figures.crawl_bytes_per_url =
        static_cast<double>(crawl_rss_kb - rss_start_kb) * 1024.0 / static_cast<double>(published);
  }
  // The finished job's live rows stay until the project's next start; free them for the next run.
  std::size_t live_bytes = 0;
  const crawl::SharedRows live_rows = crawl::shared_live_rows(project);
  for (const crawl::SharedRow& row : live_rows) live_bytes += row.held_bytes();
  figures.live_bytes_per_row =
      live_rows.empty() ? 0 : static_cast<double>(live_bytes) / live_rows.size();
  if (auto live = crawl::LIVE_CRAWL_ROWS.lock(); live.ok()) (*live)->erase(project);
  return figures;
}

std::optional<double> run_wget2(const std::string& program, const std::string& site,
                                const std::string& start) {
  if (program.empty()) {
    std::printf("%-8s wget2 skipped: not installed (scripts/setup installs it)\n", site.c_str());
    return std::nullopt;
  }
  const bench::SpiderRun run = bench::run_wget2(program, start);
  if (!run.ok) {
    std::printf("%-8s wget2 failed\n", site.c_str());
    return std::nullopt;
  }
  std::printf("%-8s %-10s %6.2f s  CPU %6.2f s\n", site.c_str(), "wget2", run.wall, run.cpu);
  return run.wall;
}

void bench_generated(const bench::ForkedPageServer& server, const runtime::AppHandle& app,
                     const std::string& wget2) {
  const std::string start = server.url("/p/0");
  const std::uint64_t before = server.requests();
  std::optional<double> wall = run_wget2(wget2, "shop", start);
  const std::uint64_t wget2_requests = server.requests() - before;
  if (wall)
    std::printf("%-8s wget2 made %llu requests (pages, images and robots.txt)\n", "shop",
                static_cast<unsigned long long>(wget2_requests));
  double server_cpu = server.cpu_seconds();
  if (std::optional<Figures> f = run_crawl_site(start, kPages)) {
    char extra[64];
    std::snprintf(extra, sizeof extra, "  (server CPU %.2f s)", server.cpu_seconds() - server_cpu);
    print("shop", "crawl_site", *f, wall, extra);
  }
  server_cpu = server.cpu_seconds();
  if (std::optional<Figures> f = run_job(app, "bench-shop", start, kPages)) {
    char extra[64];
    std::snprintf(extra, sizeof extra, "  (server CPU %.2f s)", server.cpu_seconds() - server_cpu);
    print("shop", "job", *f, wall, extra);
  }
}

void bench_docs(const std::string& docs_dir, const runtime::AppHandle& app,
                const std::string& wget2) {
  const std::string nginx = bench::find_program("nginx");
  if (nginx.empty()) {
    std::printf("docs     skipped: nginx not installed (scripts/setup installs it)\n");
    return;
  }
  if (!fs::exists(fs::path(docs_dir) / "index.html")) {
    std::printf("docs     skipped: no %s/index.html (scripts/setup installs python3-doc)\n",
                docs_dir.c_str());
    return;
  }
  std::optional<bench::Nginx> site = bench::Nginx::start(nginx, fs::canonical(docs_dir).string());
  if (!site) return;
  const std::string start = site->url("/index.html");
  site->clear_log();
  std::optional<double> wall = run_wget2(wget2, "docs", start);
  std::printf("%-8s wget2 made %zu requests\n", "docs", site->page_requests());
  site->clear_log();
  if (std::optional<Figures> f = run_crawl_site(start, 0)) print("docs", "crawl_site", *f, wall);
  if (std::optional<Figures> f = run_job(app, "bench-docs", start, 0)) {
    print("docs", "job", *f, wall);
  }
}

int measure(const std::string& docs_dir) {
  // Forked before anything starts a thread.
  bench::ForkedPageServer server(&page_at);
  setenv("ALLOW_PRIVATE_OUTBOUND", "true", 1);
  std::string dir = (fs::temp_directory_path() / "quillon-crawl-bench-db-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return 1;
  runtime::AppHandle app;
  app.identifier = "crawl-bench";
  app.data_dir = [dir]() -> Result<std::string> { return dir; };
  app.emit = [](std::string_view, std::string) {};
  store::StartupSteps steps;
  steps.data_dir = app.data_dir;
  Result<std::unique_ptr<store::LocalDb>> db = store::setup_local_db(steps);
  if (!db.ok()) {
    std::printf("database set-up failed: %s\n", db.error().c_str());
    return 1;
  }
  std::printf(
      "-- %zu usable cores; generated site: %d pages of about %zu bytes, 20 links each; "
      "concurrency %llu\n",
      crawl::usable_cpus(), kPages, page_body(5000).size(),
      static_cast<unsigned long long>(kConcurrency));
  std::fflush(stdout);
  const std::string wget2 = bench::find_program("wget2");
  bench_generated(server, app, wget2);
  bench_docs(docs_dir, app, wget2);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
  return 0;
}

// Runs this program again with --measure, on `cpus` cores (0: every core it may use now).
void run_child(const char* self, const std::string& docs_dir, int cpus) {
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  const std::string measure_flag = "--measure";
  char* argv[] = {const_cast<char*>(self), const_cast<char*>(measure_flag.c_str()),
                  const_cast<char*>(docs_dir.c_str()), nullptr};
  cpu_set_t all;
  sched_getaffinity(0, sizeof all, &all);
  if (cpus > 0) {
    cpu_set_t pinned;
    CPU_ZERO(&pinned);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < cpus; ++cpu) {
      if (!CPU_ISSET(cpu, &all)) continue;
      CPU_SET(cpu, &pinned);
      ++taken;
    }
    sched_setaffinity(0, sizeof pinned, &pinned);  // inherited by the child, as with taskset
  }
  pid_t pid = 0;
  if (posix_spawn(&pid, self, nullptr, &attributes, argv, environ) == 0) {
    waitpid(pid, nullptr, 0);
  } else {
    std::printf("could not start the measuring process\n");
  }
  sched_setaffinity(0, sizeof all, &all);
  posix_spawnattr_destroy(&attributes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--measure") {
    return measure(argc > 2 ? argv[2] : "/usr/share/doc/python3-doc/html");
  }
  const std::string docs_dir = argc > 1 ? argv[1] : "/usr/share/doc/python3-doc/html";
  std::ifstream loadavg("/proc/loadavg");
  std::string load;
  std::getline(loadavg, load);
  std::printf("load average at the start: %s\n", load.c_str());
  std::fflush(stdout);
  run_child("/proc/self/exe", docs_dir, 0);
  run_child("/proc/self/exe", docs_dir, 2);
  return 0;
}
