// A lean loopback HTTP/1.1 server for the crawl bench: one epoll loop in a child process of its
// own, keep-alive connections, pipelined requests answered in order. The child keeps the
// crawler's figures clean: its memory is not in the bench's peak RSS, and its CPU time is read
// separately (cpu_seconds()).
//
// Thread rules: construct it before the bench starts any thread (it forks); the object itself
// is used from one thread.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quillon::bench {

// The body of the page at a request target, or nullopt for a 404. Called in the child only.
using PageSource = std::function<std::optional<std::string>(std::string_view target)>;

class ForkedPageServer {
 public:
  // Listens on 127.0.0.1 on a free port and forks the serving child. Aborts the bench when the
  // socket cannot be had or the fork fails.
  explicit ForkedPageServer(PageSource pages);
  ~ForkedPageServer();  // ends the child and reaps it
  ForkedPageServer(const ForkedPageServer&) = delete;
  ForkedPageServer& operator=(const ForkedPageServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::string url(std::string_view path) const;
  // User plus system CPU seconds the child has used so far.
  double cpu_seconds() const;
  // Requests the child has answered so far.
  std::uint64_t requests() const;

 private:
  pid_t child_ = -1;
  std::uint64_t* answered_ = nullptr;  // shared with the child
  std::uint16_t port_ = 0;
};

}  // namespace quillon::bench
