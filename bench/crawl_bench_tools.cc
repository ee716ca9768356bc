/*
 * Starts and stops the nginx and wget2 processes that the crawl bench compares against.
 * `find_program` locates an executable, and `spawn` launches it with the bench's own environment.
 * `Nginx::start` makes a temporary folder, writes an nginx.conf that puts the pid file, logs and
 * temp files inside it, picks a free loopback port, spawns nginx and polls until the port accepts
 * connections. The destructor stops the process and deletes the folder. `clear_log` and
 * `page_requests` both work on the access log in that folder, so a run calls `clear_log` before
 * crawling and `page_requests` after it.
 */
#include "bench/crawl_bench_tools.h"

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
#include <fstream>
#include <sstream>
#include <thread>

// The process environment, passed to posix_spawn so each child sees the same variables as the
// bench.
extern char** environ;

namespace quillon::bench {
namespace {

namespace fs = std::filesystem;

// `args[0]` is taken as a path and is not searched on PATH, so callers pass a full path such as
// the one from `find_program`. The char pointers borrow from `argv`, which must outlive the call.
// Returns nullopt only when posix_spawn itself reports an error.
std::optional<pid_t> spawn(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ) != 0) return std::nullopt;
  return pid;
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  return address;
}

// Binding to port 0 lets the kernel choose a free port, and getsockname reads that port back. The
// socket is then closed so that nginx can bind the same port.
std::uint16_t free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(0);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

// A successful connect means something is listening on the port. The connection is closed at once
// without sending anything.
bool accepts(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address = loopback(port);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return ok;
}

std::string nginx_config(const fs::path& dir, std::uint16_t port, const std::string& docs) {
  const std::string d = dir.string();
  // With `daemon off` nginx stays in the foreground, so the spawned pid is the master that the
  // destructor signals and waits on.
  std::string conf = "daemon off;\nworker_processes 1;\npid " + d + "/nginx.pid;\n";
  conf += "error_log " + d + "/error.log warn;\n";
  // A master started by root would hand the workers to another user; keep them as root.
  if (geteuid() == 0) conf += "user root;\n";
  conf += "events { worker_connections 1024; }\nhttp {\n";
  conf += "  include /etc/nginx/mime.types;\n  default_type application/octet-stream;\n";
  conf += "  access_log " + d + "/access.log;\n";
  // Puts every temp directory in the private folder so that nginx needs no write access to its
  // default system paths.
  for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"}) {
    conf += "  " + std::string(temp) + "_temp_path " + d + "/" + temp + ";\n";
  }
  // The large keepalive_requests value keeps nginx from closing keep-alive connections part-way
  // through a crawl.
  conf += "  sendfile on;\n  keepalive_requests 1000000;\n";
  conf += "  server {\n    listen 127.0.0.1:" + std::to_string(port) + ";\n";
  conf += "    root " + docs + ";\n    index index.html;\n  }\n}\n";
  return conf;
}

// Microseconds become a fraction: {2, 500000} gives 2.5.
double seconds(timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

}  // namespace

// PATH entries are tried before the appended system folders, so PATH wins. Empty entries are
// skipped. Returns an empty string when no candidate is executable.
std::string find_program(const std::string& name) {
  std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  path += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream dirs(path);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

std::optional<Nginx> Nginx::start(const std::string& program, const std::string& docs) {
  Nginx n;
  // mkdtemp replaces the trailing XXXXXX in the string's buffer, so `dir` holds the real name
  // afterwards.
  std::string dir = (fs::temp_directory_path() / "quillon-crawl-bench-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) return std::nullopt;
  n.dir_ = dir;
  n.port_ = free_port();
  std::ofstream(n.dir_ / "nginx.conf") << nginx_config(n.dir_, n.port_, docs);
  std::optional<pid_t> pid = spawn({program, "-p", dir, "-c", (n.dir_ / "nginx.conf").string()});
  if (!pid) return std::nullopt;
  n.pid_ = *pid;
  // Polls at most 100 times, 50 ms apart, which is about five seconds in all.
  for (int i = 0; i < 100 && !accepts(n.port_); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!accepts(n.port_)) {
    std::printf("nginx did not start; its log: %s\n", (n.dir_ / "error.log").c_str());
    return std::nullopt;
  }
  return n;
}

// The source's pid and folder are cleared so that only one destructor signals the process and
// removes the folder.
Nginx::Nginx(Nginx&& other) noexcept : dir_(other.dir_), port_(other.port_), pid_(other.pid_) {
  other.pid_ = -1;
  other.dir_.clear();
}

Nginx::~Nginx() {
  if (pid_ > 0) {
    // SIGQUIT is nginx's graceful shutdown; waitpid then reaps the master.
    kill(pid_, SIGQUIT);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  if (!dir_.empty()) fs::remove_all(dir_, ignored);
}

std::string Nginx::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

// Truncates the file instead of deleting it, so the log descriptor nginx already holds stays
// valid.
void Nginx::clear_log() const { fs::resize_file(dir_ / "access.log", 0); }

std::size_t Nginx::page_requests() const {
  std::ifstream log(dir_ / "access.log");
  std::size_t count = 0;
  std::string line;
  // Counts every line that contains neither "/robots.txt" nor "/sitemap"; for example, a request
  // for /sitemap.xml is not counted.
  while (std::getline(log, line)) {
    if (line.find("/robots.txt") == std::string::npos &&
        line.find("/sitemap") == std::string::npos) {
      ++count;
    }
  }
  return count;
}

SpiderRun run_wget2(const std::string& program, const std::string& start) {
  SpiderRun run;
  const auto begin = std::chrono::steady_clock::now();
  std::optional<pid_t> pid =
      spawn({program, "--spider", "-r", "-l", "0", "--max-threads=8", "-q", start});
  if (!pid) return run;
  int status = 0;
  rusage usage{};
  // wait4 blocks until wget2 exits and fills `usage` with that child's own user and system time.
  wait4(*pid, &status, 0, &usage);
  run.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  run.cpu = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  // wget2 exits 8 when a linked file answered with an error status; the run still counts.
  run.ok = WIFEXITED(status) && (WEXITSTATUS(status) == 0 || WEXITSTATUS(status) == 8);
  return run;
}

}  // namespace quillon::bench
