/*
 * Turns a start URL, a URL limit and optional CrawlOptions into one CrawlSettings, or the first
 * message that stops it. The start URL is checked first, then the anonymous apply_* steps run in a
 * fixed order, each filling its own part of the same settings object. The URL rules must be
 * compiled before the start URL is normalized, because normalize_crawl_url reads them.
 * build_default_headers validates custom headers and cookies on its own as well, and page_body_cap
 * reads the compiled page-size limit.
 */
#include "core/crawl/crawl_settings.h"

#include <algorithm>
#include <map>
#include <utility>

#include "core/net/body_limits.h"
#include "core/net/proxies.h"
#include "core/net/public_url.h"
#include "core/net/white_space.h"
#include "platform/base/ascii.h"

namespace quillon::crawl {
namespace {

// Shared ending of the user-agent, header-value and cookie messages, so all three read alike.
constexpr std::string_view kInvalidValueText = "failed to parse header value";

// Takes the byte as unsigned, so any byte above 0x7F matches none of the letters, digits or listed
// punctuation and is rejected.
bool is_token_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// An empty name fails; "X-Trace" passes, while "X Trace" fails on the space.
bool is_header_name(std::string_view name) {
  return !name.empty() &&
         std::all_of(name.begin(), name.end(), [](char c) { return is_token_char(c); });
}

// A field value may hold tab, visible ASCII and bytes above 0x7F, never another control
// character, so CR, LF and NUL can never split or cut a request.
bool is_header_value(std::string_view value) {
  return std::all_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Tested as unsigned so bytes 0x80 to 0xFF pass instead of comparing as negative; CR (0x0D)
    // falls below 0x20 and DEL (0x7F) is excluded.
    return byte == '\t' || (byte >= 0x20 && byte != 0x7F);
  });
}

// Expects low <= high: clamp(0, 1, 120) is 1 and clamp(500, 1, 120) is 120.
std::uint64_t clamp(std::uint64_t value, std::uint64_t low, std::uint64_t high) {
  return std::min(std::max(value, low), high);
}

// Blank text counts as absent, so a caller's value_or default applies; a language of "  " becomes
// "auto".
std::optional<std::string> unless_blank(const std::optional<std::string>& text) {
  if (!text || net::is_blank(*text)) return std::nullopt;
  return text;
}

// Step by step, as the start of a crawl checks its options; each returns the first failure.
Result<void> apply_numbers(const records::CrawlOptions& o, CrawlSettings& s) {
  // A blank user agent keeps kDefaultUserAgent instead of failing.
  if (o.user_agent && !net::is_blank(*o.user_agent)) {
    if (!is_header_value(*o.user_agent)) {
      return fail("Invalid user agent: " + std::string(kInvalidValueText));
    }
    s.user_agent = *o.user_agent;
  }
  // A timeout of 0 becomes 1, 300 becomes 120, and an absent one gives 20.
  s.timeout_seconds = clamp(o.timeout.value_or(20), 1, 120);
  s.respect_robots = o.respect_robots.value_or(true);
  s.max_depth = o.max_depth;
  s.concurrency = clamp(o.concurrency.value_or(4), 1, 32);
  // A zero or absent size leaves max_page_size_bytes empty, so page_body_cap falls back to
  // net::kDefaultPageBodyBytes.
  if (o.max_page_size_kb && *o.max_page_size_kb > 0) {
    const std::uint64_t kb = *o.max_page_size_kb;
    constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
    // Saturates instead of wrapping: 512 KB gives 524288 bytes, and any count above max/1024 gives
    // the largest uint64.
    s.max_page_size_bytes = kb > kMax / 1024 ? kMax : kb * 1024;
  }
  // Zero is treated like absent, leaving the per-page link count unlimited.
  if (o.max_links_per_page && *o.max_links_per_page > 0)
    s.max_links_per_page = o.max_links_per_page;
  // Only an upper bound applies: 0 stays 0 and 80 becomes 50.
  s.max_redirects = std::min<std::uint64_t>(o.max_redirects.value_or(10), 50);
  return ok_result();
}

