/*
 * Tests crawl_site and crawl_site_command with a JavaScript renderer. Pages come from a
 * TestServer, and the renderer is a real service, a closed address, or a TestServer answering in
 * its place. A crawl that renders checks the service's health before fetching, then posts the page
 * URL with its options. From the reply it takes the title, final URL and extractions, while the
 * status stays the fetch's. CSS extraction without rendering also goes through the service; it
 * needs no health check, and if the service is down the crawl keeps the fetched page. The last
 * test reads renderer replies directly.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/crawl/crawl_loop.h"
#include "core/crawl/render_client.h"
#include "tests/http/test_server.h"
#include "tests/net/renderer_process.h"

namespace quillon::crawl {
namespace {

using quillon::testing::HttpReply;
using quillon::testing::HttpRequest;
using quillon::testing::ScopedPrivateOutbound;
using quillon::testing::TestServer;

HttpReply html(std::string body) {
  return HttpReply{200, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body)};
}

// One page whose title and heading only a browser sees: a script sets them.
HttpReply script_site(const HttpRequest& request) {
  if (request.target == "/") {
    return html(
        "<html><head><title>Served title</title></head><body><h1>Served</h1>"
        "<script>document.title = 'Script title';"
        "document.querySelector('h1').textContent = 'Script heading';</script></body></html>");
  }
  return HttpReply{404, {{"Content-Type", "text/plain"}}, "missing"};
}

// Points the crawl at render_url with robots rules off; each test sets render_javascript or custom
// extractions on top.
records::CrawlOptions render_options(const std::string& render_url) {
  records::CrawlOptions o;
  o.renderer_url = render_url;
  o.respect_robots = false;
  return o;
}

class CrawlRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    // With no real renderer running, these tests are skipped with the reason the helper reports.
    if (quillon::testing::renderer_render_url().empty()) {
      GTEST_SKIP() << quillon::testing::renderer_start_error();
    }
  }
  // Lets the crawl reach the loopback servers for the whole fixture.
  ScopedPrivateOutbound allow_{"true"};
};

TEST_F(CrawlRendering, ScriptSetTitleReachesTheRow) {
  TestServer site(&script_site);
  records::CrawlOptions o = render_options(quillon::testing::renderer_render_url());
  o.render_javascript = true;
  // A limit of 1 crawls only the start page. The row's title and heading are the ones the script
  // set, and with no rules there are no extractions.
  auto rows = crawl_site(site.url("/"), 1, o, std::nullopt, {}, {}, rendering_service_renderer());
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().title, "Script title");
  EXPECT_EQ(rows->front().h1, "Script heading");
  EXPECT_TRUE(rows->front().custom_extractions.empty());
}

TEST_F(CrawlRendering, CommandFormRendersThroughTheServiceByDefault) {
  TestServer site(&script_site);
  records::CrawlOptions o = render_options(quillon::testing::renderer_render_url());
  o.render_javascript = true;
  // No renderer is passed here, so the command form must pick the rendering service itself.
  auto rows = crawl_site_command(site.url("/"), 1, o, std::nullopt);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().title, "Script title");
}

TEST_F(CrawlRendering, CssExtractionFillsCustomExtractionsWithoutJavascriptRendering) {
  TestServer site(&script_site);
  records::CrawlOptions o = render_options(quillon::testing::renderer_render_url());
  // render_javascript stays off, yet the value reads Script heading, so the CSS rule ran against
  // the rendered page.
  o.custom_extractions = std::vector<records::CrawlExtractionRule>{{"heading", "css", "h1"}};
  auto rows = crawl_site(site.url("/"), 1, o, std::nullopt, {}, {}, rendering_service_renderer());
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  const auto& extractions = rows->front().custom_extractions;
  ASSERT_EQ(extractions.count("heading"), 1u);
  EXPECT_EQ(extractions.at("heading"), "Script heading");
}

TEST(CrawlRenderer, StoppedServiceFailsTheCrawlBeforeAnyFetch) {
  ScopedPrivateOutbound allow("true");
  TestServer site(&script_site);
  // The closed address fails the health check, so the crawl returns this error and the site
  // receives no request.
  records::CrawlOptions o = render_options(quillon::testing::closed_render_url());
  o.render_javascript = true;
  auto rows = crawl_site(site.url("/"), 5, o, std::nullopt, {}, {}, rendering_service_renderer());
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(),
            "JavaScript renderer is unavailable. Start the Docker renderer service and try again.");
  EXPECT_TRUE(site.requests().empty());
}

TEST(CrawlRenderer, ExtractionAloneNeedsNoHealthCheckAndKeepsTheFetchedPage) {
  ScopedPrivateOutbound allow("true");
  TestServer site(&script_site);
  records::CrawlOptions o = render_options(quillon::testing::closed_render_url());
  o.custom_extractions = std::vector<records::CrawlExtractionRule>{{"heading", "css", "h1"}};
  // Without render_javascript no health check is made. The failed extraction leaves the served
  // title and no extractions, and the crawl still succeeds.
  auto rows = crawl_site(site.url("/"), 1, o, std::nullopt, {}, {}, rendering_service_renderer());
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().title, "Served title");
  EXPECT_TRUE(rows->front().custom_extractions.empty());
}

// A stand-in service that records what the crawl sends it and answers as told.
TEST(CrawlRenderer, RenderRequestCarriesCustomHeadersButNotTheCookie) {
  ScopedPrivateOutbound allow("true");
  TestServer fake([](const HttpRequest& request) {
    // The health check gets an empty JSON object. Every other target gets a render reply whose
    // status 404 differs from the fetch's.
    if (request.target == "/health") return HttpReply{200, {}, "{}"};
    return HttpReply{
        200,
        {{"Content-Type", "application/json"}},
        R"({"html":"<title>Rendered</title>","finalUrl":"http://x.test/","status":404,)"
        R"("extractionResult":{"n":5,"s":"text","l":[1,"a"]}})"};
  });
  TestServer site(&script_site);
  records::CrawlOptions o = render_options(fake.url("/render"));
  o.render_javascript = true;
  o.custom_headers = records::TextMap{{"X-Site", "one"}};
  o.cookies = "session=secret";
  auto rows = crawl_site(site.url("/"), 1, o, std::nullopt, {}, {}, rendering_service_renderer());
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().title, "Rendered");
  EXPECT_EQ(rows->front().status, 200);  // the fetch's status, not the reply's
  EXPECT_EQ(rows->front().final_url, "http://x.test/");
  // A string result is kept as its text; a number or an array is stored as its JSON text.
  EXPECT_EQ(rows->front().custom_extractions, (std::unordered_map<std::string, std::string>{
                                                  {"n", "5"}, {"s", "text"}, {"l", R"([1,"a"])"}}));
  std::vector<HttpRequest> seen = fake.requests();
  // Two requests reach the service: the health check, then the render post.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].target, "/health");
  const HttpRequest& post = seen[1];
  EXPECT_EQ(post.method, "POST");
  // Neither the cookie nor the custom header goes out as an HTTP header. The header travels
  // lower-cased inside the JSON body, and the cookie is left out entirely.
  EXPECT_EQ(post.header("cookie"), "");
  EXPECT_EQ(post.header("x-site"), "");
  json::Json body = json::Json::parse(post.body);
  // Both sides are parsed and dumped, so key order and spacing do not matter. extractionScript is
  // null because no rules were set.
  EXPECT_EQ(body.dump(), json::Json::parse(R"({"extractionScript":null,"headers":{"x-site":"one"},)"
                                           R"("timeout":20,"url":")" +
                                           site.url("/") + R"(","userAgent":"Quillon/0.1"})")
                             .dump());
}

TEST(RenderOutputReader, ReadsRequiredAndOptionalKeysAndRefusesBadReplies) {
  struct Case {
    std::string text;
    std::string error;  // empty: reads
  };
  // An array is read by position, and unknown keys are ignored. A missing status, an optional
  // string given as null, a status beyond u16 and a repeated key are each refused, with the
  // reader's line and column.
  const Case kCases[] = {
      {R"({"html":"<p>","finalUrl":"u","status":404})", ""},
      {R"({"html":"<p>","finalUrl":"u","status":200,"extra":[1],"extractionResult":[1]})", ""},
      {R"(["<p>","u",200])", ""},
      {R"({"html":"<p>","finalUrl":"u"})", "missing field `status` at line 1 column 29"},
      {R"({"html":"<p>","finalUrl":"u","status":200,"screenshotDataUrl":null})",
       "invalid type: null, expected a string at line 1 column 66"},
      {R"({"html":"<p>","finalUrl":"u","status":70000})",
       "invalid value: integer `70000`, expected u16 at line 1 column 43"},
      {R"({"html":"a","html":"b","finalUrl":"u","status":1})",
       "duplicate field `html` at line 1 column 18"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    Result<RenderOutput> read = net::read_render_output(c.text);
    if (c.error.empty()) {
      EXPECT_TRUE(read.ok()) << read.error();
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.error);
    }
  }
  // Every optional key is set at once, to check that each reaches its own field.
  Result<RenderOutput> full = net::read_render_output(
      R"({"html":"h","finalUrl":"f","status":7,"accessibilityIssues":["a"],)"
      R"("javascriptErrors":["e"],"screenshotDataUrl":"data:","extractionResult":{"k":1}})");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->accessibility_issues, std::vector<std::string>{"a"});
  EXPECT_EQ(full->javascript_errors, std::vector<std::string>{"e"});
  EXPECT_EQ(full->screenshot_data_url, "data:");
  EXPECT_EQ(full->extraction_result.dump(), R"({"k":1})");
}

}  // namespace
}  // namespace quillon::crawl
