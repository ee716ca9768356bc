// Serve mode: the embedded front end and the command channel over HTTP on 127.0.0.1.
//
// Everything runs on one io_context driven by the thread that called run(): the setup hook,
// every dispatch and every socket operation. Replies and events from other threads are posted
// to it. Every request must name this server in Host (and in Origin when one is sent); commands
// and the event stream must also carry the launch's token in X-Quillon-Token. So no other web
// page (DNS rebinding, cross-site forms) and no program without the token can drive the core.
#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <map>
#include <set>
#include <thread>
#include <memory>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <nlohmann/json.hpp>

#include "platform/shell/shell_internal.h"

namespace quillon::shell::internal {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

constexpr std::uint64_t kBodyLimit = 256ull << 20;

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// True when the Accept-Encoding value admits `coding` (a q of zero refuses it).
bool accepts_encoding(std::string_view header, std::string_view coding) {
  size_t start = 0;
  while (start < header.size()) {
    size_t end = header.find(',', start);
    if (end == std::string_view::npos) end = header.size();
    std::string_view item = header.substr(start, end - start);
    start = end + 1;
    const size_t semicolon = item.find(';');
    std::string_view name = item.substr(0, semicolon);
    while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    if (name != coding && name != "*") continue;
    if (semicolon != std::string_view::npos) {
      std::string params(item.substr(semicolon + 1));
      params.erase(std::remove(params.begin(), params.end(), ' '), params.end());
      if (params.rfind("q=", 0) == 0 && std::strtod(params.c_str() + 2, nullptr) <= 0) continue;
    }
    return true;
  }
  return false;
}

// One open Server-Sent Events response. Writes are queued so only one is in flight.
class EventStream : public std::enable_shared_from_this<EventStream> {
 public:
  explicit EventStream(tcp::socket socket) : socket_(std::move(socket)) {}

  void start(std::string head) {
    send(std::move(head));
    watch();
  }

  void send(std::string text) {
    if (!open_) return;
    queue_.push_back(std::move(text));
    if (!writing_) write_next();
  }

  bool open() const { return open_; }

 private:
  void write_next() {
    writing_ = true;
    asio::async_write(socket_, asio::buffer(queue_.front()),
                      [self = shared_from_this()](beast::error_code error, size_t) {
                        self->queue_.pop_front();
                        if (error) return self->close();
                        if (self->queue_.empty()) {
                          self->writing_ = false;
                        } else {
                          self->write_next();
                        }
                      });
  }

  // The page never sends on the stream; a read ends when it goes away.
  void watch() {
    socket_.async_read_some(asio::buffer(scratch_),
                            [self = shared_from_this()](beast::error_code error, size_t) {
                              if (error) return self->close();
                              self->watch();
                            });
  }

  void close() {
    open_ = false;
    queue_.clear();
    beast::error_code ignored;
    socket_.close(ignored);
  }

  tcp::socket socket_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool open_ = true;
  char scratch_[512];
};

class Server;

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server) : stream_(std::move(socket)), server_(server) {}

  void read();
  void respond(Response response);
  tcp::socket take_socket() { return stream_.release_socket(); }

 private:
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Server& server_;
};

// The cached encodings of one asset's body.
struct Forms {
  std::string identity;
  std::string gzip;
  bool has_identity = false;
  bool has_gzip = false;
};

class Server {
 public:
  Server(asio::io_context& io, const Context& context, Callbacks& callbacks,
         const Options& options, bool commands)
      : commands_(commands),
        io_(io),
        context_(context),
        callbacks_(callbacks),
        acceptor_(io),
        heartbeat_(io),
        heartbeat_ms_(options.heartbeat_ms > 0 ? options.heartbeat_ms : 15000),
        token_(random_token()) {}

