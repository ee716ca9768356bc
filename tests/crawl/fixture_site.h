// A fixture site for the crawl tests: pages read from a JSON file ({"pages": {target: {"status",
// "headers", "body"}}}), served on 127.0.0.1. "{port}" in a page becomes the server's port and
// "{closed}" a port on which nothing listens. Unknown targets answer 404.
#pragma once

#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "tests/http/test_server.h"

namespace quillon::testing {

// A port that was free a moment ago and on which nothing listens now.
std::uint16_t closed_port();

class FixtureSite {
 public:
  explicit FixtureSite(const std::string& json_path);
  // Adds or replaces one target before the crawl starts.
  void set(const std::string& target, HttpReply reply);
  // Answers first when it returns a reply (a page that depends on the request).
  void set_dynamic(std::function<std::optional<HttpReply>(const HttpRequest&)> handler);

  std::string origin() const { return "http://127.0.0.1:" + std::to_string(server_->port()); }
  std::string url(const std::string& path) const { return expand(path); }
  // Expands "{port}" and "{closed}"; a text starting with "/" gets the origin in front.
  std::string expand(std::string text) const;
  std::vector<HttpRequest> requests() const { return server_->requests(); }
  std::uint16_t closed() const { return closed_; }

 private:
  HttpReply reply(const HttpRequest& request) const;

  std::uint16_t closed_ = 0;
  std::map<std::string, HttpReply> pages_;
  std::function<std::optional<HttpReply>(const HttpRequest&)> dynamic_;
  mutable std::mutex mutex_;
  std::unique_ptr<TestServer> server_;
};

}  // namespace quillon::testing
