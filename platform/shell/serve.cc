// Serve mode: the embedded front end and the command channel over HTTP on 127.0.0.1.
//
// Everything runs on one io_context driven by the thread that called run(): the setup hook,
// every dispatch and every socket operation. Replies and events from other threads are posted
// to it.
//
// The door: every request must name this server in Host (and in Origin when one is sent). The
// printed URL carries a per-launch key; a request with it gets the session cookie (HttpOnly,
// SameSite=Strict) and a redirect to "/". Only a request with the cookie gets the page that
// holds the IPC token, and commands and the event stream need both the token (X-Quillon-Token)
// and the cookie. So neither another web page (DNS rebinding, cross-site forms) nor a local
// program that only knows the port can drive the core or learn the token.
//
// The listener: all of that is judged from the header, before any body is read; only an
// authorised command may send a large body. Each connection has an idle deadline (before a
// request starts) and a header deadline; the number of open connections is capped, and a new
// connection at the cap, or an accept that fails for want of descriptors, closes the connection
// that has waited longest for a request, so slow or silent peers cannot lock the door.
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <cctype>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <iostream>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>
#include <utility>

#include "platform/shell/shell_internal.h"

namespace quillon::shell::internal {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

using Header = http::request_header<>;
using Clock = std::chrono::steady_clock;

constexpr std::uint64_t kCommandBodyLimit = 256ull << 20;  // an authorised command's JSON
constexpr std::uint64_t kSmallBodyLimit = 16 << 10;        // every other request
constexpr std::uint32_t kHeaderLimit = 32 << 10;  // loopback cookies of other local servers too
constexpr auto kTransferTimeout = std::chrono::seconds(60);  // a command body, a response
constexpr auto kLingerTimeout = std::chrono::seconds(1);
constexpr std::size_t kDrainLimit = 64 << 10;  // what is read of a refused request's body
constexpr auto kFirstBackoff = std::chrono::milliseconds(20);
constexpr auto kLastBackoff = std::chrono::milliseconds(1000);
constexpr std::size_t kMaxConnections = 512;

// Half the descriptors the process may open (the rest serve the database, crawls and files).
std::size_t connection_cap(std::size_t configured) {
  if (configured > 0) return configured;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return kMaxConnections;
  }
  return std::clamp<std::size_t>(limit.rlim_cur / 2, 8, kMaxConnections);
}

