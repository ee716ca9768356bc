/*
 * Checks proxy settings in two forms: manual proxy URL lists and proxy auto-config (PAC) results.
 * For PAC, request_pac_resolution() first checks the target URL against the public-URL policy. It
 * then posts the script and URL to the rendering service's /resolve-pac endpoint, reads the JSON
 * "result" text from the answer, and hands it to parse_pac_result(). That function splits the text
 * on ';', then turns each directive into a proxy URL or the DIRECT flag. Every message that echoes
 * a proxy endpoint or line passes it through redact_credentials() first.
 */
#include "core/net/proxies.h"

#include <algorithm>
#include <utility>

#include "core/net/public_url.h"
#include "core/net/white_space.h"
#include "platform/http/client.h"
#include "platform/json/record_reader.h"
#include "platform/json/record_shape.h"
#include "platform/json/text_reader.h"
#include "platform/url/url.h"

namespace quillon::net {
namespace {

// The PAC answer is a JSON object read by its single key "result".
constexpr std::string_view kPacOutputKeys[] = {"result"};
constexpr json::RecordShape kPacOutputShape{
    "struct PacOutput", "struct PacOutput with 1 element", kPacOutputKeys, 1, 0b1, 1,
};

// `text` with the user name and password of its authority replaced by "***", so that a message
// naming a proxy never repeats its credentials. Works on texts that do not parse as URLs too.
std::string redact_credentials(std::string_view text) {
  const std::size_t scheme_end = text.find("://");
  const std::size_t start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const std::size_t end = std::min(text.find_first_of("/?#", start), text.size());
  const std::size_t at = text.substr(0, end).rfind('@');
  // An '@' before the authority, or none at all, leaves the text as it is.
  if (at == std::string_view::npos || at < start) return std::string(text);
  return std::string(text.substr(0, start)) + "***" + std::string(text.substr(at));
}

std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    // Only ASCII letters change, whatever the locale, so "socks5h" becomes "SOCKS5H" for the
    // directive comparisons.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::vector<std::string_view> split_words(std::string_view text) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t start = text.find_first_not_of(" \t\n\r\f\v", i);
    // Only white space remains, so no further word exists.
    if (start == std::string_view::npos) break;
    const std::size_t end = std::min(text.find_first_of(" \t\n\r\f\v", start), text.size());
    words.push_back(text.substr(start, end - start));
    i = end;
  }
  return words;
}

std::optional<std::string_view> pac_scheme(std::string_view directive) {
  if (directive == "PROXY" || directive == "HTTP") return "http";
  if (directive == "HTTPS") return "https";
  // Plain SOCKS is taken as SOCKS5.
  if (directive == "SOCKS" || directive == "SOCKS5") return "socks5";
  if (directive == "SOCKS5H") return "socks5h";
  return std::nullopt;
}

// Adds one non-DIRECT piece of a PAC result to `resolution`.
Result<void> add_pac_proxy(std::string_view piece, const std::string& directive,
                           const std::vector<std::string_view>& words, PacResolution& resolution) {
  if (words.size() < 2) return fail("PAC directive requires an endpoint: " + std::string(piece));
  const std::string_view endpoint = words[1];
  const std::string invalid = "Invalid PAC proxy endpoint: " + redact_credentials(endpoint);
  // These checks come before the directive lookup, so "FOO a b" fails as an invalid endpoint, not
  // as an unsupported directive. An endpoint must be exactly one word and contain ':' (host and
  // port).
  if (words.size() > 2 || endpoint.find(':') == std::string_view::npos) return fail(invalid);
  std::optional<std::string_view> scheme = pac_scheme(directive);
  if (!scheme) return fail("Unsupported PAC directive: " + directive);
  std::string proxy = std::string(*scheme) + "://" + std::string(endpoint);
  if (!url::Url::can_parse(proxy)) return fail(invalid);
  // A duplicate keeps the position of its first appearance.
  if (std::find(resolution.proxies.begin(), resolution.proxies.end(), proxy) ==
      resolution.proxies.end()) {
    resolution.proxies.push_back(std::move(proxy));
  }
  return ok_result();
}

Result<std::string> read_pac_output(std::string_view body) {
  return json::read_text<std::string>(body, [](json::TextReader& in) -> Result<std::string> {
    std::string result;
    auto read = in.read_struct(kPacOutputShape, [&](std::size_t, auto& field) -> Result<void> {
      return json::read_field(field, result);
    });
    // The JSON reader's error for a missing or non-text "result" is passed on unchanged.
    if (!read.ok()) return fail(read.error());
    return result;
  });
}

}  // namespace

