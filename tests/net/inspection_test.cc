#include "core/net/inspection.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "core/net/indexer_access.h"
#include "core/net/inspection_internal.h"
#include "core/net/screenshot.h"
#include "tests/http/test_server.h"
#include "tests/net/renderer_process.h"

namespace quillon::net {
namespace {

using quillon::testing::HttpReply;
using quillon::testing::HttpRequest;
using quillon::testing::ScopedPrivateOutbound;
using quillon::testing::TestServer;

HttpReply redirect(int status, std::string location) {
  return HttpReply{status, {{"Location", std::move(location)}}, ""};
}

const char* kPage =
    "<html><head><title>Fixture</title></head><body><p id=p>served</p>"
    "<script>document.getElementById('p').textContent = 'rendered';</script></body></html>";

// /a -> 301 /b -> 302 /page, plus a few odd answers.
HttpReply chain_site(const HttpRequest& request) {
  if (request.target == "/a") return redirect(301, "/b");
  if (request.target == "/b") return redirect(302, "/page");
  if (request.target == "/page") return HttpReply{200, {{"Content-Type", "text/html"}}, kPage};
  if (request.target == "/no-location") return HttpReply{302, {}, "moved body"};
  if (request.target.rfind("/loop", 0) == 0) {
    return redirect(301, "/loop" + std::to_string(std::stoi("0" + request.target.substr(5)) + 1));
  }
  return HttpReply{404, {}, "missing"};
}

InspectionEnv loopback_env() {
  InspectionEnv env;
  env.render_url = quillon::testing::closed_render_url();
  return env;
}

TEST(InspectUrlHtml, FollowsTheChainHopByHopAndRendersTheEnd) {
  if (quillon::testing::renderer_render_url().empty()) {
    GTEST_SKIP() << quillon::testing::renderer_start_error();
  }
  ScopedPrivateOutbound allow("true");
  TestServer site(&chain_site);
  InspectionEnv env;
  env.render_url = quillon::testing::renderer_render_url();
  auto result = inspect_url_html_in(env, site.url("/a"), true, std::nullopt);
  ASSERT_TRUE(result.ok()) << result.error();
  const std::vector<RedirectHop> expected{
      {site.url("/a"), 301, "/b"}, {site.url("/b"), 302, "/page"}, {site.url("/page"), 200, ""}};
  EXPECT_EQ(result->redirect_chain, expected);
  EXPECT_EQ(result->source_html, kPage);
  EXPECT_NE(result->rendered_html.find("<p id=\"p\">rendered</p>"), std::string::npos)
      << result->rendered_html;
  EXPECT_EQ(result->final_url, site.url("/page"));
  EXPECT_TRUE(result->extraction_result.is_null());
  for (const HttpRequest& request : site.requests()) {
    EXPECT_EQ(request.header("user-agent"), "Quillon/0.1");
  }
}

TEST(InspectUrlHtml, ExtractionScriptAloneRendersAndReturnsItsResult) {
  if (quillon::testing::renderer_render_url().empty()) {
    GTEST_SKIP() << quillon::testing::renderer_start_error();
  }
  ScopedPrivateOutbound allow("true");
  TestServer site(&chain_site);
  InspectionEnv env;
  env.render_url = quillon::testing::renderer_render_url();
  auto result =
      inspect_url_html_in(env, site.url("/page"), false,
                          std::string("return {text: document.getElementById('p').textContent};"));
  ASSERT_TRUE(result.ok()) << result.error();
  EXPECT_EQ(result->extraction_result.dump(), R"({"text":"rendered"})");
}

TEST(InspectUrlHtml, ChainEndsAndFailuresAsDescribed) {
  ScopedPrivateOutbound allow("true");
  TestServer site(&chain_site);
  {
    SCOPED_TRACE("no Location: the 302's body is the source");
    auto r = inspect_url_html_in(loopback_env(), site.url("/no-location"), true, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->redirect_chain.size(), 1u);
    EXPECT_EQ(r->source_html, "moved body");
    EXPECT_EQ(r->rendered_html, "moved body");  // the stopped renderer is ignored
  }
  {
    SCOPED_TRACE("still redirecting after ten requests");
    auto r = inspect_url_html_in(loopback_env(), site.url("/loop"), false, std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(r->redirect_chain.size(), 10u);
    EXPECT_EQ(r->source_html, "");
    EXPECT_EQ(r->final_url, site.url("/loop10"));
  }
  struct Case {
    std::string url;
    std::string error;
  };
  const Case kCases[] = {
      {"example.com/no-scheme", "Invalid URL"},
      {"ftp://127.0.0.1/x", "Only HTTP(S) URLs are allowed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    auto r = inspect_url_html_in(loopback_env(), c.url, false, std::nullopt);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

TEST(InspectUrlHtml, LongBodyIsCutAtCharactersNeverInsideOne) {
  ScopedPrivateOutbound allow("true");
  std::string body = "a";
  for (int i = 0; i < 200000; ++i) body += "\xc3\xa9";  // 200,001 characters, 400,001 bytes
  TestServer site([&](const HttpRequest&) {
    return HttpReply{200, {{"Content-Type", "text/html; charset=utf-8"}}, body};
  });
  auto r = inspect_url_html_in(loopback_env(), site.url("/"), false, std::nullopt);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(r->source_html, body);
  EXPECT_EQ(first_characters(body, 3), "a\xc3\xa9\xc3\xa9");
  std::string long_text(400000, 'x');
  EXPECT_EQ(first_characters(long_text, kInspectionMaxChars).size(), 300000u);
}

// The site answers for "site.test" (public to the policy's resolver, loopback to the client) and
// redirects into 127.0.0.1: the hop is refused before any connection to it.
TEST(InspectUrlHtml, RedirectIntoLoopbackIsRefusedAtTheHop) {
  ScopedPrivateOutbound policy_on(std::nullopt);
  TestServer inner([](const HttpRequest&) { return HttpReply{200, {}, "private"}; });
  TestServer site([&](const HttpRequest& request) {
    if (request.target == "/") return redirect(302, inner.url("/secret"));
    return HttpReply{404, {}, ""};
  });
  InspectionEnv env = loopback_env();
  env.policy_resolver = [](const std::string&,
                           std::uint16_t) -> Result<std::vector<http::IpAddress>> {
    return std::vector<http::IpAddress>{*http::parse_ip_address("93.184.216.34")};
  };
  env.client_resolver = [](const std::string&,
                           std::uint16_t) -> Result<std::vector<http::IpAddress>> {
    return std::vector<http::IpAddress>{*http::parse_ip_address("127.0.0.1")};
  };
  env.guard_connections = false;
  const std::string start = "http://site.test:" + std::to_string(site.port()) + "/";
  auto r = inspect_url_html_in(env, start, false, std::nullopt);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "Private, local and special-use destinations are not allowed");
  EXPECT_EQ(site.requests().size(), 1u);
  EXPECT_TRUE(inner.requests().empty());
  // The commands' own defaults guard the connection as well.
  auto direct = inspect_url_html(inner.url("/"), false, std::nullopt);
  ASSERT_FALSE(direct.ok());
  EXPECT_EQ(direct.error(), "Private, local and special-use destinations are not allowed");
}

std::string base64_decode(std::string_view text) {
  auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  std::string out;
  int bits = 0;
  unsigned buffer = 0;
  for (char c : text) {
    const int v = value(c);
    if (v < 0) continue;
    buffer = (buffer << 6) | static_cast<unsigned>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
    }
  }
  return out;
}

std::uint32_t be32(const std::string& s, std::size_t at) {
  return (std::uint32_t(std::uint8_t(s[at])) << 24) |
         (std::uint32_t(std::uint8_t(s[at + 1])) << 16) |
         (std::uint32_t(std::uint8_t(s[at + 2])) << 8) | std::uint32_t(std::uint8_t(s[at + 3]));
}

// Walks the PNG's chunks (checking each CRC) and inflates its image data; returns the image
// width and height, or {0, 0} when anything does not decode.
std::pair<std::uint32_t, std::uint32_t> decode_png(const std::string& png) {
  if (png.size() < 8 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return {0, 0};
  std::uint32_t width = 0, height = 0;
  std::string idat;
  std::size_t at = 8;
  unsigned channels = 0;
  for (;;) {
    if (at + 12 > png.size()) return {0, 0};
    const std::uint32_t length = be32(png, at);
    const std::string type = png.substr(at + 4, 4);
    if (at + 12 + length > png.size()) return {0, 0};
    const uLong crc = crc32(crc32(0, nullptr, 0),
                            reinterpret_cast<const Bytef*>(png.data() + at + 4), length + 4);
    if (crc != be32(png, at + 8 + length)) return {0, 0};
    const std::string data = png.substr(at + 8, length);
    if (type == "IHDR") {
      width = be32(data, 0);
      height = be32(data, 4);
      if (data[8] != 8) return {0, 0};
      channels = data[9] == 6 ? 4 : data[9] == 2 ? 3 : 0;
    } else if (type == "IDAT") {
      idat += data;
    } else if (type == "IEND") {
      break;
    }
    at += 12 + length;
  }
  if (channels == 0) return {0, 0};
  uLongf size = static_cast<uLongf>(height) * (1 + width * channels);
  std::string pixels(size, '\0');
  if (uncompress(reinterpret_cast<Bytef*>(pixels.data()), &size,
                 reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      size != pixels.size()) {
    return {0, 0};
  }
  return {width, height};
}

TEST(CaptureUrlScreenshot, ReturnsAPngDataUrlThatDecodes) {
  if (quillon::testing::renderer_render_url().empty()) {
    GTEST_SKIP() << quillon::testing::renderer_start_error();
  }
  ScopedPrivateOutbound allow("true");
  TestServer site(&chain_site);
  InspectionEnv env;
  env.render_url = quillon::testing::renderer_render_url();
  auto shot = capture_url_screenshot_in(env, site.url("/page"));
  ASSERT_TRUE(shot.ok()) << shot.error();
  const std::string prefix = "data:image/png;base64,";
  ASSERT_EQ(shot->rfind(prefix, 0), 0u) << shot->substr(0, 40);
  auto [width, height] = decode_png(base64_decode(std::string_view(*shot).substr(prefix.size())));
  EXPECT_GT(width, 0u);
  EXPECT_GT(height, 0u);
}

TEST(CaptureUrlScreenshot, FailuresCarryTheirMessages) {
  TestServer fake([](const HttpRequest& request) {
    if (request.body.find("/500") != std::string::npos) return HttpReply{500, {}, "boom"};
    if (request.body.find("/empty") != std::string::npos) {
      return HttpReply{
          200, {}, R"({"html":"","finalUrl":"u","status":200,"screenshotDataUrl":""})"};
    }
    if (request.body.find("/odd") != std::string::npos) {
      return HttpReply{
          200, {}, R"({"html":"","finalUrl":"u","status":200,"screenshotDataUrl":"x"})"};
    }
    return HttpReply{200, {}, "not json"};
  });
  InspectionEnv env;
  env.render_url = fake.url("/render");
  {
    ScopedPrivateOutbound policy_on(std::nullopt);
    auto refused = capture_url_screenshot_in(env, "http://127.0.0.1:9/x");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Private, local and special-use destinations are not allowed");
    EXPECT_TRUE(fake.requests().empty());
  }
  ScopedPrivateOutbound allow("true");
  struct Case {
    std::string url;
    std::string result;  // text returned or message
    bool ok;
  };
  const Case kCases[] = {
      {"not a url", "Invalid URL", false},
      {"http://127.0.0.1:9/500", "Renderer returned HTTP 500", false},
      {"http://127.0.0.1:9/empty", "Renderer did not return a screenshot", false},
      {"http://127.0.0.1:9/odd", "x", true},
      {"http://127.0.0.1:9/bad", "expected ident at line 1 column 2", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    auto r = capture_url_screenshot_in(env, c.url);
    ASSERT_EQ(r.ok(), c.ok);
    EXPECT_EQ(r.ok() ? r.value() : r.error(), c.result);
  }
  env.render_url = quillon::testing::closed_render_url();
  auto down = capture_url_screenshot_in(env, "http://127.0.0.1:9/x");
  ASSERT_FALSE(down.ok());
  EXPECT_EQ(down.error().rfind("Renderer unavailable: ", 0), 0u) << down.error();
}

TEST(IndexerAccess, ReadsGroupsSitemapsAndHint) {
  struct Case {
    std::string robots;
    std::vector<std::string> blocked;
    std::vector<std::string> sitemaps;
    bool hint;
  };
  const std::vector<std::string> kAll{"Googlebot", "Bingbot",       "OAI-SearchBot",  "GPTBot",
                                      "ClaudeBot", "PerplexityBot", "Google-Extended"};
  const Case kCases[] = {
      {"User-agent: *\nDisallow: /\n", kAll, {}, false},
      {"User-agent: GPTBot\nDisallow: /\n", {"GPTBot"}, {}, false},
      {"user-agent: gptbot\ndisallow: /\n", {"GPTBot"}, {}, false},
      {"User-agent: *\nDisallow: /private\nDisallow:\n", {}, {}, false},
      {"User-agent: GPTBot\nUser-agent: ClaudeBot\nDisallow: /\n", {"ClaudeBot"}, {}, false},
      {"User-agent: *\nDisallow: /\nUser-agent: Googlebot\nAllow: /\n", kAll, {}, false},
      {"User-agent: GPTBot\r\nDisallow: / # all\r\n", {"GPTBot"}, {}, false},
      {"Sitemap: https://a.test/s.xml\r\nSITEMAP:https://b.test/t.xml#x\nSitemap:\n",
       {},
       {"https://a.test/s.xml", "https://b.test/t.xml#x", ""},
       false},
      {"# We ping IndexNow\n", {}, {}, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.robots);
    IndexerAccess access = read_indexer_access(c.robots);
    std::vector<std::string> blocked;
    for (const auto& [name, allowed] : access.bot_access) {
      if (!allowed) blocked.push_back(name);
    }
    EXPECT_EQ(blocked, c.blocked);
    EXPECT_EQ(access.sitemaps, c.sitemaps);
    EXPECT_EQ(access.indexnow_hint, c.hint);
  }
}

TEST(IndexerAccess, AsksTheSitesOwnPortAndFollowsRedirects) {
  ScopedPrivateOutbound allow("true");
  TestServer site([](const HttpRequest& request) {
    if (request.target == "/robots.txt") return redirect(301, "/real-robots.txt");
    if (request.target == "/real-robots.txt") {
      return HttpReply{404, {{"Content-Type", "text/html"}}, "<p>Not found. IndexNow?</p>"};
    }
    return HttpReply{500, {}, ""};
  });
  auto access = inspect_indexer_access_in(InspectionEnv{}, site.url("/deep/page?q=1"));
  ASSERT_TRUE(access.ok()) << access.error();
  EXPECT_EQ(access->robots_url, site.url("/robots.txt"));
  EXPECT_EQ(access->robots_status, 404);
  EXPECT_TRUE(access->indexnow_hint);
  EXPECT_EQ(
      write_indexer_access(*access).dump().rfind(R"({"robotsUrl":")" + site.url("/robots.txt") +
                                                     R"(","robotsStatus":404,"sitemaps":[],)"
                                                     R"("botAccess":{"Googlebot":true,)",
                                                 0),
      0u);
  const std::vector<std::string> targets = [&] {
    std::vector<std::string> t;
    for (const HttpRequest& r : site.requests()) t.push_back(r.target);
    return t;
  }();
  EXPECT_EQ(targets, (std::vector<std::string>{"/robots.txt", "/real-robots.txt"}));

  struct Case {
    std::string url;
    std::string error;
  };
  const Case kCases[] = {
      {"no scheme", "Invalid project URL"},
      {"mailto:someone@example.com", "URL has no host"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    auto r = inspect_indexer_access_in(InspectionEnv{}, c.url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace quillon::net
