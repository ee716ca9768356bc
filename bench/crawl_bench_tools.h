// What the crawl bench runs beside the crawler: nginx serving a folder of pages on 127.0.0.1, and
// wget2's recursive spider over a site, timed, for comparison.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace quillon::bench {

// The first executable `name` on PATH or in the system folders, or empty.
std::string find_program(const std::string& name);

// nginx in the foreground over a temporary folder (configuration, pid file, logs), serving
// `docs` on a free loopback port as the current user; stopped when destroyed.
class Nginx {
 public:
  // nullopt, with the reason printed, when nginx does not start.
  static std::optional<Nginx> start(const std::string& program, const std::string& docs);
  Nginx(Nginx&& other) noexcept;
  Nginx& operator=(Nginx&&) = delete;
  ~Nginx();

  std::string url(const std::string& path) const;
  // Empties the access log (nginx appends to the same open file).
  void clear_log() const;
  // Requests logged since clear_log(), robots.txt and sitemap probes left out.
  std::size_t page_requests() const;

 private:
  Nginx() = default;
  std::filesystem::path dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
};

struct SpiderRun {
  double wall = 0;
  double cpu = 0;
  bool ok = false;
};

// `wget2 --spider -r -l 0 --max-threads=8` from `start`, quietly; its wall and CPU time.
SpiderRun run_wget2(const std::string& program, const std::string& start);

}  // namespace quillon::bench
