// Indexer access inspection: which search and AI crawlers a site's robots.txt shuts out entirely,
// which sitemaps it declares, and whether it mentions IndexNow.
//
// The file is asked for at the site's own origin (scheme, host and port). Redirects are followed
// by the core, at most 10, every hop passing the public-URL policy; requests carry the user agent
// "Quillon/0.1" and no cookies, with a 30-second limit each. Nothing is stored.
// Thread rules: none; inspect_indexer_access() blocks its calling thread on the network.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::net {

// The crawlers checked, in this order.
inline constexpr std::string_view kIndexerNames[] = {
    "Googlebot", "Bingbot",       "OAI-SearchBot",   "GPTBot",
    "ClaudeBot", "PerplexityBot", "Google-Extended",
};

struct IndexerAccess {
  std::string robots_url;
  std::uint16_t robots_status = 0;  // of the final response, whatever it is
  std::vector<std::string> sitemaps;
  std::vector<std::pair<std::string, bool>>
      bot_access;  // name -> not blocked, in kIndexerNames order
  bool indexnow_hint = false;

  bool operator==(const IndexerAccess&) const = default;
};
// {"robotsUrl","robotsStatus","sitemaps","botAccess":{name:bool},"indexnowHint"}
json::Json write_indexer_access(const IndexerAccess& access);

// Reads a robots.txt text: its Sitemap values in file order, each crawler's access (blocked only
// by a "Disallow: /" in a group whose last User-agent line is "*" or names it), the IndexNow hint.
// robots_url and robots_status are left empty.
IndexerAccess read_indexer_access(std::string_view robots_text);

// The command. Fails with "Invalid project URL", "URL has no host", the policy's message, the
// HTTP client's error text, or "Maximum (10) redirects followed".
Result<IndexerAccess> inspect_indexer_access(const std::string& start_url);

}  // namespace quillon::net
