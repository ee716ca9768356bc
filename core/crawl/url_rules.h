// The URL rules of a crawl: which query parameters matter, how URLs are rewritten, which URLs
// are the same page (url_key) and which ones the crawl may visit (include and exclude patterns).
//
// The rules are compiled once when a crawl starts (compile_parameter_regex,
// compile_rewrite_rules, compile_url_filter) and are read-only afterwards, so one UrlRules may be
// shared by every thread of a crawl. Every function here is pure and takes no lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "platform/base/result.h"
#include "platform/regex/regex.h"
#include "platform/url/url.h"

namespace quillon::crawl {

// One rewrite: every match of `regex` in a URL's text is replaced by `replacement`, in which
// $name, $number and ${name} insert a group and $$ inserts one $.
struct RewriteRule {
  regex::Regex regex;
  std::string replacement;
};

// The query and rewrite rules applied to every link and redirect target the crawl queues.
struct UrlRules {
  bool remove_query = false;
  // Decoded parameter names, compared byte for byte (no trimming, no case folding).
  std::unordered_set<std::string> strip_names;
  std::unordered_set<std::string> preserve_names;
  // Strips every parameter whose decoded name it matches anywhere.
  std::optional<regex::Regex> parameter_regex;
  bool sort_parameters = false;
  bool remove_empty_parameters = false;
  std::vector<RewriteRule> rewrite_rules;  // applied in order, each to the previous one's output
};

// The include and exclude patterns, searched unanchored in a URL's serialised text.
struct UrlFilter {
  std::optional<regex::Regex> include;
  std::optional<regex::Regex> exclude;
};

// Removes the fragment, applies the query rules (the query is left byte for byte unless at least
// one rule needs it rebuilt) and then the rewrite rules to the serialised text. Returns nothing
// when the rewritten text does not parse as an absolute URL; the caller decides what that means.
std::optional<url::Url> normalize_crawl_url(url::Url url, const UrlRules& rules);

// The de-duplication key of a URL: its text without the fragment, an empty path written as "/",
// and every "/" at the end of the text removed. Letter case (beyond what the parser lowers) and
// percent-encoding are kept.
std::string url_key(const url::Url& url);

// True when the crawl may take an entry of this depth: the exclude pattern, when set, must not
// match the URL text; the include pattern, when set, must match it unless depth is 0.
bool url_filter_admits(const UrlFilter& filter, std::string_view url_text, std::uint64_t depth);

// Compiles an optional pattern as written; a text that is blank after trimming counts as absent.
// Fails with `message_prefix` followed by the engine's description ("Invalid include regex: ").
Result<std::optional<regex::Regex>> compile_optional_regex(const std::optional<std::string>& text,
                                                           std::string_view message_prefix);

// The rewrite rules: the single pattern (when not blank) with its replacement (absent: empty)
// first, then every "regex => replacement" entry in order, split at the first "=>" with both
// parts trimmed. Fails with "Invalid rewrite regex: {}" or "Invalid rewrite rule (expected regex
// => replacement): {}" naming the entry as written; a blank entry fails like any other.
Result<std::vector<RewriteRule>> compile_rewrite_rules(
    const std::optional<std::string>& pattern, const std::optional<std::string>& replacement,
    const std::optional<std::vector<std::string>>& entries);

}  // namespace quillon::crawl
