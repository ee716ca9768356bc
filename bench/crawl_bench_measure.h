// What the crawl bench reads about its own process around one crawl: wall time, CPU seconds,
// peak resident memory of that crawl alone and the memory it took per 1,000 rows.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>

namespace quillon::bench {

// Starts a measurement: returns freed heap to the system and resets the peak-RSS mark so that
// the peak read by finish() is this crawl's own.
class CrawlMeasure {
 public:
  CrawlMeasure();
  // Ends it; `rows` is the number of rows the crawl returned.
  void finish(std::size_t rows);

  double wall_seconds() const { return wall_; }
  double cpu_seconds() const { return cpu_; }
  double pages_per_second() const { return wall_ > 0 ? static_cast<double>(rows_) / wall_ : 0; }
  long peak_rss_kb() const { return peak_kb_; }
  // (peak RSS - RSS before the crawl) per row, in bytes.
  double bytes_per_row() const;

 private:
  std::chrono::steady_clock::time_point start_;
  double cpu_start_ = 0;
  long rss_start_kb_ = 0;
  double wall_ = 0;
  double cpu_ = 0;
  long peak_kb_ = 0;
  std::size_t rows_ = 0;
};

// User plus system CPU seconds of this process so far.
double process_cpu_seconds();
// A "VmRSS"/"VmHWM"-style field of /proc/self/status in KB, 0 when absent.
long status_kb(const std::string& field);

}  // namespace quillon::bench
