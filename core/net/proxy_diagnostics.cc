/*
 * Tests proxies one at a time by fetching a target URL through each. test_proxy() follows up to
 * kProxyTestMaxRedirects redirects by calling fetch_hop() repeatedly under one deadline, checking
 * every redirect hop against the public-URL policy. diagnose_proxy_pool() first validates the list
 * and the target, and builds a client for each proxy so that a bad proxy fails the command before
 * any request. It then tests the proxies in list order and, for a non-blank project, records all
 * results while holding the database lock.
 */
#include "core/net/proxy_diagnostics.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/net/proxies.h"
#include "core/net/public_url.h"
#include "core/net/white_space.h"
#include "platform/http/client.h"
#include "platform/url/url.h"

namespace quillon::net {
namespace {

using Clock = std::chrono::steady_clock;

std::uint64_t millis_since(Clock::time_point start, Clock::time_point end) {
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(end - start);
  // A negative duration reads as 0.
  return elapsed.count() < 0 ? 0 : static_cast<std::uint64_t>(elapsed.count());
}

// The client of one proxy's test: every request through the proxy, nothing of the crawl's (no
// user agent, cookies or headers), and the body left unread past its first byte.
Result<http::Client> proxy_test_client(const std::string& proxy_url,
                                       std::chrono::milliseconds timeout) {
  http::ClientOptions options;
  options.user_agent.clear();
  options.cookie_store = false;
  options.proxy = proxy_url;
  options.timeout = timeout;
  // The body is capped at one byte.
  options.max_body_bytes = 1;
  options.keep_capped_body = true;
  Result<http::Client> client = http::Client::create(options);
  if (!client.ok()) return fail("Invalid proxy: " + client.error());
  return client;
}

struct Outcome {
  store::ProxyDiagnostic result;
  bool redirected = false;
  // Set only when redirected is true.
  std::optional<url::Url> next;
};

// One request of the test: a response ends it unless it redirects elsewhere.
Outcome fetch_hop(http::Client& client, const url::Url& current, Clock::time_point start,
                  Clock::time_point deadline) {
  Outcome out;
  const Clock::time_point sent = Clock::now();
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - sent);
  http::Request request;
  request.url = current.href();
  // The limit is whatever remains of the shared deadline, but at least 1 ms, so a remainder of
  // zero or below still gives a positive limit.
  request.timeout = std::max(left, std::chrono::milliseconds(1));
  http::FetchResult reply = client.fetch(request);
  if (!reply.ok()) {
    out.result.latency_ms = millis_since(start, Clock::now());
    // A proxy-level status counts as reachable and leaves the error empty.
    if (reply.proxy_status() != 0) {
      // The proxy itself answered (407 wanting credentials, 502 unable to reach the target).
      out.result.reachable = true;
      out.result.status = static_cast<std::uint16_t>(reply.proxy_status());
    } else {
      out.result.error = reply.error();
    }
    return out;
  }
  const http::Response& response = reply.value();
  out.result.reachable = true;
  out.result.status = static_cast<std::uint16_t>(response.status);
  // The latency is the time spent before this request plus this hop's time to headers, so the time
  // to read the body is not counted.
  out.result.latency_ms =
      millis_since(start, sent) +
      static_cast<std::uint64_t>(
          std::chrono::duration_cast<std::chrono::milliseconds>(response.time_to_headers).count());
  const std::optional<std::string_view> location = response.header("location");
  if (response.status >= 300 && response.status <= 399 && location && !location->empty()) {
    // A relative Location resolves against the current URL. An unparsable Location ends the test
    // with the 3xx response as its result.
    Result<url::Url> next = url::Url::parse(*location, &current);
    if (next.ok()) {
      out.redirected = true;
      out.next = std::move(next).value();
    }
  }
  return out;
}

store::ProxyDiagnostic failed(std::string error, Clock::time_point start) {
  store::ProxyDiagnostic result;
  result.latency_ms = millis_since(start, Clock::now());
  result.error = std::move(error);
  return result;
}

}  // namespace

