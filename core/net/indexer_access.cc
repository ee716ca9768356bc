/*
 * Reports which listed crawlers a site's robots.txt shuts out entirely, which sitemaps it
 * declares, and whether it mentions IndexNow. inspect_indexer_access_in fetches robots.txt at the
 * start URL's origin through guarded_get, with a client capped at kMaxRobotsTxtBytes, following
 * redirects itself. It then hands the final body to read_indexer_access, which splits it with
 * lines_of and calls allowed_for once for each name in kIndexerNames.
 */
#include "core/net/indexer_access.h"

#include <utility>

#include "core/net/body_limits.h"
#include "core/net/inspection_internal.h"
#include "platform/base/ascii.h"
#include "platform/url/url.h"

namespace quillon::net {
namespace {

constexpr int kMaxRedirects = 10;

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

std::string_view strip(std::string_view text) {
  while (!text.empty() && is_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_space(text.back())) text.remove_suffix(1);
  return text;
}

// Lines split at LF, one CR before each LF dropped.
std::vector<std::string_view> lines_of(std::string_view text) {
  // The piece after the last LF is always pushed, even when it is empty: "a\r\nb\n" gives "a", "b"
  // and "". A CR without a following LF stays, and callers strip it as whitespace.
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = text.find('\n', start);
    std::string_view line =
        text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r')
      line.remove_suffix(1);
    lines.push_back(line);
    if (end == std::string_view::npos) return lines;
    start = end + 1;
  }
}

// Every User-agent line replaces the group state, so of several in a row only the last counts.
// Only a Disallow that is exactly "/" after the '#' comment is cut blocks, and a name once blocked
// stays blocked: "User-agent: GPTBot" then "Disallow: /" blocks GPTBot alone, while "Disallow:
// /private" blocks nothing.
bool allowed_for(const std::vector<std::string_view>& lines, std::string_view name) {
  const std::string wanted = ascii_lower(name);
  bool allowed = true;
  bool in_group = false;
  for (std::string_view line : lines) {
    line = strip(line.substr(0, line.find('#')));
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string key = ascii_lower(strip(line.substr(0, colon)));
    const std::string_view value = strip(line.substr(colon + 1));
    if (key == "user-agent") {
      in_group = value == "*" || ascii_lower(value) == wanted;
    } else if (in_group && key == "disallow" && value == "/") {
      allowed = false;
    }
  }
  return allowed;
}

}  // namespace

json::Json write_indexer_access(const IndexerAccess& access) {
  json::Json bots = json::Json::object();
  for (const auto& [name, allowed] : access.bot_access) bots[name] = allowed;
  json::Json out = json::Json::object();
  out["robotsUrl"] = access.robots_url;
  out["robotsStatus"] = access.robots_status;
  out["sitemaps"] = access.sitemaps;
  out["botAccess"] = std::move(bots);
  out["indexnowHint"] = access.indexnow_hint;
  return out;
}

IndexerAccess read_indexer_access(std::string_view robots_text) {
  IndexerAccess out;
  const std::vector<std::string_view> lines = lines_of(robots_text);
  for (std::string_view line : lines) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    if (ascii_lower(strip(line.substr(0, colon))) != "sitemap") continue;
    out.sitemaps.emplace_back(strip(line.substr(colon + 1)));
  }
  for (std::string_view name : kIndexerNames) {
    out.bot_access.emplace_back(std::string(name), allowed_for(lines, name));
  }
  // Matches in any case and anywhere, comments included.
  out.indexnow_hint = ascii_lower(robots_text).find("indexnow") != std::string::npos;
  return out;
}

Result<IndexerAccess> inspect_indexer_access_in(const InspectionEnv& env,
                                                const std::string& start_url) {
  Result<url::Url> start = url::Url::parse(start_url);
  if (!start.ok()) return fail("Invalid project URL");
  if (start.value().hostname().empty()) return fail("URL has no host");
  // Path and query are dropped. robots_url stays this address even when redirects lead elsewhere.
  const std::string robots_url =
      start.value().protocol() + "//" + start.value().host() + "/robots.txt";
  Result<url::Url> current = url::Url::parse(robots_url);
  if (!current.ok()) return fail(current.error());
  Result<http::Client> client = inspection_client(env, kMaxRobotsTxtBytes);
  if (!client.ok()) return fail(client.error());

  // 3xx replies are followed at counts 0 through 9, so ten redirects succeed and an eleventh
  // fails. A 3xx without a visible Location is read as the final response.
  for (int redirects = 0;; ++redirects) {
    Result<http::Response> response = guarded_get(env, client.value(), current.value());
    if (!response.ok()) return fail(response.error());
    const http::Response& r = response.value();
    const std::string location = visible_location(r);
    if (r.status >= 300 && r.status <= 399 && !location.empty()) {
      if (redirects == kMaxRedirects) return fail("Maximum (10) redirects followed");
      current = url::Url::parse(location, &current.value());
      if (!current.ok()) return fail(current.error());
      continue;
    }
    // Any final status is parsed, a 404 page's body too; complete_lines drops a line cut at the
    // cap.
    IndexerAccess out = read_indexer_access(complete_lines(r));
    out.robots_url = robots_url;
    out.robots_status = static_cast<std::uint16_t>(r.status);
    return out;
  }
}

Result<IndexerAccess> inspect_indexer_access(const std::string& start_url) {
  return inspect_indexer_access_in(InspectionEnv{}, start_url);
}

}  // namespace quillon::net