std::string json_string(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string percent_decode(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() &&
        std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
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

// The value of query parameter `name` in `target`, or nullopt.
std::optional<std::string> query_value(std::string_view target, std::string_view name) {
  const size_t question = target.find('?');
  if (question == std::string_view::npos) return std::nullopt;
  std::string_view query = target.substr(question + 1);
  while (!query.empty()) {
    const size_t amp = query.find('&');
    const std::string_view item = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const size_t equals = item.find('=');
    if (item.substr(0, equals) != name) continue;
    return percent_decode(equals == std::string_view::npos ? "" : item.substr(equals + 1));
  }
  return std::nullopt;
}

// The value of cookie `name` in the request's Cookie fields, or nullopt.
std::optional<std::string_view> cookie_value(const Header& header, std::string_view name) {
  for (auto field = header.find(http::field::cookie);
       field != header.end() && field->name() == http::field::cookie; ++field) {
    std::string_view rest = field->value();
    while (!rest.empty()) {
      const size_t semicolon = rest.find(';');
      std::string_view pair = rest.substr(0, semicolon);
      rest = semicolon == std::string_view::npos ? std::string_view() : rest.substr(semicolon + 1);
      while (!pair.empty() && pair.front() == ' ') pair.remove_prefix(1);
      const size_t equals = pair.find('=');
      if (equals != std::string_view::npos && pair.substr(0, equals) == name) {
        return pair.substr(equals + 1);
      }
    }
  }
  return std::nullopt;
}

class Server;

// One open connection's place under the cap: given back once, when the socket closes.
class Slot {
 public:
  Slot() = default;
  explicit Slot(Server* server);
  Slot(Slot&& other) noexcept : server_(std::exchange(other.server_, nullptr)) {}
  Slot& operator=(Slot&&) = delete;
  ~Slot() { release(); }
  void release();

 private:
  Server* server_ = nullptr;
};

// One open Server-Sent Events response. Writes are queued so only one is in flight.
class EventStream : public std::enable_shared_from_this<EventStream> {
 public:
  EventStream(tcp::socket socket, Slot slot) : socket_(std::move(socket)), slot_(std::move(slot)) {}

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
    slot_.release();
  }

  tcp::socket socket_;
  Slot slot_;
  std::deque<std::string> queue_;
  bool writing_ = false;
  bool open_ = true;
  char scratch_[512];
};

// One connection: waits for a request (idle deadline), reads its header (header deadline), lets
// the server judge it, reads the body within the limit the server allows, and writes the reply.
// A refused or malformed request is answered and the connection closed without reading more
// than a small part of its body.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, Server& server);
  ~Session();

  void start() { wait_for_request(); }
  // Sends the reply; afterwards the connection waits for the next request, or closes.
  void respond(Response response);
  // Closes at once (idempotent); pending operations end with an error.
  void close();
  // Hands the socket and its slot to an event stream; the session then ends.
  std::pair<tcp::socket, Slot> detach();

 private:
  friend class Server;
  void wait_for_request();
  void read_header();
  void read_body(std::uint64_t limit);
  void header_failed(beast::error_code error);
  void enter_waiting();
  void leave_waiting();
  void linger();
  void drain();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::empty_body>> header_;
  std::optional<http::request_parser<http::string_body>> parser_;
  Server& server_;
  Slot slot_;
  bool closed_ = false;
  bool waiting_ = false;  // in the server's list of connections that may be closed for others
  std::list<Session*>::iterator place_;
  std::size_t drained_ = 0;
  std::array<char, 4096> scratch_{};
};

// The cached encodings of one asset's body.
struct Forms {
  std::string identity;
  std::string gzip;
  bool has_identity = false;
  bool has_gzip = false;
};

// What the server makes of a request's header: a reply that refuses it at once (the connection
// then closes), or the body limit under which it is read.
struct Admission {
  std::optional<Response> refusal;
  std::uint64_t body_limit = kSmallBodyLimit;
};

Response make(http::status status, unsigned version, bool keep_alive, std::string_view type,
              std::string body) {
  Response response(status, version);
  response.set(http::field::content_type, type);
  response.set("X-Content-Type-Options", "nosniff");
  response.keep_alive(keep_alive);
  response.body() = std::move(body);
  response.prepare_payload();
  return response;
}

// The rule of message::keep_alive, for a header read on its own.
bool keep_alive(const Header& request) {
  http::token_list connection(request[http::field::connection]);
  return request.version() >= 11 ? !connection.exists("close") : connection.exists("keep-alive");
}

Response make(http::status status, const Header& request, std::string_view type, std::string body) {
  return make(status, request.version(), keep_alive(request), type, std::move(body));
}

// Answers what cannot be parsed, and closes.
Response malformed(http::status status) {
  return make(status, 11, false, "text/plain", std::string(http::obsolete_reason(status)));
}

