// What the inspection commands reach and how, so that tests can point them at loopback servers
// and a resolver of their own. Callers use the command functions, which take the defaults.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/net/inspection.h"
#include "platform/http/address.h"
#include "platform/http/client.h"
#include "platform/url/url.h"

namespace quillon::net {

struct InspectionEnv {
  std::string render_url = "http://localhost:18081/render";
  // Resolves hosts for the public-URL policy.
  http::Resolver policy_resolver = http::resolve_system;
  // Resolves hosts for the connections; empty: the system resolver.
  http::Resolver client_resolver;
  // Refuse connections to non-public addresses (unless ALLOW_PRIVATE_OUTBOUND is "true").
  bool guard_connections = true;
  // Limit of one request.
  std::chrono::milliseconds request_timeout{30000};
  // When set, no request runs past it; the inspection then fails with deadline_text.
  std::optional<std::chrono::steady_clock::time_point> deadline;
  std::string deadline_text;
};

Result<HtmlInspection> inspect_url_html_in(const InspectionEnv& env, const std::string& url,
                                           bool render_javascript,
                                           const std::optional<std::string>& extraction_script);

}  // namespace quillon::net

namespace quillon::net {

// The most of a page body an inspection reads: the raw bytes that can hold kInspectionMaxChars
// characters in any encoding (at most four bytes each), and a byte-order mark.
inline constexpr std::uint64_t kInspectionMaxBodyBytes = kInspectionMaxChars * 4 + 4;

// The client of the page requests under env: user agent "Quillon/0.1", no cookie store, no
// default headers, no redirect following. Bodies are read up to max_body_bytes and cut there
// (flagged body_capped) when longer.
Result<http::Client> inspection_client(const InspectionEnv& env,
                                       std::uint64_t max_body_bytes = kInspectionMaxBodyBytes);

// One GET of url: the public-URL policy first (its message on refusal), then the request within
// env's limits. Fails with the client's error text, or env.deadline_text once the deadline passed.
Result<http::Response> guarded_get(const InspectionEnv& env, http::Client& client,
                                   const url::Url& url);

// The Location of a response when every byte is visible ASCII or tab; empty otherwise.
std::string visible_location(const http::Response& response);

}  // namespace quillon::net

namespace quillon::net {

struct IndexerAccess;

// The commands under env.
Result<std::string> capture_url_screenshot_in(const InspectionEnv& env, const std::string& url);
Result<IndexerAccess> inspect_indexer_access_in(const InspectionEnv& env,
                                                const std::string& start_url);

}  // namespace quillon::net
