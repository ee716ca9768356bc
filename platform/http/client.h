// An HTTP client over libcurl.
//
// A Client holds the settings every request shares (user agent, default headers, proxy,
// deadline, body cap) and its own cookie store and connection pool. Redirects are never
// followed: a 3xx comes back as a Response like any other. TLS peers are always verified,
// HTTP/2 is used where the server offers it over TLS, and gzip, deflate, br and zstd bodies
// are decompressed.
//
// Threads: a Client is used from one thread at a time (it may move between threads between
// calls). fetch_batch() drives all of its requests from the calling thread, several of them
// on the same Client if asked; the Client's cookie store and connection pool are shared by
// those requests. A Client must outlive every call that uses it.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/base/result.h"
#include "platform/http/address.h"

namespace quillon::http {

// Header fields in order; a name may repeat.
using Headers = std::vector<std::pair<std::string, std::string>>;

// Decides whether the client may open a connection to an address. Called for every socket of
// a direct connection (not for a proxy's address: behind a proxy, the proxy resolves and
// connects). A failure refuses the connection and becomes the request's error message.
using ConnectGuard = std::function<Result<void>(const IpAddress& address)>;

// The body cap a Client applies unless told otherwise: generous for any real page or document,
// and far below what would exhaust memory.
inline constexpr std::uint64_t kDefaultMaxBodyBytes = 32ull << 20;

struct ClientOptions {
  std::string user_agent = "Quillon/0.1";
  // Sent with every request, after the user agent: a User-Agent entry replaces it, and a
  // Cookie entry is sent together with the cookies of the store.
  Headers default_headers;
  // Keeps the cookies responses set and sends them back; one store per Client, never shared.
  bool cookie_store = true;
  // One proxy for every request whatever its scheme: "http://", "https://", "socks5://" or
  // "socks5h://" with a host and optional "user:password@". Empty: direct connections.
  // HTTP(S) proxies are always asked to tunnel (CONNECT).
  std::string proxy;
  // Total time for one request, from sending to the end of the body. Zero: no limit.
  std::chrono::milliseconds timeout{std::chrono::seconds(20)};
  // Largest body accepted, counted after content decoding (so a small compressed body that
  // expands without end is stopped too). The transfer is aborted as soon as the body grows past
  // it, and the request fails with kTooLarge. Zero: no limit.
  std::uint64_t max_body_bytes = kDefaultMaxBodyBytes;
  // When set, a body that grows past the cap is not a failure: the transfer is still aborted,
  // and the Response holds the body up to the cap with body_capped set. For readers that can
  // use the start of a document (a page, robots.txt, a sitemap).
  bool keep_capped_body = false;
  // When set, names are resolved through it and the connection is pinned to its answer;
  // otherwise libcurl resolves them with the system resolver.
  Resolver resolver;
  ConnectGuard connect_guard;
};

struct Request {
  std::string method = "GET";
  std::string url;
  // Added to the client's default headers; an entry replaces a default of the same name.
  Headers headers;
  std::string body;
  // Replaces the client's timeout for this request.
  std::optional<std::chrono::milliseconds> timeout;
  // Replaces the client's max_body_bytes for this request.
  std::optional<std::uint64_t> max_body_bytes;
  // False: Response::text and encoding stay empty, for a caller that decodes the body itself on
  // a thread of its own.
  bool decode = true;
};

struct Response {
  int status = 0;
  std::string url;  // the URL requested (redirects are not followed)
  // The final response's header fields in order, names lower-cased, values trimmed.
  Headers headers;
  std::string body;  // raw bytes, after content decoding
  // The body went past the cap and was cut there (only with ClientOptions::keep_capped_body).
  bool body_capped = false;
  std::string text;      // body decoded to UTF-8 by the Content-Type charset, else UTF-8
  std::string encoding;  // the encoding name used for text
  std::chrono::microseconds time_to_headers{0};  // from sending to the response head
  std::chrono::microseconds time_total{0};       // from sending to the end of the body
  std::string remote_ip;                         // the address connected to (the proxy's via one)

  // The first value of a header (name in lower case), or nullopt.
  std::optional<std::string_view> header(std::string_view name) const;
};

enum class ErrorKind {
  kNone,
  kInvalidRequest,  // refused before sending: bad header, method or URL
  kTimeout,
  kDns,
  kConnect,
  kRefused,  // the connect guard refused every address
  kTls,
  kProxy,
  kTooLarge,
  kOther,
};

// What a request produced: a Response (any status, 4xx and 5xx included), or a failure with
// its kind and message. Messages never contain proxy credentials.
class [[nodiscard]] FetchResult {
 public:
  FetchResult(Response response) : response_(std::move(response)) {}
  FetchResult(ErrorKind kind, std::string message) : kind_(kind), message_(std::move(message)) {}