class Server {
 public:
  Server(asio::io_context& io, const Context& context, Callbacks& callbacks, const Options& options,
         bool commands)
      : commands_(commands),
        io_(io),
        context_(context),
        callbacks_(callbacks),
        acceptor_(io),
        retry_(io),
        heartbeat_(io),
        heartbeat_ms_(options.heartbeat_ms > 0 ? options.heartbeat_ms : 15000),
        idle_timeout_(std::chrono::milliseconds(
            options.idle_timeout_ms > 0 ? options.idle_timeout_ms : 30000)),
        header_timeout_(std::chrono::milliseconds(
            options.header_timeout_ms > 0 ? options.header_timeout_ms : 10000)),
        cap_(connection_cap(options.max_connections)),
        token_(random_token()),
        key_(random_token()),
        session_(random_token()) {}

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
    // The web view's helper processes must not inherit the socket: one that outlives this
    // process would keep the port from a restarted one.
    ::fcntl(acceptor_.native_handle(), F_SETFD, FD_CLOEXEC);
    add_listener(acceptor_.native_handle());
    const std::string suffix = ":" + std::to_string(port_);
    hosts_ = {"127.0.0.1" + suffix, "localhost" + suffix};
    origins_ = {"http://127.0.0.1" + suffix, "http://localhost" + suffix};
    // Cookies are kept per host, not per port: each launch's cookie has a name of its own.
    cookie_name_ = "quillon-session-" + std::to_string(port_);
    Result<void> index = prepare_index();
    if (!index.ok()) return fail(index.error());
    accept();
    schedule_heartbeat();
    return port_;
  }

  // The address to print: it lets whoever opens it in.
  std::string entry_url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/?key=" + key_;
  }

  Admission admit(const Header& header) const;
  void handle(const std::shared_ptr<Session>& session, Request request);

  void broadcast(const std::string& text) {
    std::erase_if(streams_, [](const std::shared_ptr<EventStream>& s) { return !s->open(); });
    for (const auto& stream : streams_) stream->send(text);
  }

  Clock::duration idle_timeout() const { return idle_timeout_; }
  Clock::duration header_timeout() const { return header_timeout_; }

  // The connections that wait for a request (or linger after their last reply), oldest first:
  // the ones closed when the cap or the descriptor limit is reached.
  std::list<Session*>::iterator add_waiting(Session* session) {
    return waiting_.insert(waiting_.end(), session);
  }
  void remove_waiting(std::list<Session*>::iterator place) { waiting_.erase(place); }

  void take_slot() { ++open_; }
  void give_slot() {
    --open_;
    if (paused_ && open_ <= cap_) {
      paused_ = false;
      accept();
    }
  }

 private:
  Result<void> prepare_index() {
    const Asset* asset = find_asset(context_, "/index.html");
    if (asset == nullptr) return fail("the embedded assets hold no /index.html");
    Result<std::string> html = decode_asset(*asset);
    if (!html.ok()) return fail(html.error());
    // The window's asset server talks to no one but the window, which does not need the token.
    index_.identity = commands_ ? inject_token_meta(html.value(), token_) : html.value();
    index_.has_identity = true;
    index_.gzip = gzip_compress(index_.identity);
    index_.has_gzip = true;
    index_br_ = brotli_compress(index_.identity);
    csp_ = extend_connect_src(context_.csp, origins_);
    return ok_result();
  }

  // True when a connection waits in the listener's queue.
  bool connection_queued() {
    pollfd ready{acceptor_.native_handle(), POLLIN, 0};
    return ::poll(&ready, 1, 0) > 0 && (ready.revents & POLLIN) != 0;
  }

  bool close_longest_waiting() {
    if (waiting_.empty()) return false;
    waiting_.front()->close();  // removes itself from the list
    return true;
  }

  void accept() {
    acceptor_.async_accept([this](beast::error_code error, tcp::socket socket) {
      if (!acceptor_.is_open()) return;
      if (error) {
        // Out of descriptors (or memory). Linux reports that before it looks at the queue, so
        // with no connection queued, wait until one is: closing a connection for nothing would
        // end the one just taken. A queued connection would wake this again at once: free the
        // longest-waiting connection and try again; when there is none, pause.
        if (!connection_queued()) {
          acceptor_.async_wait(tcp::acceptor::wait_read, [this](beast::error_code e) {
            if (!e && acceptor_.is_open()) accept();
          });
          return;
        }
        if (close_longest_waiting()) return accept();
        retry_.expires_after(backoff_);
        backoff_ = std::min<Clock::duration>(backoff_ * 2, kLastBackoff);
        retry_.async_wait([this](beast::error_code e) {
          if (!e) accept();
        });
        return;
      }
      backoff_ = kFirstBackoff;
      if (open_ >= cap_) close_longest_waiting();
      std::make_shared<Session>(std::move(socket), *this)->start();
      // Every connection is busy: the next ones wait in the backlog until one ends.
      if (open_ > cap_) {
        paused_ = true;
        return;
      }
      accept();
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

  bool allowed_peer(const Header& request) const {
    const auto host = request.find(http::field::host);
    if (host == request.end() || !hosts_.contains(std::string(host->value()))) return false;
    const auto origin = request.find(http::field::origin);
    return origin == request.end() ||
           std::find(origins_.begin(), origins_.end(), origin->value()) != origins_.end();
  }

  bool has_token(const Header& request) const {
    const auto token = request.find("X-Quillon-Token");
    return token != request.end() && constant_time_equal(token->value(), token_);
  }

  bool has_session(const Header& request) const {
    const std::optional<std::string_view> value = cookie_value(request, cookie_name_);
    return value && constant_time_equal(*value, session_);
  }

  void serve_command(const std::shared_ptr<Session>& session, const Request& request,
                     std::string name);
  void serve_events(const std::shared_ptr<Session>& session);
  Response serve_index(const Request& request, std::string_view target);
  Response serve_file(const Request& request, std::string_view path);
  Response how_to_open(const Request& request) const;

  bool commands_;  // false: assets only, /ipc and /events are unknown paths
  asio::io_context& io_;
  const Context& context_;
  Callbacks& callbacks_;
  tcp::acceptor acceptor_;
  asio::steady_timer retry_;
  Clock::duration backoff_ = kFirstBackoff;
  asio::steady_timer heartbeat_;
  int heartbeat_ms_;
  Clock::duration idle_timeout_;
  Clock::duration header_timeout_;
  std::size_t cap_;
  std::size_t open_ = 0;
  bool paused_ = false;
  std::list<Session*> waiting_;
  std::string token_;    // in the page; sent with every command
  std::string key_;      // in the printed URL; exchanged for the cookie
  std::string session_;  // the cookie's value
  std::string cookie_name_;
  std::uint16_t port_ = 0;
  std::set<std::string> hosts_;
  std::vector<std::string> origins_;
  Forms index_;
  std::string index_br_;
  std::string csp_;
  std::map<std::string_view, Forms> forms_;
  std::vector<std::shared_ptr<EventStream>> streams_;
};

Slot::Slot(Server* server) : server_(server) { server_->take_slot(); }

void Slot::release() {
  if (server_ != nullptr) std::exchange(server_, nullptr)->give_slot();
}

Session::Session(tcp::socket socket, Server& server)
    : stream_(std::move(socket)), server_(server), slot_(&server) {}

Session::~Session() {
  if (waiting_) server_.remove_waiting(place_);
}

void Session::enter_waiting() {
  if (waiting_) return;
  waiting_ = true;
  place_ = server_.add_waiting(this);
}

void Session::leave_waiting() {
  if (!waiting_) return;
  waiting_ = false;
  server_.remove_waiting(place_);
}

void Session::close() {
  if (closed_) return;
  closed_ = true;
  leave_waiting();
  beast::error_code ignored;
  stream_.socket().close(ignored);
  slot_.release();
}

std::pair<tcp::socket, Slot> Session::detach() {
  closed_ = true;
  stream_.expires_never();
  return {stream_.release_socket(), std::move(slot_)};
}

void Session::wait_for_request() {
  if (closed_) return;
  enter_waiting();
  if (buffer_.size() > 0) return read_header();  // the next request came with the last one
  stream_.expires_after(server_.idle_timeout());
  stream_.async_read_some(buffer_.prepare(4096),
                          [self = shared_from_this()](beast::error_code error, size_t got) {
                            if (self->closed_) return;
                            if (error) return self->close();
                            self->buffer_.commit(got);
                            self->read_header();
                          });
}

void Session::read_header() {
  header_.emplace();
  header_->header_limit(kHeaderLimit);
  // The length is judged with the rest of the header (admit), not by the parser.
  header_->body_limit(std::numeric_limits<std::uint64_t>::max());
  stream_.expires_after(server_.header_timeout());
  http::async_read_header(stream_, buffer_, *header_,
                          [self = shared_from_this()](beast::error_code error, size_t) {
                            if (self->closed_) return;
                            if (error) return self->header_failed(error);
                            self->leave_waiting();
                            Admission admission = self->server_.admit(self->header_->get());
                            if (admission.refusal)
                              return self->respond(std::move(*admission.refusal));
                            self->read_body(admission.body_limit);
                          });
}

void Session::header_failed(beast::error_code error) {
  if (error == http::error::header_limit) {
    return respond(malformed(http::status::request_header_fields_too_large));
  }
  // A peer that left or timed out is simply closed; a request that does not parse is answered.
  if (error.category() == beast::http::make_error_code(http::error::bad_method).category() &&
      error != http::error::end_of_stream && error != http::error::partial_message) {
    return respond(malformed(http::status::bad_request));
  }
  close();
}

// Reads the body within the header's deadline (an authorised command's within the transfer
// deadline), then hands the whole request to the server.
void Session::read_body(std::uint64_t limit) {
  parser_.emplace(std::move(*header_));
  header_.reset();
  parser_->body_limit(limit);
  if (limit > kSmallBodyLimit) stream_.expires_after(kTransferTimeout);
  http::async_read(
      stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code error, size_t) {
        if (self->closed_) return;
        if (error == http::error::body_limit) {
          return self->respond(malformed(http::status::payload_too_large));
        }
        if (error == http::error::bad_chunk || error == http::error::bad_chunk_extension) {
          return self->respond(malformed(http::status::bad_request));
        }
        if (error) return self->close();
        // A command may take long; the connection has no deadline until its reply.
        self->stream_.expires_never();
        self->server_.handle(self, self->parser_->release());
      });
}

void Session::respond(Response response) {
  if (closed_) return;
  leave_waiting();
  auto held = std::make_shared<Response>(std::move(response));
  stream_.expires_after(kTransferTimeout);
  http::async_write(stream_, *held,
                    [self = shared_from_this(), held](beast::error_code error, size_t) {
                      if (self->closed_) return;
                      if (error) return self->close();
                      if (!held->keep_alive()) return self->linger();
                      self->wait_for_request();
                    });
}

// Closes gracefully: stops sending and reads (and drops) what the peer still sends, up to a small
// amount and for a short time, so that a refused request's peer reads the reply instead of a
// reset, while a large body is not read.
void Session::linger() {
  enter_waiting();
  beast::error_code ignored;
  stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
  stream_.expires_after(kLingerTimeout);
  drain();
}

void Session::drain() {
  stream_.async_read_some(asio::buffer(scratch_),
                          [self = shared_from_this()](beast::error_code error, size_t got) {
                            if (self->closed_) return;
                            self->drained_ += got;
                            if (error || self->drained_ >= kDrainLimit) return self->close();
                            self->drain();
                          });
}

Admission Server::admit(const Header& header) const {
  Admission admission;
  const std::string_view target = header.target();
  const std::string_view path = target.substr(0, target.find('?'));
  const bool command = commands_ && path.starts_with("/ipc/");
  const bool events = commands_ && path == "/events";
  if (!path.starts_with("/")) {
    admission.refusal = malformed(http::status::bad_request);
    return admission;
  }
  if (!allowed_peer(header) ||
      ((command || events) && !(has_token(header) && has_session(header)))) {
    admission.refusal = command ? make(http::status::forbidden, header, "application/json",
                                       json_string("Forbidden"))
                                : make(http::status::forbidden, header, "text/plain", "Forbidden");
    admission.refusal->keep_alive(false);
    return admission;
  }
  if (command) admission.body_limit = kCommandBodyLimit;
  const auto length = header.find(http::field::content_length);
  if (length != header.end() &&
      std::strtoull(std::string(length->value()).c_str(), nullptr, 10) > admission.body_limit) {
    admission.refusal = malformed(http::status::payload_too_large);
  }
  return admission;
}

void Server::handle(const std::shared_ptr<Session>& session, Request request) {
  const std::string target(request.target());
  const std::string path = target.substr(0, target.find('?'));
  const bool command = commands_ && path.rfind("/ipc/", 0) == 0;
  const bool events = commands_ && path == "/events";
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
    session->respond(
        make(http::status::method_not_allowed, request, "text/plain", "Method Not Allowed"));
    return;
  }
  if (events) {
    serve_events(session);
    return;
  }
  if (commands_ && (path == "/" || path == "/index.html")) {
    session->respond(serve_index(request, target));
    return;
  }
  session->respond(serve_file(request, path));
}

