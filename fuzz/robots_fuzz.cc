// robots.txt and the user's custom rule lines, and the decisions they make.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crawl/robots.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace crawl = quillon::crawl;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const crawl::RobotsTxt robots = crawl::parse_robots_txt(text);
  // The lines of the file also stand for custom rules, and its first line for a path.
  std::vector<std::string> lines;
  for (std::size_t start = 0; start <= text.size() && lines.size() < 64;) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  auto custom = crawl::parse_custom_robots_rules(std::optional<std::vector<std::string>>(lines));
  const std::vector<crawl::CrawlRobotsRule> none;
  const std::string path = "/" + (lines.empty() ? std::string() : lines.front().substr(0, 200));
  for (const std::string& tested : {path, std::string("/"), std::string("/a/b?c=d")}) {
    (void)crawl::robots_allows(tested, custom.ok() ? custom.value() : none, robots.rules);
  }
  return 0;
}
