/*
 * Runs HTTP requests through libcurl. A Client holds its options, a parsed proxy, a share handle
 * that pools TLS sessions and connections (and cookies when asked) across its requests, and a
 * stack of reusable easy handles. Each request becomes a Transfer: prepare() vets it and
 * configures an easy handle or records an early refusal, and the Transfer's callbacks collect
 * response headers and a capped body. A FetchSession drives Transfers on one multi handle; run()
 * performs them, finish() turns each outcome into a FetchResult, and the request's Done is called
 * after its Transfer is freed. fetch, fetch_batch and fetch_each block, looping run() until no
 * request remains.
 */
#include "platform/http/client.h"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/base/ascii.h"
#include "platform/http/encoding.h"

namespace quillon::http {
namespace {

// Both Client::create and the FetchSession constructor call this; call_once makes curl_global_init
// run a single time in the process, whichever of them comes first.
void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

bool has_line_break_or_nul(std::string_view text) {
  // The explicit length keeps the NUL in the set; a literal read up to its terminator would end
  // before it and look only for CR and LF.
  return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

// A header name that could not end a field or start another: no separators that matter to
// the wire format, no control bytes.
bool is_valid_header_name(std::string_view name) {
  if (name.empty()) return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    auto b = static_cast<unsigned char>(c);
    // Compared as unsigned so that bytes from 0x80 up pass, while control bytes, space, DEL and
    // the colon are refused: "X-Id" passes, "X Id" and "X:Id" fail.
    return b <= 0x20 || b == 0x7F || c == ':';
  });
}

bool is_token(std::string_view text) {
  static constexpr std::string_view kExtra = "!#$%&'*+-.^_`|~";
  // Letters, digits and the listed punctuation, at least one character; used to vet the method, so
  // "GET" or "PROPFIND" pass while "" or "GET /" are refused.
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           kExtra.find(c) != std::string_view::npos;
  });
}

// Stops at the first bad entry with its message; duplicate names are not checked.
Result<void> check_headers(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (!is_valid_header_name(name) || has_line_break_or_nul(name)) {
      return fail(
          "Invalid HTTP header name: it is empty or contains a control character, "
          "space or colon");
    }
    if (has_line_break_or_nul(value)) {
      // The name is quoted in the message only after it has passed its own check above.
      return fail("Invalid value for HTTP header " + name + ": CR, LF and NUL are not allowed");
    }
  }
  return ok_result();
}

// Leading side drops only spaces and tabs; trailing side also drops CR and LF, since each header
// line from libcurl ends in CRLF: "  text/html\r\n" becomes "text/html".
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                           text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

// Owns a libcurl URL parser for one scope; get() copies a part out and frees libcurl's copy,
// returning an empty string for a part the URL lacks or that cannot be read.
struct UrlHandle {
  CURLU* url = curl_url();
  ~UrlHandle() { curl_url_cleanup(url); }
  std::string get(CURLUPart part, unsigned flags = 0) const {
    char* value = nullptr;
    if (curl_url_get(url, part, &value, flags) != CURLUE_OK) return std::string();
    std::string out(value);
    curl_free(value);
    return out;
  }
};

// The credentials are kept apart so that the URL handed to libcurl carries none; set_proxy passes
// them through the proxy user and password options.
struct ProxySettings {
  std::string url;  // scheme://host[:port], credentials removed
  std::string user;
  std::string password;
};

