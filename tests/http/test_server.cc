#include "tests/http/test_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace quillon::testing {
namespace {

// ASCII-only lower-casing by adding 32. Header names are stored this way, so lookups must use
// lower-case names.
std::string lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return text;
}

// Loops because send may write less than asked. MSG_NOSIGNAL makes a closed peer yield an error
// instead of a SIGPIPE to the test process. Returns false on an error or a zero-byte send.
bool send_all(int fd, const std::string& data) {
  std::size_t sent = 0;
  while (sent < data.size()) {
    ssize_t n = ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads until the end of a request or response head; what follows it stays in *rest.
bool read_head(int fd, std::string* head, std::string* rest) {
  std::string data;
  char buffer[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Fails at end of stream, on an error or receive timeout, or once more than 1 MiB (1 << 20) is
    // buffered. Bytes after the blank line that arrived in the same read end up in *rest.
    if (n <= 0 || data.size() > 1 << 20) return false;
    data.append(buffer, static_cast<std::size_t>(n));
  }
  std::size_t end = data.find("\r\n\r\n") + 4;
  *head = data.substr(0, end);
  *rest = data.substr(end);
  return true;
}

// Appends until *out holds count bytes in total, so callers pass a running total for a partly
// filled buffer. Each recv asks only for what is missing, so no byte past count is consumed.
bool read_exact(int fd, std::size_t count, std::string* out) {
  char buffer[4096];
  while (out->size() < count) {
    ssize_t n = ::recv(fd, buffer, std::min(sizeof buffer, count - out->size()), 0);
    if (n <= 0) return false;
    out->append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// The first line goes to *first_line. Each later line with a colon becomes a pair of lower-cased
// name and value, with leading spaces removed and trailing ones kept. Lines without a colon,
// including the final empty one, are skipped, and duplicate names are all kept in order.
HeaderList parse_header_lines(const std::string& head, std::string* first_line) {
  HeaderList headers;
  std::size_t line_end = head.find("\r\n");
  *first_line = head.substr(0, line_end);
  std::size_t pos = line_end + 2;
  while (pos < head.size()) {
    std::size_t next = head.find("\r\n", pos);
    std::string line = head.substr(pos, next - pos);
    pos = next + 2;
    std::size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::size_t value_start = line.find_first_not_of(' ', colon + 1);
    headers.emplace_back(lower(line.substr(0, colon)),
                         value_start == std::string::npos ? "" : line.substr(value_start));
  }
  return headers;
}

// Returns the first match, or an empty string when absent, so an empty header looks the same as a
// missing one.
std::string header_value(const HeaderList& headers, const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return "";
}

// Standard Base64 with '=' padding. For "ab", the loop does nothing and the two-byte branch builds
// v = 0x616200, giving "YWI=".
std::string base64(const std::string& text) {
  static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  for (; i + 2 < text.size(); i += 3) {
    unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                 (static_cast<unsigned char>(text[i + 1]) << 8) |
                 static_cast<unsigned char>(text[i + 2]);
    for (int s = 18; s >= 0; s -= 6) out += kAlphabet[(v >> s) & 63];
  }
  if (i + 1 == text.size()) {
    unsigned v = static_cast<unsigned char>(text[i]) << 16;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (i + 2 == text.size()) {
    unsigned v = (static_cast<unsigned char>(text[i]) << 16) |
                 (static_cast<unsigned char>(text[i + 1]) << 8);
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

int connect_loopback(std::uint16_t port) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // On a failed connect the socket is closed and -1 returned.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Copies bytes both ways until either side closes or both stay idle for five seconds.
void relay(int a, int b, const std::string& pending_to_b) {
  // Bytes that arrived after the proxy handshake go upstream first, so the client's early data is
  // not lost.
  if (!pending_to_b.empty() && !send_all(b, pending_to_b)) return;
  pollfd fds[2] = {{a, POLLIN, 0}, {b, POLLIN, 0}};
  char buffer[16384];
  // The relay ends on five idle seconds, or when a read on either side returns zero or fails.
  // POLLHUP and POLLERR count as readable so that recv reports the close; 1 - i picks the opposite
  // socket.
  while (::poll(fds, 2, 5000) > 0) {
    for (int i = 0; i < 2; ++i) {
      if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
      ssize_t n = ::recv(fds[i].fd, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      if (!send_all(fds[1 - i].fd, std::string(buffer, static_cast<std::size_t>(n)))) return;
    }
  }
}

std::string reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 302: return "Found";
    case 404: return "Not Found";
    case 407: return "Proxy Authentication Required";
    default: return "Status";
  }
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const {
  return header_value(headers, name);
}

// Binds port 0, so the kernel picks a free port that is read back with getsockname. The accept
// thread starts last, after port_ is set.
LoopbackListener::LoopbackListener(std::function<void(int fd)> serve) : serve_(std::move(serve)) {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  int yes = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 128) != 0) {
    throw std::runtime_error("cannot listen on 127.0.0.1");
  }
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

// The acceptor stops before the socket closes and before workers_ is walked, so no worker is added
// during the joins. Destruction waits for every connection to finish serving.
LoopbackListener::~LoopbackListener() {
  stopping_ = true;
  acceptor_.join();
  ::close(listen_fd_);
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& worker : workers_) worker.join();
}

void LoopbackListener::accept_loop() {
  while (!stopping_) {
    pollfd entry{listen_fd_, POLLIN, 0};
    // A 50 ms poll timeout lets the loop recheck stopping_, so the destructor's join returns
    // promptly.
    if (::poll(&entry, 1, 50) <= 0) continue;
    int fd = ::accept(listen_fd_, nullptr, nullptr);
    if (fd < 0) continue;
    // A five-second receive timeout keeps a silent client from holding its worker, and so the
    // destructor, indefinitely.
    timeval timeout{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ++connections_;
    std::lock_guard<std::mutex> lock(mutex_);
    // Each connection gets its own thread, which closes the socket after the callback; callbacks
    // must not close it themselves.
    workers_.emplace_back([this, fd] {
      serve_(fd);
      ::close(fd);
    });
  }
}

TestServer::TestServer(Handler handler)
    : handler_(std::move(handler)), listener_([this](int fd) { serve(fd); }) {}

std::string TestServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port()) + path;
}

std::vector<HttpRequest> TestServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

// Serves one request per connection. It reads the head, parses the request line and reads the
// body, then records the request before calling the handler and writes the reply with Connection:
// close.
void TestServer::serve(int fd) {
  std::string head, body;
  if (!read_head(fd, &head, &body)) return;
  HttpRequest request;
  std::string request_line;
  request.headers = parse_header_lines(head, &request_line);
  std::size_t space = request_line.find(' ');
  request.method = request_line.substr(0, space);
  // The target is the text between the first and last spaces: "GET /a b HTTP/1.1" gives "/a b".
  request.target = request_line.substr(space + 1, request_line.rfind(' ') - space - 1);
  std::string length = request.header("content-length");
  // read_exact counts body bytes already buffered by read_head, so only the remainder is read.
  if (!length.empty() && !read_exact(fd, std::stoul(length), &body)) return;
  request.body = body;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(request);
  }
  HttpReply reply = handler_(request);
  // The delay holds back the whole response, status line included.
  std::this_thread::sleep_for(reply.delay);
  std::string out =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  // A streaming reply is sent chunked, with one chunk per piece and a hex size line. A 300-byte
  // piece is framed as "12c\r\n", the bytes, then "\r\n", and the first empty piece ends the body.
  if (reply.stream) {
    out += "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (!send_all(fd, out)) return;
    for (std::string piece = reply.stream(); !piece.empty(); piece = reply.stream()) {
      char size[32];
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      if (!send_all(fd, size) || !send_all(fd, piece) || !send_all(fd, "\r\n")) return;
    }
    send_all(fd, "0\r\n\r\n");
    return;
  }
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n";
  // A zero piece_size sends head and body in one write. Otherwise the body goes out in piece_size
  // slices, with piece_pause after each, including the last.
  if (reply.piece_size == 0) {
    send_all(fd, out + reply.body);
    return;
  }
  if (!send_all(fd, out)) return;
  for (std::size_t pos = 0; pos < reply.body.size(); pos += reply.piece_size) {
    if (!send_all(fd, reply.body.substr(pos, reply.piece_size))) return;
    std::this_thread::sleep_for(reply.piece_pause);
  }
}

TunnelProxy::TunnelProxy(std::optional<ProxyCredentials> credentials, Protocol protocol)
    : credentials_(std::move(credentials)),
      protocol_(protocol),
      listener_([this](int fd) { serve(fd); }) {}

std::vector<ProxyTarget> TunnelProxy::tunnels() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tunnels_;
}

// The target is recorded before connecting, so a tunnel is logged even when the upstream connect
// fails. Only its port is used; every tunnel leads to 127.0.0.1.
void TunnelProxy::serve(int fd) {
  std::string rest;
  const std::optional<ProxyTarget> target = protocol_.request(fd, credentials_, rest);
  if (!target) return;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tunnels_.push_back(*target);
  }
  const int upstream = connect_loopback(target->port);
  if (upstream < 0) {
    protocol_.answer(fd, false);
    return;
  }
  // Relays only if the success answer was sent.
  if (protocol_.answer(fd, true)) relay(fd, upstream, rest);
  ::close(upstream);
}

namespace {

std::optional<ProxyTarget> connect_request(int fd,
                                           const std::optional<ProxyCredentials>& credentials,
                                           std::string& rest) {
  std::string head, request_line;
  if (!read_head(fd, &head, &rest)) return std::nullopt;
  HeaderList headers = parse_header_lines(head, &request_line);
  if (request_line.rfind("CONNECT ", 0) != 0) {
    send_all(fd, "HTTP/1.1 405 Method Not Allowed\r\nContent-Length: 0\r\n\r\n");
    return std::nullopt;
  }
  // With credentials set, the header must equal "Basic " plus base64 of user:password exactly, or
  // the client gets a 407.
  if (credentials) {
    std::string expected = "Basic " + base64(credentials->user + ":" + credentials->password);
    if (header_value(headers, "proxy-authorization") != expected) {
      send_all(fd,
               "HTTP/1.1 407 Proxy Authentication Required\r\n"
               "Proxy-Authenticate: Basic realm=\"test\"\r\nContent-Length: 0\r\n\r\n");
      return std::nullopt;
    }
  }
  // The authority is split at its last colon: "CONNECT h:8080 HTTP/1.1" gives host "h" and port
  // 8080.
  std::string authority = request_line.substr(8, request_line.rfind(' ') - 8);
  std::size_t colon = authority.rfind(':');
  return ProxyTarget{authority.substr(0, colon),
                     static_cast<std::uint16_t>(std::stoi(authority.substr(colon + 1)))};
}

bool connect_answer(int fd, bool connected) {
  return send_all(fd, connected ? "HTTP/1.1 200 Connection established\r\n\r\n"
                                : "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\n\r\n");
}

std::optional<ProxyTarget> socks5_request(int fd,
                                          const std::optional<ProxyCredentials>& credentials,
                                          std::string&) {
  std::string greeting;
  if (!read_exact(fd, 2, &greeting) || greeting[0] != 5) return std::nullopt;
  std::string methods;
  if (!read_exact(fd, static_cast<unsigned char>(greeting[1]), &methods)) return std::nullopt;
  // Asks for method 2 with credentials and 0 without; a client that does not offer it is refused.
  char wanted = credentials ? 2 : 0;
  if (methods.find(wanted) == std::string::npos) {
    send_all(fd, std::string("\x05\xFF", 2));
    return std::nullopt;
  }
  if (!send_all(fd, std::string{5, wanted})) return std::nullopt;
  // The credentials are read into one buffer in three steps, each sized by a length byte already
  // read. For user "u" and password "pw", the totals are 2, 4, then 6 bytes.
  if (credentials) {
    std::string auth;
    if (!read_exact(fd, 2, &auth)) return std::nullopt;
    std::size_t user_length = static_cast<unsigned char>(auth[1]);
    if (!read_exact(fd, 2 + user_length + 1, &auth)) return std::nullopt;
    std::size_t password_length = static_cast<unsigned char>(auth.back());
    if (!read_exact(fd, 3 + user_length + password_length, &auth)) return std::nullopt;
    std::string user = auth.substr(2, user_length);
    std::string password = auth.substr(3 + user_length);
    bool good = user == credentials->user && password == credentials->password;
    send_all(fd, std::string{1, good ? '\0' : '\1'});
    if (!good) return std::nullopt;
  }
  std::string request;
  // Only command 1 is accepted. Address form 1 is four bytes formatted with inet_ntop, form 3 is a
  // length byte then a name, and any other form fails.
  if (!read_exact(fd, 4, &request) || request[1] != 1) return std::nullopt;
  ProxyTarget target;
  if (request[3] == 1) {
    if (!read_exact(fd, 4 + 4 + 2, &request)) return std::nullopt;
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, request.data() + 4, text, sizeof text);
    target.host = text;
  } else if (request[3] == 3) {
    if (!read_exact(fd, 5, &request)) return std::nullopt;
    std::size_t length = static_cast<unsigned char>(request[4]);
    if (!read_exact(fd, 5 + length + 2, &request)) return std::nullopt;
    target.host = request.substr(5, length);
  } else {
    return std::nullopt;
  }
  // The port is the last two bytes, high byte first: 0x1F 0x90 gives 8080.
  auto high = static_cast<unsigned char>(request[request.size() - 2]);
  auto low = static_cast<unsigned char>(request[request.size() - 1]);
  target.port = static_cast<std::uint16_t>(high << 8 | low);
  return target;
}

bool socks5_answer(int fd, bool connected) {
  std::string reply("\x05\x00\x00\x01\x00\x00\x00\x00\x00\x00", 10);
  if (!connected) reply[1] = 5;  // connection refused
  return send_all(fd, reply);
}

}  // namespace

