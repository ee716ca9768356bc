#include "core/net/proxy_diagnostics.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/net/public_url.h"
#include "core/store/proxy_health.h"
#include "tests/http/test_server.h"
#include "tests/net/local_db_fixture.h"
#include "tests/net/renderer_process.h"

namespace quillon::net {
namespace {

using quillon::testing::ConnectProxy;
using quillon::testing::HttpReply;
using quillon::testing::HttpRequest;
using quillon::testing::ProxyCredentials;
using quillon::testing::ScopedPrivateOutbound;
using quillon::testing::TestServer;

// A reply with its status, headers and body, the other fields left at their defaults.
HttpReply reply(int status, quillon::testing::HeaderList headers, std::string body) {
  HttpReply out;
  out.status = status;
  out.headers = std::move(headers);
  out.body = std::move(body);
  return out;
}

// The target: "/" answers 200; "/hopN" redirects to "/hop(N+1)".
HttpReply target_site(const HttpRequest& request) {
  if (request.target.rfind("/hop", 0) == 0) {
    const int n = std::stoi(request.target.substr(4));
    return reply(302, {{"Location", "/hop" + std::to_string(n + 1)}}, "");
  }
  return reply(200, {{"Content-Type", "text/plain"}}, "target body");
}

// A loopback port nothing listens on (it was free a moment ago).
std::uint16_t closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t size = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

std::string local(std::string scheme_and_auth, std::uint16_t port) {
  return scheme_and_auth + "127.0.0.1:" + std::to_string(port);
}

class ProxyDiagnostics : public quillon::testing::LocalDbTest {
 protected:
  std::vector<store::ProxyHealth> health(const std::string& project) {
    Result<std::vector<store::ProxyHealth>> rows = store::list_proxy_health(db(), project);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? rows.value() : std::vector<store::ProxyHealth>{};
  }
};

TEST_F(ProxyDiagnostics, ReportsEachProxyInListOrderAndKeepsItsCredentialsOut) {
  ScopedPrivateOutbound allow("true");
  TestServer target(&target_site);
  ConnectProxy open_proxy;
  ConnectProxy guarded_proxy(ProxyCredentials{"user", "secret"});
  const std::uint16_t dead = closed_port();
  const std::string list = local("http://", open_proxy.port()) + "\n" +
                           local("http://", guarded_proxy.port()) + "\n" + local("http://", dead) +
                           "\n" + local("http://user:secret@", guarded_proxy.port()) + "\n";

  auto results = diagnose_proxy_pool(db(), "p1", list, target.url("/"));
  ASSERT_TRUE(results.ok()) << results.error();
  ASSERT_EQ(results->size(), 4u);
  const store::ProxyDiagnostic& working = (*results)[0];
  EXPECT_EQ(working.proxy, local("http://", open_proxy.port()));
  EXPECT_TRUE(working.reachable);
  EXPECT_EQ(working.status, 200);
  EXPECT_LT(working.latency_ms, 12000u);
  EXPECT_EQ(working.error, "");
  const store::ProxyDiagnostic& wants_login = (*results)[1];
  EXPECT_TRUE(wants_login.reachable) << wants_login.error;
  EXPECT_EQ(wants_login.status, 407);
  EXPECT_EQ(wants_login.error, "");
  const store::ProxyDiagnostic& closed = (*results)[2];
  EXPECT_FALSE(closed.reachable);
  EXPECT_EQ(closed.status, 0);
  EXPECT_NE(closed.error, "");
  const store::ProxyDiagnostic& signed_in = (*results)[3];
  EXPECT_EQ(signed_in.proxy, local("http://", guarded_proxy.port()));
  EXPECT_TRUE(signed_in.reachable);
  EXPECT_EQ(signed_in.status, 200);

  // The two entries of the guarded proxy share one label and one row.
  const std::vector<store::ProxyHealth> rows = health("p1");
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[2].proxy, local("http://", dead));
  EXPECT_EQ(rows[2].attempts, 1);
  EXPECT_EQ(rows[2].successes, 0);
  EXPECT_EQ(rows[2].success_rate, 0.0);
  EXPECT_EQ(rows[2].average_latency_ms, static_cast<double>(closed.latency_ms));
  EXPECT_EQ(rows[2].last_error, closed.error);
  for (const store::ProxyHealth& row : rows) {
    if (row.proxy == local("http://", guarded_proxy.port())) {
      EXPECT_EQ(row.attempts, 2);
      EXPECT_EQ(row.successes, 2);
      EXPECT_EQ(row.last_status, 200);
    }
  }

