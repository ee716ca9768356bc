#include "core/net/proxies.h"

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/crawl/env_guard.h"
#include "tests/http/test_server.h"

namespace quillon::net {
namespace {

struct ListCase {
  std::string_view name;
  std::optional<std::string> text;
  std::vector<std::string> proxies;
  std::string error;  // empty: succeeds
};

TEST(ParseProxyUrls, OneTrimmedUrlPerLine) {
  const ListCase cases[] = {
      {"absent", std::nullopt, {}, ""},
      {"CRLF lines, blanks skipped, duplicates kept",
       " http://a:8080 \r\n\r\n  \nsocks5h://b:1080\nhttp://a:8080",
       {"http://a:8080", "socks5h://b:1080", "http://a:8080"},
       ""},
      {"text kept as written",
       "HTTPS://User:Pw@Proxy.Example:443",
       {"HTTPS://User:Pw@Proxy.Example:443"},
       ""},
      {"a comma does not separate", "http://a,b:1", {"http://a,b:1"}, ""},
      {"socks4", "http://ok:1\nsocks4://p:1080", {}, "Unsupported proxy scheme: socks4"},
      {"ftp", "ftp://p", {}, "Unsupported proxy scheme: ftp"},
      {"not a URL", "  proxy.example:8080  ", {}, "Unsupported proxy scheme: proxy.example"},
      {"relative", "/just/a/path", {}, "Invalid proxy URL: /just/a/path"},
      {"no host", "socks5:///x", {}, "Proxy hostname is required: socks5:///x"},
      {"bad port hides credentials",
       "http://user:s3cret@proxy:99999",
       {},
       "Invalid proxy URL: http://***@proxy:99999"},
      {"no host hides credentials",
       "socks5://user:s3cret@",
       {},
       "Invalid proxy URL: socks5://***@"},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto proxies = parse_proxy_urls(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(proxies.ok()) << proxies.error();
      EXPECT_EQ(proxies.value(), c.proxies);
    } else {
      ASSERT_FALSE(proxies.ok());
      EXPECT_EQ(proxies.error(), c.error);
    }
  }
}

struct PacCase {
  std::string_view text;
  PacResolution expected;
  std::string error;  // empty: succeeds
};

TEST(ParsePacResult, ReadsDirectivesInOrder) {
  const PacCase cases[] = {
      {" PROXY a:8080; SOCKS b:1080; DIRECT ",
       {"PROXY a:8080; SOCKS b:1080; DIRECT", {"http://a:8080", "socks5://b:1080"}, true},
       ""},
      {"DIRECT", {"DIRECT", {}, true}, ""},
      {"direct extra words", {"direct extra words", {}, true}, ""},
      {"PROXY a:1; proxy a:1;;", {"PROXY a:1; proxy a:1;;", {"http://a:1"}, false}, ""},
      {"HTTPS A:443;HTTP b:80;SOCKS5 c:1;SOCKS5H d:2",
       {"HTTPS A:443;HTTP b:80;SOCKS5 c:1;SOCKS5H d:2",
        {"https://A:443", "http://b:80", "socks5://c:1", "socks5h://d:2"},
        false},
       ""},
      {"", {}, "PAC returned no usable PROXY, SOCKS or DIRECT directive"},
      {" ; ;", {}, "PAC returned no usable PROXY, SOCKS or DIRECT directive"},
      {"PROXY", {}, "PAC directive requires an endpoint: PROXY"},
      {"PROXY host", {}, "Invalid PAC proxy endpoint: host"},
      {"PROXY a:1 b:2", {}, "Invalid PAC proxy endpoint: a:1"},
      {"PROXY a:port", {}, "Invalid PAC proxy endpoint: a:port"},
      {"socks4 a:1", {}, "Unsupported PAC directive: SOCKS4"},
      {"socks4 nocolon", {}, "Invalid PAC proxy endpoint: nocolon"},
      {"DIRECT; PROXY bad", {}, "Invalid PAC proxy endpoint: bad"},
      {"PROXY user:s3cret@host:99999", {}, "Invalid PAC proxy endpoint: ***@host:99999"},
  };
  for (const PacCase& c : cases) {
    SCOPED_TRACE(c.text);
    auto resolution = parse_pac_result(c.text);
    if (c.error.empty()) {
      ASSERT_TRUE(resolution.ok()) << resolution.error();
      EXPECT_EQ(resolution.value(), c.expected);
    } else {
      ASSERT_FALSE(resolution.ok());
      EXPECT_EQ(resolution.error(), c.error);
    }
  }
}

TEST(PacResolution, WritesCamelCaseKeysInDeclarationOrder) {
  EXPECT_EQ(write_pac_resolution({"PROXY a:1; DIRECT", {"http://a:1"}, true}).dump(),
            R"({"raw":"PROXY a:1; DIRECT","proxies":["http://a:1"],"allowsDirect":true})");
}

TEST(RendererBase, DropsEveryTrailingRenderSegment) {
  EXPECT_EQ(renderer_base("http://localhost:18081/render"), "http://localhost:18081");
  EXPECT_EQ(renderer_base("http://h/x/render/render"), "http://h/x");
  EXPECT_EQ(renderer_base("http://h/renderer"), "http://h/renderer");
}

Result<std::vector<http::IpAddress>> public_resolver(const std::string&, std::uint16_t) {
  return std::vector<http::IpAddress>{*http::parse_ip_address("93.184.215.14")};
}

// A stand-in for the rendering service's PAC endpoint: it answers by the script it receives.
class PacService {
 public:
  PacService()
      : server_([](const testing::HttpRequest& request) {
          testing::HttpReply reply;
          if (request.method != "POST" || request.target != "/resolve-pac") {
            reply.status = 404;
            return reply;
          }
          const auto body = nlohmann::json::parse(request.body, nullptr, false);
          const std::string script = body.is_object() ? body.value("script", "") : "";
          if (script == "refuse") {
            reply.status = 422;
            reply.body = "FindProxyForURL is not defined";
          } else if (script == "not json") {
            reply.body = "<html>";
          } else if (script == "no result") {
            reply.body = R"({"value":"DIRECT"})";
          } else if (script == "socks4") {
            reply.body = R"({"result":"SOCKS4 p:1"})";
          } else {
            reply.body = R"({"result":" PROXY p1:8080; DIRECT ","elapsedMs":3})";
          }
          reply.headers = {{"Content-Type", "application/json"}};
          return reply;
        }) {}
  std::string renderer() const { return server_.url("/render"); }
  std::vector<testing::HttpRequest> requests() const { return server_.requests(); }

 private:
  testing::TestServer server_;
};

TEST(RequestPacResolution, PostsTheScriptAndReadsTheResult) {
  PacService service;
  const std::string script =
      "function FindProxyForURL(url, host) { return 'PROXY p1:8080; DIRECT'; }";
  auto resolution = request_pac_resolution("http://example.com/a?b", script, service.renderer(),
                                           &public_resolver);
  ASSERT_TRUE(resolution.ok()) << resolution.error();
  EXPECT_EQ(resolution.value(), (PacResolution{"PROXY p1:8080; DIRECT", {"http://p1:8080"}, true}));
  const auto requests = service.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(requests[0].body),
            nlohmann::json({{"url", "http://example.com/a?b"}, {"script", script}}));
}

TEST(RequestPacResolution, RefusesAndReportsWithTheExactMessages) {
  PacService service;
  struct FailCase {
    std::string_view name;
    std::string target;
    std::string script;
    std::string error;
    bool sent;  // whether the service was asked
  };
  const std::string ok_target = "http://example.com/";
  const FailCase cases[] = {
      {"blank script", ok_target, " \n\t ", "PAC script must contain 1\u2013100,000 characters",
       false},
      {"empty script", ok_target, "", "PAC script must contain 1\u2013100,000 characters", false},
      {"script too long", ok_target, std::string(100001, 'x'),
       "PAC script must contain 1\u2013100,000 characters", false},
      {"relative target", "/page", "x", "Enter a valid absolute PAC test URL", false},
      {"target with credentials", "http://u:p@example.com/", "x",
       "URLs with embedded credentials are not allowed", false},
      {"refused evaluation", ok_target, "refuse",
       "PAC resolution failed: FindProxyForURL is not defined", true},
      {"reply without JSON", ok_target, "not json", "expected value at line 1 column 1", true},
      {"reply without result", ok_target, "no result", "missing field `result` at line 1 column 18",
       true},
      {"unusable result", ok_target, "socks4", "Unsupported PAC directive: SOCKS4", true},
  };
  std::size_t sent = 0;
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto resolution =
        request_pac_resolution(c.target, c.script, service.renderer(), &public_resolver);
    ASSERT_FALSE(resolution.ok());
    EXPECT_EQ(resolution.error(), c.error);
    sent += c.sent;
    EXPECT_EQ(service.requests().size(), sent);
  }
}

TEST(RequestPacResolution, AcceptsAScriptOfExactlyTheLimit) {
  PacService service;
  auto resolution = request_pac_resolution("http://example.com/", std::string(100000, 'x'),
                                           service.renderer(), &public_resolver);
  ASSERT_TRUE(resolution.ok()) << resolution.error();
  EXPECT_EQ(service.requests().size(), 1u);
}

TEST(RequestPacResolution, PrivateTargetsNeedThePrivateOutboundSwitch) {
  PacService service;
  {
    testing::EnvGuard env("ALLOW_PRIVATE_OUTBOUND", std::nullopt);
    auto refused = resolve_proxy_pac("http://127.0.0.1/", "x", service.renderer());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Private, local and special-use destinations are not allowed");
    EXPECT_TRUE(service.requests().empty());
  }
  testing::EnvGuard env("ALLOW_PRIVATE_OUTBOUND", "true");
  auto resolved = resolve_proxy_pac("http://127.0.0.1/", "x", service.renderer());
  ASSERT_TRUE(resolved.ok()) << resolved.error();
  EXPECT_EQ(resolved.value().proxies, std::vector<std::string>{"http://p1:8080"});
}

TEST(RequestPacResolution, AnAbsentServiceIsUnavailable) {
  std::string renderer;
  {
    PacService gone;  // its port is free again once it is destroyed
    renderer = gone.renderer();
  }
  auto resolution = request_pac_resolution("http://example.com/", "x", renderer, &public_resolver);
  ASSERT_FALSE(resolution.ok());
  EXPECT_TRUE(resolution.error().starts_with("PAC resolver is unavailable: "))
      << resolution.error();
}

}  // namespace
}  // namespace quillon::net