json::Json write_pac_resolution(const PacResolution& resolution) {
  json::Json out = json::Json::object();
  out["raw"] = resolution.raw;
  // The keys are camelCase, so allows_direct is written as "allowsDirect".
  out["proxies"] = resolution.proxies;
  out["allowsDirect"] = resolution.allows_direct;
  return out;
}

Result<std::vector<std::string>> parse_proxy_urls(const std::optional<std::string>& text) {
  std::vector<std::string> proxies;
  if (!text) return proxies;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    // For CRLF input, the '\r' left at the line end is removed by the trim below.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    line = trim_white_space(line);
    if (line.empty()) continue;
    Result<url::Url> proxy = url::Url::parse(line);
    if (!proxy.ok()) return fail("Invalid proxy URL: " + redact_credentials(line));
    const std::string_view scheme = proxy.value().scheme();
    if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") {
      return fail("Unsupported proxy scheme: " + std::string(scheme));
    }
    if (proxy.value().hostname().empty()) {
      return fail("Proxy hostname is required: " + redact_credentials(line));
    }
    // The trimmed line as written is kept, not the parsed URL's normalized form.
    proxies.emplace_back(line);
  }
  return proxies;
}

Result<PacResolution> parse_pac_result(std::string_view text) {
  PacResolution resolution;
  std::string_view rest = text;
  bool more = true;
  while (more) {
    // The loop runs once more after the last ';' so that the final piece is read. Empty pieces
    // from ";;" or a trailing ';' are skipped.
    const std::size_t end = rest.find(';');
    more = end != std::string_view::npos;
    const std::string_view piece = trim_white_space(rest.substr(0, end));
    rest = more ? rest.substr(end + 1) : std::string_view();
    if (piece.empty()) continue;
    const std::vector<std::string_view> words = split_words(piece);
    // Directives match without regard to case; endpoints keep their case.
    const std::string directive = ascii_upper(words.front());
    if (directive == "DIRECT") {
      resolution.allows_direct = true;
      continue;
    }
    if (Result<void> added = add_pac_proxy(piece, directive, words, resolution); !added.ok()) {
      return fail(added.error());
    }
  }
  if (resolution.proxies.empty() && !resolution.allows_direct) {
    return fail("PAC returned no usable PROXY, SOCKS or DIRECT directive");
  }
  // raw is set only once the whole text parsed.
  resolution.raw = std::string(trim_white_space(text));
  return resolution;
}

std::string renderer_base(std::string_view renderer_url) {
  while (renderer_url.ends_with("/render")) renderer_url.remove_suffix(7);
  return std::string(renderer_url);
}

Result<PacResolution> request_pac_resolution(std::string_view target_url, std::string_view script,
                                             std::string_view renderer_url,
                                             const http::Resolver& resolver) {
  if (is_blank(script) || script.size() > 100000) {
    return fail("PAC script must contain 1\u2013100,000 characters");
  }
  Result<url::Url> target = url::Url::parse(target_url);
  if (!target.ok()) return fail("Enter a valid absolute PAC test URL");
  // The target is checked before anything is sent to the service.
  if (Result<void> policy = validate_public_url(target.value(), resolver); !policy.ok()) {
    return fail(policy.error());
  }

  http::ClientOptions options;
  // The service bounds the evaluation itself; this bounds a service that never answers.
  options.timeout = std::chrono::seconds(30);
  Result<http::Client> client = http::Client::create(options);
  if (!client.ok()) return fail("PAC resolver is unavailable: " + client.error());
  json::Json body = json::Json::object();
  body["url"] = std::string(target_url);
  body["script"] = std::string(script);
  http::Request request;
  request.method = "POST";
  request.url = renderer_base(renderer_url) + "/resolve-pac";
  request.headers = {{"content-type", "application/json"}};
  // The replace handler substitutes invalid UTF-8 in the URL or script instead of making the dump
  // fail.
  request.body = body.dump(-1, ' ', false, json::Json::error_handler_t::replace);

  http::FetchResult result = client.value().fetch(request);
  if (!result.ok()) return fail("PAC resolver is unavailable: " + result.error());
  const http::Response& response = result.value();
  if (response.status < 200 || response.status > 299) {
    // The service's response body becomes part of the message.
    return fail("PAC resolution failed: " + response.text);
  }
  Result<std::string> pac = read_pac_output(response.text);
  if (!pac.ok()) return fail(pac.error());
  return parse_pac_result(pac.value());
}

Result<PacResolution> resolve_proxy_pac(const std::string& target_url,
                                        const std::string& pac_script,
                                        const std::optional<std::string>& renderer_url) {
  // No resolver is passed, so the target is resolved through the system resolver.
  return request_pac_resolution(target_url, pac_script,
                                renderer_url.value_or(std::string(kDefaultRendererUrl)));
}

}  // namespace quillon::net