Result<ProxySettings> parse_proxy(const std::string& text) {
  UrlHandle handle;
  // CURLU_NON_SUPPORT_SCHEME lets a scheme the libcurl build lacks still parse, so the explicit
  // list below is what decides which schemes pass.
  if (curl_url_set(handle.url, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
      CURLUE_OK) {
    return fail("proxy URL does not parse");
  }
  std::string scheme = ascii_lower(handle.get(CURLUPART_SCHEME));
  if (scheme != "http" && scheme != "https" && scheme != "socks5" && scheme != "socks5h") {
    return fail("unsupported proxy scheme " + scheme);
  }
  std::string host = handle.get(CURLUPART_HOST);
  if (host.empty()) return fail("proxy URL has no host");
  ProxySettings proxy;
  proxy.url = scheme + "://" + host;
  std::string port = handle.get(CURLUPART_PORT);
  // With no port in the text none is added, leaving libcurl to use the scheme's default.
  if (!port.empty()) proxy.url += ":" + port;
  proxy.user = handle.get(CURLUPART_USER, CURLU_URLDECODE);
  proxy.password = handle.get(CURLUPART_PASSWORD, CURLU_URLDECODE);
  return proxy;
}

// Fills the same layout as the resolver does; any other family gives nullopt, which on_open_socket
// treats as a refusal.
std::optional<IpAddress> from_sockaddr(const sockaddr* address) {
  IpAddress ip;
  if (address->sa_family == AF_INET) {
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
    return ip;
  }
  if (address->sa_family == AF_INET6) {
    ip.v6 = true;
    std::memcpy(ip.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    return ip;
  }
  return std::nullopt;
}

}  // namespace

// State of one Client reached by each of its Transfers; the spare list and the share's data are
// guarded by mutexes, so requests of one client may run in sessions on different threads.
struct Client::Impl {
  ClientOptions options;
  std::optional<ProxySettings> proxy;
  CURLSH* share = nullptr;
  // One mutex per libcurl data kind, indexed by the curl_lock_data value, so a cookie lock never
  // waits on a connection lock.
  std::array<std::mutex, CURL_LOCK_DATA_LAST> locks;

  // Easy handles of ended requests, reset, for the next ones: making one costs more than the
  // exchange of a small page on a kept connection. Never shared with another client.
  std::mutex spare_mutex;
  std::vector<CURL*> spare;

  // Every Transfer of this client must have ended first, as a Transfer's destructor hands its
  // handle back here; the easy handles go before the share they were attached to.
  ~Impl() {
    for (CURL* easy : spare) curl_easy_cleanup(easy);
    if (share != nullptr) curl_share_cleanup(share);
  }

  // A spare handle when there is one, else a new one.
  CURL* take_handle() {
    {
      std::lock_guard lock(spare_mutex);
      if (!spare.empty()) {
        CURL* easy = spare.back();
        spare.pop_back();
        return easy;
      }
    }
    return curl_easy_init();
  }

  void give_back(CURL* easy) {
    // At most 64 handles are kept; one given back beyond that is destroyed.
    constexpr std::size_t kSpareHandles = 64;
    // The reset keeps the list of cookie files (it would grow by one on each use): cleared
    // first. The cookies themselves stay in the client's share.
    curl_easy_setopt(easy, CURLOPT_COOKIEFILE, nullptr);
    // The reset returns every option to its default, including the share, callbacks and private
    // pointer, so prepare sets them all again on reuse.
    curl_easy_reset(easy);
    {
      std::lock_guard lock(spare_mutex);
      if (spare.size() < kSpareHandles) {
        spare.push_back(easy);
        return;
      }
    }
    curl_easy_cleanup(easy);
  }

  // The access kind is ignored: each data kind is taken exclusively, whether libcurl asks for
  // shared or single access. self is the Impl pointer set as the share's user data in create().
  static void lock(CURL*, curl_lock_data data, curl_lock_access, void* self) {
    static_cast<Impl*>(self)->locks[static_cast<std::size_t>(data)].lock();
  }
  static void unlock(CURL*, curl_lock_data data, void* self) {
    static_cast<Impl*>(self)->locks[static_cast<std::size_t>(data)].unlock();
  }
};

namespace {

// One request in flight: the easy handle and everything its callbacks write to.
struct Transfer {
  // Must outlive the Transfer, whose destructor calls back into it.
  Client::Impl* client = nullptr;
  // Owned here because CURLOPT_POSTFIELDS points into request.body without copying, so the body
  // has to live as long as the transfer.
  Request request;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  curl_slist* resolve_list = nullptr;
  Headers response_headers;
  std::string body;
  // 0 means no cap.
  std::uint64_t max_body = 0;
  bool too_large = false;
  // The guard's refusal text; non-empty marks a connection refused by connect_guard, which
  // classify turns into kRefused.
  std::string guard_error;
  // Written by libcurl with a detailed message on failure; zeroed so finish can tell whether
  // anything was written.
  char error_buffer[CURL_ERROR_SIZE] = {};
  std::optional<FetchResult> early;  // set when the request was refused before sending

  // The handle is reset by give_back before the lists it points to are freed, so it never refers
  // to freed lists; the handle must already be off any multi handle.
  ~Transfer() {
    if (easy != nullptr) client->give_back(easy);
    curl_slist_free_all(header_list);
    curl_slist_free_all(resolve_list);
  }
};

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::size_t bytes = size * count;
  // Example with a cap of 100: body 90 and a chunk of 30 keep 10 more bytes, mark too_large and
  // return 0, which libcurl reports as CURLE_WRITE_ERROR.
  if (transfer->max_body != 0 && transfer->body.size() + bytes > transfer->max_body) {
    // Keep the body up to the cap (for keep_capped_body), then abort the transfer: returning
    // short stops libcurl.
    transfer->body.append(data, transfer->max_body - transfer->body.size());
    transfer->too_large = true;
    return 0;
  }
  if (transfer->max_body != 0 && transfer->body.capacity() < transfer->body.size() + bytes) {
    // Grow as append() would, but never beyond the cap: a body near the cap holds no more
    // than the cap.
    const std::uint64_t wanted =
        std::max<std::uint64_t>(transfer->body.size() + bytes, 2 * transfer->body.capacity());
    transfer->body.reserve(static_cast<std::size_t>(std::min(wanted, transfer->max_body)));
  }
  transfer->body.append(data, bytes);
  // Returning the full count tells libcurl every byte was taken.
  return bytes;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto* transfer = static_cast<Transfer*>(user);
  std::string_view line(data, size * count);
  // Every status line starts a new response head (1xx, then the final one): keep the last.
  if (line.substr(0, 5) == "HTTP/") {
    transfer->response_headers.clear();
    return size * count;
  }
  std::size_t colon = line.find(':');
  // Lines with no colon (the blank line ending a head) or one in first place are dropped. Names
  // are lowercased and repeats kept in order: "Content-Type: text/html\r\n" becomes
  // ("content-type", "text/html").
  if (colon != std::string_view::npos && colon > 0) {
    transfer->response_headers.emplace_back(ascii_lower(trim_blanks(line.substr(0, colon))),
                                            std::string(trim_blanks(line.substr(colon + 1))));
  }
  // Any other count would make libcurl abort the transfer.
  return size * count;
}

curl_socket_t on_open_socket(void* user, curlsocktype purpose, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(user);
  const ConnectGuard& guard = transfer->client->options.connect_guard;
  // Only sockets for the connection itself are judged, with the address libcurl is about to
  // connect to.
  if (purpose == CURLSOCKTYPE_IPCXN && guard) {
    std::optional<IpAddress> ip = from_sockaddr(&address->addr);
    Result<void> allowed = ip ? guard(*ip) : Result<void>(fail("unknown address family"));
    if (!allowed.ok()) {
      transfer->guard_error = allowed.error();
      // libcurl treats the bad socket as a failed connect (CURLE_COULDNT_CONNECT); guard_error is
      // what lets classify tell it apart.
      return CURL_SOCKET_BAD;
    }
  }
  return socket(address->family, address->socktype, address->protocol);
}

// Merges the client's defaults with the request's headers: a request header replaces every
// default of the same name.
Headers merged_headers(const Headers& defaults, const Headers& extra) {
  // Defaults come first, then every request header in its own order, names matched without case:
  // defaults {Accept: a, X: 1} with request {accept: b} give {X: 1, accept: b}.
  Headers merged;
  for (const auto& entry : defaults) {
    bool replaced = std::any_of(extra.begin(), extra.end(),
                                [&](const auto& e) { return ascii_iequals(e.first, entry.first); });
    if (!replaced) merged.push_back(entry);
  }
  merged.insert(merged.end(), extra.begin(), extra.end());
  return merged;
}

Result<void> set_headers(Transfer& t, const Headers& headers) {
  std::string user_agent = t.client->options.user_agent;
  std::string cookie;
  for (const auto& [name, value] : headers) {
    // User-Agent and Cookie go through their own options instead of the header list; a later entry
    // of the same name overwrites an earlier one.
    if (ascii_iequals(name, "user-agent")) {
      user_agent = value;
    } else if (ascii_iequals(name, "cookie")) {
      cookie = value;
    } else {
      // libcurl sends "Name;" as a header with an empty value, whereas "Name:" alone would remove
      // a header it adds itself.
      std::string line = value.empty() ? name + ";" : name + ": " + value;
      t.header_list = curl_slist_append(t.header_list, line.c_str());
    }
  }
  // An empty Expect stops libcurl from sending "Expect: 100-continue" and waiting before it
  // uploads a body.
  t.header_list = curl_slist_append(t.header_list, "Expect:");
  if (!user_agent.empty()) curl_easy_setopt(t.easy, CURLOPT_USERAGENT, user_agent.c_str());
  // The explicit cookie text goes on the same Cookie line as the store's cookies.
  if (!cookie.empty()) curl_easy_setopt(t.easy, CURLOPT_COOKIE, cookie.c_str());
  curl_easy_setopt(t.easy, CURLOPT_HTTPHEADER, t.header_list);
  return ok_result();
}

// Resolves the request's host through the client's resolver and pins the connection to the
// answer, so that the addresses judged are the addresses used.
Result<void> pin_resolution(Transfer& t) {
  UrlHandle handle;
  if (curl_url_set(handle.url, CURLUPART_URL, t.request.url.c_str(), 0) != CURLUE_OK) {
    // Returning success lets the transfer run, so the failure comes back through libcurl's own
    // code.
    return ok_result();  // libcurl reports the malformed URL itself
  }
  std::string host = handle.get(CURLUPART_HOST);
  // CURLU_DEFAULT_PORT fills in the scheme's port when the URL has none, e.g. 443 for https.
  std::string port = handle.get(CURLUPART_PORT, CURLU_DEFAULT_PORT);
  // IP literals, bracketed IPv6 included, need no lookup and are left to libcurl.
  if (host.empty() || port.empty() || host.front() == '[' || parse_ip_address(host)) {
    return ok_result();
  }
  auto addresses = t.client->options.resolver(host, static_cast<std::uint16_t>(std::stoi(port)));
  if (!addresses.ok()) return fail("Could not resolve host: " + host + ": " + addresses.error());
  if (addresses->empty()) return fail("Could not resolve host: " + host);
  std::string entry = host + ":" + port + ":";
  for (std::size_t i = 0; i < addresses->size(); ++i) {
    const IpAddress& ip = (*addresses)[i];
    if (i > 0) entry += ",";
    entry += ip.v6 ? "[" + to_string(ip) + "]" : to_string(ip);
  }
  t.resolve_list = curl_slist_append(t.resolve_list, entry.c_str());
  // The list is kept in resolve_list, owned by the Transfer, and freed only after the handle is
  // reset.
  curl_easy_setopt(t.easy, CURLOPT_RESOLVE, t.resolve_list);
  return ok_result();
}

void set_method(Transfer& t) {
  const Request& r = t.request;
  // A GET with a body falls through, so it is sent with the body and the GET verb set by
  // CUSTOMREQUEST below.
  if (r.method == "GET" && r.body.empty()) {
    curl_easy_setopt(t.easy, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (r.method == "HEAD") {
    // HEAD asks for no body, and any body in the request is not sent.
    curl_easy_setopt(t.easy, CURLOPT_NOBODY, 1L);
    return;
  }
  if (!r.body.empty() || r.method == "POST") {
    // The explicit size sends the whole body even when it holds NUL bytes; a POST with an empty
    // body sends a zero-length one.
    curl_easy_setopt(t.easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    curl_easy_setopt(t.easy, CURLOPT_POSTFIELDS, r.body.data());
  }
  // Replaces only the verb, so "PUT" with body "x" uploads 1 byte as PUT, and "DELETE" with no
  // body sends just the verb.
  if (r.method != "POST") curl_easy_setopt(t.easy, CURLOPT_CUSTOMREQUEST, r.method.c_str());
}

void set_proxy(Transfer& t) {
  const auto& proxy = t.client->proxy;
  // An empty proxy turns off the proxy environment variables: a direct client is direct.
  curl_easy_setopt(t.easy, CURLOPT_PROXY, proxy ? proxy->url.c_str() : "");
  // An empty NOPROXY list also drops any bypass list from the environment.
  curl_easy_setopt(t.easy, CURLOPT_NOPROXY, "");
  if (!proxy) return;
  // Every request is tunnelled with CONNECT, plain http included, and the CONNECT reply is kept
  // out of on_header so only the target's head is recorded.
  curl_easy_setopt(t.easy, CURLOPT_HTTPPROXYTUNNEL, 1L);
  curl_easy_setopt(t.easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // Credentials are set only when the proxy URL held any.
  if (!proxy->user.empty() || !proxy->password.empty()) {
    curl_easy_setopt(t.easy, CURLOPT_PROXYUSERNAME, proxy->user.c_str());
    curl_easy_setopt(t.easy, CURLOPT_PROXYPASSWORD, proxy->password.c_str());
  }
}

// Builds the easy handle, or records in t.early why the request is refused.
void prepare(Transfer& t) {
  const ClientOptions& options = t.client->options;
  if (!is_token(t.request.method)) {
    t.early.emplace(ErrorKind::kInvalidRequest, "Invalid HTTP method");
    return;
  }
  Headers headers = merged_headers(options.default_headers, t.request.headers);
  // Only the request's headers are checked here; the defaults were checked in Client::create. Both
  // checks come before a handle is taken, so a refusal takes none.
  if (auto checked = check_headers(t.request.headers); !checked.ok()) {
    t.early.emplace(ErrorKind::kInvalidRequest, checked.error());
    return;
  }
  t.easy = t.client->take_handle();
  if (t.easy == nullptr) {
    t.early.emplace(ErrorKind::kOther, "Could not create an HTTP transfer");
    return;
  }
  CURL* e = t.easy;
  curl_easy_setopt(e, CURLOPT_URL, t.request.url.c_str());
  // Lets report_finished get the Transfer back from the finished easy handle.
  curl_easy_setopt(e, CURLOPT_PRIVATE, &t);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, t.error_buffer);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Only http and https are allowed; other schemes end with CURLE_UNSUPPORTED_PROTOCOL, classified
  // as kInvalidRequest.
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are not followed: a 3xx comes back to the caller as the response.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  // The empty string offers every content encoding libcurl supports and has it decode them, so the
  // body holds the decoded bytes.
  curl_easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(e, CURLOPT_SHARE, t.client->share);
  // An empty file name turns the cookie engine on without reading any file; the cookies live in
  // the client's share.
  if (options.cookie_store) curl_easy_setopt(e, CURLOPT_COOKIEFILE, "");
  auto timeout = t.request.timeout.value_or(options.timeout);
  // A per-request timeout, when set, wins over the client's.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  t.max_body = t.request.max_body_bytes.value_or(options.max_body_bytes);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &t);
  // Behind a proxy the socket goes to the proxy, not the target, so neither the guard nor the
  // pinned resolution is applied then.
  if (options.connect_guard && !t.client->proxy) {
    curl_easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, on_open_socket);
    curl_easy_setopt(e, CURLOPT_OPENSOCKETDATA, &t);
  }
  set_proxy(t);
  set_method(t);
  (void)set_headers(t, headers);
  if (options.resolver && !t.client->proxy) {
    // On failure t.easy stays taken; the Transfer's destructor hands it back.
    if (auto pinned = pin_resolution(t); !pinned.ok()) {
      t.early.emplace(ErrorKind::kDns, pinned.error());
    }
  }
}

ErrorKind classify(const Transfer& t, CURLcode code) {
  bool proxied = t.client->proxy.has_value();
  long connect_code = 0;
  // Read up front for the default case below; it stays 0 when no CONNECT reply came.
  curl_easy_getinfo(t.easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
  switch (code) {
    case CURLE_OPERATION_TIMEDOUT: return ErrorKind::kTimeout;
    case CURLE_COULDNT_RESOLVE_HOST: return ErrorKind::kDns;
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY: return ErrorKind::kProxy;
    case CURLE_COULDNT_CONNECT:
      // A connection the guard refused surfaces as a failed connect; guard_error tells the two
      // apart.
      if (!t.guard_error.empty()) return ErrorKind::kRefused;
      return proxied ? ErrorKind::kProxy : ErrorKind::kConnect;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS: return ErrorKind::kTls;
    case CURLE_WRITE_ERROR:
    case CURLE_FILESIZE_EXCEEDED:
      // CURLE_WRITE_ERROR also comes from on_body's short return; without too_large it is some
      // other write failure.
      if (t.too_large || code == CURLE_FILESIZE_EXCEEDED) return ErrorKind::kTooLarge;
      return ErrorKind::kOther;
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL: return ErrorKind::kInvalidRequest;
    default:
      // A proxy that answered CONNECT with 300 or more, e.g. 407, counts as a proxy failure.
      if (proxied && connect_code >= 300) return ErrorKind::kProxy;
      return ErrorKind::kOther;
  }
}

FetchResult finish(Transfer& t, CURLcode code) {
  // A body cut at the cap counts as success only when keep_capped_body is set.
  const bool capped =
      code == CURLE_WRITE_ERROR && t.too_large && t.client->options.keep_capped_body;
  if (code != CURLE_OK && !capped) {
    ErrorKind kind = classify(t, code);
    std::string message = t.error_buffer[0] != '\0' ? t.error_buffer : curl_easy_strerror(code);
    if (kind == ErrorKind::kRefused) message = t.guard_error;
    if (kind == ErrorKind::kTooLarge) {
      message = "Response body exceeds the limit of " + std::to_string(t.max_body) + " bytes";
    }
    curl_off_t total = 0;
    curl_easy_getinfo(t.easy, CURLINFO_TOTAL_TIME_T, &total);
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    std::optional<Response> head;
    // A non-zero status means a response head arrived before the failure, e.g. a timeout while
    // reading the body, so the head goes with the error, without the body.
    if (status != 0) {
      head.emplace();
      head->status = static_cast<int>(status);
      head->url = t.request.url;
      head->headers = std::move(t.response_headers);
    }
    long connect_code = 0;
    if (t.client->proxy) curl_easy_getinfo(t.easy, CURLINFO_HTTP_CONNECTCODE, &connect_code);
    // Only a CONNECT reply of 300 or more is passed on; otherwise 0.
    const int proxy_status = connect_code >= 300 ? static_cast<int>(connect_code) : 0;
    return failed_after_sending(kind, std::move(message), std::chrono::microseconds(total),
                                std::move(head), proxy_status);
  }
  Response response;
  long status = 0;
  curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  response.url = t.request.url;
  response.headers = std::move(t.response_headers);
  response.body = std::move(t.body);
  // Set on a body cut at the cap, so the caller can tell it from a whole body.
  response.body_capped = capped;
  if (t.request.decode) {
    std::string content_type(response.header("content-type").value_or(""));
    // The charset comes from the Content-Type header; decode_text also records the encoding used.
    response.text =
        decode_text(response.body, charset_from_content_type(content_type), &response.encoding);
  }
  curl_off_t start_transfer = 0, total = 0;
  curl_easy_getinfo(t.easy, CURLINFO_STARTTRANSFER_TIME_T, &start_transfer);
  curl_easy_getinfo(t.easy, CURLINFO_TOTAL_TIME_T, &total);
  response.time_to_headers = std::chrono::microseconds(start_transfer);
  response.time_total = std::chrono::microseconds(total);
  char* ip = nullptr;
  // The address string is owned by libcurl and is copied out here.
  if (curl_easy_getinfo(t.easy, CURLINFO_PRIMARY_IP, &ip) == CURLE_OK && ip != nullptr) {
    response.remote_ip = ip;
  }
  return FetchResult(std::move(response));
}

}  // namespace

std::optional<std::string_view> Response::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    // Exact match, first entry wins; names are stored lowercased by on_header, so callers ask for
    // "content-type", not "Content-Type".
    if (key == name) return std::string_view(value);
  }
  return std::nullopt;
}

FetchResult failed_after_sending(ErrorKind kind, std::string message,
                                 std::chrono::microseconds elapsed, std::optional<Response> head,
                                 int proxy_status) {
  FetchResult result(kind, std::move(message));
  result.elapsed_ = elapsed;
  result.head_ = std::move(head);
  result.proxy_status_ = proxy_status;
  return result;
}

// Only the message survives a failure; kind, head and timing are dropped.
Result<Response> FetchResult::to_result() && {
  if (!ok()) return fail(message_);
  return std::move(response_);
}

Result<Client> Client::create(const ClientOptions& options) {
  init_curl_once();
  // Both checks run before anything is allocated, so a bad user agent or default header fails with
  // nothing to clean up.
  if (has_line_break_or_nul(options.user_agent)) {
    return fail("Invalid user agent: CR, LF and NUL are not allowed");
  }
  if (auto checked = check_headers(options.default_headers); !checked.ok()) {
    return fail(checked.error());
  }
  auto impl = std::make_unique<Impl>();
  impl->options = options;
  if (!options.proxy.empty()) {
    auto proxy = parse_proxy(options.proxy);
    if (!proxy.ok()) return fail(proxy.error());
    impl->proxy = std::move(proxy).value();
  }
  impl->share = curl_share_init();
  if (impl->share == nullptr) return fail("Could not create an HTTP client");
  curl_share_setopt(impl->share, CURLSHOPT_LOCKFUNC, &Impl::lock);
  curl_share_setopt(impl->share, CURLSHOPT_UNLOCKFUNC, &Impl::unlock);
  // The user data points at the heap Impl, which keeps its address when the Client is moved, since
  // only impl_ moves.
  curl_share_setopt(impl->share, CURLSHOPT_USERDATA, impl.get());
  if (options.cookie_store) curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE);
  // TLS sessions and connections are always shared between the client's requests; cookies only
  // with cookie_store.
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
  curl_share_setopt(impl->share, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
  return Client(std::move(impl));
}

Client::Client(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Client::Client(Client&&) noexcept = default;
Client& Client::operator=(Client&&) noexcept = default;
Client::~Client() = default;

FetchResult Client::fetch(const Request& request) {
  // A one-element batch: blocks until the request ends and returns its result.
  return std::move(fetch_batch({{this, request}}).front());
}

struct FetchSession::Impl {
  CURLM* multi = curl_multi_init();
  // The requests on their way, each with what to call when it ends.
  std::unordered_map<Transfer*, std::pair<std::unique_ptr<Transfer>, Done>> running;

  ~Impl() {
    // Requests still running are removed and freed without their Done being called.
    for (auto& [transfer, entry] : running) curl_multi_remove_handle(multi, transfer->easy);
    running.clear();
    curl_multi_cleanup(multi);
  }

  void report(Transfer* transfer, FetchResult result) {
    // The transfer must be in running; the entry is erased before done runs, so done may add new
    // requests to the session.
    auto found = running.find(transfer);
    std::unique_ptr<Transfer> owned = std::move(found->second.first);
    Done done = std::move(found->second.second);
    running.erase(found);
    owned.reset();  // the easy handle goes before the report, as the caller may add at once
    done(std::move(result));
  }

  void report_finished() {
    int queued = 0;
    // Each finished handle yields one CURLMsg; queued counts those left and is not needed here.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
      if (message->msg != CURLMSG_DONE) continue;
      Transfer* transfer = nullptr;
      curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &transfer);
      const CURLcode code = message->data.result;
      // Removed from the multi handle before finish and report, since the Transfer's destructor
      // resets and returns the handle.
      curl_multi_remove_handle(multi, transfer->easy);
      FetchResult result = finish(*transfer, code);
      report(transfer, std::move(result));
    }
  }

  // A session whose driver failed ends every request it still holds with the same text.
  void fail_all() {
    // Called after report_finished, so transfers that had already ended keep their own results.
    while (!running.empty()) {
      Transfer* transfer = running.begin()->first;
      curl_multi_remove_handle(multi, transfer->easy);
      report(transfer, FetchResult(ErrorKind::kOther, "The HTTP transfer did not complete"));
    }
  }
};

