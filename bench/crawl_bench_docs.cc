/*
 * Serves a documentation folder with nginx on a loopback port and compares the crawl loop with
 * wget's recursive retrieval on it. Nginx::start writes a configuration into a fresh temporary
 * folder, spawns nginx in the foreground and polls the port until it accepts; destroying the
 * object stops nginx and removes the folder. Before each run the access log is emptied, so that
 * page_requests counts that run's requests alone. bench_documentation_site crawls at concurrency
 * 16 and 32, keeps the best pages/s, then runs wget and prints the ratio of the two rates.
 */
#include "bench/crawl_bench_docs.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/crawl_bench_measure.h"
#include "core/crawl/crawl_loop.h"

// Passed to posix_spawn so that nginx and wget inherit this process's environment.
extern char** environ;

namespace quillon::bench {
namespace {

namespace fs = std::filesystem;

// The first executable `name` on PATH or in the system folders, or empty.
std::string find_program(const std::string& name) {
  // getenv returns null when PATH is unset, so the search starts from an empty string. The system
  // folders go after PATH so that nginx in /usr/sbin is found even when PATH leaves it out.
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream dirs(path);
  std::string dir;
  // Empty segments, as in "/opt/bin::/usr/bin", are skipped rather than read as the current
  // folder.
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

// posix_spawn does not search PATH, so argv[0] must be a full path such as find_program returns.
// The char pointers point into `argv`'s strings, which outlive the call. Returns the child's pid,
// or nullopt when the spawn fails.
std::optional<pid_t> spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return std::nullopt;
  return pid;
}

// Binding to port 0 makes the kernel choose an unused loopback port; getsockname reads back which
// one it chose before the socket is closed.
std::uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// The readiness probe: true as soon as a TCP connect to the loopback port succeeds.
bool accepts(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

// Everything nginx writes (pid file, error log, access log, temporary folders) goes under `dir`,
// so it needs no write access to system folders. "daemon off" keeps the master as the spawned
// process, which lets the destructor signal and reap it by that pid. keepalive_requests is set
// high so that a client can reuse one connection for the whole crawl.
std::string nginx_config(const fs::path& dir, std::uint16_t port, const std::string& docs) {
  const std::string d = dir.string();
  std::string conf = "daemon off;\nworker_processes 1;\npid " + d + "/nginx.pid;\n";
  conf += "error_log " + d + "/error.log warn;\n";
  // A master started by root would hand the workers to another user; keep them as root.
  if (geteuid() == 0) conf += "user root;\n";
  conf += "events { worker_connections 1024; }\nhttp {\n";
  conf += "  include /etc/nginx/mime.types;\n  default_type application/octet-stream;\n";
  conf += "  access_log " + d + "/access.log;\n";
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    conf += "  " + std::string(temp) + "_temp_path " + d + "/" + temp + ";\n";
  }
  conf += "  sendfile on;\n  keepalive_requests 1000000;\n";
  conf += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n";
  conf += "    root " + docs + ";\n    index index.html;\n  }\n}\n";
  return conf;
}

// nginx in the foreground over a temporary folder; stopped when destroyed.
class Nginx {
 public:
  // Gives nginx up to 100 polls of 50 ms (about 5 s) to accept connections. On the failure paths
  // after mkdtemp, the local `n` is destroyed, which stops any spawned nginx and removes the
  // folder.
  static std::optional<Nginx> start(const std::string& program, const std::string& docs) {
    Nginx n;
    // mkdtemp replaces the trailing XXXXXX in place, which is why it is handed the writable buffer
    // of `dir`.
    char pattern[] = "quillon-crawl-bench-XXXXXX";
    const fs::path tmpl = fs::temp_directory_path() / pattern;
    std::string dir = tmpl.string();
    if (mkdtemp(dir.data()) == nullptr) return std::nullopt;
    n.dir_ = dir;
    n.port_ = free_port();
    std::ofstream(n.dir_ / "nginx.conf") << nginx_config(n.dir_, n.port_, docs);
    std::optional<pid_t> pid = spawn({program, "-p", dir, "-c", (n.dir_ / "nginx.conf").string()});
    if (!pid) return std::nullopt;
    n.pid_ = *pid;
    for (int i = 0; i < 100 && !accepts(n.port_); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!accepts(n.port_)) {
      std::printf("docs site: nginx did not start; its log: %s\n", (n.dir_ / "error.log").c_str());
      return std::nullopt;
    }
    // Returned by the move constructor; the moved-from object keeps pid -1 and an empty folder, so
    // nginx is stopped and the folder removed exactly once.
    return n;
  }
  Nginx(Nginx&& other) noexcept : dir_(other.dir_), port_(other.port_), pid_(other.pid_) {
    other.pid_ = -1;
    other.dir_.clear();
  }
  ~Nginx() {
    if (pid_ > 0) {
      // SIGQUIT asks nginx for a graceful shutdown; waitpid then waits for it to exit and reaps
      // it.
      kill(pid_, SIGQUIT);
      waitpid(pid_, nullptr, 0);
    }
    std::error_code ignored;
    if (!dir_.empty()) fs::remove_all(dir_, ignored);
  }

  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  const fs::path& dir() const { return dir_; }
  // Empties the access log (nginx appends to the same open file).
  void clear_log() const { fs::resize_file(dir_ / "access.log", 0); }
  // Requests logged since clear_log(), robots.txt and sitemap probes left out.
  std::size_t page_requests() const {
    std::ifstream log(dir_ / "access.log");
    std::size_t count = 0;
    std::string line;
    while (std::getline(log, line)) {
      // Each log line is one request; any line that contains "/robots.txt" or "/sitemap" anywhere
      // in it is left out.
      if (line.find("/robots.txt") == std::string::npos &&
          line.find("/sitemap") == std::string::npos) {
        ++count;
      }
    }
    return count;
  }

