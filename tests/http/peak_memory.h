// Peak resident memory of the test process, for tests that show a body is bounded.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace quillon::testing {

// Reads a "Name:  N kB" line of /proc/self/status, in bytes; 0 when it is missing.
inline std::uint64_t status_bytes(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) == 0) return std::stoull(line.substr(name.size() + 1)) * 1024;
  }
  return 0;
}

// Measures how far the peak resident size rises above the size at construction. Resetting the
// peak needs /proc/self/clear_refs; where it cannot be written the growth is measured from the
// earlier peak, which can only understate it.
class PeakMemory {
 public:
  PeakMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
    start_ = status_bytes("VmRSS");
  }
  std::uint64_t growth() const {
    const std::uint64_t peak = status_bytes("VmHWM");
    return peak > start_ ? peak - start_ : 0;
  }

 private:
  std::uint64_t start_ = 0;
};

}  // namespace quillon::testing