  std::string every_text;
  for (const auto& r : *results) every_text += store::write_proxy_diagnostic(r).dump();
  for (const auto& r : rows) every_text += store::write_proxy_health(r).dump();
  EXPECT_EQ(every_text.find("secret"), std::string::npos) << every_text;
  // The schema's own column secret_options aside, the word is nowhere in the file.
  const std::string bytes = database_bytes();
  for (std::size_t at = bytes.find("secret"); at != std::string::npos;
       at = bytes.find("secret", at + 1)) {
    EXPECT_EQ(bytes.compare(at, 14, "secret_options"), 0) << bytes.substr(at, 40);
  }
}

TEST_F(ProxyDiagnostics, FollowsThreeRedirectsThroughTheProxyAndNoMore) {
  ScopedPrivateOutbound allow("true");
  TestServer target(&target_site);
  ConnectProxy proxy;
  const std::string label = local("http://", proxy.port());

  // /hop1 -> /hop2 -> /hop3 -> /hop4 -> /hop5: the fourth redirect is one too many.
  auto results = diagnose_proxy_pool(db(), "", label, target.url("/hop1"));
  ASSERT_TRUE(results.ok()) << results.error();
  ASSERT_EQ(results->size(), 1u);
  EXPECT_FALSE((*results)[0].reachable);
  EXPECT_EQ((*results)[0].status, 0);
  EXPECT_EQ((*results)[0].error, "Maximum (3) redirects followed");
  EXPECT_EQ(proxy.tunnels().size(), 4u) << "every hop goes through the proxy";
  EXPECT_TRUE(health("").empty()) << "a blank project records nothing";

  // Three redirects are followed to the page they end at, whatever its status.
  TestServer short_chain([](const HttpRequest& request) {
    if (request.target == "/a") return reply(301, {{"Location", "/b"}}, "");
    if (request.target == "/b") return reply(302, {{"Location", "/c"}}, "");
    if (request.target == "/c") return reply(307, {{"Location", "/d"}}, "");
    return reply(404, {}, "gone");
  });
  auto followed = test_proxy(label, short_chain.url("/a"));
  EXPECT_TRUE(followed.reachable) << followed.error;
  EXPECT_EQ(followed.status, 404);
}

TEST_F(ProxyDiagnostics, HealthListsBestFirstAndClearEmptiesIt) {
  ScopedPrivateOutbound allow("true");
  TestServer target(&target_site);
  ConnectProxy good;
  const std::string good_url = local("http://", good.port());
  const std::string dead_url = local("http://", closed_port());
  ASSERT_TRUE(diagnose_proxy_pool(db(), "p1", dead_url + "\n" + good_url, target.url("/")).ok());
  ASSERT_TRUE(diagnose_proxy_pool(db(), "p1", good_url, target.url("/")).ok());
  ASSERT_TRUE(diagnose_proxy_pool(db(), "p2", dead_url, target.url("/")).ok());

  std::vector<store::ProxyHealth> rows = health("p1");
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].proxy, good_url);
  EXPECT_EQ(rows[0].attempts, 2);
  EXPECT_EQ(rows[0].success_rate, 100.0);
  EXPECT_EQ(rows[1].proxy, dead_url);
  EXPECT_EQ(rows[1].success_rate, 0.0);

  ASSERT_TRUE(store::clear_proxy_health(db(), "p1").ok());
  EXPECT_TRUE(health("p1").empty());
  EXPECT_EQ(health("p2").size(), 1u) << "another project's rows stay";
  EXPECT_TRUE(store::clear_proxy_health(db(), "nobody").ok());
}

TEST_F(ProxyDiagnostics, RefusesBadInputWithTheExactMessages) {
  TestServer target(&target_site);
  struct Case {
    std::string label, proxies, target, allow, error;
  };
  const Case kCases[] = {
      {"no proxy", " \n\n", "https://example.com/", "true",
       "Add at least one HTTP(S), SOCKS5 or SOCKS5H proxy URL"},
      {"bad proxy line", "ftp://proxy.example", "https://example.com/", "true",
       "Unsupported proxy scheme: ftp"},
      {"credentials in a bad line", "http://user:secret@proxy:99999", "https://example.com/",
       "true", "Invalid proxy URL: http://***@proxy:99999"},
      {"relative target", "http://127.0.0.1:9", "/just/a/path", "true",
       "Enter a valid absolute diagnostic URL"},
      {"private target without the switch", "http://127.0.0.1:9", target.url("/"), "",
       std::string(kRefusedDestinationText)},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ScopedPrivateOutbound allow(c.allow.empty() ? std::nullopt : std::optional(c.allow));
    auto results = diagnose_proxy_pool(db(), "p1", c.proxies, c.target);
    ASSERT_FALSE(results.ok());
    EXPECT_EQ(results.error(), c.error);
  }
  EXPECT_TRUE(target.requests().empty());
  EXPECT_TRUE(health("p1").empty());
}

TEST(ProxyLabel, KeepsSchemeHostAndAnExplicitPortOnly) {
  struct Case {
    std::string_view url, label;
  };
  const Case kCases[] = {
      {"http://user:pw@proxy.example:8080/path?q", "http://proxy.example:8080"},
      {"HTTPS://Proxy.Example:443", "https://proxy.example"},
      {"socks5h://10.0.0.1:1080", "socks5h://10.0.0.1:1080"},
      {"socks5://[::1]:1080", "socks5://[::1]:1080"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(proxy_label(c.url), c.label);
  }
}

}  // namespace
}  // namespace quillon::net
