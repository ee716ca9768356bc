// How much of a response body each reader of the network takes. Every client of the core sets
// one of these caps (counted after content decoding); the transfer stops at the cap, so no site
// or service can make the core hold more.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/http/client.h"

namespace quillon::net {

// A crawled page when the crawl sets no page-size limit of its own.
inline constexpr std::uint64_t kDefaultPageBodyBytes = http::kDefaultMaxBodyBytes;
// robots.txt, as the major search engines read it: what lies beyond is ignored.
inline constexpr std::uint64_t kMaxRobotsTxtBytes = 500 << 10;
// A sitemap, as large as the sitemap protocol allows a sitemap file to be, uncompressed.
inline constexpr std::uint64_t kMaxSitemapBytes = 50 << 20;
// A reply of the rendering service: the rendered HTML as a JSON string, with a screenshot.
inline constexpr std::uint64_t kMaxRendererReplyBytes = 64 << 20;
// The page an uptime monitor checks: a longer body is not read, so that an endless stream cannot
// exhaust memory.
inline constexpr std::uint64_t kMaxMonitorBodyBytes = 32 << 20;

// The text of a line-based document (robots.txt) without its last line when the body was cut at
// the cap: a rule cut in half would say something the file does not.
inline std::string_view complete_lines(const http::Response& response) {
  std::string_view text = response.text;
  if (!response.body_capped) return text;
  const std::size_t end = text.rfind('\n');
  return end == std::string_view::npos ? std::string_view() : text.substr(0, end + 1);
}

}  // namespace quillon::net
