// Robots rules: the user's custom Allow/Disallow lines, the site's robots.txt as it addresses
// this crawler, and the decision whether a URL may be fetched.
//
// The crawler's robots token is fixed ("zurodizozo"); the configured user agent does not change
// it. A robots.txt is read as RFC 9309 reads it: consecutive user-agent lines open one group, a
// group that names the token replaces the "*" groups, and rules are matched against the path
// with its query. Rule lists are built once per crawl run and only read afterwards; every
// function here is pure except fetch_robots_txt(), which sends one request.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/http/client.h"
#include "platform/url/url.h"

namespace quillon::crawl {

inline constexpr std::string_view kRobotsToken = "zurodizozo";

// One Allow or Disallow rule. Lives in memory for one crawl run; it has no JSON form.
struct CrawlRobotsRule {
  std::string pattern;  // as written in its source; never empty
  bool allow = false;

  bool operator==(const CrawlRobotsRule&) const = default;
};

// What a robots.txt says to this crawler.
struct RobotsTxt {
  std::vector<CrawlRobotsRule> rules;  // in file order
  std::vector<std::string> sitemaps;   // values of "Sitemap:"/"sitemap:" lines, in file order
};

// The user's rule lines ("Allow: /x", "disallow: /y"); blank entries are skipped and an absent
// list gives no rules. The first bad entry fails with "Invalid custom robots rule (expected
// Allow: or Disallow:): {entry}", "Unsupported custom robots directive: {text before the colon}"
// or "Custom robots path must start with /: {trimmed path}".
Result<std::vector<CrawlRobotsRule>> parse_custom_robots_rules(
    const std::optional<std::vector<std::string>>& lines);

// Reads a robots.txt body. A line ends at a line feed, a carriage return, or both. Never fails:
// what it cannot read contributes nothing.
RobotsTxt parse_robots_txt(std::string_view text);

// True when `pattern` matches `path` from its start: "*" matches any run of characters, a "$"
// at the end anchors the pattern at the end of the path, everything else is literal (non-ASCII
// bytes compared in their percent-encoded form, and the hex digits of "%xx" escapes compared
// upper-cased, as robots_path() writes them). Case-sensitive otherwise; an empty pattern matches
// nothing.
bool robots_pattern_matches(std::string_view path, std::string_view pattern);

// True when the URL whose robots_path() is `path` may be fetched. The longest matching rule of
// `first` decides (length without trailing "$"; Allow wins a tie); when none matches, the same
// among `second`; when neither has a match, the URL is allowed. The crawl passes the custom
// rules as `first` and the robots.txt rules as `second`.
bool robots_allows(std::string_view path, const std::vector<CrawlRobotsRule>& first,
                   const std::vector<CrawlRobotsRule>& second);

// The text robots rules are matched against: the URL's path as serialised (percent-encoded,
// starting with "/"), followed by "?" and the query when the URL has one; never the fragment.
// The hex digits of its "%xx" escapes are upper-cased.
std::string robots_path(const url::Url& url);

// Requests site_origin + "/robots.txt" (the origin keeps its port) with `client` and reads the
// body whatever the status. No response, or a body that cannot be read, gives an empty RobotsTxt.
// Only the first net::kMaxRobotsTxtBytes are read (whole lines of them, when the client keeps
// capped bodies); a client that fails over-cap bodies gives an empty RobotsTxt for a larger file.
RobotsTxt fetch_robots_txt(http::Client& client, std::string_view site_origin);

}  // namespace quillon::crawl