std::string proxy_label(std::string_view proxy_url) {
  Result<url::Url> parsed = url::Url::parse(proxy_url);
  if (!parsed.ok()) return "invalid";
  const url::Url& url = parsed.value();
  std::string label = std::string(url.scheme()) + "://";
  label += url.hostname().empty() ? std::string("invalid") : std::string(url.hostname());
  if (url.port_number()) label += ":" + std::to_string(*url.port_number());
  return label;
}

store::ProxyDiagnostic test_proxy(const std::string& proxy_url, const std::string& target_url,
                                  std::chrono::milliseconds timeout) {
  const Clock::time_point start = Clock::now();
  const Clock::time_point deadline = start + timeout;
  store::ProxyDiagnostic result;
  Result<http::Client> client = proxy_test_client(proxy_url, timeout);
  // A client error already carries the "Invalid proxy: " prefix.
  if (!client.ok()) result = failed(client.error(), start);
  Result<url::Url> target = url::Url::parse(target_url);
  if (client.ok() && !target.ok()) result = failed(target.error(), start);
  if (client.ok() && target.ok()) {
    url::Url current = std::move(target).value();
    for (int hop = 0;; ++hop) {
      if (hop > 0) {
        // Only redirect hops are checked here, through the system resolver; the caller checks the
        // first URL.
        if (Result<void> allowed = validate_public_url(current); !allowed.ok()) {
          result = failed(allowed.error(), start);
          break;
        }
      }
      // Example of the message: "Operation timed out after 12000 milliseconds".
      if (Clock::now() >= deadline) {
        result =
            failed("Operation timed out after " + std::to_string(timeout.count()) + " milliseconds",
                   start);
        break;
      }
      Outcome outcome = fetch_hop(client.value(), current, start, deadline);
      if (!outcome.redirected) {
        result = std::move(outcome.result);
        break;
      }
      // With a limit of 3, hops 0 to 3 make up to four requests. A redirect received at hop 3
      // fails the test instead of being followed.
      if (hop == kProxyTestMaxRedirects) {
        result = failed(
            "Maximum (" + std::to_string(kProxyTestMaxRedirects) + ") redirects followed", start);
        break;
      }
      current = std::move(*outcome.next);
    }
  }
  // The label is set on every path, including failures, so the raw proxy URL never reaches a
  // result.
  result.proxy = proxy_label(proxy_url);
  return result;
}

Result<std::vector<store::ProxyDiagnostic>> diagnose_proxy_pool(store::LocalDb& db,
                                                                const std::string& project_id,
                                                                const std::string& proxy_urls,
                                                                const std::string& target_url) {
  // An empty string yields an empty list, so it fails on the next line.
  Result<std::vector<std::string>> proxies = parse_proxy_urls(proxy_urls);
  if (!proxies.ok()) return fail(proxies.error());
  if (proxies->empty()) return fail("Add at least one HTTP(S), SOCKS5 or SOCKS5H proxy URL");
  Result<url::Url> target = url::Url::parse(target_url);
  if (!target.ok()) return fail("Enter a valid absolute diagnostic URL");
  if (Result<void> allowed = validate_public_url(target.value()); !allowed.ok()) {
    return fail(allowed.error());
  }
  // A proxy the client refuses ends the command before anything is sent.
  for (const std::string& proxy : *proxies) {
    Result<http::Client> client = proxy_test_client(proxy, kProxyTestTimeout);
    if (!client.ok()) return fail(client.error());
  }
  std::vector<store::ProxyDiagnostic> results;
  results.reserve(proxies->size());
  for (const std::string& proxy : *proxies) {
    // The target's href is passed, its normalized form. Each test can take up to
    // kProxyTestTimeout, so N proxies can take about N times 12 seconds.
    results.push_back(test_proxy(proxy, target.value().href()));
  }
  if (!is_blank(project_id)) {
    // The lock is taken only after all tests finish, so it is not held across network waits.
    auto held = db.lock();
    if (!held.ok()) return fail(held.error());
    if (auto r = store::record_proxy_health(**held, project_id, results); !r.ok()) {
      return fail(r.error());
    }
  }
  return results;
}

}  // namespace quillon::net
