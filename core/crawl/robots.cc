#include "core/crawl/robots.h"

#include <algorithm>
#include <cstddef>
#include <optional>

#include "core/crawl/robots_internal.h"
#include "core/net/body_limits.h"
#include "core/net/white_space.h"
#include "platform/base/ascii.h"

namespace quillon::crawl {
namespace {

using net::trim_white_space;

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char upper_hex(char c) { return c >= 'a' && c <= 'f' ? static_cast<char>(c - 'a' + 'A') : c; }

// The hex digits of every "%xx" escape upper-cased: "%c3%a9" and "%C3%A9" are one path.
void upper_case_escapes(std::string& text) {
  for (std::size_t i = 0; i + 2 < text.size(); ++i) {
    if (text[i] == '%' && is_hex_digit(text[i + 1]) && is_hex_digit(text[i + 2])) {
      text[i + 1] = upper_hex(text[i + 1]);
      text[i + 2] = upper_hex(text[i + 2]);
      i += 2;
    }
  }
}

// Rules compare against the percent-encoded path of the URL parser, so a rule written with raw
// non-ASCII characters is compared in the same encoded form, with upper-case escapes.
std::string encode_non_ascii(std::string_view pattern) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(pattern.size());
  for (char c : pattern) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
    } else {
      out.push_back('%');
      out.push_back(kHex[byte >> 4]);
      out.push_back(kHex[byte & 0xF]);
    }
  }
  upper_case_escapes(out);
  return out;
}

// The next line of `text`, which it leaves after the line's end: a line feed, a carriage
// return, or both in that order.
std::string_view next_line(std::string_view& text) {
  const std::size_t end = text.find_first_of("\r\n");
  const std::string_view line = text.substr(0, end);
  if (end == std::string_view::npos) {
    text = {};
  } else {
    text.remove_prefix(text.compare(end, 2, "\r\n") == 0 ? end + 2 : end + 1);
  }
  return line;
}

// True when the whole of `text` matches `glob`, in which "*" matches any run of bytes and every
// other byte itself. Backtracks only to the last "*", which is enough when "*" is the only
// wildcard, so the cost stays O(text × glob).
bool glob_matches(std::string_view text, std::string_view glob) {
  std::size_t t = 0;
  std::size_t g = 0;
  std::optional<std::size_t> star;
  std::size_t star_text = 0;
  while (t < text.size()) {
    if (g < glob.size() && glob[g] == '*') {
      star = g++;
      star_text = t;
    } else if (g < glob.size() && glob[g] == text[t]) {
      ++g;
      ++t;
    } else if (star) {
      g = *star + 1;
      t = ++star_text;
    } else {
      return false;
    }
  }
  while (g < glob.size() && glob[g] == '*') ++g;
  return g == glob.size();
}

std::size_t pattern_length(std::string_view pattern) {
  while (!pattern.empty() && pattern.back() == '$') pattern.remove_suffix(1);
  return pattern.size();
}

// The longest matching rule's verdict, Allow on a tie; nullopt when no rule matches.
std::optional<bool> decide(std::string_view path, const std::vector<CrawlRobotsRule>& rules) {
  std::optional<std::size_t> best_length;
  bool best_allow = false;
  for (const CrawlRobotsRule& rule : rules) {
    if (!robots_pattern_matches(path, rule.pattern)) continue;
    const std::size_t length = pattern_length(rule.pattern);
    if (!best_length || length > *best_length) {
      best_length = length;
      best_allow = rule.allow;
    } else if (length == *best_length && rule.allow) {
      best_allow = true;
    }
  }
  if (!best_length) return std::nullopt;
  return best_allow;
}

}  // namespace

