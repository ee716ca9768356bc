// The HTTP clients of one crawl: one per proxy slot (or one direct client), all with the crawl's
// user agent, default headers, total deadline per request, own cookie store, no redirect
// following and the public-address connect guard; the optional form login through every client;
// and the rotation of a batch's page requests over the pool.
//
// Thread rules: a pool belongs to one crawl run and is used from one thread at a time (its batches
// are fetched on the run's fetch thread, see batch_pipeline.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crawl/page_fetch.h"
#include "core/records/crawl_options.h"
#include "platform/base/result.h"
#include "platform/http/client.h"

namespace quillon::crawl {

// Never empty once built. clients[0] serves robots.txt and the sitemaps.
struct ClientPool {
  std::vector<http::Client> clients;
  http::Client& first() { return clients.front(); }
};

// One client per proxy in order, or a single direct client when `proxies` is empty; then a direct
// client at the end when `direct_allowed` and none is direct yet. Fails with "Invalid proxy: {}"
// and the client's error text, a client's own build error, or "No HTTP client could be created".
// Every client reads bodies up to max_body_bytes and keeps a longer body cut there (flagged
// body_capped) rather than failing the request.
Result<ClientPool> build_client_pool(const std::vector<std::string>& proxies, bool direct_allowed,
                                     const std::string& user_agent,
                                     const http::Headers& default_headers,
                                     std::uint64_t timeout_seconds, std::uint64_t max_body_bytes);

// Logs every client in, in pool order, by POSTing the fields form-encoded to login_url; the
// cookies set stay in each client's store. Without fields the cookie text carries the session.
// Fails with "Enter a valid absolute login URL", the public-URL policy's message, "Form
// authentication URL must use the crawled hostname", "Add form login fields or capture a browser
// cookie session", "Form login failed: {}" or "Form login returned HTTP {}".
Result<void> perform_form_login(ClientPool& pool, const std::string& login_url,
                                const records::TextMap& fields,
                                const std::optional<std::string>& cookies,
                                std::string_view start_host);

// The client index of batch position i when the crawl holds `rows` rows: (rows + i) mod size.
std::size_t client_index(std::uint64_t rows, std::size_t position, std::size_t pool_size);

}  // namespace quillon::crawl
