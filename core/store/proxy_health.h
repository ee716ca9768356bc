// Proxy statistics per project: the results of the proxy tests (ProxyDiagnostic) and the running
// totals kept for each proxy label in proxy_health (ProxyHealth), listed best first.
//
// A label is the proxy URL without user name, password or path, so no proxy credential is ever
// written here.
//
// Thread rules: record_proxy_health() runs on the connection its caller holds; the two commands
// hold LocalDb's lock for their whole body (kPoisonedLockText when it is poisoned).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::store {

// One proxy test.
struct ProxyDiagnostic {
  std::string proxy;             // the proxy's label
  bool reachable = false;        // any HTTP response came through the proxy, whatever its status
  std::uint16_t status = 0;      // 0 when no response came
  std::uint64_t latency_ms = 0;  // from the start of the test to the response head or the failure
  std::string error;             // the client's text; empty when reachable

  bool operator==(const ProxyDiagnostic&) const = default;
};
// {"proxy","reachable","status","latencyMs","error"}
json::Json write_proxy_diagnostic(const ProxyDiagnostic& diagnostic);

// One project's totals for one proxy label.
struct ProxyHealth {
  std::string proxy;
  std::int64_t attempts = 0;
  std::int64_t successes = 0;
  double success_rate = 0.0;        // percent; 0 without attempts
  double average_latency_ms = 0.0;  // failed tests included; 0 without attempts
  std::int64_t last_status = 0;
  std::string last_error;
  std::string updated_at;  // SQLite's UTC text of the latest test

  bool operator==(const ProxyHealth&) const = default;
};
// {"proxy","attempts","successes","successRate","averageLatencyMs","lastStatus","lastError",
//  "updatedAt"}
json::Json write_proxy_health(const ProxyHealth& health);

// Adds each result to the project's totals of its label, one statement per result in order,
// without a transaction: a failure returns SQLite's text and leaves the results before it
// recorded.
Result<void> record_proxy_health(Connection& db, const std::string& project_id,
                                 const std::vector<ProxyDiagnostic>& results);

// The list_proxy_health command: the project's labels, highest success ratio first, equal ratios
// by the lower average latency.
Result<std::vector<ProxyHealth>> list_proxy_health(LocalDb& db, const std::string& project_id);

// The clear_proxy_health command: removes every row of the project; none is no error.
Result<void> clear_proxy_health(LocalDb& db, const std::string& project_id);

}  // namespace quillon::store