 private:
  Nginx() = default;
  fs::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

struct WgetRun {
  double wall = 0;
  double cpu = 0;
  std::size_t pages = 0;
  bool ok = false;
};

// The timing runs from just before the spawn to wait4's return. wait4 also fills in the child's
// resource usage, so `cpu` is wget's own user plus system time. Its downloads go to a "wget"
// folder inside nginx's temporary folder and are removed with it.
WgetRun run_wget(const std::string& program, const Nginx& site, const std::string& start) {
  WgetRun run;
  const std::string out = (site.dir() / "wget").string();
  site.clear_log();
  const auto begin = std::chrono::steady_clock::now();
  // Recursive, unlimited depth, every file fetched once and deleted after its links are read.
  std::optional<pid_t> pid =
      spawn({program, "-r", "-l", "inf", "-nd", "--delete-after", "-q", "-P", out, start});
  if (!pid) return run;
  int status = 0;
  rusage usage{};
  wait4(*pid, &status, 0, &usage);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  run.pages = site.page_requests();
  // wget exits 8 when some linked file answered with an error status; the run still counts.
  run.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 8);
  return run;
}

// The log is emptied before CrawlMeasure is constructed, so the measured interval covers the crawl
// alone. Returns the crawl's pages/s, or nullopt after printing the error.
std::optional<double> crawl_docs(const Nginx& site, const std::string& start,
                                 std::uint64_t concurrency) {
  store::CrawlOptions options;
  options.concurrency = concurrency;
  site.clear_log();
  CrawlMeasure measure;
  Result<std::vector<store::CrawlRow>> rows =
      crawl::crawl_site(start, 0, options, std::nullopt, {}, {});
  if (!rows.ok()) {
    std::printf("docs site: crawl failed: %s\n", rows.error().c_str());
    return std::nullopt;
  }
  measure.finish(rows.value().size());
  // Rows returned and requests logged are printed side by side, because the two counts can differ.
  std::printf(
      "docs concurrency %2llu: %zu rows (%zu requests logged) in %.2f s = %.0f pages/s, "
      "CPU %.2f s, peak RSS %ld MB, %.0f KB per 1,000 rows\n",
      static_cast<unsigned long long>(concurrency), rows.value().size(), site.page_requests(),
      measure.wall_seconds(), measure.pages_per_second(), measure.cpu_seconds(),
      measure.peak_rss_kb() / 1024, measure.kb_per_1000_rows());
  return measure.pages_per_second();
}

}  // namespace

void bench_documentation_site(const std::string& docs_dir) {
  const std::string nginx = find_program("nginx");
  const std::string wget = find_program("wget");
  if (nginx.empty() || wget.empty()) {
    std::printf("docs site: skipped, %s not installed (scripts/setup installs it)\n",
                nginx.empty() ? "nginx" : "wget");
    return;
  }
  if (!fs::exists(fs::path(docs_dir) / "index.html")) {
    std::printf("docs site: skipped, no %s/index.html (install sqlite3-doc or pass a folder)\n",
                docs_dir.c_str());
    return;
  }
  std::optional<Nginx> site = Nginx::start(nginx, fs::canonical(docs_dir).string());
  if (!site) return;
  const std::string start = site->url("/index.html");
  std::printf("docs site: %s served by nginx at %s\n", docs_dir.c_str(), start.c_str());
  std::optional<double> best;
  // A concurrency whose crawl fails leaves `best` as it was; if both fail, no ratio is printed.
  for (std::uint64_t concurrency : {16, 32}) {
    std::optional<double> rate = crawl_docs(*site, start, concurrency);
    if (rate && (!best || *rate > *best)) best = rate;
  }
  const WgetRun w = run_wget(wget, *site, start);
  // The wall <= 0 check also keeps the rate below from dividing by zero.
  if (!w.ok || w.wall <= 0) {
    std::printf("docs site: wget failed\n");
    return;
  }
  // Here the rate is logged requests, not rows, per second. Example: 3,000 requests in 2 s give
  // 1,500 pages/s; a best crawl rate of 3,000 pages/s then prints a ratio of 2.00.
  const double wget_rate = static_cast<double>(w.pages) / w.wall;
  std::printf("docs wget -r: %zu requests in %.2f s = %.0f pages/s, CPU %.2f s\n", w.pages, w.wall,
              wget_rate, w.cpu);
  if (best)
    std::printf("docs ratio: best crawl pages/s / wget pages/s = %.2f\n", *best / wget_rate);
}

}  // namespace quillon::bench
