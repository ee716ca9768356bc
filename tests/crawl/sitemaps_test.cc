/*
 * Tests sitemap discovery: `xml_locations` pulls `<loc>` texts out of raw XML, `sitemaps_wanted`
 * and `default_sitemap_url` decide whether and where to look, and `discover_sitemaps` fetches
 * sitemap documents from a local test server. FixtureSite serves a fixed map of request targets to
 * bodies and records every target it receives. Tests can therefore check both the page URLs
 * returned and the order in which documents were fetched. Each test reads the origin first,
 * because it needs the server's port, and fills the pages before any request is made.
 * ALLOW_PRIVATE_OUTBOUND is set through an EnvGuard held for the test body so that loopback
 * fetches can pass the outbound policy.
 */
#include "core/crawl/sitemaps.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/crawl/robots.h"
#include "tests/crawl/env_guard.h"
#include "tests/http/test_server.h"

namespace quillon::crawl {
namespace {

// Only an exact lower-case `<loc>` with no attributes or prefix counts. Its text is trimmed,
// `&amp;` is decoded once, and no other entity is decoded. An unclosed last `<loc>` takes the rest
// of the input, trimmed. Empty or whitespace-only elements yield nothing, and CDATA is kept as
// written.
TEST(XmlLocations, ReadsLocTextsOnly) {
  struct LocCase {
    std::string_view name;
    std::string_view xml;
    std::vector<std::string> expected;
  };
  const LocCase cases[] = {
      {"spaces around", "<url><loc>\n  http://a/1 \t</loc></url>", {"http://a/1"}},
      {"ampersand", "<loc>http://a/?x=1&amp;y=2</loc>", {"http://a/?x=1&y=2"}},
      {"one pass", "<loc>http://a/?q=&amp;amp;</loc>", {"http://a/?q=&amp;"}},
      {"other entities stay", "<loc>http://a/&lt;&#38;</loc>", {"http://a/&lt;&#38;"}},
      {"unclosed last",
       "<loc>http://a/1</loc><loc> http://a/2\n</urlset> ",
       {"http://a/1", "http://a/2\n</urlset>"}},
      {"empty element", "<loc></loc><loc>  </loc>", {}},
      {"attributes, prefixes, case", "<loc x=\"1\">a</loc><s:loc>b</s:loc><LOC>c</LOC>", {}},
      {"CDATA kept", "<loc><![CDATA[http://a/1]]></loc>", {"<![CDATA[http://a/1]]>"}},
      {"no loc", "<html>Not found</html>", {}},
  };
  for (const LocCase& c : cases) {
    // Labels any failure with the case name, since one test runs the whole table.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(xml_locations(c.xml), c.expected);
  }
}

TEST(Sitemaps, WantedAboveOneHundredUrls) {
  // The threshold is strict: exactly 100 known URLs does not call for sitemaps, but 101 does.
  EXPECT_FALSE(sitemaps_wanted(100));
  EXPECT_TRUE(sitemaps_wanted(101));
  // The origin is used as given, with `/sitemap.xml` appended.
  EXPECT_EQ(default_sitemap_url("http://127.0.0.1:8080"), "http://127.0.0.1:8080/sitemap.xml");
}

// Each loc gets a sibling lastmod, so the tests also show that only loc text is read. Locs are
// pasted verbatim, so callers pass already-escaped text such as `&amp;`.
std::string urlset(const std::vector<std::string>& locs) {
  std::string xml = "<?xml version=\"1.0\"?><urlset>";
  for (const std::string& loc : locs)
    xml += "<url><loc>" + loc + "</loc><lastmod>x</lastmod></url>";
  return xml + "</urlset>";
}

std::string sitemap_index(const std::vector<std::string>& locs) {
  // The namespace attribute on the root shows that attributes on other elements do not disturb loc
  // reading.
  std::string xml = "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">";
  for (const std::string& loc : locs) xml += "<sitemap><loc>" + loc + "</loc></sitemap>";
  return xml + "</sitemapindex>";
}

// A fixture site whose pages are set once before it serves; unknown paths answer 404.
class FixtureSite {
 public:
  // The handler captures `this` and looks up `pages_` on every request. `pages_` is declared
  // before `server_`, so it is built before the server can call the handler. A missing target gets
  // a 404 with an HTML body, which holds no loc.
  explicit FixtureSite(std::map<std::string, std::string> pages)
      : pages_(std::move(pages)), server_([this](const testing::HttpRequest& request) {
          testing::HttpReply reply;
          auto page = pages_.find(request.target);
          if (page == pages_.end()) {
            reply.status = 404;
            reply.body = "<html>Not found</html>";
          } else {
            reply.body = page->second;
          }
          return reply;
        }) {}

