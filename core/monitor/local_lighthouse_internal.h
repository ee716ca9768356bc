// Where run_local_lighthouse sends its audits and how it resolves names, so that tests can
// point it at a stub on loopback. Callers use run_local_lighthouse, which takes the defaults.
//
// Answer keys: a fresh audit is the runner's reply object without `reportHtml`, with `reportId`
// (the new row) and `cached` false; a cached one is {lighthouseResult, reportId, cached: true,
// generatedAt: the row's created_at, runner: "local-lighthouse"}.
#pragma once

#include <chrono>
#include <string>

#include "core/monitor/local_lighthouse.h"
#include "platform/http/address.h"

namespace quillon::monitor {

inline constexpr const char* kLighthouseRunnerUrl = "http://127.0.0.1:18081/lighthouse";

struct LighthouseEnv {
  std::string runner_url = kLighthouseRunnerUrl;
  // Resolves hosts for the public-URL policy.
  http::Resolver policy_resolver = http::resolve_system;
  // One limit for the whole exchange with the runner.
  std::chrono::milliseconds timeout{std::chrono::seconds(180)};
};

Result<json::Json> run_local_lighthouse_in(const LighthouseEnv& env, store::LocalDb& db,
                                           const std::string& project_id, const std::string& url,
                                           bool force);

}  // namespace quillon::monitor
