/*
 * Builds one crawl's HTTP clients, logs them in through a form, and spreads batch positions over
 * them. All clients share the same options except their proxy, and an empty proxy string stands
 * for a direct client. perform_form_login posts to each client, so each keeps the session cookies
 * in its own store. client_index spreads positions round-robin, starting from an offset given by
 * the row count.
 */
#include "core/crawl/client_pool.h"

#include <chrono>
#include <utility>

#include "core/analysis/content_fingerprint.h"
#include "core/net/public_url.h"
#include "platform/url/url.h"

namespace quillon::crawl {
namespace {

Result<http::Client> build_client(const std::string& proxy, const std::string& user_agent,
                                  const http::Headers& default_headers,
                                  std::uint64_t timeout_seconds, std::uint64_t max_body_bytes) {
  http::ClientOptions options;
  options.max_body_bytes = max_body_bytes;
  // An over-long body arrives cut at max_body_bytes instead of failing the request.
  options.keep_capped_body = true;
  options.user_agent = user_agent;
  options.default_headers = default_headers;
  options.cookie_store = true;
  options.proxy = proxy;
  options.timeout = std::chrono::seconds(timeout_seconds);
  // Behind a proxy the proxy connects; directly, every address connected to passes the policy.
  options.connect_guard = net::public_connect_guard();
  Result<http::Client> client = http::Client::create(options);
  // If the build fails with a proxy, a retry without it shows whether the proxy is at fault. If
  // the direct build succeeds, the result is "Invalid proxy: " plus the first error; otherwise the
  // original error is returned.
  if (!client.ok() && !proxy.empty()) {
    // Tell a refused proxy from another build error: the same options without the proxy build.
    options.proxy.clear();
    if (http::Client::create(options).ok()) return fail("Invalid proxy: " + client.error());
  }
  return client;
}

}  // namespace

Result<ClientPool> build_client_pool(const std::vector<std::string>& proxies, bool direct_allowed,
                                     const std::string& user_agent,
                                     const http::Headers& default_headers,
                                     std::uint64_t timeout_seconds, std::uint64_t max_body_bytes) {
  std::vector<std::string> slots = proxies;
  // An empty proxy list gives a single direct slot. With proxies, direct_allowed adds a direct
  // slot at the end: proxies {A, B} with direct allowed give A, B, direct.
  bool has_direct = slots.empty();
  if (has_direct) slots.emplace_back();
  if (direct_allowed && !has_direct) slots.emplace_back();

  ClientPool pool;
  for (const std::string& proxy : slots) {
    Result<http::Client> client =
        build_client(proxy, user_agent, default_headers, timeout_seconds, max_body_bytes);
    // The first client that fails to build fails the whole pool; no partial pool is returned.
    if (!client.ok()) return fail(client.error());
    pool.clients.push_back(std::move(client).value());
  }
  if (pool.clients.empty()) return fail("No HTTP client could be created");
  return pool;
}

Result<void> perform_form_login(ClientPool& pool, const std::string& login_url,
                                const records::TextMap& fields,
                                const std::optional<std::string>& cookies,
                                std::string_view start_host) {
  Result<url::Url> parsed = url::Url::parse(login_url);
  if (!parsed.ok()) return fail("Enter a valid absolute login URL");
  Result<void> allowed = net::validate_public_url(parsed.value());
  if (!allowed.ok()) return fail(allowed.error());
  // The hostname must match start_host exactly, so a subdomain of the crawled host is refused.
  if (parsed.value().hostname() != start_host) {
    return fail("Form authentication URL must use the crawled hostname");
  }
  if (fields.empty()) {
    // Without fields, a non-blank cookie text counts as the session, and no request is sent.
    if (cookies && !analysis::is_blank(*cookies)) return {};
    return fail("Add form login fields or capture a browser cookie session");
  }
  std::vector<url::FormPair> pairs(fields.begin(), fields.end());
  http::Request request;
  request.method = "POST";
  request.url = login_url;
  request.headers = {{"content-type", "application/x-www-form-urlencoded"}};
  request.body = url::serialize_form_urlencoded(pairs);
  // Each client logs in on its own, since each keeps its own cookie store. A 3xx status counts as
  // success because the clients do not follow redirects. The first failure stops the loop, and the
  // clients before it stay logged in.
  for (http::Client& client : pool.clients) {
    http::FetchResult result = client.fetch(request);
    if (!result.ok()) return fail("Form login failed: " + result.error());
    const int status = result.value().status;
    if (status < 200 || status > 399) {
      return fail("Form login returned HTTP " + std::to_string(status));
    }
  }
  return {};
}

std::size_t client_index(std::uint64_t rows, std::size_t position, std::size_t pool_size) {
  // Each term is reduced before the sum, so a huge rows cannot overflow. rows 7, position 2, size
  // 3 gives (1 + 2) % 3 = 0. pool_size must not be 0.
  return static_cast<std::size_t>((rows % pool_size + position % pool_size) % pool_size);
}

}  // namespace quillon::crawl
