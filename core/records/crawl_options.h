// CrawlOptions: the configuration of one crawl as the front end sends it, and
// CrawlExtractionRule, one custom extraction of it; with their one JSON form.
//
// This layer sets no defaults and applies no limits: every CrawlOptions field is optional, and
// the crawl supplies defaults and clamps when it starts. Written: absent options as null; a
// record as one compact object with all 35 keys in declaration order, an absent field as null.
// Read: null (or, for an argument, a missing key) as absent options; an object (unknown keys
// skipped, null or a missing key leaving a field absent) or an array of exactly 35 values (3 for
// a rule). A rule needs all three keys. The text reader refuses a field key given twice (null
// included) and adds " at line L column C" to its messages; the value reader adds no position.
// Thread rules: none.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::records {

struct CrawlExtractionRule {
  std::string name;        // the key of the extracted value in a row's custom extractions
  std::string mode;        // "css", "xpath", "regex" or "javascript"; not checked here
  std::string expression;  // the selector, path, pattern or script

  bool operator==(const CrawlExtractionRule&) const = default;
};

using TextMap = std::unordered_map<std::string, std::string>;
using TextList = std::vector<std::string>;

struct CrawlOptions {
  std::optional<std::string> user_agent;
  std::optional<std::uint64_t> timeout;  // seconds
  std::optional<bool> respect_robots;
  std::optional<bool> render_javascript;
  std::optional<std::string> renderer_url;
  std::optional<std::string> include_regex;
  std::optional<std::string> exclude_regex;
  std::optional<std::uint64_t> max_depth;
  std::optional<bool> remove_query;
  std::optional<TextMap> custom_headers;
  std::optional<std::uint64_t> concurrency;
  std::optional<std::string> proxy_url;
  std::optional<std::string> pac_script;
  std::optional<std::string> cookies;
  std::optional<TextList> strip_parameters;
  std::optional<TextList> preserve_parameters;
  std::optional<std::string> strip_parameter_regex;
  std::optional<bool> sort_query_parameters;
  std::optional<bool> remove_empty_parameters;
  std::optional<std::string> rewrite_pattern;
  std::optional<std::string> rewrite_replacement;
  std::optional<TextList> rewrite_rules;  // each "pattern=>replacement"
  std::optional<std::string> login_url;
  std::optional<TextMap> login_fields;
  std::optional<std::string> content_area_selector;
  std::optional<TextList> exclude_content_selectors;
  std::optional<std::vector<CrawlExtractionRule>> custom_extractions;
  std::optional<TextList> custom_robots_rules;  // "Allow:" or "Disallow:" lines
  std::optional<std::uint64_t> max_page_size_kb;
  std::optional<std::uint64_t> max_links_per_page;
  std::optional<std::uint64_t> max_redirects;
  std::optional<bool> language_tool_enabled;
  std::optional<std::string> language_tool_url;
  std::optional<std::string> language_tool_language;
  std::optional<std::uint64_t> language_tool_max_chars;

  bool operator==(const CrawlOptions&) const = default;
};

// Writers: absent options are "null".
void write_crawl_options(const std::optional<CrawlOptions>& options, std::string& out);
std::string write_crawl_options(const std::optional<CrawlOptions>& options);
json::Json write_crawl_options_value(const std::optional<CrawlOptions>& options);
// A rule as {"name":..,"mode":..,"expression":..}; a list as an array of those. The extraction
// script builder embeds the list form.
void write_crawl_extraction_rule(const CrawlExtractionRule& rule, std::string& out);
std::string write_crawl_extraction_rules(const std::vector<CrawlExtractionRule>& rules);

// Reader of stored text: "null" reads as absent options.
Result<std::optional<CrawlOptions>> read_crawl_options(std::string_view text);
// Reader of a parsed argument: null reads as absent options.
Result<std::optional<CrawlOptions>> read_crawl_options(const json::Json& value);
// Reader of a command's `options` argument, which is never null here (the command reads a null or
// missing argument as absent options): read_crawl_options(value), a null inside read as defaults.
Result<CrawlOptions> read_crawl_options_argument(const json::Json& value);
Result<CrawlExtractionRule> read_crawl_extraction_rule(std::string_view text);
Result<CrawlExtractionRule> read_crawl_extraction_rule(const json::Json& value);

// Text forms for std::string and literals, which would otherwise convert to either overload.
inline Result<std::optional<CrawlOptions>> read_crawl_options(const std::string& text) {
  return read_crawl_options(std::string_view(text));
}
inline Result<std::optional<CrawlOptions>> read_crawl_options(const char* text) {
  return read_crawl_options(std::string_view(text));
}
inline Result<CrawlExtractionRule> read_crawl_extraction_rule(const std::string& text) {
  return read_crawl_extraction_rule(std::string_view(text));
}
inline Result<CrawlExtractionRule> read_crawl_extraction_rule(const char* text) {
  return read_crawl_extraction_rule(std::string_view(text));
}

}  // namespace quillon::records