Result<void> apply_url_rules(const records::CrawlOptions& o, CrawlSettings& s) {
  UrlRules& rules = s.url_rules;
  rules.remove_query = o.remove_query.value_or(false);
  if (o.strip_parameters)
    rules.strip_names.insert(o.strip_parameters->begin(), o.strip_parameters->end());
  if (o.preserve_parameters) {
    rules.preserve_names.insert(o.preserve_parameters->begin(), o.preserve_parameters->end());
  }
  auto parameter_regex =
      compile_optional_regex(o.strip_parameter_regex, "Invalid parameter regex: ");
  if (!parameter_regex.ok()) return fail(parameter_regex.error());
  rules.parameter_regex = std::move(parameter_regex).value();
  rules.sort_parameters = o.sort_query_parameters.value_or(false);
  rules.remove_empty_parameters = o.remove_empty_parameters.value_or(false);
  // The single pattern and replacement pair and the rule list are compiled together; a failure
  // carries compile_rewrite_rules' own message.
  auto rewrites = compile_rewrite_rules(o.rewrite_pattern, o.rewrite_replacement, o.rewrite_rules);
  if (!rewrites.ok()) return fail(rewrites.error());
  rules.rewrite_rules = std::move(rewrites).value();
  return ok_result();
}

Result<void> apply_filter(const records::CrawlOptions& o, CrawlSettings& s) {
  auto include = compile_optional_regex(o.include_regex, "Invalid include regex: ");
  if (!include.ok()) return fail(include.error());
  auto exclude = compile_optional_regex(o.exclude_regex, "Invalid exclude regex: ");
  if (!exclude.ok()) return fail(exclude.error());
  // Both patterns are compiled before either is stored, so the include error is reported first.
  s.url_filter = {std::move(include).value(), std::move(exclude).value()};
  return ok_result();
}

Result<void> apply_page_reading(const records::CrawlOptions& o,
                                const ExtractionScriptBuilder& build_script, CrawlSettings& s) {
  s.render_javascript = o.render_javascript.value_or(false);
  // An empty rule list never calls the builder and leaves extraction_script absent.
  if (o.custom_extractions && !o.custom_extractions->empty()) {
    Result<std::string> script = build_script(*o.custom_extractions);
    if (!script.ok()) return fail(script.error());
    s.extraction_script = std::move(script).value();
  }
  if (o.content_area_selector && !net::is_blank(*o.content_area_selector)) {
    Result<html::Selector> selector = html::compile(*o.content_area_selector);
    // The message quotes the selector as written, not the selector compiler's error.
    if (!selector.ok()) return fail("Invalid content area selector: " + *o.content_area_selector);
    s.content_area_selector = std::move(selector).value();
  }
  // Blank entries are skipped; the first bad selector fails the step with its own text.
  for (const std::string& text : o.exclude_content_selectors.value_or(records::TextList{})) {
    if (net::is_blank(text)) continue;
    Result<html::Selector> selector = html::compile(text);
    if (!selector.ok()) return fail("Invalid content exclusion selector: " + text);
    s.exclude_content_selectors.push_back(std::move(selector).value());
  }
  // A present renderer URL replaces kDefaultRendererUrl as given, without a blank check or
  // parsing.
  if (o.renderer_url) s.renderer_url = *o.renderer_url;
  return ok_result();
}

Result<void> apply_language_tool(const records::CrawlOptions& o, CrawlSettings& s) {
  // When disabled, the other grammar-check fields are ignored, even an unusable URL.
  if (!o.language_tool_enabled.value_or(false)) return ok_result();
  if (!o.language_tool_url || net::is_blank(*o.language_tool_url)) {
    return fail("Enter a LanguageTool-compatible check endpoint");
  }
  Result<url::Url> endpoint = url::Url::parse(*o.language_tool_url);
  if (!endpoint.ok()) return fail("LanguageTool URL must be an absolute HTTP(S) URL");
  if (endpoint.value().scheme() != "http" && endpoint.value().scheme() != "https") {
    return fail("LanguageTool URL must use HTTP or HTTPS");
  }
  LanguageToolSettings tool;
  // Stored as written rather than as the parsed form.
  tool.url = *o.language_tool_url;
  tool.language = unless_blank(o.language_tool_language).value_or("auto");
  // 500 becomes 1000 and 90000 becomes 50000; absent gives 20000.
  tool.max_chars = clamp(o.language_tool_max_chars.value_or(20000), 1000, 50000);
  s.language_tool = std::move(tool);
  return ok_result();
}

