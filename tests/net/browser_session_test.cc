#include "core/net/browser_session.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/net/public_url.h"
#include "tests/http/test_server.h"
#include "tests/net/renderer_process.h"

namespace quillon::net {
namespace {

using json::Json;
using quillon::testing::HttpReply;
using quillon::testing::HttpRequest;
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

TEST(CookieHeaderForHost, KeepsTheCookiesOfTheHostAndItsParentDomains) {
  struct Case {
    std::string host;
    std::vector<BrowserSessionCookie> cookies;
    std::string header;
    std::uint64_t count;
  };
  // Leading dots are stripped, so ".example.com" and "..example.com" both match the host and its
  // subdomains, but not notexample.com. Matching is case-sensitive. A subdomain cookie is not sent
  // to its parent, and "" and "." match nothing. Matches are joined with "; " in input order, and
  // duplicates are kept.
  const Case kCases[] = {
      {"example.com", {{"a", "1", ".example.com"}}, "a=1", 1},
      {"shop.example.com", {{"a", "1", ".example.com"}}, "a=1", 1},
      {"notexample.com", {{"a", "1", ".example.com"}}, "", 0},
      {"example.com", {{"a", "1", "shop.example.com"}}, "", 0},
      {"example.com", {{"a", "1", "..example.com"}}, "a=1", 1},
      {"example.com", {{"a", "1", "Example.com"}}, "", 0},
      {"example.com", {{"a", "1", ""}, {"b", "2", "."}}, "", 0},
      {"example.com",
       {{"a", "1", "example.com"}, {"x", "9", "other.org"}, {"b", "2", ".example.com"}},
       "a=1; b=2",
       2},
      {"example.com", {{"a", "1", "example.com"}, {"a", "2", "example.com"}}, "a=1; a=2", 2},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.host + " " + (c.cookies.empty() ? "" : c.cookies.front().domain));
    CookieHeader header = cookie_header_for_host(c.host, c.cookies);
    EXPECT_EQ(header.header, c.header);
    EXPECT_EQ(header.count, c.count);
  }
}

TEST(CaptureSessionEndpoint, TrimsEveryTrailingRenderSegment) {
  struct Case {
    std::string_view renderer, endpoint;
  };
  // Each trailing "/render" segment is removed before "/capture-session" is appended. A trailing
  // slash stops the trimming and leaves a double slash, and an empty renderer gives the bare path.
  const Case kCases[] = {
      {"http://127.0.0.1:18081/render/render", "http://127.0.0.1:18081/capture-session"},
      {"http://127.0.0.1:18081/render", "http://127.0.0.1:18081/capture-session"},
      {"http://127.0.0.1:18081/svc", "http://127.0.0.1:18081/svc/capture-session"},
      {"http://127.0.0.1:18081/render/", "http://127.0.0.1:18081/render//capture-session"},
      {"", "/capture-session"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.renderer);
    EXPECT_EQ(capture_session_endpoint(c.renderer), c.endpoint);
  }
}

// The second cookie belongs to another domain and the extra key is unknown; the tests expect the
// cookie to be dropped and the key ignored.
const char* kCannedReply =
    R"({"finalUrl":"http://127.0.0.1/account","cookies":[{"name":"s","value":"1",)"
    R"("domain":"127.0.0.1"},{"name":"t","value":"2","domain":"other.example"}],)"
    R"("screenshotDataUrl":"data:image/png;base64,AA==","extra":true})";

// count no-op wait actions, for probing the action-count limit.
Json waits(std::size_t count) {
  Json actions = Json::array();
  for (std::size_t i = 0; i < count; ++i) actions.push_back({{"type", "wait"}, {"ms", 0}});
  return actions;
}

TEST(CaptureBrowserSession, RefusalsSendNothingToTheService) {
  TestServer stand_in([](const HttpRequest&) { return reply(200, {}, kCannedReply); });
  const std::string renderer = stand_in.url("/render");
  // One fill action whose value alone is 100000 bytes, so the serialized actions exceed the byte
  // limit.
  Json oversized =
      Json::array({{{"type", "fill"}, {"selector", "#a"}, {"value", std::string(100000, 'x')}}});
  struct Case {
    std::string label, login;
    Json actions;
    std::optional<std::string> allow;
    std::string error;
  };
  // The order of checks the cases rely on: the login URL's form, then the private-destination
  // policy, then the actions' type, count and size.
  const Case kCases[] = {
      {"relative login URL", "/login", Json::array(), "true", "Enter a valid absolute login URL"},
      {"private login URL without the switch", "http://127.0.0.1/login", Json::array(),
       std::nullopt, std::string(kRefusedDestinationText)},
      {"object", "http://127.0.0.1/login", Json::object(), "true",
       "Session actions must be a JSON array"},
      {"null", "http://127.0.0.1/login", Json(nullptr), "true",
       "Session actions must be a JSON array"},
      {"31 actions", "http://127.0.0.1/login", waits(31), "true",
       "A session may contain at most 30 actions"},
      {"over 100,000 bytes", "http://127.0.0.1/login", oversized, "true",
       "Session actions exceed 100,000 bytes"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    ScopedPrivateOutbound allow(c.allow);
    auto captured = capture_browser_session(c.login, c.actions, renderer);
    ASSERT_FALSE(captured.ok());
    EXPECT_EQ(captured.error(), c.error);
  }
  EXPECT_TRUE(stand_in.requests().empty());
}

TEST(CaptureBrowserSession, PostsTheLoginUrlAsGivenAndBuildsTheHeaderFromTheReply) {
  ScopedPrivateOutbound allow("true");
  TestServer stand_in([](const HttpRequest&) { return reply(200, {}, kCannedReply); });
  // 0 and 30 actions are the ends of the allowed range, and both succeed.
  for (std::size_t count : {std::size_t{0}, std::size_t{30}}) {
    SCOPED_TRACE(count);
    // The percent-escape %69 is sent as given, not decoded.
    auto captured = capture_browser_session("http://127.0.0.1/log%69n", waits(count),
                                            stand_in.url("/render/render"));
    ASSERT_TRUE(captured.ok()) << captured.error();
    EXPECT_EQ(write_captured_browser_session(captured.value()).dump(),
              R"({"finalUrl":"http://127.0.0.1/account","cookieHeader":"s=1","cookieCount":1,)"
              R"("screenshotDataUrl":"data:image/png;base64,AA=="})");
  }
  const std::vector<HttpRequest> requests = stand_in.requests();
  ASSERT_EQ(requests.size(), 2u);
  const HttpRequest& sent = requests.back();
  EXPECT_EQ(sent.method, "POST");
  // As in the endpoint test, /render/render is trimmed to /capture-session.
  EXPECT_EQ(sent.target, "/capture-session");
  Json body = Json::parse(sent.body);
  EXPECT_EQ(body["url"], "http://127.0.0.1/log%69n");
  EXPECT_EQ(body["actions"], waits(30));
}

TEST(CaptureBrowserSession, ReportsAFailingOrSilentServiceWithItsMessages) {
  ScopedPrivateOutbound allow("true");
  TestServer failing([](const HttpRequest&) {
    return reply(500, {}, "Session capture did not finish within 60 seconds");
  });
  TestServer undecodable(
      [](const HttpRequest&) { return reply(200, {}, R"({"finalUrl":"x","cookies":[]})"); });
  TestServer silent([](const HttpRequest&) {
    HttpReply slow = reply(200, {}, kCannedReply);
    slow.delay = std::chrono::milliseconds(1500);
    return slow;
  });
  const std::string login = "http://127.0.0.1/login";
  auto failed = capture_browser_session(login, Json::array(), failing.url("/render"));
  ASSERT_FALSE(failed.ok());
  // A failing reply's body is passed through after a fixed prefix.
  EXPECT_EQ(failed.error(),
            "Browser session capture failed: Session capture did not finish within 60 seconds");

  auto unread = capture_browser_session(login, Json::array(), undecodable.url("/render"));
  ASSERT_FALSE(unread.ok());
  // A 200 reply without the screenshot fails decoding with that field's name.
  EXPECT_EQ(unread.error(), "missing field `screenshotDataUrl`");

  // The 300 ms limit is shorter than the 1500 ms delay, so the wait fails as a timeout under the
  // unavailable prefix.
  auto waited = capture_browser_session_within(std::chrono::milliseconds(300), login, Json::array(),
                                               silent.url("/render"));
  ASSERT_FALSE(waited.ok());
  EXPECT_EQ(waited.error().rfind("Browser session renderer is unavailable: ", 0), 0u)
      << waited.error();
  EXPECT_NE(waited.error().find("timed out"), std::string::npos) << waited.error();

  // An empty renderer URL fails with the same unavailable prefix.
  auto nowhere = capture_browser_session(login, Json::array(), std::string());
  ASSERT_FALSE(nowhere.ok());
  EXPECT_EQ(nowhere.error().rfind("Browser session renderer is unavailable: ", 0), 0u);
}

// A login form that sets a session cookie for alice, and a page that sends the browser there
// from elsewhere.
HttpReply login_site(const HttpRequest& request) {
  const quillon::testing::HeaderList html = {{"Content-Type", "text/html; charset=utf-8"}};
  if (request.target == "/login" && request.method == "GET") {
    return reply(200, html,
                 "<!doctype html><form method=post action=/login><input id=user name=user>"
                 "<input id=password name=password type=password>"
                 "<button id=submit>Sign in</button></form>");
  }
  if (request.target == "/login" && request.method == "POST") {
    // Any body other than this exact form encoding gets a 401.
    if (request.body != "user=alice&password=s3cret") return reply(401, html, "Wrong");
    // The successful POST sets the cookie on a 303 to /account, so the browser reaches /account
    // already signed in.
    return reply(303, {{"Location", "/account"}, {"Set-Cookie", "session=abc123; Path=/"}}, "");
  }
  if (request.target == "/account") return reply(200, html, "<h1 id=welcome>Welcome</h1>");
  if (request.target.rfind("/elsewhere?to=", 0) == 0) {
    // Redirects to whatever follows the 14-character "/elsewhere?to=" prefix.
    return reply(302, {{"Location", request.target.substr(14)}}, "");
  }
  return reply(404, html, "missing");
}

// Fills both inputs and clicks submit, using the element ids of the login form.
Json sign_in_actions() {
  return Json::array({{{"type", "fill"}, {"selector", "#user"}, {"value", "alice"}},
                      {{"type", "fill"}, {"selector", "#password"}, {"value", "s3cret"}},
                      {{"type", "click"}, {"selector", "#submit"}}});
}

TEST(CaptureBrowserSession, AgainstTheRendererReturnsTheSessionCookieOfTheLogin) {
  // The argument matches the private-outbound switch of the renderer used, as the next test's name
  // shows for false. An empty URL means the renderer did not start.
  const std::string& renderer = quillon::testing::renderer_render_url(true);
  ASSERT_FALSE(renderer.empty()) << quillon::testing::renderer_start_error(true);
  ScopedPrivateOutbound allow("true");
  TestServer site(&login_site);
  auto captured = capture_browser_session(site.url("/login"), sign_in_actions(), renderer);
  ASSERT_TRUE(captured.ok()) << captured.error();
  // The capture ends on /account, and the one session cookie forms the whole header.
  EXPECT_EQ(captured->final_url, site.url("/account"));
  EXPECT_EQ(captured->cookie_header, "session=abc123");
  EXPECT_EQ(captured->cookie_count, 1u);
  EXPECT_EQ(captured->screenshot_data_url.rfind("data:image/png;base64,", 0), 0u);
}

TEST(CaptureBrowserSession, ARendererWithoutTheSwitchRefusesARedirectIntoTheLocalNetwork) {
  const std::string& renderer = quillon::testing::renderer_render_url(false);
  ASSERT_FALSE(renderer.empty()) << quillon::testing::renderer_start_error(false);
  ScopedPrivateOutbound allow("true");  // the core's own check lets the login URL through
  TestServer site(&login_site);
  // The capture starts at an /elsewhere page that redirects to the loopback login page.
  auto captured = capture_browser_session(site.url("/elsewhere?to=") + site.url("/login"),
                                          sign_in_actions(), renderer);
  ASSERT_FALSE(captured.ok());
  EXPECT_EQ(captured.error().rfind("Browser session capture failed: ", 0), 0u) << captured.error();
  // The renderer refuses that redirect, and the capture's error names 127.0.0.1.
  EXPECT_NE(captured.error().find("127.0.0.1"), std::string::npos) << captured.error();
  for (const HttpRequest& request : site.requests()) {
    EXPECT_NE(request.target, "/login") << "the browser never reached the login page";
  }
}

}  // namespace
}  // namespace quillon::net
