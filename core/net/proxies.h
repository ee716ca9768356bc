// Proxy lists and proxy auto-config (PAC).
//
// A crawl sends its requests directly, through a manual list of proxy URLs, or through the
// proxies a PAC script names for the start URL. PAC scripts are never run here: the rendering
// service evaluates them and answers with the PAC result text, which parse_pac_result() reads.
// Messages never repeat the user name or password of a proxy URL.
// Thread rules: none; request_pac_resolution() and resolve_proxy_pac() block on the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/http/address.h"
#include "platform/json/json.h"

namespace quillon::net {

inline constexpr std::string_view kDefaultRendererUrl = "http://localhost:18081/render";

// The answer of a PAC evaluation.
struct PacResolution {
  std::string raw;                   // the PAC result text, trimmed
  std::vector<std::string> proxies;  // proxy URLs in result order, without duplicates
  bool allows_direct = false;        // the result holds DIRECT

  bool operator==(const PacResolution&) const = default;
};

// {"raw":..,"proxies":[..],"allowsDirect":..}
json::Json write_pac_resolution(const PacResolution& resolution);

// One proxy URL per line (LF or CRLF), each trimmed, blank lines skipped, duplicates and order
// kept; absent text gives an empty list. The first bad line fails with "Invalid proxy URL: {}",
// "Unsupported proxy scheme: {scheme}" or "Proxy hostname is required: {}", the line shown with
// any user name and password replaced by "***".
Result<std::vector<std::string>> parse_proxy_urls(const std::optional<std::string>& text);

// Reads a PAC result such as "PROXY a:8080; SOCKS b:1080; DIRECT". Fails with "PAC directive
// requires an endpoint: {}", "Invalid PAC proxy endpoint: {}", "Unsupported PAC directive: {}" or
// "PAC returned no usable PROXY, SOCKS or DIRECT directive".
Result<PacResolution> parse_pac_result(std::string_view text);

// The rendering service's base: renderer_url with every trailing "/render" removed.
std::string renderer_base(std::string_view renderer_url);

// Asks the rendering service at renderer_url to evaluate `script` for `target_url` (POST
// {base}/resolve-pac with {"url","script"}; no time limit of its own) and reads its answer.
// Fails with "PAC script must contain 1–100,000 characters", "Enter a valid absolute PAC test
// URL", the public-URL policy's message for the target (its host resolved through `resolver`),
// "PAC resolver is unavailable: {}", "PAC resolution failed: {body}", the JSON reader's message
// for a 2xx body without a text `result`, or parse_pac_result()'s messages.
Result<PacResolution> request_pac_resolution(std::string_view target_url, std::string_view script,
                                             std::string_view renderer_url,
                                             const http::Resolver& resolver = http::resolve_system);

// The command: request_pac_resolution() with the default renderer when none is given.
Result<PacResolution> resolve_proxy_pac(const std::string& target_url,
                                        const std::string& pac_script,
                                        const std::optional<std::string>& renderer_url);

}  // namespace quillon::net
