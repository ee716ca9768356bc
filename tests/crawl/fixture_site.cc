/*
 * Runs the fixture site. The constructor picks a closed port, starts the test server with reply as
 * its handler, and loads pages from the JSON file. set, set_dynamic and reply all take the same
 * mutex, so tests may change answers while the server is serving. Header values and bodies pass
 * through expand.
 */
#include "tests/crawl/fixture_site.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillon::testing {

// Binds port 0 so the system picks a free loopback port, reads that port back, then closes the
// socket so nothing listens on it.
std::uint16_t closed_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

FixtureSite::FixtureSite(const std::string& json_path) : closed_(closed_port()) {
  // The server is created first because expand, used on the pages below, reads its port.
  server_ = std::make_unique<TestServer>([this](const HttpRequest& r) { return reply(r); });
  if (json_path.empty()) return;
  std::ifstream in(json_path);
  std::stringstream text;
  text << in.rdbuf();
  const nlohmann::json site = nlohmann::json::parse(text.str());
  for (const auto& [target, page] : site.at("pages").items()) {
    HttpReply reply;
    reply.status = page.value("status", 200);
    bool typed = false;
    const nlohmann::json headers = page.value("headers", nlohmann::json::object());
    for (const auto& [name, value] : headers.items()) {
      reply.headers.emplace_back(name, expand(value.get<std::string>()));
      typed = typed || name == "Content-Type";
    }
    // A page without its own Content-Type is served as UTF-8 HTML.
    if (!typed) reply.headers.emplace_back("Content-Type", "text/html; charset=utf-8");
    reply.body = expand(page.value("body", std::string()));
    pages_[target] = std::move(reply);
  }
}

void FixtureSite::set(const std::string& target, HttpReply reply) {
  std::lock_guard lock(mutex_);
  pages_[target] = std::move(reply);
}

std::string FixtureSite::expand(std::string text) const {
  auto replace = [&text](const std::string& from, const std::string& to) {
    // Searching resumes after the inserted text, so a replacement that contains the placeholder is
    // not expanded again.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
      text.replace(at, from.size(), to);
      at += to.size();
    }
  };
  replace("{port}", std::to_string(server_->port()));
  replace("{closed}", std::to_string(closed_));
  // Runs after the placeholders are replaced, so "/a" becomes the origin followed by "/a"; empty
  // text stays empty.
  if (!text.empty() && text.front() == '/') text = origin() + text;
  return text;
}

void FixtureSite::set_dynamic(std::function<std::optional<HttpReply>(const HttpRequest&)> handler) {
  std::lock_guard lock(mutex_);
  dynamic_ = std::move(handler);
}

HttpReply FixtureSite::reply(const HttpRequest& request) const {
  std::lock_guard lock(mutex_);
  if (dynamic_) {
    // When the dynamic handler returns nothing, the request falls through to the static pages and
    // then to a 404.
    if (std::optional<HttpReply> answer = dynamic_(request)) return *answer;
  }
  auto found = pages_.find(request.target);
  if (found == pages_.end()) return HttpReply{404, {{"Content-Type", "text/plain"}}, "none"};
  return found->second;
}

}  // namespace quillon::testing
