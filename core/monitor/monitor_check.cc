#include "core/monitor/monitor_check.h"

#include <cstdio>
#include <optional>
#include <string>
#include <utility>

#include "core/analysis/content_fingerprint.h"
#include "core/monitor/monitor_check_internal.h"
#include "core/net/public_url.h"

namespace quillon::monitor {
namespace {

using Clock = std::chrono::steady_clock;

// The redirect statuses a browser follows; other 3xx answers are final.
bool follows(int status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string timed_out_text(std::chrono::milliseconds limit) {
  return "Operation timed out after " + std::to_string(limit.count()) + " milliseconds";
}

Result<http::Client> check_client(const MonitorCheckEnv& env) {
  http::ClientOptions options;
  options.cookie_store = false;
  options.timeout = env.timeout;
  options.max_body_bytes = env.max_body_bytes;
  options.keep_capped_body = false;
  options.resolver = env.client_resolver;
  if (env.guard_connections) options.connect_guard = net::public_connect_guard();
  return http::Client::create(options);
}

FetchOutcome no_response(std::string error) { return FetchOutcome{0, std::move(error), {}}; }

struct Database {
  std::optional<store::MonitorTarget> target;
  std::string previous_hash;
};

// Steps 1 to 4 of a check: the monitor and the hash of its newest snapshot, in one short hold.
Result<Database> look_up(store::LocalDb& db, std::int64_t monitor_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Database found;
  found.target = store::enabled_local_monitor(**held, monitor_id);
  if (!found.target) return fail(kMonitorNotFoundText);
  if (auto latest = store::local_monitor_snapshot(**held, monitor_id, 0)) {
    found.previous_hash = latest->content_hash;
  }
  return found;
}

// Insert and read-back share one hold, so the row read back is this check's own.
Result<store::LocalMonitorSnapshot> store_snapshot(store::LocalDb& db, std::int64_t monitor_id,
                                                   const store::LocalMonitorSnapshot& snapshot) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  if (auto r = store::insert_local_monitor_snapshot(**held, monitor_id, snapshot); !r.ok()) {
    return fail(r.error());
  }
  std::optional<store::LocalMonitorSnapshot> stored =
      store::local_monitor_snapshot(**held, monitor_id, 0);
  if (!stored) return fail(kSnapshotNotSavedText);
  return std::move(*stored);
}

}  // namespace

bool has_noindex_marker(std::string_view body) {
  std::string lower(body);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower.find("name=\"robots\"") != std::string::npos &&
         lower.find("noindex") != std::string::npos;
}

std::string monitor_content_hash(std::string_view body) {
  if (body.empty()) return {};
  char digits[17];
  std::snprintf(digits, sizeof digits, "%016llx",
                static_cast<unsigned long long>(analysis::text_hash(body)));
  return digits;
}

FetchOutcome fetch_monitor_page(const MonitorCheckEnv& env, http::Client& client, url::Url url,
                                std::uint16_t expected_status, Clock::time_point start) {
  const Clock::time_point deadline = start + env.timeout;
  // A monitor that expects a redirect is checked against the redirect itself.
  const bool follow = expected_status < 300 || expected_status > 399;
  for (int redirects = 0;; ++redirects) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return no_response(timed_out_text(env.timeout));
    http::Request request;
    request.url = url.href();
    request.timeout = left;
    http::FetchResult reply = client.fetch(request);
    // A failure once the head had arrived (the body too long, cut off or late) is a response
    // whose body could not be read: its status counts, without an error.
    if (!reply.ok() && !reply.head()) return no_response(reply.error());
    const http::Response& response = reply.ok() ? reply.value() : *reply.head();
    const std::optional<std::string_view> location = response.header("location");
    std::optional<url::Url> next;
    if (follow && follows(response.status) && location) {
      Result<url::Url> target = url::Url::parse(*location, &url);
      if (target.ok()) next = std::move(target).value();
    }
    if (!next) {
      FetchOutcome outcome;
      outcome.status = static_cast<std::uint16_t>(response.status);
      if (reply.ok()) outcome.body = response.text;
      return outcome;
    }
    if (redirects == env.max_redirects) return no_response(kTooManyRedirectsText);
    // Each hop passes the policy before it is requested, so a public page cannot send the check
    // into a private network.
    if (Result<void> allowed = net::validate_public_url(*next, env.policy_resolver);
        !allowed.ok()) {
      return no_response(allowed.error());
    }
    url = std::move(*next);
  }
}

Result<store::LocalMonitorSnapshot> run_local_monitor_in(const MonitorCheckEnv& env,
                                                         store::LocalDb& db,
                                                         std::int64_t monitor_id) {
  Result<Database> found = look_up(db, monitor_id);
  if (!found.ok()) return fail(found.error());
  // From here until the insert nothing of the database is held.
  Result<url::Url> parsed = url::Url::parse(found->target->url);
  if (!parsed.ok()) return fail(kInvalidMonitorUrlText);
  if (Result<void> allowed = net::validate_public_url(*parsed, env.policy_resolver);
      !allowed.ok()) {
    return fail(allowed.error());
  }

  const Clock::time_point start = Clock::now();
  Result<http::Client> client = check_client(env);
  if (!client.ok()) return fail(client.error());
  FetchOutcome outcome = fetch_monitor_page(env, client.value(), std::move(parsed).value(),
                                            found->target->expected_status, start);
  store::LocalMonitorSnapshot snapshot;
  snapshot.status = outcome.status;
  snapshot.error = std::move(outcome.error);
  snapshot.noindex = has_noindex_marker(outcome.body);
  snapshot.content_hash = monitor_content_hash(outcome.body);
  snapshot.response_ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();

  Result<store::LocalMonitorSnapshot> stored = store_snapshot(db, monitor_id, snapshot);
  if (!stored.ok()) return stored;
  stored->changed = store::content_changed(found->previous_hash, stored->content_hash);
  return stored;
}

Result<store::LocalMonitorSnapshot> run_local_monitor(store::LocalDb& db, std::int64_t monitor_id) {
  return run_local_monitor_in(MonitorCheckEnv{}, db, monitor_id);
}

}  // namespace quillon::monitor