ConnectProxy::ConnectProxy(std::optional<ProxyCredentials> credentials)
    : TunnelProxy(std::move(credentials), {connect_request, connect_answer}) {}

Socks5Proxy::Socks5Proxy(std::optional<ProxyCredentials> credentials)
    : TunnelProxy(std::move(credentials), {socks5_request, socks5_answer}) {}

// Makes a P-256 key and a self-issued certificate for CN localhost, valid from a minute ago for an
// hour. Both are loaded into a server context, which keeps its own references, so the local ones
// are freed. The listener starts only once context_ is set, because serve uses it.
SelfSignedTlsServer::SelfSignedTlsServer() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* cert = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
  X509_gmtime_adj(X509_getm_notBefore(cert), -60);
  X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("localhost"), -1, -1, 0);
  X509_set_issuer_name(cert, name);
  X509_sign(cert, key, EVP_sha256());
  SSL_CTX* context = SSL_CTX_new(TLS_server_method());
  SSL_CTX_use_certificate(context, cert);
  SSL_CTX_use_PrivateKey(context, key);
  X509_free(cert);
  EVP_PKEY_free(key);
  context_ = context;
  listener_ = std::make_unique<LoopbackListener>([this](int fd) { serve(fd); });
}

SelfSignedTlsServer::~SelfSignedTlsServer() {
  // Resetting the listener first joins every serve thread using context_ before the context is
  // freed.
  listener_.reset();
  SSL_CTX_free(static_cast<SSL_CTX*>(context_));
}

// Exercises only the handshake. A successful accept is counted and followed by a shutdown, and no
// application data is read.
void SelfSignedTlsServer::serve(int fd) {
  SSL* ssl = SSL_new(static_cast<SSL_CTX*>(context_));
  SSL_set_fd(ssl, fd);
  if (SSL_accept(ssl) == 1) {
    ++handshakes_;
    SSL_shutdown(ssl);
  }
  SSL_free(ssl);
}

}  // namespace quillon::testing