FetchSession::FetchSession() : impl_(std::make_unique<Impl>()) { init_curl_once(); }

FetchSession::~FetchSession() = default;

// done is called once for each add: at once when the request is refused or cannot start, else from
// run() when it ends or the driver fails.
void FetchSession::add(Client& client, Request request, Done done) {
  auto transfer = std::make_unique<Transfer>();
  transfer->client = client.impl_.get();
  transfer->request = std::move(request);
  prepare(*transfer);
  if (transfer->early) {
    FetchResult early = std::move(*transfer->early);
    transfer.reset();
    // The Transfer is freed before done runs, as in report().
    done(std::move(early));
    return;
  }
  Transfer* key = transfer.get();
  impl_->running.emplace(key, std::make_pair(std::move(transfer), std::move(done)));
  // A handle the multi refuses is reported at once and its entry removed.
  if (curl_multi_add_handle(impl_->multi, key->easy) != CURLM_OK) {
    impl_->report(key, FetchResult(ErrorKind::kOther, "Could not start the HTTP transfer"));
  }
}

std::size_t FetchSession::running() const { return impl_->running.size(); }

// One step: performs ready work, reports what ended, then waits up to timeout for activity;
// callers loop while running() is non-zero.
void FetchSession::run(std::chrono::milliseconds timeout) {
  int still = 0;
  if (curl_multi_perform(impl_->multi, &still) != CURLM_OK) {
    impl_->report_finished();
    impl_->fail_all();
    return;
  }
  impl_->report_finished();
  if (impl_->running.empty()) return;
  // The wait ends early on socket activity or on wake().
  curl_multi_poll(impl_->multi, nullptr, 0, static_cast<int>(timeout.count()), nullptr);
}