Result<void> apply_network(const records::CrawlOptions& o, CrawlSettings& s) {
  Result<http::Headers> headers = build_default_headers(o.custom_headers, o.cookies);
  if (!headers.ok()) return fail(headers.error());
  s.default_headers = std::move(headers).value();
  Result<std::vector<std::string>> proxies = net::parse_proxy_urls(o.proxy_url);
  if (!proxies.ok()) return fail(proxies.error());
  s.proxy_urls = std::move(proxies).value();
  s.pac_script = unless_blank(o.pac_script);
  // The proxy list is parsed first, so a malformed list reports its own error before this conflict
  // is checked.
  if (s.pac_script && !s.proxy_urls.empty()) {
    return fail("Use either a PAC script or a manual proxy pool, not both");
  }
  s.login_url = unless_blank(o.login_url);
  s.login_fields = o.login_fields.value_or(records::TextMap{});
  // The same cookie text already went into default_headers; it is also kept here in its raw form.
  s.cookies = unless_blank(o.cookies);
  s.custom_robots_rules = o.custom_robots_rules;
  return ok_result();
}

}  // namespace

std::uint64_t page_body_cap(const CrawlSettings& settings) {
  return settings.max_page_size_bytes.value_or(net::kDefaultPageBodyBytes);
}

Result<http::Headers> build_default_headers(const std::optional<records::TextMap>& custom_headers,
                                            const std::optional<std::string>& cookies) {
  // Sorted by name so that the same options always give the same headers and the same message.
  std::map<std::string, std::string> entries;
  // The std::map orders the headers by exact bytes, so capital letters sort before lowercase ones.
  if (custom_headers) entries.insert(custom_headers->begin(), custom_headers->end());
  std::map<std::string, std::string> by_name;
  for (const auto& [name, value] : entries) {
    if (!is_header_name(name)) return fail("Invalid header name: invalid HTTP header name");
    if (!is_header_value(value)) {
      return fail("Invalid header value: " + std::string(kInvalidValueText));
    }
    // Names differing only in case collapse to one entry: "X-Id" sorts before "x-id", so the value
    // under "x-id" is written last and kept.
    by_name[ascii_lower(name)] = value;
  }
  if (cookies && !net::is_blank(*cookies)) {
    if (!is_header_value(*cookies)) {
      return fail("Invalid cookie header: " + std::string(kInvalidValueText));
    }
    // Written after the custom headers, so it replaces a custom "Cookie" header.
    by_name["cookie"] = *cookies;
  }
  return http::Headers(by_name.begin(), by_name.end());
}

Result<url::Url> check_start_url(std::string_view start_url, const http::Resolver& resolver) {
  Result<url::Url> given = url::Url::parse(start_url);
  // The parser's own error is replaced by this fixed message.
  if (!given.ok()) return fail("Enter a valid absolute URL");
  // The policy runs before the hostname test, so a host-less URL the policy rejects fails with the
  // policy's message.
  Result<void> policy = net::validate_public_url(given.value(), resolver);
  if (!policy.ok()) return fail(policy.error());
  if (given.value().hostname().empty()) return fail("The URL must include a hostname");
  return given;
}

Result<CrawlSettings> compile_crawl_settings(std::string_view start_url, std::uint64_t limit,
                                             const std::optional<records::CrawlOptions>& options,
                                             const ExtractionScriptBuilder& build_script,
                                             const http::Resolver& resolver) {
  Result<url::Url> given = check_start_url(start_url, resolver);
  if (!given.ok()) return fail(given.error());

  CrawlSettings s;
  s.start_host = std::string(given.value().hostname());
  s.site_origin = given.value().origin();
  // A limit of 0 means unlimited, e.g. 0 becomes 2^62 - 1.
  s.limit = limit == 0 ? kUnlimitedUrls : limit;
  // Absent options act as default-constructed ones, so every default and clamp above applies.
  const records::CrawlOptions o = options.value_or(records::CrawlOptions{});
  if (Result<void> r = apply_numbers(o, s); !r.ok()) return fail(r.error());
  if (Result<void> r = apply_url_rules(o, s); !r.ok()) return fail(r.error());
  // Needs s.url_rules filled by apply_url_rules; start_host and site_origin above still come from
  // the unrewritten URL.
  std::optional<url::Url> start = normalize_crawl_url(given.value(), s.url_rules);
  if (!start) return fail("URL rewrite produced an invalid absolute URL");
  s.start_url = std::move(*start);
  if (Result<void> r = apply_filter(o, s); !r.ok()) return fail(r.error());
  if (Result<void> r = apply_page_reading(o, build_script, s); !r.ok()) return fail(r.error());
  if (Result<void> r = apply_language_tool(o, s); !r.ok()) return fail(r.error());
  if (Result<void> r = apply_network(o, s); !r.ok()) return fail(r.error());
  return s;
}

}  // namespace quillon::crawl