// The key of the printed URL buys the session cookie; the cookie buys the page with the token.
Response Server::serve_index(const Request& request, std::string_view target) {
  const std::optional<std::string> key = query_value(target, "key");
  if (key && constant_time_equal(*key, key_)) {
    Response response = make(http::status::see_other, request, "text/plain", "See Other");
    response.set(http::field::location, "/");
    response.set(http::field::set_cookie,
                 cookie_name_ + "=" + session_ + "; Path=/; HttpOnly; SameSite=Strict");
    response.set(http::field::cache_control, "no-store");
    response.set("Referrer-Policy", "no-referrer");
    return response;
  }
  if (!key && has_session(request)) return serve_file(request, "/");
  return how_to_open(request);
}

// What a browser without the cookie sees: how to get in, and nothing else.
Response Server::how_to_open(const Request& request) const {
  const std::string port = std::to_string(port_);
  Response response = make(
      http::status::forbidden, request, "text/html; charset=utf-8",
      "<!doctype html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
          context_.product_name + "</title></head>\n<body><h1>Open " + context_.product_name +
          " with its address</h1>\n<p>This address needs the key that " + context_.product_name +
          " printed when it started, on the line &ldquo;Quillon serving at "
          "http://127.0.0.1:" +
          port +
          "/?key=&hellip;&rdquo;. Open that whole address in this browser. The key changes at "
          "every start.</p></body></html>\n");
  response.set("Content-Security-Policy", "default-src 'none'");
  response.set(http::field::cache_control, "no-store");
  return response;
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
  // The door admitted only requests from this server's own page.
  route_command(callbacks_, context_.window_label, true, name, payload, reply);
}

void Server::serve_events(const std::shared_ptr<Session>& session) {
  auto [socket, slot] = session->detach();
  auto stream = std::make_shared<EventStream>(std::move(socket), std::move(slot));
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
  if (asset == nullptr) {
    return make(http::status::not_found, request, "text/plain", "Not Found");
  }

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

  std::printf("Quillon serving at %s\n", server->entry_url().c_str());
  std::fflush(stdout);
  io->run();
  return 0;
}

Result<std::uint16_t> start_asset_server(const Context& context, const Options& options) {
  static Callbacks none;
  const std::uint16_t port = options.port;
  auto* io = new asio::io_context(1);
  auto* server = new Server(*io, context, none, options, false);
  Result<std::uint16_t> bound = server->listen(port);
  // Web storage belongs to the origin, so the fixed port keeps it; a busy port still starts the
  // application, on a free port.
  if (!bound.ok() && port != 0) bound = server->listen(0);
  if (!bound.ok()) return bound;
  std::thread([io] { io->run(); }).detach();
  return bound;
}

}  // namespace quillon::shell::internal
