/*
 * Runs a minimal HTTP/1.1 server in a forked child process, answering GETs on a loopback port with
 * pages from a PageSource. The child drives non-blocking sockets through an edge-triggered epoll
 * loop, keeps per-connection input and output buffers, and answers pipelined requests in order.
 * Every answer increments a counter in an anonymous shared mapping that the parent reads through
 * requests(). The parent keeps only the port, the counter and the child's pid; destroying the
 * object kills and reaps the child.
 */
#include "bench/crawl_bench_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unordered_map>

namespace quillon::bench {
namespace {

// Exits with status 2 after printing the system error.
[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(2);
}

// `in` holds received bytes that do not yet form a whole request head, `out` the reply bytes not
// yet sent, and `sent` how many bytes of `out` have already gone out.
struct Connection {
  std::string in;
  std::string out;
  std::size_t sent = 0;
};

// The target of a request head ("GET /p/1 HTTP/1.1"), or empty.
std::string_view request_target(std::string_view head) {
  const std::size_t first = head.find(' ');
  if (first == std::string_view::npos) return {};
  const std::size_t second = head.find(' ', first + 1);
  if (second == std::string_view::npos) return {};
  return head.substr(first + 1, second - first - 1);
}

// A missing page gets a 404 with the body "not found". Content-Length lets the client reuse the
// connection for its next request.
void append_reply(const PageSource& pages, std::string_view head, std::string& out) {
  std::optional<std::string> body = pages(request_target(head));
  const bool found = body.has_value();
  if (!found) body = std::string("not found");
  out += found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
  out += "Content-Type: text/html; charset=utf-8\r\nContent-Length: ";
  out += std::to_string(body->size());
  out += "\r\n\r\n";
  out += *body;
}

// Set by the constructor before the fork, so the child inherits a pointer into the shared page.
std::uint64_t* answered_count = nullptr;  // the child's view of the shared counter

// Answers every complete request head in the buffer; the bench sends GETs without bodies.
void answer_complete_requests(const PageSource& pages, Connection& c) {
  // `start` marks the bytes already consumed. Example: with in = "GET /a …\r\n\r\nGET /b", one
  // reply is produced and "GET /b" is kept for the next read.
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = c.in.find("\r\n\r\n", start);
    if (end == std::string::npos) break;
    append_reply(pages, std::string_view(c.in).substr(start, end - start), c.out);
    __atomic_add_fetch(answered_count, 1, __ATOMIC_RELAXED);
    start = end + 4;
  }
  c.in.erase(0, start);
}

// Sends what is pending; false when the peer is gone.
bool flush(int fd, Connection& c) {
  // On EAGAIN it returns true with the unsent bytes kept. Because sockets are registered for
  // EPOLLOUT as well, the next writable event calls serve_ready, which flushes again from `sent`.
  while (c.sent < c.out.size()) {
    const ssize_t n = send(fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
    if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
    c.sent += static_cast<std::size_t>(n);
  }
  c.out.clear();
  c.sent = 0;
  return true;
}

void close_connection(int epoll_fd, int fd, std::unordered_map<int, Connection>& connections) {
  // The socket leaves epoll before it is closed, and its buffers are dropped with it.
  epoll_ctl(epoll_fd, EPOLL_CTL_DEL, fd, nullptr);
  close(fd);
  connections.erase(fd);
}

void accept_all(int listen_fd, int epoll_fd, std::unordered_map<int, Connection>& connections) {
  for (;;) {
    // Accepts until accept4 fails, which drains the whole backlog for one readiness event.
    // Accepted sockets are non-blocking, as the edge-triggered reads and writes need.
    const int fd = accept4(listen_fd, nullptr, nullptr, SOCK_NONBLOCK);
    if (fd < 0) return;
    const int one = 1;
    // Sends small replies at once instead of holding them back to be coalesced.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    epoll_event event{};
    event.events = EPOLLIN | EPOLLOUT | EPOLLET;
    event.data.fd = fd;
    epoll_ctl(epoll_fd, EPOLL_CTL_ADD, fd, &event);
    connections[fd];
  }
}

// Reads what is there and answers it; false when the connection is to be closed.
bool serve_ready(int fd, const PageSource& pages, Connection& c) {
  // Edge-triggered epoll reports readiness once per change, so the loop reads until EAGAIN; data
  // left unread would never be signalled again. A zero-length read means the peer closed.
  char buffer[16384];
  for (;;) {
    const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
    if (n == 0) return false;
    if (n < 0) {
      if (errno != EAGAIN && errno != EWOULDBLOCK) return false;
      break;
    }
    c.in.append(buffer, static_cast<std::size_t>(n));
  }
  answer_complete_requests(pages, c);
  return flush(fd, c);
}

[[noreturn]] void serve_forever(int listen_fd, const PageSource& pages) {
  const int epoll_fd = epoll_create1(0);
  if (epoll_fd < 0) die("epoll_create1");
  epoll_event listen_event{};
  listen_event.events = EPOLLIN;
  listen_event.data.fd = listen_fd;
  epoll_ctl(epoll_fd, EPOLL_CTL_ADD, listen_fd, &listen_event);
  std::unordered_map<int, Connection> connections;
  epoll_event events[64];
  for (;;) {
    const int ready = epoll_wait(epoll_fd, events, 64, -1);
    for (int i = 0; i < ready; ++i) {
      const int fd = events[i].data.fd;
      if (fd == listen_fd) {
        accept_all(listen_fd, epoll_fd, connections);
        continue;
      }
      auto it = connections.find(fd);
      // Skips events for sockets that are no longer in the connection map.
      if (it == connections.end()) continue;
      const bool hung_up = (events[i].events & (EPOLLHUP | EPOLLERR)) != 0;
      if (hung_up || !serve_ready(fd, pages, it->second)) {
        close_connection(epoll_fd, fd, connections);
      }
    }
  }
}

}  // namespace

// Binding to port 0 lets the kernel choose the port, which getsockname then reads back. Any
// failure before the fork ends the process through die().
ForkedPageServer::ForkedPageServer(PageSource pages) {
  const int listen_fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
  if (listen_fd < 0) die("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("bind");
  if (listen(listen_fd, 512) != 0) die("listen");
  socklen_t length = sizeof address;
  getsockname(listen_fd, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // A shared anonymous mapping stays shared between parent and child after fork, unlike ordinary
  // memory, which each side gets its own copy of.
  void* shared = mmap(nullptr, sizeof(std::uint64_t), PROT_READ | PROT_WRITE,
                      MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  if (shared == MAP_FAILED) die("mmap");
  answered_ = static_cast<std::uint64_t*>(shared);
  answered_count = answered_;
  const pid_t parent = getpid();
  child_ = fork();
  if (child_ < 0) die("fork");
  if (child_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlive a bench that crashed
    // Covers a parent that died before prctl took effect: the child is then reparented, and it
    // exits at once.
    if (getppid() != parent) _exit(0);
    serve_forever(listen_fd, pages);
  }
  // The parent closes its copy, so only the child accepts connections.
  close(listen_fd);
}

ForkedPageServer::~ForkedPageServer() {
  if (child_ <= 0) return;
  kill(child_, SIGTERM);
  waitpid(child_, nullptr, 0);
}

std::uint64_t ForkedPageServer::requests() const {
  return __atomic_load_n(answered_, __ATOMIC_RELAXED);
}

std::string ForkedPageServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

// Returns 0 when the stat file cannot be read. The search is for the last ')' because the command
// name may itself contain spaces or parentheses. The times come in clock ticks: for example, 250 +
// 50 ticks at 100 ticks per second give 3.0 s.
double ForkedPageServer::cpu_seconds() const {
  std::ifstream stat("/proc/" + std::to_string(child_) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const std::size_t close_paren = text.rfind(')');
  if (close_paren == std::string::npos) return 0;
  // After the command name: state is field 3; utime and stime are fields 14 and 15.
  std::istringstream fields(text.substr(close_paren + 2));
  std::string skip;
  for (int field = 3; field < 14; ++field) fields >> skip;
  double utime = 0;
  double stime = 0;
  fields >> utime >> stime;
  return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace quillon::bench
