/*
 * Turns user settings into URL rules and applies them to crawl URLs. normalize_crawl_url() drops
 * the fragment, removes or rebuilds the query, then runs each rewrite regex over the whole href,
 * the output of one feeding the next. It reparses the result and gives nullopt when that text is
 * no longer a URL. url_key() gives the text used to recognise a URL already seen. The compile
 * functions turn optional user texts into regexes, failing with a prefixed message.
 */
#include "core/crawl/url_rules.h"

#include <algorithm>
#include <utility>

#include "core/net/white_space.h"

namespace quillon::crawl {
namespace {

using net::trim_white_space;

bool needs_query_rebuild(const UrlRules& rules) {
  return !rules.strip_names.empty() || !rules.preserve_names.empty() ||
         rules.parameter_regex.has_value() || rules.remove_empty_parameters ||
         rules.sort_parameters;
}

// A non-empty preserve list works as an allow list, but strip names and the regex, searched
// against the name only, still remove pairs it admits.
bool keeps_pair(const UrlRules& rules, const url::FormPair& pair) {
  const auto& [name, value] = pair;
  if (!rules.preserve_names.empty() && !rules.preserve_names.contains(name)) return false;
  if (rules.strip_names.contains(name)) return false;
  if (rules.parameter_regex && rules.parameter_regex->search(name)) return false;
  return !(rules.remove_empty_parameters && value.empty());
}

void rebuild_query(url::Url& url, const UrlRules& rules) {
  std::vector<url::FormPair> pairs = url::parse_form_urlencoded(url.query().value_or(""));
  std::erase_if(pairs, [&](const url::FormPair& pair) { return !keeps_pair(rules, pair); });
  if (rules.sort_parameters) {
    // std::string compares as unsigned bytes, a prefix first, which is the order wanted here.
    std::stable_sort(pairs.begin(), pairs.end());
  }
  url.clear_query();
  // When every pair is removed, the query is cleared completely, so no bare "?" is left.
  if (!pairs.empty()) url.set_search(url::serialize_form_urlencoded(pairs));
}

}  // namespace

std::optional<url::Url> normalize_crawl_url(url::Url url, const UrlRules& rules) {
  url.clear_fragment();
  if (rules.remove_query) {
    url.clear_query();
  } else if (needs_query_rebuild(rules)) {
    rebuild_query(url, rules);
  }
  // Without rewrite rules, the URL is returned as it is, with no reparse.
  if (rules.rewrite_rules.empty()) return url;
  std::string text = url.href();
  for (const RewriteRule& rule : rules.rewrite_rules) {
    text = rule.regex.replace_all(text, rule.replacement);
  }
  Result<url::Url> rewritten = url::Url::parse(text);
  if (!rewritten.ok()) return std::nullopt;
  return std::move(rewritten).value();
}

std::string url_key(const url::Url& url) {
  // The crawl's own URLs (http and https) always have a path, and a fragment is the end of the
  // text: the key is cut from the text itself, without a copy of the URL. The crawl's thread
  // takes the key of every link it queues.
  if (url.is_special() && !url.has_opaque_path() && !url.pathname().empty()) {
    std::string text = url.href();
    if (std::optional<std::string_view> fragment = url.fragment()) {
      text.resize(text.size() - fragment->size() - 1);
    }
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
  }
  url::Url copy = url;
  copy.clear_fragment();
  // Adding "/" before stripping gives an empty path and "/" the same key.
  if (copy.pathname().empty() && !copy.has_opaque_path()) copy.set_pathname("/");
  std::string text = copy.href();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

bool url_filter_admits(const UrlFilter& filter, std::string_view url_text, std::uint64_t depth) {
  if (filter.exclude && filter.exclude->search(url_text)) return false;
  // The include pattern is skipped at depth 0, so a start URL is never rejected by it; exclude
  // applies at every depth.
  if (depth > 0 && filter.include && !filter.include->search(url_text)) return false;
  return true;
}

Result<std::optional<regex::Regex>> compile_optional_regex(const std::optional<std::string>& text,
                                                           std::string_view message_prefix) {
  // Blank text means no regex, but non-blank text is compiled as given, untrimmed.
  if (!text || trim_white_space(*text).empty()) return std::optional<regex::Regex>();
  Result<regex::Regex> compiled = regex::compile(*text);
  if (!compiled.ok()) return fail(std::string(message_prefix) + compiled.error());
  return std::optional<regex::Regex>(std::move(compiled).value());
}

Result<std::vector<RewriteRule>> compile_rewrite_rules(
    const std::optional<std::string>& pattern, const std::optional<std::string>& replacement,
    const std::optional<std::vector<std::string>>& entries) {
  static constexpr std::string_view kRegexMessage = "Invalid rewrite regex: ";
  std::vector<RewriteRule> rules;
  if (pattern && !trim_white_space(*pattern).empty()) {
    Result<regex::Regex> compiled = regex::compile(*pattern);
    if (!compiled.ok()) return fail(std::string(kRegexMessage) + compiled.error());
    // The single pattern comes first, with an empty replacement when none is given.
    rules.push_back({std::move(compiled).value(), replacement.value_or("")});
  }
  if (!entries) return rules;
  for (const std::string& entry : *entries) {
    const std::size_t arrow = entry.find("=>");
    if (arrow == std::string::npos) {
      return fail("Invalid rewrite rule (expected regex => replacement): " + entry);
    }
    Result<regex::Regex> compiled =
        regex::compile(trim_white_space(std::string_view(entry).substr(0, arrow)));
    if (!compiled.ok()) return fail(std::string(kRegexMessage) + compiled.error());
    rules.push_back({std::move(compiled).value(),
                     std::string(trim_white_space(std::string_view(entry).substr(arrow + 2)))});
  }
  return rules;
}

}  // namespace quillon::crawl
