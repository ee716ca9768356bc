// Reads the small pages the analysis tests run on.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

namespace quillon::analysis::testing {

inline std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(QUILLON_ANALYSIS_FIXTURES) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace quillon::analysis::testing
