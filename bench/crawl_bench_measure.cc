/*
 * Reads this process's CPU time, resident memory and peak resident memory from getrusage and
 * /proc/self/status, and brackets one crawl between the CrawlMeasure constructor and finish().
 */
#include "bench/crawl_bench_measure.h"

#include <malloc.h>
#include <sys/resource.h>

#include <fstream>
#include <sstream>

namespace quillon::bench {

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](timeval t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

long status_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // The match needs the colon right after the name at the start of the line, so "VmRSS" never
    // matches a longer field name.
    if (line.rfind(field + ":", 0) != 0) continue;
    std::istringstream value(line.substr(field.size() + 1));
    long kb = 0;
    value >> kb;
    return kb;
  }
  return 0;
}

CrawlMeasure::CrawlMeasure() {
  // Hands freed heap back to the system first, so the starting RSS holds no memory left over from
  // earlier runs.
  malloc_trim(0);
  // Writing 5 resets the process's peak resident set (VmHWM) to its current size.
  std::ofstream("/proc/self/clear_refs") << "5";
  rss_start_kb_ = status_kb("VmRSS");
  cpu_start_ = process_cpu_seconds();
  start_ = std::chrono::steady_clock::now();
}

void CrawlMeasure::finish(std::size_t rows) {
  wall_ = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
  cpu_ = process_cpu_seconds() - cpu_start_;
  peak_kb_ = status_kb("VmHWM");
  rows_ = rows;
}

double CrawlMeasure::bytes_per_row() const {
  if (rows_ == 0) return 0;
  // Example: a peak of 150,000 KB over a start of 100,000 KB across 10,000 rows gives 50,000 ×
  // 1024 / 10,000 = 5,120 bytes per row.
  return static_cast<double>(peak_kb_ - rss_start_kb_) * 1024.0 / static_cast<double>(rows_);
}

}  // namespace quillon::bench