  Result<std::uint16_t> listen(std::uint16_t port) {
    beast::error_code error;
    const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), port);
    acceptor_.open(endpoint.protocol(), error);
    if (!error) acceptor_.set_option(asio::socket_base::reuse_address(true), error);
    if (!error) acceptor_.bind(endpoint, error);
    if (!error) acceptor_.listen(asio::socket_base::max_listen_connections, error);
    if (error) {
      beast::error_code ignored;
      acceptor_.close(ignored);
      return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + error.message());
    }
    port_ = acceptor_.local_endpoint().port();
    const std::string suffix = ":" + std::to_string(port_);
    hosts_ = {"127.0.0.1" + suffix, "localhost" + suffix};
    origins_ = {"http://127.0.0.1" + suffix, "http://localhost" + suffix};
    Result<void> index = prepare_index();
    if (!index.ok()) return fail(index.error());
    accept();
    schedule_heartbeat();
    return port_;
  }

  void handle(const std::shared_ptr<Session>& session, Request request);

  void broadcast(const std::string& text) {
    std::erase_if(streams_, [](const std::shared_ptr<EventStream>& s) { return !s->open(); });
    for (const auto& stream : streams_) stream->send(text);
  }

 private:
  Result<void> prepare_index() {
    const Asset* asset = find_asset(context_, "/index.html");
    if (asset == nullptr) return fail("the embedded assets hold no /index.html");
    Result<std::string> html = decode_asset(*asset);
    if (!html.ok()) return fail(html.error());
    index_.identity = inject_token_meta(html.value(), token_);
    index_.has_identity = true;
    index_.gzip = gzip_compress(index_.identity);
    index_.has_gzip = true;
    index_br_ = brotli_compress(index_.identity);
    csp_ = extend_connect_src(context_.csp, origins_);
    return ok_result();
  }

  void accept() {
    acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
      if (!error) std::make_shared<Session>(std::move(socket), *this)->read();
      if (acceptor_.is_open()) accept();
    });
  }

  void schedule_heartbeat() {
    heartbeat_.expires_after(std::chrono::milliseconds(heartbeat_ms_));
    heartbeat_.async_wait([this](beast::error_code error) {
      if (error) return;
      broadcast(": heartbeat\n\n");
      schedule_heartbeat();
    });
  }

  Response make(http::status status, const Request& request, std::string_view type,
                std::string body) const {
    Response response(status, request.version());
    response.set(http::field::content_type, type);
    response.set("X-Content-Type-Options", "nosniff");
    response.keep_alive(request.keep_alive());
    response.body() = std::move(body);
    response.prepare_payload();
    return response;
  }

  bool allowed_peer(const Request& request) const {
    const auto host = request.find(http::field::host);
    if (host == request.end() || !hosts_.contains(std::string(host->value()))) return false;
    const auto origin = request.find(http::field::origin);
    return origin == request.end() ||
           std::find(origins_.begin(), origins_.end(), origin->value()) != origins_.end();
  }

  bool has_token(const Request& request) const {
    const auto token = request.find("X-Quillon-Token");
    return token != request.end() && constant_time_equal(token->value(), token_);
  }

  void serve_command(const std::shared_ptr<Session>& session, const Request& request,
                     std::string name);
  void serve_events(const std::shared_ptr<Session>& session);
  Response serve_file(const Request& request, std::string_view path);

  bool commands_;  // false: assets only, /ipc and /events are unknown paths
  asio::io_context& io_;
  const Context& context_;
  Callbacks& callbacks_;
  tcp::acceptor acceptor_;
  asio::steady_timer heartbeat_;
  int heartbeat_ms_;
  std::string token_;
  std::uint16_t port_ = 0;
  std::set<std::string> hosts_;
  std::vector<std::string> origins_;
  Forms index_;
  std::string index_br_;
  std::string csp_;
  std::map<std::string_view, Forms> forms_;
  std::vector<std::shared_ptr<EventStream>> streams_;
};

void Session::read() {
  parser_.emplace();
  parser_->body_limit(kBodyLimit);
  http::async_read(stream_, buffer_, *parser_,
                   [self = shared_from_this()](beast::error_code error, size_t) {
                     if (error) {
                       beast::error_code ignored;
                       self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                       return;
                     }
                     self->server_.handle(self, self->parser_->release());
                   });
}

void Session::respond(Response response) {
  auto held = std::make_shared<Response>(std::move(response));
  http::async_write(stream_, *held,
                    [self = shared_from_this(), held](beast::error_code error, size_t) {
                      if (error || !held->keep_alive()) {
                        beast::error_code ignored;
                        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
                        return;
                      }
                      self->read();
                    });
}

void Server::handle(const std::shared_ptr<Session>& session, Request request) {
  const std::string target(request.target());
  const std::string path = target.substr(0, target.find('?'));
  const bool command = commands_ && path.rfind("/ipc/", 0) == 0;
  const bool events = commands_ && path == "/events";
  if (!allowed_peer(request) || ((command || events) && !has_token(request))) {
    session->respond(command ? make(http::status::forbidden, request, "application/json",
                                    json_string("Forbidden"))
                             : make(http::status::forbidden, request, "text/plain", "Forbidden"));
    return;
  }
  if (command) {
    if (request.method() != http::verb::post) {
      session->respond(make(http::status::method_not_allowed, request, "application/json",
                            json_string("Commands are sent with POST")));
      return;
    }
    serve_command(session, request, percent_decode(path.substr(5)));
    return;
  }
  if (request.method() != http::verb::get) {
    session->respond(make(http::status::method_not_allowed, request, "text/plain",
                          "Method Not Allowed"));
    return;
  }
  if (events) {
    serve_events(session);
    return;
  }
  session->respond(serve_file(request, path));
}

void Server::serve_command(const std::shared_ptr<Session>& session, const Request& request,
                           std::string name) {
  const unsigned version = request.version();
  const bool keep_alive = request.keep_alive();
  auto sent = std::make_shared<std::atomic<bool>>(false);
  Reply reply = [this, session, version, keep_alive, sent](bool ok, std::string json_text) {
    if (sent->exchange(true)) return;
    asio::post(io_, [session, version, keep_alive, ok, json_text = std::move(json_text)] {
      Response response(ok ? http::status::ok : http::status::bad_request, version);
      response.set(http::field::content_type, "application/json");
      response.set(http::field::cache_control, "no-store");
      response.set("X-Content-Type-Options", "nosniff");
      response.keep_alive(keep_alive);
      response.body() = json_text;
      response.prepare_payload();
      session->respond(std::move(response));
    });
  };
  const std::string payload = request.body().empty() ? "{}" : request.body();
  if (dispatch_builtin(name, payload, reply)) return;
  if (!callbacks_.dispatch || !callbacks_.dispatch(name, payload, reply)) {
    reply(false, json_string("Command " + name + " not found"));
  }
}

