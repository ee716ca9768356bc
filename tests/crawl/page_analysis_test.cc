/*
 * Tests analyze_fetched_page, which turns a FetchedPage and CrawlSettings into a PageAnalysis: a
 * CrawlRow of fields and audit findings, plus the links and images to queue. Further tests cover
 * frontier_cap, the Frontier queue (whose waiting count is kept by URL key alongside a seen set),
 * and the fetch helpers security_issues and redirect_row. Pages are built in memory by page_at
 * with settings from settings_for, so no network is used. The Frontier tests depend on call order:
 * mark_seen, forget_seen, put_front and take_front each change which queued entries count as
 * waiting.
 */
#include "core/crawl/page_analysis.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "core/crawl/page_fetch.h"
#include "core/crawl/url_rules.h"

namespace quillon::crawl {
namespace {

// Builds settings whose start host is the hostname of start; links are judged internal or external
// against that host. The address must parse, because value() is taken without a check.
CrawlSettings settings_for(const std::string& start) {
  CrawlSettings s;
  s.start_url = url::Url::parse(start).value();
  s.start_host = std::string(s.start_url.hostname());
  return s;
}

// Wraps body as an HTML response at address, with final_url equal to the address and the default
// status 200. Header flags are left at their defaults, which is why a plain page below gets
// Missing CSP.
FetchedPage page_at(const std::string& address, std::string body, std::uint16_t status = 200) {
  FetchedPage page;
  page.url = url::Url::parse(address).value();
  page.status = status;
  page.content_type = "text/html";
  page.final_url = address;
  page.body = std::move(body);
  return page;
}

TEST(PageAnalysis, ReadsTheDocumentFields) {
  const CrawlSettings s = settings_for("http://site.example/");
  const PageAnalysis a = analyze_fetched_page(
      s, page_at("http://site.example/x/y",
                 "<html><head><title>\n  Two   words \n</title>"
                 "<meta name='description' content='  kept  '>"
                 "<meta name='robots' content='NOINDEX, FOLLOW'><meta name='robots' content='x'>"
                 "<link rel='canonical' href='/a'></head>"
                 "<body><h1>First</h1><h1>Second</h1><p>abc</p></body></html>"));
  // Whitespace runs in the title collapse to single spaces and its ends are trimmed, while the
  // description keeps its padding. Only the first h1 is kept, and the canonical /a resolves
  // against the page URL. Of the two robots metas only the first is used, lower-cased, and its
  // noindex makes the page non-indexable.
  EXPECT_EQ(a.row.title, "Two words");
  EXPECT_EQ(a.row.description, "  kept  ");
  EXPECT_EQ(a.row.h1, "First");
  EXPECT_EQ(a.row.canonical, "http://site.example/a");
  EXPECT_EQ(a.row.robots, "noindex, follow");
  EXPECT_EQ(a.row.indexability, "Non-indexable: noindex");
  // The http scheme gives Insecure HTTP and the absent CSP gives Missing CSP. The markup has no
  // lang on html and no viewport meta, which gives the two accessibility findings.
  EXPECT_EQ(a.row.security_issues, (std::vector<std::string>{"Insecure HTTP", "Missing CSP"}));
  EXPECT_EQ(a.row.audit.accessibility_issues,
            (std::vector<std::string>{"Missing html lang attribute", "Missing viewport meta tag"}));
}

TEST(PageAnalysis, IndexabilityFromStatusAndHeaders) {
  struct Case {
    std::uint16_t status;
    std::string x_robots;
    std::string expected;
  };
  // 204 counts as indexable like 200, and 404 is refused for its response. A noindex in
  // X-Robots-Tag is reported ahead of the 500 status.
  const Case cases[] = {
      {200, "", "Indexable"},
      {204, "", "Indexable"},
      {200, "noindex", "Non-indexable: noindex"},
      {404, "", "Non-indexable: response"},
      {500, "none, noindex", "Non-indexable: noindex"},
  };
  const CrawlSettings s = settings_for("https://site.example/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    FetchedPage page = page_at("https://site.example/p", "<p>t</p>", c.status);
    page.x_robots_tag = c.x_robots;
    EXPECT_EQ(analyze_fetched_page(s, page).row.indexability, c.expected);
  }
}

TEST(PageAnalysis, LinksAreSplitLimitedAndQueuedUnlessNofollow) {
  // Five anchors: /one, a www subdomain, the start hostname on another scheme and port, a mailto
  // link, and /one again wrapping an image. The same hostname is internal whatever its scheme or
  // port, the www host counts as external, the mailto link is dropped, and the repeated /one is
  // kept.
  const std::string links =
      "<a href='/one'>1</a><a href='http://www.site.example/w'>2</a>"
      "<a href='https://site.example:8443/p'>3</a><a href='mailto:a@b.example'>4</a>"
      "<a href='/one'><img src='/i.png'></a>";
  struct Case {
    std::string name;
    std::string head;
    std::optional<std::uint64_t> max_links;
    std::vector<std::string> internal;
    std::vector<std::string> external;
    std::size_t queued;
    std::vector<std::string> limit_issues;
  };
  // A nofollow robots meta, matched in any case, keeps the outgoing lists but queues no links.
  // With max_links 2, only the first two anchors are processed, one internal and one external, so
  // one link is queued; the issue's count of 5 includes the mailto anchor.
  const Case cases[] = {
      {"all",
       "",
       std::nullopt,
       {"http://site.example/one", "https://site.example:8443/p", "http://site.example/one"},
       {"http://www.site.example/w"},
       3,
       {}},
      {"nofollow in capitals",
       "<meta name='robots' content='NoFollow'>",
       std::nullopt,
       {"http://site.example/one", "https://site.example:8443/p", "http://site.example/one"},
       {"http://www.site.example/w"},
       0,
       {}},
      {"first two",
       "",
       2,
       {"http://site.example/one"},
       {"http://www.site.example/w"},
       1,
       {"Processed first 2 of 5 links"}},
  };
  const CrawlSettings base = settings_for("http://site.example/");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CrawlSettings s = base;
    s.max_links_per_page = c.max_links;
    const PageAnalysis a = analyze_fetched_page(s, page_at("http://site.example/", c.head + links));
    EXPECT_EQ(a.row.outgoing_urls, c.internal);
    EXPECT_EQ(a.row.external_outgoing_urls, c.external);
    EXPECT_EQ(a.row.internal_links, c.internal.size());
    // The queued links match the internal ones, so external URLs are listed but not queued.
    EXPECT_EQ(a.links.size(), c.queued);
    EXPECT_EQ(a.images.size(), 1u);  // images are queued whatever the robots meta says
    EXPECT_EQ(a.row.audit.crawl_limit_issues, c.limit_issues);
  }
}

TEST(PageAnalysis, PageSizeLimitAndCarbon) {
  struct Case {
    std::size_t size;
    std::optional<std::uint64_t> limit;
    std::vector<std::string> issues;
  };
  // The limit is inclusive: 1024 bytes at a limit of 1024 passes, and 1025 is reported. With no
  // limit, no size finding is made even at a million bytes.
  const Case cases[] = {
      {1024, 1024, {}},
      {1025, 1024, {"Page size 1025 bytes exceeds configured limit 1024 bytes"}},
      {1000000, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    CrawlSettings s = settings_for("http://site.example/");
    s.max_page_size_bytes = c.limit;
    const PageAnalysis a =
        analyze_fetched_page(s, page_at("http://site.example/", std::string(c.size, 'a')));
    EXPECT_EQ(a.row.size_bytes, c.size);
    EXPECT_EQ(a.row.audit.crawl_limit_issues, c.issues);
    // The estimate is bytes / 1e9 * 0.81 * 442. For example, 1024 bytes gives 1024 * 358.02 / 1e9,
    // about 0.000367 grams.
    EXPECT_DOUBLE_EQ(a.row.carbon_estimate_grams,
                     static_cast<double>(c.size) / 1000000000.0 * 0.81 * 442.0);
  }
}

TEST(PageAnalysis, APageCutAtTheDownloadCapSaysSo) {
  struct Case {
    std::optional<std::uint64_t> limit;
    std::string issue;
  };
  // With no configured limit, the message names the fetch's default cap.
  const Case cases[] = {
      {std::nullopt, "Download stopped at the page size limit of 33554432 bytes"},
      {4096, "Download stopped at the page size limit of 4096 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.issue);
    CrawlSettings s = settings_for("http://site.example/");
    s.max_page_size_bytes = c.limit;
    FetchedPage page =
        page_at("http://site.example/", "<title>Start</title>" + std::string(5000, 'a'));
    // The body is only flagged as capped. With limit 4096, its 5020 bytes would exceed the limit,
    // yet only the cap issue is listed, so a capped page does not also get the size finding.
    page.body_capped = true;
    const PageAnalysis a = analyze_fetched_page(s, page);
    // The title is still read from the truncated body.
    EXPECT_EQ(a.row.title, "Start");
    EXPECT_EQ(a.row.audit.crawl_limit_issues, std::vector<std::string>{c.issue});
  }
}

// Only an HTML response is read as a page. Any other file, even one whose bytes look like markup
// or words, keeps the response's facts and its size findings but gets no fields, word count,
// text measures, markup, accessibility or policy findings, and adds nothing to the frontier.
TEST(PageAnalysis, OnlyHtmlResponsesAreReadAsPages) {
  const std::string markup =
      "<title>Looks like a page</title><p>plain words in the bytes of a file</p>"
      "<a href='/next'>next</a><img src='/picture.png'>";
  struct Case {
    std::string content_type;
    bool html;
  };
  // A media type with a charset parameter still counts as HTML; an empty content type does not.
  const Case cases[] = {
      {"text/html", true},         {"text/html; charset=utf-8", true},
      {"image/gif", false},        {"image/png", false},
      {"application/pdf", false},  {"text/plain", false},
      {"application/json", false}, {"", false},
  };
  CrawlSettings s = settings_for("https://site.example/");
  // 64 bytes is below the markup's size, so every case, HTML or not, gets the size finding.
  s.max_page_size_bytes = 64;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content_type);
    FetchedPage page = page_at("https://site.example/file", markup);
    page.content_type = c.content_type;
    // HSTS is set so that, on https, the only security finding left for an HTML page is Missing
    // CSP.
    page.has_hsts = true;
    const PageAnalysis a = analyze_fetched_page(s, page);
    const records::CrawlRow& row = a.row;
    EXPECT_EQ(row.content_type, c.content_type);
    EXPECT_EQ(row.size_bytes, markup.size());
    EXPECT_EQ(row.audit.crawl_limit_issues,
              std::vector<std::string>{"Page size " + std::to_string(markup.size()) +
                                       " bytes exceeds configured limit 64 bytes"});
    // Indexability comes from status and headers, so every content type here is indexable.
    EXPECT_EQ(row.indexability, "Indexable");
    if (c.html) {
      EXPECT_EQ(row.title, "Looks like a page");
      // The paragraph alone holds eight words, so at least 8 are counted.
      EXPECT_GE(row.word_count, 8u);
      EXPECT_FALSE(row.content_hash.empty());
      EXPECT_FALSE(row.audit.html_issues.empty());
      EXPECT_FALSE(row.audit.accessibility_issues.empty());
      EXPECT_EQ(row.security_issues, std::vector<std::string>{"Missing CSP"});
      // The link /next and the image /picture.png are each queued once.
      EXPECT_EQ(a.links.size(), 1u);
      EXPECT_EQ(a.images.size(), 1u);
    } else {
      EXPECT_EQ(row.title, "");
      EXPECT_EQ(row.word_count, 0u);
      EXPECT_EQ(row.content_hash, "");
      EXPECT_TRUE(row.audit.html_issues.empty());
      EXPECT_TRUE(row.audit.amp_issues.empty());
      EXPECT_TRUE(row.audit.accessibility_issues.empty());
      EXPECT_TRUE(row.security_issues.empty());
      EXPECT_EQ(row.internal_links, 0u);
      EXPECT_TRUE(a.links.empty());
      EXPECT_TRUE(a.images.empty());
    }
  }
}

// Pages built to make the HTML parser take minutes (129 s and 54 s before the parser's input was
// bounded) are analysed at once, with what the bounds let through.
TEST(PageAnalysis, HostilePagesAreAnalysedQuickly) {
  // One div with 200,000 attributes named a0, a1 and so on, followed by a link to show that
  // parsing goes on past the bound.
  std::string attributes = "<title>Many</title><div";
  for (int i = 0; i < 200000; ++i) attributes += " a" + std::to_string(i);
  attributes += "><a href=/next>next</a></div>";
  std::string nesting = "<title>Deep</title>";
  // 100,000 unclosed div and span pairs, which is 200,000 open elements, with a link at the
  // bottom.
  for (int i = 0; i < 100000; ++i) nesting += "<div><span>";
  nesting += "<a href=/next>next</a>";
  struct Case {
    std::string name;
    // The body is held by reference; attributes and nesting outlive the cases array.
    const std::string& body;
    std::string issue;
    std::chrono::seconds bound;
  };
  const Case cases[] = {
      {"200,000 attributes on one element", attributes,
       "Attributes past the first 256 of an element were not analysed", std::chrono::seconds(2)},
      // About 2 s under ASan on a busy machine: the bound only shows it no longer takes a minute.
      {"100,000 unclosed div and span", nesting,
       "Elements nested deeper than 512 levels were analysed as siblings",
       std::chrono::seconds(10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto start = std::chrono::steady_clock::now();
    const PageAnalysis a = analyze_fetched_page(settings_for("http://site.example/"),
                                                page_at("http://site.example/", c.body));
    const auto took = std::chrono::steady_clock::now() - start;
    // The bound is loose; the time printed below is for reading in the log and is not checked.
    EXPECT_LT(took, c.bound);
    EXPECT_EQ(a.row.size_bytes, c.body.size());
    // The link after the bounded part is still found and resolved, and the only limit issue names
    // the bound that applied.
    EXPECT_EQ(a.row.outgoing_urls, std::vector<std::string>{"http://site.example/next"});
    EXPECT_EQ(a.row.audit.crawl_limit_issues, std::vector<std::string>{c.issue});
    std::printf("%s (%zu bytes): %lld ms\n", c.name.c_str(), c.body.size(),
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  }
}

TEST(PageAnalysis, HreflangChecks) {
  const CrawlSettings s = settings_for("http://site.example/");
  const PageAnalysis a =
      analyze_fetched_page(s, page_at("http://site.example/p",
                                      "<link rel='alternate' hreflang='en_US' href='/en'>"
                                      "<link rel='alternate' hreflang='e' href='/e'>"
                                      "<link rel='alternate' hreflang='X-Default' href='/'>"));
  // en_US and e are refused as codes, and X-Default is accepted despite its capitals. No alternate
  // points at /p, so the page lacks a self reference.
  EXPECT_EQ(a.row.audit.hreflang_issues,
            (std::vector<std::string>{"Invalid hreflang code: en_US", "Invalid hreflang code: e",
                                      "Missing self-referencing hreflang"}));
}

TEST(PageAnalysis, FrontierCapSaturates) {
  // The cap is three times the URL limit, so 5 gives 15.
  EXPECT_EQ(frontier_cap(5), 15u);
  EXPECT_EQ(frontier_cap(kUnlimitedUrls), kUnlimitedUrls * 3);
  // max/2 times 3 would overflow, so the result saturates at the largest uint64 instead of
  // wrapping.
  EXPECT_EQ(frontier_cap(std::numeric_limits<std::uint64_t>::max() / 2),
            std::numeric_limits<std::uint64_t>::max());
}

// The frontier's waiting figure counts each URL (by its key: no fragment, no trailing slash)
// once, however often it is queued, and not at all once the crawl took it.
TEST(Frontier, CountsEachWaitingUrlOnce) {
  const auto entry = [](const std::string& address) {
    return FrontierEntry{url::Url::parse(address).value(), 1, 0};
  };
  Frontier frontier;
  // The first three entries share one key, so the four entries wait as two URLs.
  frontier.push_back(entry("https://site.example/a"));
  frontier.push_back(entry("https://site.example/a/"));
  frontier.push_back(entry("https://site.example/a#part"));
  frontier.push_back(entry("https://site.example/b"));
  EXPECT_EQ(frontier.size(), 4u);
  EXPECT_EQ(frontier.waiting_urls(), 2u);

  // Taking /a leaves its other entries queued (the crawl drops them as seen) but not waiting.
  std::optional<FrontierEntry> first = frontier.pop_front();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->url.href(), "https://site.example/a");
  // mark_seen returns true only for the first URL of a key, so /a/ is then reported as already
  // seen. seen also ignores the fragment.
  EXPECT_TRUE(frontier.mark_seen(first->url));
  EXPECT_FALSE(frontier.mark_seen(entry("https://site.example/a/").url));
  EXPECT_TRUE(frontier.seen(entry("https://site.example/a#other").url));
  EXPECT_EQ(frontier.waiting_urls(), 1u);
  frontier.push_back(entry("https://site.example/a"));
  // Queued again while it is seen, /a adds an entry but not a waiting URL.
  EXPECT_EQ(frontier.waiting_urls(), 1u);

  // A batch taken ahead and put back counts again.
  frontier.forget_seen(url_key(first->url));
  EXPECT_FALSE(frontier.seen(first->url));
  // Two URLs wait: /b and the /a key, whose three queued entries count once.
  EXPECT_EQ(frontier.waiting_urls(), 2u);

  // The /a queued while it was seen leaves as nothing; the others are taken.
  while (!frontier.empty()) {
    // Each popped URL is marked seen, which is what brings the waiting count down to zero.
    if (std::optional<FrontierEntry> next = frontier.pop_front()) frontier.mark_seen(next->url);
  }
  EXPECT_EQ(frontier.waiting_urls(), 0u);
  // A seen URL queued again never waits; forgetting a key never seen changes nothing.
  frontier.push_back(entry("https://site.example/b/"));
  frontier.forget_seen("https://site.example/never");
  EXPECT_EQ(frontier.waiting_urls(), 0u);
}

// An entry taken off as it is held tells whether its URL is seen from its text alone, by the same
// key, and put back it waits again as it did.
TEST(Frontier, TakenEntriesKeepTheirKeyAndCountWhenPutBack) {
  Frontier frontier;
  // a and a/#top share one key, so the four entries wait as three URLs. Each entry carries depth 2
  // and hops 1.
  for (const char* address : {"https://site.example/a", "https://site.example/a/#top",
                              "http://site.example:8080/c?q=1#x", "https://site.example/b"}) {
    frontier.push_back(FrontierEntry{url::Url::parse(address).value(), 2, 1});
  }
  EXPECT_EQ(frontier.waiting_urls(), 3u);
  Frontier::Taken a = frontier.take_front();
  // entry_of parses the taken text back into a FrontierEntry, keeping its depth and hops.
  std::optional<FrontierEntry> parsed = Frontier::entry_of(a);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->depth, 2u);
  EXPECT_EQ(parsed->hops, 1u);
  ASSERT_TRUE(frontier.mark_seen(parsed->url));
  Frontier::Taken again = frontier.take_front();
  // The second entry, a/#top, is known as seen from its Taken alone, because its key matches the
  // one just marked.
  EXPECT_TRUE(frontier.seen(again));
  Frontier::Taken c = frontier.take_front();
  EXPECT_FALSE(frontier.seen(c));
  // Only b still waits: a is seen and c has been taken out.
  EXPECT_EQ(frontier.waiting_urls(), 1u);

  // Queued again once seen, the URL still takes its place in the queue but never waits, and it
  // leaves as a seen one.
  frontier.push_back(FrontierEntry{url::Url::parse("https://site.example/a/#again").value(), 3, 0});
  EXPECT_EQ(frontier.size(), 2u);
  EXPECT_EQ(frontier.waiting_urls(), 1u);

  // Put back in reverse order, the three taken entries return in their first order, ahead of b and
  // a/#again, five entries in all.
  frontier.put_front(c);
  frontier.put_front(again);
  frontier.put_front(a);
  frontier.forget_seen(url_key(parsed->url));
  EXPECT_EQ(frontier.size(), 5u);
  // With a's key forgotten, a, c and b wait again: three keys over five entries.
  EXPECT_EQ(frontier.waiting_urls(), 3u);
  EXPECT_EQ(frontier.pop_front()->url.href(), "https://site.example/a");
  ASSERT_TRUE(frontier.mark_seen(url::Url::parse("https://site.example/a").value()));
  // These take a/#top, c and b.
  for (int i = 0; i < 3; ++i) frontier.take_front();
  Frontier::Taken last = frontier.take_front();
  EXPECT_TRUE(frontier.seen(last));
  // The last entry, a/#again, reports seen, and entry_of gives nothing for it.
  EXPECT_FALSE(Frontier::entry_of(last));
  EXPECT_TRUE(frontier.empty());
  EXPECT_EQ(frontier.waiting_urls(), 0u);
}

TEST(PageFetch, SecurityIssuesBySchemeAndHeaders) {
  struct Case {
    std::string url;
    bool hsts;
    bool csp;
    std::vector<std::string> expected;
  };
  // Plain http gets Insecure HTTP and no HSTS finding, and https without HSTS gets Missing HSTS. A
  // missing CSP is reported on either scheme.
  const Case cases[] = {
      {"http://a.example/", false, false, {"Insecure HTTP", "Missing CSP"}},
      {"https://a.example/", false, false, {"Missing HSTS", "Missing CSP"}},
      {"https://a.example/", true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(security_issues(url::Url::parse(c.url).value(), c.hsts, c.csp), c.expected);
  }
}

TEST(PageFetch, RedirectRowsAtAndBelowTheHopLimit) {
  CrawlSettings s = settings_for("http://site.example/");
  s.max_redirects = 10;
  http::Response response;
  response.status = 301;
  response.headers = {{"location", "/next"}, {"x-robots-tag", "NoIndex"}};
  // Depth 2 and hops 9, one under the limit of 10. The Location /next resolves against the entry
  // URL, and X-Robots-Tag is lower-cased.
  BatchEntry entry{url::Url::parse("http://site.example/a").value(), 2, 9, {}};
  records::CrawlRow below = redirect_row(s, entry, response, 7);
  EXPECT_EQ(below.indexability, "Non-indexable: redirect");
  EXPECT_EQ(below.final_url, "http://site.example/next");
  EXPECT_EQ(below.x_robots_tag, "noindex");
  EXPECT_TRUE(below.audit.crawl_limit_issues.empty());
  entry.hops = 10;
  // With hops equal to max_redirects, the row is marked as stopped at the limit and gains the
  // limit issue.
  records::CrawlRow at = redirect_row(s, entry, response, 7);
  EXPECT_EQ(at.indexability, "Non-indexable: redirect limit reached");
  EXPECT_EQ(at.audit.crawl_limit_issues,
            (std::vector<std::string>{"Redirect chain stopped at configured limit of 10 hops"}));
}

}  // namespace
}  // namespace quillon::crawl
