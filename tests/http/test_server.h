// Loopback servers for the HTTP tests: a small threaded HTTP/1.1 server and HTTP CONNECT and
// SOCKS5 proxies. Each listens on 127.0.0.1 on a free port, serves every connection on its own
// thread, and stops and joins them all when destroyed. Proxies only ever connect onwards to
// 127.0.0.1, whatever target they are asked for.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillon::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method;
  std::string target;
  HeaderList headers;  // names lower-cased
  std::string body;
  // The first value of a header (lower-case name), or "".
  std::string header(const std::string& name) const;
};

struct HttpReply {
  int status = 200;
  HeaderList headers;
  std::string body;
  std::chrono::milliseconds delay{0};  // before the status line
  // When non-zero, the body goes out in pieces of this size with a pause after each.
  std::size_t piece_size = 0;
  std::chrono::milliseconds piece_pause{0};
  // When set, replaces `body`: the body goes out chunked, one chunk per call, until a call gives
  // the empty string or the client goes away. For bodies too large to hold, or endless ones.
  std::function<std::string()> stream{};
};

// A stream for HttpReply::stream: `piece` repeated until `total` bytes went out, gzip-compressed
// as it goes when `gzip` is set (so a few megabytes on the wire expand to `total`).
std::function<std::string()> repeated_body(std::string piece, std::uint64_t total, bool gzip);

using Handler = std::function<HttpReply(const HttpRequest&)>;

// Accepts connections on 127.0.0.1 and hands each to serve() on a thread of its own.
class LoopbackListener {
 public:
  explicit LoopbackListener(std::function<void(int fd)> serve);
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  std::uint16_t port() const { return port_; }
  int connections() const { return connections_.load(); }

 private:
  void accept_loop();

  std::function<void(int)> serve_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// An HTTP/1.1 server: one request per connection, answered with "Connection: close".
class TestServer {
 public:
  explicit TestServer(Handler handler);

  std::uint16_t port() const { return listener_.port(); }
  std::string url(const std::string& path) const;
  int connections() const { return listener_.connections(); }
  std::vector<HttpRequest> requests() const;

 private:
  void serve(int fd);

  Handler handler_;
  mutable std::mutex mutex_;
  std::vector<HttpRequest> requests_;
  LoopbackListener listener_;  // last: its threads stop before the members above go
};

struct ProxyCredentials {
  std::string user;
  std::string password;
};

// What a proxy was asked to reach.
struct ProxyTarget {
  std::string host;  // as the client named it (a name, or an address in text form)
  std::uint16_t port = 0;
};

// A proxy that tunnels each connection to 127.0.0.1 at the port its client asked for, and keeps
// the targets it was asked for. The protocol (how a client names its target and is told the
// tunnel is open) is the subclass's.
class TunnelProxy {
 public:
  std::uint16_t port() const { return listener_.port(); }
  std::vector<ProxyTarget> tunnels() const;

 protected:
  struct Protocol {
    // Reads the client's request up to its target, checking `credentials` when given; nullopt
    // ends the connection. Bytes read past the request go to `rest`, to be relayed.
    std::optional<ProxyTarget> (*request)(int fd,
                                          const std::optional<ProxyCredentials>& credentials,
                                          std::string& rest);
    // Tells the client whether the tunnel is open; false when the client is gone.
    bool (*answer)(int fd, bool connected);
  };
  TunnelProxy(std::optional<ProxyCredentials> credentials, Protocol protocol);

 private:
  void serve(int fd);

  std::optional<ProxyCredentials> credentials_;
  Protocol protocol_;
  mutable std::mutex mutex_;
  std::vector<ProxyTarget> tunnels_;
  LoopbackListener listener_;  // last: its threads stop before the members above go
};

// A forward proxy that only tunnels (CONNECT), with optional Basic credentials.
class ConnectProxy : public TunnelProxy {
 public:
  explicit ConnectProxy(std::optional<ProxyCredentials> credentials = std::nullopt);
};

// A SOCKS5 proxy (CONNECT command only), with optional username/password authentication.
class Socks5Proxy : public TunnelProxy {
 public:
  explicit Socks5Proxy(std::optional<ProxyCredentials> credentials = std::nullopt);
};

// A TLS server with a fresh self-signed certificate for "localhost": it completes handshakes
// with clients that accept the certificate and answers nothing else.
class SelfSignedTlsServer {
 public:
  SelfSignedTlsServer();
  ~SelfSignedTlsServer();
  std::uint16_t port() const { return listener_->port(); }
  int handshakes_completed() const { return handshakes_.load(); }

 private:
  void serve(int fd);

  void* context_ = nullptr;  // SSL_CTX
  std::atomic<int> handshakes_{0};
  std::unique_ptr<LoopbackListener> listener_;
};

}  // namespace quillon::testing