  bool ok() const { return kind_ == ErrorKind::kNone; }
  // Requires: ok().
  const Response& value() const& { return response_; }
  Response&& value() && { return std::move(response_); }
  // Requires: !ok().
  ErrorKind error_kind() const { return kind_; }
  const std::string& error() const { return message_; }
  // For a failure after sending: the time from sending to the failure (0 for a request refused
  // before it was sent), and, when the response head had arrived before the failure (a body cut
  // off, too large or out of time), its status and header fields (no body).
  std::chrono::microseconds elapsed() const { return elapsed_; }
  const std::optional<Response>& head() const { return head_; }
  // For a request through an HTTP(S) proxy that refused to open the tunnel: the status of the
  // proxy's own reply (407 when it wants credentials, 502 when it cannot reach the target); 0
  // otherwise.
  int proxy_status() const { return proxy_status_; }
  Result<Response> to_result() &&;

 private:
  friend FetchResult failed_after_sending(ErrorKind kind, std::string message,
                                          std::chrono::microseconds elapsed,
                                          std::optional<Response> head, int proxy_status);
  Response response_;
  ErrorKind kind_ = ErrorKind::kNone;
  std::string message_;
  std::chrono::microseconds elapsed_{0};
  std::optional<Response> head_;
  int proxy_status_ = 0;
};

// A failure of a request that was sent, with what FetchResult::elapsed(), head() and
// proxy_status() report.
FetchResult failed_after_sending(ErrorKind kind, std::string message,
                                 std::chrono::microseconds elapsed, std::optional<Response> head,
                                 int proxy_status = 0);

class Client {
 public:
  // Fails when the user agent or a default header holds CR, LF or NUL, or when the proxy is
  // not an http, https, socks5 or socks5h URL with a host.
  static Result<Client> create(const ClientOptions& options);

  Client(Client&&) noexcept;
  Client& operator=(Client&&) noexcept;
  ~Client();

  // Sends one request and waits for the whole body.
  FetchResult fetch(const Request& request);

  struct Impl;  // libcurl handles live in client.cc only

 private:
  explicit Client(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  friend class FetchSession;
};

// Requests driven together from one thread, each sent as soon as it is added (also while others
// are on their way) and reported as soon as it ends, so that a caller can keep a steady number
// of requests in flight.
//
// Threads: the session and everything it reports belong to the thread that calls add() and
// run(); only wake() may be called from another thread. Each Client must outlive the requests
// added through it.
class FetchSession {
 public:
  using Done = std::function<void(FetchResult result)>;

  FetchSession();
  FetchSession(const FetchSession&) = delete;
  FetchSession& operator=(const FetchSession&) = delete;
  // Drops the requests still on their way without reporting them.
  ~FetchSession();

  // Sends the request through `client`. `done` is called once: inside this call for a request
  // refused before sending, else inside a later run().
  void add(Client& client, Request request, Done done);
  // The requests added and not reported yet.
  std::size_t running() const;
  // Moves every request on, reports those that ended, and then, when some are still on their
  // way, waits for the network up to `timeout` (or until wake()).
  void run(std::chrono::milliseconds timeout);
  // Ends the wait of a run() in progress, or makes the next one return at once.
  void wake();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Sends every request concurrently, each through its own Client, and calls on_done once per
// request, on the calling thread, as soon as that request has ended (in the order they end; a
// request refused before sending first), with the request's position. Returns after the last.
void fetch_each(const std::vector<std::pair<Client*, Request>>& requests,
                const std::function<void(std::size_t index, FetchResult result)>& on_done);
// Sends every request concurrently, each through its own Client, and waits for all of them.
// Results come back in the order of the requests.
std::vector<FetchResult> fetch_batch(const std::vector<std::pair<Client*, Request>>& requests);
// The same with one Client for all requests.
std::vector<FetchResult> fetch_batch(Client& client, const std::vector<Request>& requests);

// Decodes a response body by a charset label the caller found itself (a meta charset, say),
// with the same rules as Response::text: a byte-order mark first, then the Content-Type
// charset, then the given label, then UTF-8.
std::string decode_body(const Response& response, std::string_view fallback_label);

}  // namespace quillon::http