// Interrupts a run() waiting in curl_multi_poll, from another thread.
void FetchSession::wake() { curl_multi_wakeup(impl_->multi); }

// on_done is called once per index, in the order requests end, not the order given.
void fetch_each(const std::vector<std::pair<Client*, Request>>& requests,
                const std::function<void(std::size_t index, FetchResult result)>& on_done) {
  FetchSession session;
  // A request refused before sending is reported inside add(), so before any that was sent.
  for (std::size_t i = 0; i < requests.size(); ++i) {
    session.add(*requests[i].first, requests[i].second,
                [&on_done, i](FetchResult result) { on_done(i, std::move(result)); });
  }
  while (session.running() > 0) session.run(std::chrono::milliseconds(1000));
}

std::vector<FetchResult> fetch_batch(const std::vector<std::pair<Client*, Request>>& requests) {
  // One slot per request, filled by index whatever the order of completion.
  std::vector<std::optional<FetchResult>> done(requests.size());
  fetch_each(requests, [&done](std::size_t index, FetchResult result) {
    done[index].emplace(std::move(result));
  });
  std::vector<FetchResult> results;
  results.reserve(done.size());
  // Every slot is filled by now: each add leads to its done before the run loop ends.
  for (std::optional<FetchResult>& result : done) results.push_back(std::move(*result));
  return results;
}

std::vector<FetchResult> fetch_batch(Client& client, const std::vector<Request>& requests) {
  std::vector<std::pair<Client*, Request>> pairs;
  pairs.reserve(requests.size());
  // Each request is copied into a pair with the same client.
  for (const auto& request : requests) pairs.emplace_back(&client, request);
  return fetch_batch(pairs);
}

std::string decode_body(const Response& response, std::string_view fallback_label) {
  std::string label = charset_from_content_type(response.header("content-type").value_or(""));
  // When the header names no charset, or one encoding_for_label does not know, fallback_label is
  // used instead.
  if (!encoding_for_label(label)) label = std::string(fallback_label);
  return decode_text(response.body, label);
}

}  // namespace quillon::http
