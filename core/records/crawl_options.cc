/*
 * Reads and writes CrawlOptions and CrawlExtractionRule as JSON. Each reader is a template over
 * the text reader or the value reader, so stored text and parsed arguments go through the same
 * field dispatch. read_options_from checks for null, then read_struct passes each key's position
 * in kOptionKeys to read_option_field. The writer emits fields through RecordText in that same key
 * order. The Json value form is parsed from the text form, so the two cannot drift apart.
 */
#include "core/records/crawl_options.h"

#include <cassert>
#include <utility>

#include "core/records/record_writer.h"
#include "platform/json/record_reader.h"
#include "platform/json/record_shape.h"
#include "platform/json/text_reader.h"
#include "platform/json/value_reader.h"
#include "platform/json/writer.h"

namespace quillon::records {

namespace {

using json::Json;

// clang-format off
constexpr std::string_view kOptionKeys[] = {
    "userAgent",           "timeout",
    "respectRobots",       "renderJavascript",
    "rendererUrl",         "includeRegex",
    "excludeRegex",        "maxDepth",
    "removeQuery",         "customHeaders",
    "concurrency",         "proxyUrl",
    "pacScript",           "cookies",
    "stripParameters",     "preserveParameters",
    "stripParameterRegex", "sortQueryParameters",
    "removeEmptyParameters", "rewritePattern",
    "rewriteReplacement",  "rewriteRules",
    "loginUrl",            "loginFields",
    "contentAreaSelector", "excludeContentSelectors",
    "customExtractions",   "customRobotsRules",
    "maxPageSizeKb",       "maxLinksPerPage",
    "maxRedirects",        "languageToolEnabled",
    "languageToolUrl",     "languageToolLanguage",
    "languageToolMaxChars",
};
// clang-format on
static_assert(std::size(kOptionKeys) == 35);

// A mask of 0 means no key is required, and the final count equals the key count, so an array form
// must hold all 35 values.
constexpr json::RecordShape kOptionsShape{
    "struct CrawlOptions",
    "struct CrawlOptions with 35 elements",
    kOptionKeys,
    std::size(kOptionKeys),
    0,
    std::size(kOptionKeys),
};

constexpr std::string_view kRuleKeys[] = {"name", "mode", "expression"};

// The mask 0b111 makes name, mode and expression all required, and an array form needs all three.
constexpr json::RecordShape kRuleShape{
    "struct CrawlExtractionRule",
    "struct CrawlExtractionRule with 3 elements",
    kRuleKeys,
    3,
    0b111,
    3,
};

// Index 2 is the last key, so the default case is expression.
template <class In>
Result<void> read_rule_into(In& in, CrawlExtractionRule& rule) {
  return in.read_struct(kRuleShape, [&](std::size_t index, auto& field) -> Result<void> {
    switch (index) {
      case 0: return json::read_field(field, rule.name);
      case 1: return json::read_field(field, rule.mode);
      default: return json::read_field(field, rule.expression);
    }
  });
}

// A null clears the list. Otherwise rules is assigned only after every element has read, so a
// failing element leaves it as it was.
template <class In>
Result<void> read_rules_into(In& in, std::optional<std::vector<CrawlExtractionRule>>& rules) {
  auto null = in.read_null();
  if (!null.ok()) return fail(null.error());
  if (*null) {
    rules.reset();
    return ok_result();
  }
  std::vector<CrawlExtractionRule> list;
  auto read = in.read_seq("a sequence", [&](auto& element) -> Result<void> {
    CrawlExtractionRule rule;
    // The first element that fails stops the sequence, and its error is returned as is.
    if (auto one = read_rule_into(element, rule); !one.ok()) return one;
    list.push_back(std::move(rule));
    return ok_result();
  });
  if (!read.ok()) return read;
  rules = std::move(list);
  return ok_result();
}

// index is the key's position in kOptionKeys, so the case numbers must follow that array. Case 26
// goes to read_rules_into because the rule list has its own reader. The default case is index 34,
// languageToolMaxChars.
template <class In>
Result<void> read_option_field(In& in, std::size_t index, CrawlOptions& o) {
  using json::read_field;
  switch (index) {
    case 0: return read_field(in, o.user_agent);
    case 1: return read_field(in, o.timeout);
    case 2: return read_field(in, o.respect_robots);
    case 3: return read_field(in, o.render_javascript);
    case 4: return read_field(in, o.renderer_url);
    case 5: return read_field(in, o.include_regex);
    case 6: return read_field(in, o.exclude_regex);
    case 7: return read_field(in, o.max_depth);
    case 8: return read_field(in, o.remove_query);
    case 9: return read_field(in, o.custom_headers);
    case 10: return read_field(in, o.concurrency);
    case 11: return read_field(in, o.proxy_url);
    case 12: return read_field(in, o.pac_script);
    case 13: return read_field(in, o.cookies);
    case 14: return read_field(in, o.strip_parameters);
    case 15: return read_field(in, o.preserve_parameters);
    case 16: return read_field(in, o.strip_parameter_regex);
    case 17: return read_field(in, o.sort_query_parameters);
    case 18: return read_field(in, o.remove_empty_parameters);
    case 19: return read_field(in, o.rewrite_pattern);
    case 20: return read_field(in, o.rewrite_replacement);
    case 21: return read_field(in, o.rewrite_rules);
    case 22: return read_field(in, o.login_url);
    case 23: return read_field(in, o.login_fields);
    case 24: return read_field(in, o.content_area_selector);
    case 25: return read_field(in, o.exclude_content_selectors);
    case 26: return read_rules_into(in, o.custom_extractions);
    case 27: return read_field(in, o.custom_robots_rules);
    case 28: return read_field(in, o.max_page_size_kb);
    case 29: return read_field(in, o.max_links_per_page);
    case 30: return read_field(in, o.max_redirects);
    case 31: return read_field(in, o.language_tool_enabled);
    case 32: return read_field(in, o.language_tool_url);
    case 33: return read_field(in, o.language_tool_language);
    default: return read_field(in, o.language_tool_max_chars);
  }
}

// A null input gives empty options. An object with every field null or missing instead gives a
// CrawlOptions whose fields are all empty, which is a different result.
template <class In>
Result<std::optional<CrawlOptions>> read_options_from(In& in) {
  auto null = in.read_null();
  if (!null.ok()) return fail(null.error());
  if (*null) return std::optional<CrawlOptions>();
  CrawlOptions options;
  auto read = in.read_struct(kOptionsShape, [&](std::size_t index, auto& field) {
    return read_option_field(field, index, options);
  });
  if (!read.ok()) return fail(read.error());
  return std::optional<CrawlOptions>(std::move(options));
}

// The rule lists: an absent list is null.
void put_rules(std::string& out, const std::optional<std::vector<CrawlExtractionRule>>& v) {
  if (!v) {
    out.append("null");
    return;
  }
  // A present but empty vector is written as "[]", not null, so absent and empty lists stay
  // distinct.
  out.push_back('[');
  for (std::size_t i = 0; i < v->size(); ++i) {
    if (i > 0) out.push_back(',');
    write_crawl_extraction_rule((*v)[i], out);
  }
  out.push_back(']');
}

}  // namespace

void write_crawl_extraction_rule(const CrawlExtractionRule& rule, std::string& out) {
  RecordText w(out);
  w.field("name", rule.name);
  w.field("mode", rule.mode);
  w.field("expression", rule.expression);
  w.close();
}

// The vector is wrapped as a present optional, so this always produces an array and never null.
std::string write_crawl_extraction_rules(const std::vector<CrawlExtractionRule>& rules) {
  std::string out;
  put_rules(out, std::optional<std::vector<CrawlExtractionRule>>(rules));
  return out;
}

void write_crawl_options(const std::optional<CrawlOptions>& options, std::string& out) {
  if (!options) {
    out.append("null");
    return;
  }
  const CrawlOptions& o = *options;
  RecordText w(out);
  std::size_t i = 0;  // the key of each field, in declaration order
  // Each put consumes the next key, so the calls below must stay in kOptionKeys order. One call
  // out of place shifts every key after it.
  const auto put = [&](const auto& value) { w.field(kOptionKeys[i++], value); };
  put(o.user_agent);
  put(o.timeout);
  put(o.respect_robots);
  put(o.render_javascript);
  put(o.renderer_url);
  put(o.include_regex);
  put(o.exclude_regex);
  put(o.max_depth);
  put(o.remove_query);
  put(o.custom_headers);
  put(o.concurrency);
  put(o.proxy_url);
  put(o.pac_script);
  put(o.cookies);
  put(o.strip_parameters);
  put(o.preserve_parameters);
  put(o.strip_parameter_regex);
  put(o.sort_query_parameters);
  put(o.remove_empty_parameters);
  put(o.rewrite_pattern);
  put(o.rewrite_replacement);
  put(o.rewrite_rules);
  put(o.login_url);
  put(o.login_fields);
  put(o.content_area_selector);
  put(o.exclude_content_selectors);
  // The rule list is written by put_rules into the key's slot, but it still advances i, so the
  // keys after it stay aligned.
  put_rules(w.key(kOptionKeys[i++]), o.custom_extractions);
  put(o.custom_robots_rules);
  put(o.max_page_size_kb);
  put(o.max_links_per_page);
  put(o.max_redirects);
  put(o.language_tool_enabled);
  put(o.language_tool_url);
  put(o.language_tool_language);
  put(o.language_tool_max_chars);
  // Confirms that all 35 keys were consumed. It is checked only in builds where assert is active.
  assert(i == std::size(kOptionKeys));
  w.close();
}

std::string write_crawl_options(const std::optional<CrawlOptions>& options) {
  std::string out;
  write_crawl_options(options, out);
  return out;
}

Json write_crawl_options_value(const std::optional<CrawlOptions>& options) {
  // The text form is the contract; the value is parsed from it so that both stay identical.
  auto value = json::parse_arguments(write_crawl_options(options));
  // The writer's output is expected always to parse.
  assert(value.ok());
  return std::move(value).value();
}

Result<std::optional<CrawlOptions>> read_crawl_options(std::string_view text) {
  return json::read_text<std::optional<CrawlOptions>>(
      text, [](json::TextReader& in) { return read_options_from(in); });
}

Result<std::optional<CrawlOptions>> read_crawl_options(const Json& value) {
  json::ValueReader in(value);
  return read_options_from(in);
}

Result<CrawlOptions> read_crawl_options_argument(const Json& value) {
  Result<std::optional<CrawlOptions>> read = read_crawl_options(value);
  if (!read.ok()) return fail(read.error());
  // Null options become a CrawlOptions with every field absent; the crawl fills in the defaults
  // later.
  return read.value().value_or(CrawlOptions{});
}

// Unlike the options readers, a rule has no null form. A null input fails in read_struct.
Result<CrawlExtractionRule> read_crawl_extraction_rule(std::string_view text) {
  return json::read_text<CrawlExtractionRule>(
      text, [](json::TextReader& in) -> Result<CrawlExtractionRule> {
        CrawlExtractionRule rule;
        if (auto read = read_rule_into(in, rule); !read.ok()) return fail(read.error());
        return rule;
      });
}

Result<CrawlExtractionRule> read_crawl_extraction_rule(const Json& value) {
  json::ValueReader in(value);
  CrawlExtractionRule rule;
  if (auto read = read_rule_into(in, rule); !read.ok()) return fail(read.error());
  return rule;
}

}  // namespace quillon::records
