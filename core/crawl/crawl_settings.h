// CrawlSettings: the settings of one running crawl, compiled once from its CrawlOptions before
// anything is fetched from the site.
//
// compile_crawl_settings() applies the defaults and clamps, compiles every pattern and selector
// and checks the request headers; the first piece that cannot be compiled ends the crawl with
// its message. What needs the network or the clients (the PAC evaluation, the client pool, the
// form login, the renderer check, robots.txt) and the custom robots rules, which are checked
// only after the login, are left to the crawl loop; the settings carry their inputs.
// A CrawlSettings is immutable once built and may be shared by the threads of its crawl.
#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crawl/url_rules.h"
#include "core/records/crawl_options.h"
#include "platform/base/result.h"
#include "platform/html/selector.h"
#include "platform/http/address.h"
#include "platform/http/client.h"
#include "platform/url/url.h"

namespace quillon::crawl {

inline constexpr std::string_view kDefaultUserAgent = "Quillon/0.1";
inline constexpr std::string_view kDefaultRendererUrl = "http://localhost:18081/render";
// The limit of an unlimited crawl (a limit of 0), 2^62 - 1.
inline constexpr std::uint64_t kUnlimitedUrls = (std::uint64_t{1} << 62) - 1;

// The grammar check of a crawl, present only when it is enabled.
struct LanguageToolSettings {
  std::string url;                  // absolute http(s) endpoint, as written
  std::string language;             // "auto" when blank or absent
  std::uint64_t max_chars = 20000;  // 1000 to 50000
};

struct CrawlSettings;
// The most of a page body the crawl reads: the page-size limit when one is set, otherwise
// net::kDefaultPageBodyBytes. A longer body is cut there and the page is analysed from its start.
std::uint64_t page_body_cap(const CrawlSettings& settings);

struct CrawlSettings {
  // The start URL after the URL rules; the crawl starts here.
  url::Url start_url;
  // The host of the start URL as given, before the rewrite rules. A URL is on the site when its
  // host text equals this one.
  std::string start_host;
  // Scheme, host and port of the start URL as given ("http://127.0.0.1:8080"): robots.txt, the
  // default sitemap and the login live here.
  std::string site_origin;
  std::uint64_t limit = kUnlimitedUrls;  // 0 replaced by kUnlimitedUrls

  std::string user_agent{kDefaultUserAgent};
  std::uint64_t timeout_seconds = 20;  // 1 to 120
  bool respect_robots = true;
  std::optional<std::uint64_t> max_depth;            // none: unlimited
  std::uint64_t concurrency = 4;                     // 1 to 32
  std::optional<std::uint64_t> max_page_size_bytes;  // none: no limit set (see page_body_cap())
  std::optional<std::uint64_t> max_links_per_page;   // none: unlimited
  std::uint64_t max_redirects = 10;                  // 0 to 50

  UrlRules url_rules;
  UrlFilter url_filter;

  bool render_javascript = false;
  std::optional<std::string> extraction_script;  // built when custom extractions exist
  std::optional<html::Selector> content_area_selector;
  std::vector<html::Selector> exclude_content_selectors;
  std::string renderer_url{kDefaultRendererUrl};
  std::optional<LanguageToolSettings> language_tool;

  // Sent by every client of the crawl: custom headers (names lower-cased) and the cookie header.
  http::Headers default_headers;
  // The parsed manual proxy list; when it is empty and pac_script is set, the crawl asks the
  // rendering service for the proxies of start_url.
  std::vector<std::string> proxy_urls;
  std::optional<std::string> pac_script;  // set only when not blank; untrimmed

  // Inputs of the steps the crawl loop performs itself.
  std::optional<std::string> login_url;  // set only when not blank; untrimmed
  records::TextMap login_fields;
  std::optional<std::string> cookies;  // set only when not blank; untrimmed
  std::optional<std::vector<std::string>> custom_robots_rules;  // for parse_custom_robots_rules
};

// Builds the custom-extraction script from the rules, or fails with its message.
using ExtractionScriptBuilder =
    std::function<Result<std::string>(const std::vector<records::CrawlExtractionRule>&)>;

// The start URL as compile_crawl_settings() first tests it: "Enter a valid absolute URL", the
// public-URL policy's message (its host resolved through `resolver`), "The URL must include a
// hostname".
Result<url::Url> check_start_url(std::string_view start_url,
                                 const http::Resolver& resolver = http::resolve_system);

// Compiles the settings, testing in this order and failing with the first message:
// "Enter a valid absolute URL"; the public-URL policy's message for the start URL (its host
// resolved through `resolver`); "The URL must include a hostname"; "Invalid user agent: failed
// to parse header value"; "Invalid parameter regex: {}"; "Invalid rewrite regex: {}" and
// "Invalid rewrite rule (expected regex => replacement): {}"; "URL rewrite produced an invalid
// absolute URL"; "Invalid include regex: {}"; "Invalid exclude regex: {}"; the extraction
// script builder's message; "Invalid content area selector: {}"; "Invalid content exclusion
// selector: {}"; the three grammar-check messages; "Invalid header name: {}", "Invalid header
// value: {}"; "Invalid cookie header: {}"; the proxy list's messages; "Use either a PAC script or
// a manual proxy pool, not both".
Result<CrawlSettings> compile_crawl_settings(std::string_view start_url, std::uint64_t limit,
                                             const std::optional<records::CrawlOptions>& options,
                                             const ExtractionScriptBuilder& build_script,
                                             const http::Resolver& resolver = http::resolve_system);

// The default request headers: every custom header (name a valid field name, value a valid field
// value: no control character but tab, so no CR, LF or NUL), names lower-cased, a name repeated
// in another letter case replacing the earlier one; then the cookie text, when not blank, as the
// "cookie" header, replacing a custom one. Fails with "Invalid header name: invalid HTTP header
// name", "Invalid header value: failed to parse header value" or "Invalid cookie header: failed
// to parse header value".
Result<http::Headers> build_default_headers(const std::optional<records::TextMap>& custom_headers,
                                            const std::optional<std::string>& cookies);

}  // namespace quillon::crawl