Result<std::vector<CrawlRobotsRule>> parse_custom_robots_rules(
    const std::optional<std::vector<std::string>>& lines) {
  std::vector<CrawlRobotsRule> rules;
  if (!lines) return rules;
  for (const std::string& line : *lines) {
    if (net::is_blank(line)) continue;
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) {
      return fail("Invalid custom robots rule (expected Allow: or Disallow:): " + line);
    }
    const std::string_view before = std::string_view(line).substr(0, colon);
    const std::string directive = ascii_lower(trim_white_space(before));
    if (directive != "allow" && directive != "disallow") {
      return fail("Unsupported custom robots directive: " + std::string(before));
    }
    const std::string_view path = trim_white_space(std::string_view(line).substr(colon + 1));
    if (!path.starts_with('/')) {
      return fail("Custom robots path must start with /: " + std::string(path));
    }
    rules.push_back({std::string(path), directive == "allow"});
  }
  return rules;
}

RobotsTxt parse_robots_txt(std::string_view text) {
  return internal::parse_robots_txt_for(text, kRobotsToken);
}

namespace internal {

RobotsTxt parse_robots_txt_for(std::string_view text, std::string_view token) {
  RobotsTxt robots;
  std::vector<CrawlRobotsRule> named_rules;  // of the groups that name the token
  std::vector<CrawlRobotsRule> star_rules;   // of the "*" groups
  bool named_group_seen = false;
  // The group being read: consecutive user-agent lines (lines other than rules between them
  // included) open one group, whose rules follow them.
  bool reading_agents = false;
  bool group_named = false;
  bool group_star = false;
  while (!text.empty()) {
    std::string_view line = next_line(text);
    line = trim_white_space(line.substr(0, line.find('#')));

    if (line.starts_with("Sitemap:") || line.starts_with("sitemap:")) {
      robots.sitemaps.emplace_back(trim_white_space(line.substr(8)));
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string directive = ascii_lower(trim_white_space(line.substr(0, colon)));
    const std::string_view value = trim_white_space(line.substr(colon + 1));
    if (directive == "user-agent") {
      if (!reading_agents) group_named = group_star = false;
      reading_agents = true;
      const std::string agent = ascii_lower(value);
      if (agent == "*") {
        group_star = true;
      } else if (agent.find(token) != std::string::npos) {
        group_named = named_group_seen = true;
      }
    } else if (directive == "allow" || directive == "disallow") {
      reading_agents = false;
      if (value.empty()) continue;
      const CrawlRobotsRule rule{std::string(value), directive == "allow"};
      if (group_named) named_rules.push_back(rule);
      if (group_star) star_rules.push_back(rule);
    }
  }
  robots.rules = named_group_seen ? std::move(named_rules) : std::move(star_rules);
  return robots;
}

}  // namespace internal

bool robots_pattern_matches(std::string_view path, std::string_view pattern) {
  if (pattern.empty()) return false;
  const bool anchored = pattern.back() == '$';
  while (!pattern.empty() && pattern.back() == '$') pattern.remove_suffix(1);
  std::string glob = encode_non_ascii(pattern);
  if (!anchored) glob.push_back('*');  // a prefix match
  return glob_matches(path, glob);
}

bool robots_allows(std::string_view path, const std::vector<CrawlRobotsRule>& first,
                   const std::vector<CrawlRobotsRule>& second) {
  if (std::optional<bool> verdict = decide(path, first)) return *verdict;
  if (std::optional<bool> verdict = decide(path, second)) return *verdict;
  return true;
}

std::string robots_path(const url::Url& url) {
  std::string path(url.pathname());
  if (path.empty()) path = "/";
  if (std::optional<std::string_view> query = url.query()) {
    path.push_back('?');
    path.append(*query);
  }
  upper_case_escapes(path);
  return path;
}

RobotsTxt fetch_robots_txt(http::Client& client, std::string_view site_origin) {
  http::Request request;
  request.url = std::string(site_origin) + "/robots.txt";
  request.max_body_bytes = net::kMaxRobotsTxtBytes;
  http::FetchResult result = client.fetch(request);
  if (!result.ok()) return {};
  return parse_robots_txt(net::complete_lines(result.value()));
}

}  // namespace quillon::crawl