void Server::serve_events(const std::shared_ptr<Session>& session) {
  auto stream = std::make_shared<EventStream>(session->take_socket());
  streams_.push_back(stream);
  stream->start(
      "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
      "X-Content-Type-Options: nosniff\r\nConnection: close\r\n\r\n: connected\n\n");
}

Response Server::serve_file(const Request& request, std::string_view path) {
  const auto accept = request.find(http::field::accept_encoding);
  const std::string_view accepted = accept == request.end() ? "" : accept->value();
  const bool index = path == "/" || path == "/index.html";
  const Asset* asset = index ? find_asset(context_, "/index.html") : find_asset(context_, path);
  if (asset == nullptr) return make(http::status::not_found, request, "text/plain", "Not Found");

  Forms& forms = index ? index_ : forms_[asset->path];
  std::string body;
  std::string encoding;
  if (index && accepts_encoding(accepted, "br")) {
    body = index_br_;
    encoding = "br";
  } else if (!index && !asset->encoding.empty() && accepts_encoding(accepted, asset->encoding)) {
    body.assign(reinterpret_cast<const char*>(asset->bytes.data()), asset->bytes.size());
    encoding = asset->encoding;
  } else {
    if (!forms.has_identity) {
      Result<std::string> decoded = decode_asset(*asset);
      if (!decoded.ok()) {
        return make(http::status::internal_server_error, request, "text/plain", decoded.error());
      }
      forms.identity = std::move(decoded).value();
      forms.has_identity = true;
    }
    if (accepts_encoding(accepted, "gzip")) {
      if (!forms.has_gzip) {
        forms.gzip = gzip_compress(forms.identity);
        forms.has_gzip = true;
      }
      body = forms.gzip;
      encoding = "gzip";
    } else {
      body = forms.identity;
    }
  }
  Response response = make(http::status::ok, request, asset->mime, std::move(body));
  if (!encoding.empty()) response.set(http::field::content_encoding, encoding);
  response.set(http::field::vary, "Accept-Encoding");
  if (index) {
    response.set("Content-Security-Policy", csp_);
    response.set(http::field::cache_control, "no-store");
  } else {
    response.set(http::field::cache_control, "no-cache");
  }
  return response;
}

}  // namespace

int run_serve(const Context& context, Callbacks& callbacks, const Options& options) {
  // Never destroyed: replies posted from pool threads after the loop has ended must still find
  // a live io_context until the process leaves.
  auto* io = new asio::io_context(1);
  auto* server = new Server(*io, context, callbacks, options, true);

  if (callbacks.setup) {
    Result<void> setup = callbacks.setup();
    if (!setup.ok()) {
      std::cerr << kSetupFailurePrefix << setup.error() << std::endl;
      return 101;
    }
  }
  Result<std::uint16_t> port = server->listen(options.port);
  if (!port.ok()) {
    std::cerr << kRunFailurePrefix << port.error() << std::endl;
    return 101;
  }
  set_event_sink([io, server](std::string name, std::string payload) {
    std::erase_if(name, [](char c) { return c == '\n' || c == '\r'; });
    std::string text = "event: " + name + "\n";
    size_t start = 0;
    while (start <= payload.size()) {
      size_t end = payload.find('\n', start);
      if (end == std::string::npos) end = payload.size();
      text += "data: " + payload.substr(start, end - start) + "\n";
      start = end + 1;
    }
    text += "\n";
    asio::post(*io, [server, text = std::move(text)] { server->broadcast(text); });
  });

  asio::signal_set signals(*io, SIGINT, SIGTERM);
  signals.async_wait([io, &callbacks](beast::error_code error, int) {
    if (error) return;
    if (callbacks.close_request) callbacks.close_request();
    io->stop();
  });
  std::signal(SIGPIPE, SIG_IGN);

  std::printf("Quillon serving at http://127.0.0.1:%u/\n", static_cast<unsigned>(port.value()));
  std::fflush(stdout);
  io->run();
  return 0;
}

Result<std::uint16_t> start_asset_server(const Context& context, std::uint16_t port) {
  static Callbacks none;
  auto* io = new asio::io_context(1);
  auto* server = new Server(*io, context, none, Options{}, false);
  Result<std::uint16_t> bound = server->listen(port);
  // Web storage belongs to the origin, so the fixed port keeps it; a busy port still starts the
  // application, on a free port.
  if (!bound.ok() && port != 0) bound = server->listen(0);
  if (!bound.ok()) return bound;
  std::thread([io] { io->run(); }).detach();
  return bound;
}

}  // namespace quillon::shell::internal
