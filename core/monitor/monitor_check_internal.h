// What the monitor check reaches and how, so that tests can point it at loopback servers with a
// resolver of their own, and the pieces of a check that tests look at one by one. Callers use
// run_local_monitor(), which takes the defaults.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/monitor/monitor_check.h"
#include "core/net/body_limits.h"
#include "platform/http/address.h"
#include "platform/http/client.h"
#include "platform/url/url.h"

namespace quillon::monitor {

struct MonitorCheckEnv {
  // Resolves hosts for the public-URL policy.
  http::Resolver policy_resolver = http::resolve_system;
  // Resolves hosts for the connections; empty: the system resolver.
  http::Resolver client_resolver;
  // Refuse connections to non-public addresses (unless ALLOW_PRIVATE_OUTBOUND is "true").
  bool guard_connections = true;
  // For the whole check: connecting, every redirect, the response heads and the last body.
  std::chrono::milliseconds timeout{30000};
  std::uint64_t max_body_bytes = net::kMaxMonitorBodyBytes;
  int max_redirects = 10;
};

Result<store::LocalMonitorSnapshot> run_local_monitor_in(const MonitorCheckEnv& env,
                                                         store::LocalDb& db,
                                                         std::int64_t monitor_id);

// What the network gave for a monitor's URL.
struct FetchOutcome {
  std::uint16_t status = 0;  // of the recorded response; 0 when none arrived
  std::string error;         // empty when a response arrived
  std::string body;          // decoded text; empty when none arrived or it could not be read
};

// GETs url through client, following redirects as the file comment of monitor_check.h says,
// within env.timeout from `start`.
FetchOutcome fetch_monitor_page(const MonitorCheckEnv& env, http::Client& client, url::Url url,
                                std::uint16_t expected_status,
                                std::chrono::steady_clock::time_point start);

// True when the body, ASCII letters lower-cased, contains `name="robots"` and "noindex"
// anywhere (not necessarily in one tag).
bool has_noindex_marker(std::string_view body);

// SipHash-1-3 (keys 0) of the body's bytes and 0xFF as 16 lower-case hex digits; "" for "".
std::string monitor_content_hash(std::string_view body);

}  // namespace quillon::monitor