  // The host can be overridden so that the same server is named by a host that a custom resolver
  // maps to loopback. The port always comes from the running server.
  std::string origin(std::string_view host = "127.0.0.1") const {
    return "http://" + std::string(host) + ":" + std::to_string(server_.port());
  }
  // The request targets, in the order they arrived.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& request : server_.requests()) out.push_back(request.target);
    return out;
  }
  // Pages must be complete before the server runs: it reads them from its threads.
  std::map<std::string, std::string>& pages() { return pages_; }

 private:
  std::map<std::string, std::string> pages_;
  testing::TestServer server_;
};

std::vector<std::string> hrefs(const std::vector<url::Url>& urls) {
  std::vector<std::string> out;
  for (const url::Url& u : urls) out.push_back(u.href());
  return out;
}

// A null resolver leaves the client's own name resolution in place. `.value()` assumes the client
// is created.
http::Client plain_client(http::Resolver resolver = nullptr) {
  http::ClientOptions options;
  options.timeout = std::chrono::seconds(5);
  options.resolver = std::move(resolver);
  return http::Client::create(options).value();
}

TEST(DiscoverSitemaps, ReadsRobotsAndSitemapsFromTheSitesPort) {
  testing::EnvGuard env("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site({});
  const std::string o = site.origin();
  // The server reads its pages only when asked, and nothing asks before this point.
  site.pages() = {
      {"/robots.txt", "User-agent: *\nDisallow: /private/\nSitemap: " + o +
                          "/sitemap.xml\nSitemap: " + o + "/missing.xml\n"},
      {"/sitemap.xml", sitemap_index({o + "/pages.xml", o + "/sitemap.xml"})},
      {"/pages.xml", urlset({o + "/orphan-1", o + "/orphan-2#part", "http://other.test/x",
                             "relative/page", o + "/nested.XML", o + "/archive.xml.gz",
                             o + "/list?a=1&amp;b=2", o + "/orphan-1"})},
      {"/nested.XML", urlset({o + "/orphan-3"})},
  };
  // The pages must be complete by this point, because the first fetch follows.
  http::Client client = plain_client();

  // `fetch_robots_txt` asks for `/robots.txt`, which is why it is the first recorded target. The
  // Sitemap lines become `robots.sitemaps`.
  const RobotsTxt robots = fetch_robots_txt(client, o);
  EXPECT_EQ(robots.rules, (std::vector<CrawlRobotsRule>{{"/private/", false}}));
  // The default sitemap comes first, then the robots entries. `/sitemap.xml` is therefore listed
  // twice here, and the index lists itself again, yet it is fetched once.
  std::vector<std::string> list = {default_sitemap_url(o)};
  list.insert(list.end(), robots.sitemaps.begin(), robots.sitemaps.end());

  // Expected result: fragments are dropped (orphan-2), `&amp;` is decoded, and duplicate pages are
  // kept (orphan-1 twice). Entries on another host and relative entries are left out. An entry
  // ending in `.xml` in any case is followed as a sitemap, while `.xml.gz` comes back as a page.
  // orphan-3 comes last because nested.XML is read after pages.xml.
  const std::vector<url::Url> pages = discover_sitemaps(list, client, "127.0.0.1");
  EXPECT_EQ(hrefs(pages),
            (std::vector<std::string>{o + "/orphan-1", o + "/orphan-2", o + "/archive.xml.gz",
                                      o + "/list?a=1&b=2", o + "/orphan-1", o + "/orphan-3"}));
  // Each sitemap once, breadth-first; the 404 page is read and yields nothing.
  EXPECT_EQ(site.targets(), (std::vector<std::string>{"/robots.txt", "/sitemap.xml", "/missing.xml",
                                                      "/pages.xml", "/nested.XML"}));
}

TEST(DiscoverSitemaps, StopsAfterOneHundredDocuments) {
  testing::EnvGuard env("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site({});
  const std::string o = site.origin();
  std::vector<std::string> listed;
  // 150 child sitemaps, more than the document bound allows.
  for (int i = 0; i < 150; ++i) listed.push_back(o + "/s" + std::to_string(i) + ".xml");
  site.pages() = {{"/sitemap.xml", sitemap_index(listed)}};
  // Every child is an empty urlset, so the result is empty whatever is fetched.
  for (int i = 0; i < 150; ++i) site.pages()["/s" + std::to_string(i) + ".xml"] = urlset({});
  http::Client client = plain_client();

  EXPECT_TRUE(discover_sitemaps({default_sitemap_url(o)}, client, "127.0.0.1").empty());
  const std::vector<std::string> targets = site.targets();
  // The index counts as one of the documents: the index plus s0 to s98 make 100. s99 to s149 are
  // never requested.
  ASSERT_EQ(targets.size(), kMaxSitemapDocuments);
  EXPECT_EQ(targets.front(), "/sitemap.xml");
  EXPECT_EQ(targets.back(), "/s98.xml");
}

// The site is "site.test": the crawl's client reaches it on loopback, while the policy sees a
// public address for it. A sitemap entry naming 127.0.0.1 is then judged as what it is.
TEST(DiscoverSitemaps, PrivateSitemapAddressesNeedThePrivateOutboundSwitch) {
  struct SwitchCase {
    std::optional<std::string> allow_private;
    bool private_fetched;
  };
  // An unset switch and "false" both refuse the private entry; only "true" lets it be fetched.
  const SwitchCase cases[] = {{std::nullopt, false}, {"false", false}, {"true", true}};
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(c.allow_private.value_or("(unset)"));
    testing::EnvGuard env("ALLOW_PRIVATE_OUTBOUND", c.allow_private);
    FixtureSite site({});
    const std::string o = site.origin("site.test");
    site.pages() = {
        {"/sitemap.xml", sitemap_index({site.origin() + "/private.xml", o + "/public.xml"})},
        {"/private.xml", urlset({o + "/from-private"})},
        {"/public.xml", urlset({o + "/from-public"})},
    };
    // The client's resolver sends every host to loopback, so every fetch that the policy allows
    // really reaches the fixture server.
    const http::Resolver loopback = [](const std::string&, std::uint16_t) {
      return Result<std::vector<http::IpAddress>>({*http::parse_ip_address("127.0.0.1")});
    };
    // The policy's resolver returns a public address for site.test and fails for any other host
    // name.
    const http::Resolver seen_as_public =
        [](const std::string& host, std::uint16_t) -> Result<std::vector<http::IpAddress>> {
      if (host != "site.test") return fail("unexpected lookup of " + host);
      return std::vector<http::IpAddress>{*http::parse_ip_address("93.184.215.14")};
    };
    http::Client client = plain_client(loopback);

    const std::vector<url::Url> pages =
        discover_sitemaps({default_sitemap_url(o)}, client, "site.test", seen_as_public);
    std::vector<std::string> expected_targets = {"/sitemap.xml", "/public.xml"};
    std::vector<std::string> expected_pages = {o + "/from-public"};
    // The private document is listed first in the index. When it is fetched, it comes before the
    // public one both in the targets and in the pages. Its page is on site.test, so it passes the
    // host filter.
    if (c.private_fetched) {
      expected_targets.insert(expected_targets.begin() + 1, "/private.xml");
      expected_pages.insert(expected_pages.begin(), o + "/from-private");
    }
    EXPECT_EQ(site.targets(), expected_targets);
    EXPECT_EQ(hrefs(pages), expected_pages);
  }
}

}  // namespace
}  // namespace quillon::crawl
