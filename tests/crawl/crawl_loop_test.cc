#include "core/crawl/crawl_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/analysis/cross_row.h"
#include "core/crawl/live_rows.h"
#include "core/net/public_url.h"
#include "tests/crawl/env_guard.h"
#include "tests/crawl/fixture_site.h"
#include "tests/http/peak_memory.h"

namespace quillon::crawl {
namespace {

using records::CrawlOptions;
using records::CrawlRow;
using testing::EnvGuard;
using testing::FixtureSite;
using testing::HttpReply;
using testing::HttpRequest;

const std::string kSite = std::string(QUILLON_CRAWL_FIXTURES) + "/site.json";

nlohmann::json read_json(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

CrawlOptions options_from(const nlohmann::json& value) {
  Result<std::optional<CrawlOptions>> read = records::read_crawl_options(value.dump());
  EXPECT_TRUE(read.ok()) << read.error();
  return read.value().value_or(CrawlOptions{});
}

Result<std::vector<CrawlRow>> crawl(const std::string& start, std::uint64_t limit,
                                    const CrawlOptions& options) {
  return crawl_site(start, limit, options, std::nullopt, {}, {});
}

std::vector<std::string> urls_of(const std::vector<CrawlRow>& rows) {
  std::vector<std::string> urls;
  for (const CrawlRow& row : rows) urls.push_back(row.url);
  return urls;
}

int requests_for(const FixtureSite& site, const std::string& target) {
  int count = 0;
  for (const HttpRequest& r : site.requests()) count += r.target == target ? 1 : 0;
  return count;
}

// The whole fixture site crawled once: every row of the manifest, in order, and nothing else.
TEST(CrawlLoop, FixtureSiteYieldsTheManifestRows) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site(kSite);
  const nlohmann::json manifest = read_json(std::string(QUILLON_CRAWL_FIXTURES) + "/manifest.json");
  Result<std::vector<CrawlRow>> rows =
      crawl(site.url("/"), manifest.at("limit").get<std::uint64_t>(),
            options_from(manifest.at("options")));
  ASSERT_TRUE(rows.ok()) << rows.error();
  std::vector<CrawlRow> result = std::move(rows).value();
  analysis::materialize_cross_row_issues(result);

  std::vector<std::string> expected_urls;
  for (const auto& want : manifest.at("rows")) expected_urls.push_back(site.expand(want.at("url")));
  ASSERT_EQ(urls_of(result), expected_urls);
  for (std::size_t i = 0; i < result.size(); ++i) {
    const CrawlRow& row = result[i];
    const nlohmann::json& want = manifest.at("rows")[i];
    SCOPED_TRACE(row.url);
    EXPECT_EQ(row.status, want.at("status").get<int>());
    EXPECT_EQ(row.title, want.at("title").get<std::string>());
    EXPECT_EQ(row.canonical, site.expand(want.at("canonical")));
    EXPECT_EQ(row.indexability, want.at("indexability").get<std::string>());
    EXPECT_EQ(row.depth, want.at("depth").get<std::uint64_t>());
    EXPECT_EQ(row.inlinks, want.at("inlinks").get<std::uint64_t>());
    EXPECT_EQ(row.internal_links, want.at("internalLinks").get<std::uint64_t>());
    EXPECT_EQ(row.external_links, want.at("externalLinks").get<std::uint64_t>());
    EXPECT_EQ(row.final_url, site.expand(want.at("finalUrl")));
    std::vector<std::string> outgoing;
    for (const auto& link : want.at("outgoingUrls")) outgoing.push_back(site.expand(link));
    EXPECT_EQ(row.outgoing_urls, outgoing);
    for (const auto& tab : want.at("tabsInclude")) {
      EXPECT_NE(std::find(row.tabs.begin(), row.tabs.end(), tab.get<std::string>()), row.tabs.end())
          << "tab " << tab;
    }
    EXPECT_FALSE(row.tabs.empty());
  }
  // Refused by robots.txt, beyond the depth limit, or linked only from a nofollow page.
  EXPECT_EQ(requests_for(site, "/private/secret"), 0);
  EXPECT_EQ(requests_for(site, "/deep/2"), 0);
  EXPECT_EQ(requests_for(site, "/only-from-nofollow"), 0);
  EXPECT_EQ(requests_for(site, "/"), 1);
}

// The text with each 127.0.0.1:<port> as {host}: the fixture site's port changes with each server.
std::string without_ports(const std::string& text) {
  const std::string host = "127.0.0.1:";
  std::string out;
  std::size_t at = 0;
  for (std::size_t hit = text.find(host); hit != std::string::npos; hit = text.find(host, at)) {
    out.append(text, at, hit - at);
    out += "{host}";
    at = hit + host.size();
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
  }
  return out.append(text, at);
}

// A batch's pages are analysed together; their rows, links and redirect targets must still come
// out exactly as when each URL is fetched and handled alone.
TEST(CrawlLoop, AWideBatchYieldsTheRowsOfOneRequestAtATime) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  const nlohmann::json manifest = read_json(std::string(QUILLON_CRAWL_FIXTURES) + "/manifest.json");
  auto rows_at = [&](std::uint64_t concurrency, std::uint64_t limit = 0) {
    FixtureSite site(kSite);
    CrawlOptions options = options_from(manifest.at("options"));
    options.concurrency = concurrency;
    Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), limit, options);
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> texts;
    for (CrawlRow row : rows.value()) {
      row.response_time_ms = 0;  // the one field that depends on timing
      texts.push_back(without_ports(records::write_crawl_row(row)));
    }
    return texts;
  };
  const std::vector<std::string> one = rows_at(1);
  ASSERT_GT(one.size(), 10u);
  for (std::uint64_t concurrency : {4, 32}) {
    SCOPED_TRACE(concurrency);
    EXPECT_EQ(rows_at(concurrency), one);
  }
  // With a limit the frontier cap (three times the limit) refuses links, counting the entries
  // already taken for the batch fetched ahead as still waiting.
  const std::vector<std::string> capped = rows_at(1, 5);
  ASSERT_EQ(capped.size(), 5u);
  for (std::uint64_t concurrency : {2, 4, 32}) {
    SCOPED_TRACE(concurrency);
    EXPECT_EQ(rows_at(concurrency, 5), capped);
  }
}

// The live store holds the rows the crawl published, not copies of them.
TEST(CrawlLoop, LiveRowsAreTheRowsTheCrawlPublished) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site(kSite);
  const std::string project = "p-shared-rows";
  SharedRows published;
  CrawlHooks hooks;
  hooks.publish_live = [&](const SharedRow& row) {
    published.push_back(row);
    publish_live(project, published);
  };
  CrawlOptions options;
  options.concurrency = 4;
  Result<std::vector<CrawlRow>> rows = crawl_site(site.url("/"), 6, options, project, {}, hooks);
  ASSERT_TRUE(rows.ok()) << rows.error();
  const SharedRows live = shared_live_rows(project);
  ASSERT_EQ(live.size(), 6u);
  for (std::size_t i = 0; i < live.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(live[i].get(), published[i].get());
    EXPECT_EQ(live[i]->url, rows.value()[i].url);
  }
  if (auto store = LIVE_CRAWL_ROWS.lock(); store.ok()) (*store)->erase(project);
}

TEST(CrawlLoop, LoopbackStartUrlNeedsThePrivateOutboundSwitch) {
  EnvGuard deny("ALLOW_PRIVATE_OUTBOUND", std::nullopt);
  FixtureSite site(kSite);
  Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), 0, {});
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(), net::kRefusedDestinationText);
  EXPECT_TRUE(site.requests().empty());
}

TEST(CrawlLoop, LimitCutsTheCrawlAndSkipsSitemapsAtOneHundred) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  struct Case {
    std::uint64_t limit;
    std::uint64_t concurrency;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {1, 4, {"/"}},
      {3, 4, {"/", "/a", "/old"}},
      {3, 1, {"/", "/a", "/old"}},
      {100, 32, {}},  // filled below: every row but the sitemap's orphan
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    FixtureSite site(kSite);
    CrawlOptions options;
    options.concurrency = c.concurrency;
    Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), c.limit, options);
    ASSERT_TRUE(rows.ok()) << rows.error();
    if (c.paths.empty()) {
      EXPECT_EQ(requests_for(site, "/sitemap.xml"), 0);
      EXPECT_EQ(requests_for(site, "/orphan"), 0);
      EXPECT_GT(rows.value().size(), 10u);
      continue;
    }
    std::vector<std::string> expected;
    for (const std::string& path : c.paths) expected.push_back(site.url(path));
    EXPECT_EQ(urls_of(rows.value()), expected);
  }
}

TEST(CrawlLoop, ExcludedStartUrlGivesNoRows) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site(kSite);
  CrawlOptions options;
  options.exclude_regex = "127\\.0\\.0\\.1";
  Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), 5, options);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_TRUE(rows.value().empty());
}

// Each request's time is its own, not the wait for the slowest request of its batch; a body
// whose deadline runs out is a failed fetch, never an empty page.
TEST(CrawlLoop, ResponseTimesAreEachRequestsOwnAndALateBodyIsAConnectionError) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site("");
  site.set("/", {200,
                 {{"Content-Type", "text/html"}},
                 "<a href='/slow'>s</a><a href='/fast'>f</a><a href='/stall'>t</a>"
                 "<a href='http://127.0.0.1:1/down'>d</a>"});
  site.set("/slow", {200,
                     {{"Content-Type", "text/html"}},
                     "<title>slow</title>",
                     std::chrono::milliseconds(400)});
  site.set("/fast", {200, {{"Content-Type", "text/html"}}, "<title>fast</title>"});
  HttpReply stall{200, {{"Content-Type", "text/html"}}, std::string(64, 'x')};
  stall.piece_size = 8;
  stall.piece_pause = std::chrono::milliseconds(300);
  site.set("/stall", stall);
  CrawlOptions options;
  options.timeout = 1;
  Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), 10, options);
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(urls_of(rows.value()),
            (std::vector<std::string>{site.url("/"), site.url("/slow"), site.url("/fast"),
                                      site.url("/stall"), "http://127.0.0.1:1/down"}));
  const std::vector<CrawlRow>& r = rows.value();
  EXPECT_GE(r[1].response_time_ms, 400u);
  EXPECT_LT(r[2].response_time_ms, 300u);
  EXPECT_EQ(r[3].status, 0);
  EXPECT_EQ(r[3].indexability, "Connection error");
  EXPECT_EQ(r[3].size_bytes, 0u);
  EXPECT_GE(r[3].response_time_ms, 900u);  // its own deadline of 1 s
  // A refused connection fails at once, whatever the rest of its batch waits for.
  EXPECT_EQ(r[4].indexability, "Connection error");
  EXPECT_LT(r[4].response_time_ms, 300u);
}

// The requests of the batches in flight go out as earlier ones end, never more at once than the
// concurrency: a slow page holds its own place, not its whole batch's or the next one's.
TEST(CrawlLoop, RequestsKeepToTheConcurrencyAndASlowPageHoldsOnlyItsPlace) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site("");
  std::string links = "<a href='/slow'>s</a>";
  for (int i = 1; i <= 11; ++i) links += "<a href='/f" + std::to_string(i) + "'>f</a>";
  site.set("/", {200, {{"Content-Type", "text/html"}}, links});
  using Clock = std::chrono::steady_clock;
  const std::chrono::milliseconds slow(2500), fast(30);
  // Each answer waits before its status line: on the server, a request is on its way at least
  // from its arrival until then.
  std::map<std::string, std::pair<Clock::time_point, Clock::time_point>> served;
  site.set_dynamic([&](const HttpRequest& request) -> std::optional<HttpReply> {
    const std::string& target = request.target;
    if (target != "/slow" && target.rfind("/f", 0) != 0) return std::nullopt;
    const auto wait = target == "/slow" ? slow : fast;
    served[target] = {Clock::now(), Clock::now() + wait};  // the site's lock is held here
    return HttpReply{200, {{"Content-Type", "text/html"}}, "<title>" + target + "</title>", wait};
  });
  CrawlOptions options;
  options.concurrency = 4;
  Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), 0, options);
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(rows.value().size(), 13u);
  ASSERT_EQ(served.size(), 12u);
  std::size_t most = 0;
  for (const auto& [target, span] : served) {
    std::size_t at_once = 0;
    for (const auto& [other, other_span] : served) {
      if (other_span.first <= span.first && span.first < other_span.second) ++at_once;
    }
    most = std::max(most, at_once);
  }
  EXPECT_LE(most, 4u);
  EXPECT_GE(most, 2u);
  // /slow, /f1 .. /f3 are one batch, and /f4 .. /f7 and /f8 .. /f11 the two after it, which a
  // crawl that keeps nothing as it goes takes ahead: those went out as the fast pages ended.
  EXPECT_LT(served["/f11"].first, served["/slow"].second);
}

// A page that expands without end, compressed or not, is read up to the page-size limit and
// analysed from its start; the crawl goes on and ends.
TEST(CrawlLoop, BombsAndEndlessPagesBecomeRowsCutAtThePageSizeLimit) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site("");
  site.set("/", {200,
                 {{"Content-Type", "text/html"}},
                 "<a href='/bomb'>b</a><a href='/endless'>e</a><a href='/small'>s</a>"});
  site.set("/small", {200, {{"Content-Type", "text/html"}}, "<title>small</title>"});
  // Plain words: the tree stays small, so what the test measures is the body, not the DOM.
  const std::string piece = "Again and again the same words, ";
  site.set_dynamic([&](const HttpRequest& request) -> std::optional<HttpReply> {
    const bool bomb = request.target == "/bomb";
    if (!bomb && request.target != "/endless") return std::nullopt;
    HttpReply reply;
    reply.headers = {{"Content-Type", "text/html"}};
    if (bomb) reply.headers.emplace_back("Content-Encoding", "gzip");
    reply.stream = testing::repeated_body(piece, bomb ? 2ull << 30 : ~0ull, bomb);
    return reply;
  });
  CrawlOptions options;
  options.max_page_size_kb = 2048;
  constexpr std::uint64_t kLimit = 2048 * 1024;
  testing::PeakMemory memory;
  Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), 10, options);
  ASSERT_TRUE(rows.ok()) << rows.error();
  const std::vector<CrawlRow>& r = rows.value();
  ASSERT_EQ(urls_of(r), (std::vector<std::string>{site.url("/"), site.url("/bomb"),
                                                  site.url("/endless"), site.url("/small")}));
  for (const CrawlRow& row : {r[1], r[2]}) {
    SCOPED_TRACE(row.url);
    EXPECT_EQ(row.status, 200);
    EXPECT_EQ(row.indexability, "Indexable");
    EXPECT_EQ(row.size_bytes, kLimit);
    EXPECT_EQ(row.audit.crawl_limit_issues,
              std::vector<std::string>{"Download stopped at the page size limit of 2097152 bytes"});
    EXPECT_EQ(row.word_count, kLimit / piece.size() * 6);
  }
  EXPECT_TRUE(r[3].audit.crawl_limit_issues.empty());
  EXPECT_LT(memory.growth(), kLimit + (100u << 20));
  std::printf("peak memory grew by %llu MiB\n",
              static_cast<unsigned long long>(memory.growth() >> 20));
}

struct Recorder {
  std::vector<std::string> published;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
  std::vector<JobPoll> states;  // answered in order; the last one repeats
  std::size_t polls = 0;

  CrawlHooks hooks() {
    CrawlHooks h;
    h.job_state = [this] {
      JobPoll s = states.empty() ? JobPoll::kRunning : states[std::min(polls, states.size() - 1)];
      ++polls;
      return s;
    };
    h.update_queue = [this](std::uint64_t rows, std::uint64_t waiting) {
      progress.emplace_back(rows, waiting);
    };
    h.publish_live = [this](const SharedRow& row) { published.push_back(row->url); };
    h.pause_step = std::chrono::milliseconds(1);
    return h;
  }
};

TEST(CrawlLoop, LiveHooksSeeEachNewRowAndTheQueueBeforeEachBatch) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site(kSite);
  Recorder recorder;
  CrawlOptions options;
  options.concurrency = 2;
  Result<std::vector<CrawlRow>> rows =
      crawl_site(site.url("/"), 3, options, std::string("p1"), {}, recorder.hooks());
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(recorder.published, urls_of(rows.value()));
  // Batch one holds the start URL; batch two the first two links; the last figures come once
  // the crawl has ended at its limit.
  ASSERT_EQ(recorder.progress.size(), 3u);
  EXPECT_EQ(recorder.progress[0], (std::pair<std::uint64_t, std::uint64_t>{0, 1}));
  EXPECT_EQ(recorder.progress[1].first, 1u);
  EXPECT_EQ(recorder.progress[2].first, 3u);
  EXPECT_GT(recorder.progress[2].second, 0u);

  // Without a live project id the hooks are never called.
  Recorder unused;
  ASSERT_TRUE(crawl_site(site.url("/"), 2, options, std::nullopt, {}, unused.hooks()).ok());
  EXPECT_EQ(unused.polls, 0u);
  EXPECT_TRUE(unused.published.empty());
}

// Every page of the site links to every page: the queue figures count each URL once, the
// crawl's own pages not at all, and the last figures are what the crawl left.
TEST(CrawlLoop, TheQueueFiguresCountDistinctUrls) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  constexpr int kPages = 15;
  struct Case {
    std::uint64_t limit;
    std::pair<std::uint64_t, std::uint64_t> last;
  };
  const Case cases[] = {
      {50, {kPages, 0}},  // the whole site: nothing left
      {5, {5, 10}},       // cut by the limit: the ten pages not crawled
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    FixtureSite site(kSite);
    site.set_dynamic([](const HttpRequest& request) -> std::optional<HttpReply> {
      if (request.target.rfind("/n/", 0) != 0) return std::nullopt;
      std::string body = "<title>" + request.target + "</title>";
      for (int i = 0; i < kPages; ++i) body += "<a href='/n/" + std::to_string(i) + "'>p</a>";
      return HttpReply{200, {{"Content-Type", "text/html"}}, body};
    });
    Recorder recorder;
    CrawlOptions options;
    options.concurrency = 1;
    options.respect_robots = false;
    Result<std::vector<CrawlRow>> rows =
        crawl_site(site.url("/n/0"), c.limit, options, std::string("p1"), {}, recorder.hooks());
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows.value().size(), c.last.first);
    ASSERT_FALSE(recorder.progress.empty());
    for (const auto& [crawled, waiting] : recorder.progress) {
      EXPECT_LE(crawled + waiting, static_cast<std::uint64_t>(kPages))
          << crawled << " + " << waiting;
    }
    EXPECT_EQ(recorder.progress.back(), c.last);
  }
}

// Images and a PDF are crawled as rows of their own, but only the HTML page is read as a page:
// the files have no words, no markup, accessibility or policy findings and no page tabs.
TEST(CrawlLoop, ImagesAndAPdfAreRowsWithoutPageFindings) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site(kSite);
  site.set("/", {200,
                 {{"Content-Type", "text/html; charset=utf-8"}},
                 "<html><head><title>Media</title></head><body><p>Home words here</p>"
                 "<img src='/logo.gif' alt='Logo'><img src='/pixel.png' alt='Pixel'>"
                 "<a href='/guide.pdf'>Guide</a></body></html>"});
  site.set("/logo.gif", {200,
                         {{"Content-Type", "image/gif"}},
                         "GIF89a <title>not a title</title> words hidden in image bytes"});
  site.set("/guide.pdf", {200,
                          {{"Content-Type", "application/pdf"}},
                          "%PDF-1.4 <html><body>words of a document <a href='/a'>a</a>"});
  Result<std::vector<CrawlRow>> crawled = crawl(site.url("/"), 10, CrawlOptions{});
  ASSERT_TRUE(crawled.ok()) << crawled.error();
  std::vector<CrawlRow> rows = std::move(crawled).value();
  analysis::materialize_cross_row_issues(rows);
  ASSERT_EQ(urls_of(rows),
            (std::vector<std::string>{site.url("/"), site.url("/guide.pdf"), site.url("/logo.gif"),
                                      site.url("/pixel.png")}));
  EXPECT_GT(rows[0].word_count, 0u);
  EXPECT_FALSE(rows[0].audit.html_issues.empty());
  EXPECT_FALSE(rows[0].audit.accessibility_issues.empty());
  const std::vector<std::string> page_tabs = {
      "Page Titles",   "Meta Description", "H1",  "H2",    "Content",    "Canonicals",
      "Accessibility", "HTML Validation",  "AMP", "Links", "Duplicates", "Structured Data"};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const CrawlRow& row = rows[i];
    SCOPED_TRACE(row.url);
    EXPECT_EQ(row.status, 200);
    EXPECT_EQ(row.word_count, 0u);
    EXPECT_EQ(row.title, "");
    EXPECT_TRUE(row.audit.html_issues.empty());
    EXPECT_TRUE(row.audit.amp_issues.empty());
    EXPECT_TRUE(row.audit.accessibility_issues.empty());
    EXPECT_EQ(row.security_issues, std::vector<std::string>{"Insecure HTTP"});
    EXPECT_TRUE(row.outgoing_urls.empty());
    for (const std::string& tab : page_tabs) {
      EXPECT_EQ(std::find(row.tabs.begin(), row.tabs.end(), tab), row.tabs.end()) << tab;
      EXPECT_EQ(row.issues.count(tab), 0u) << tab;
    }
  }
  // The PDF's link was not followed.
  EXPECT_EQ(requests_for(site, "/a"), 0);
}

TEST(CrawlLoop, PausedThenStoppedEndsBeforeAnyPage) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site(kSite);
  Recorder recorder;
  recorder.states = {JobPoll::kPaused, JobPoll::kPaused, JobPoll::kStopped};
  Result<std::vector<CrawlRow>> rows =
      crawl_site(site.url("/"), 0, {}, std::string("p1"), {}, recorder.hooks());
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_TRUE(rows.value().empty());
  EXPECT_EQ(recorder.polls, 3u);
  EXPECT_EQ(requests_for(site, "/"), 0);
}

// The next batch is fetched while the one before is handled; a pause or a stop at the loop
// head puts it back unrecorded, so that a paused crawl yields the rows of an uninterrupted one
// and a stopped crawl the rows of the batches handled before the stop.
TEST(CrawlLoop, APauseOrAStopRecordsNothingOfTheBatchFetchedAhead) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site(kSite);
  CrawlOptions options;
  options.concurrency = 2;
  auto run = [&](std::vector<JobPoll> states, Recorder& recorder) {
    recorder.states = std::move(states);
    Result<std::vector<CrawlRow>> rows =
        crawl_site(site.url("/"), 0, options, std::string("p1"), {}, recorder.hooks());
    EXPECT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(recorder.published, urls_of(rows.value()));
    return urls_of(rows.value());
  };
  Recorder plain;
  const std::vector<std::string> all = run({}, plain);
  ASSERT_GT(all.size(), 6u);

  Recorder paused;
  EXPECT_EQ(run({JobPoll::kRunning, JobPoll::kRunning, JobPoll::kPaused, JobPoll::kPaused,
                 JobPoll::kRunning},
                paused),
            all);
  EXPECT_EQ(paused.progress, plain.progress);

  Recorder stopped;
  const std::vector<std::string> first =
      run({JobPoll::kRunning, JobPoll::kRunning, JobPoll::kRunning, JobPoll::kStopped}, stopped);
  // Three batches, then the last figures: the rows and the URLs the stop left waiting (the
  // batch fetched ahead among them).
  ASSERT_EQ(stopped.progress.size(), 4u);
  // The rows of the third batch (one or two) come last; none of the fourth, fetched ahead.
  const std::uint64_t rows_before = stopped.progress[2].first;
  EXPECT_GT(first.size(), rows_before);
  EXPECT_LE(first.size(), rows_before + 2);
  EXPECT_TRUE(std::equal(first.begin(), first.end(), all.begin()));
  EXPECT_EQ(stopped.progress[3].first, first.size());
  EXPECT_GT(stopped.progress[3].second, 0u);
}

TEST(CrawlLoop, ResumedRowsSeedTheSeenSetAndTheFrontier) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site(kSite);
  CrawlRow home;
  home.url = site.url("/");
  home.outgoing_urls = {site.url("/a"), site.url("/"), "http://other.example/x"};
  Recorder recorder;
  struct Case {
    std::uint64_t limit;
    std::vector<std::string> paths;
    std::uint64_t home_inlinks;  // its own link to "/", and /a's once /a is crawled
  };
  const Case cases[] = {{1, {"/"}, 1}, {2, {"/", "/a"}, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.limit);
    Result<std::vector<CrawlRow>> rows = crawl_site(site.url("/"), c.limit, {}, std::string("p1"),
                                                    share_rows({home}), recorder.hooks());
    ASSERT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> expected;
    for (const std::string& path : c.paths) expected.push_back(site.url(path));
    EXPECT_EQ(urls_of(rows.value()), expected);
    EXPECT_EQ(rows.value()[0].inlinks, c.home_inlinks);
    EXPECT_FALSE(rows.value()[0].tabs.empty());
  }
  EXPECT_EQ(requests_for(site, "/"), 0);
  EXPECT_EQ(requests_for(site, "/a"), 1);
}

// A resumed run queues what the interrupted one would have queued after its rows: the target of
// a same-host redirect (its hop count counted along the chain, so the redirect limit still
// holds) and the links of followed pages, never the links of a nofollow page.
TEST(CrawlLoop, ResumedRowsQueueRedirectTargetsWithTheirHops) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site(kSite);
  const HttpReply page{200, {{"Content-Type", "text/html"}}, "<html><body>t</body></html>"};
  for (const char* path : {"/t/1", "/t/3", "/hidden", "/r/1", "/r/2", "/r/3"}) site.set(path, page);
  auto row = [&](const std::string& path, std::uint16_t status, std::uint64_t depth) {
    CrawlRow r;
    r.url = site.url(path);
    r.status = status;
    r.depth = depth;
    return r;
  };
  CrawlRow home = row("/", 200, 0);
  home.outgoing_urls = {site.url("/r/1"), site.url("/r/2"), site.url("/nf"), site.url("/r/4")};
  CrawlRow nofollow = row("/nf", 200, 1);
  nofollow.robots = "noindex, nofollow";
  nofollow.outgoing_urls = {site.url("/hidden")};
  CrawlRow r1 = row("/r/1", 301, 1);
  r1.final_url = site.url("/t/1");
  CrawlRow r2 = row("/r/2", 302, 1);
  r2.final_url = site.url("/r/3");
  CrawlRow r3 = row("/r/3", 301, 1);
  r3.final_url = site.url("/t/3");
  CrawlRow r4 = row("/r/4", 301, 1);
  r4.final_url = "http://other.example/t/4";
  struct Case {
    int max_redirects;
    std::vector<std::string> fetched;  // beside robots.txt
  };
  const Case cases[] = {{2, {"/t/1", "/t/3"}}, {1, {"/t/1"}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_redirects);
    const std::size_t before = site.requests().size();
    CrawlOptions options;
    options.max_redirects = c.max_redirects;
    Recorder recorder;
    Result<std::vector<CrawlRow>> rows =
        crawl_site(site.url("/"), 50, options, std::string("p1"),
                   share_rows({home, nofollow, r1, r2, r3, r4}), recorder.hooks());
    ASSERT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> fetched;
    const std::vector<HttpRequest> requests = site.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      if (requests[i].target != "/robots.txt") fetched.push_back(requests[i].target);
    }
    // One batch fetches both targets at once: the site may see them in either order.
    std::sort(fetched.begin(), fetched.end());
    EXPECT_EQ(fetched, c.fetched);
    EXPECT_EQ(rows.value().size(), 6 + c.fetched.size());
  }
}

// A redirect chain is followed hop by hop up to maxRedirects; the hop that reaches the limit
// says so, and nothing past it nor on another host is requested.
TEST(CrawlLoop, RedirectChainsStopAtTheLimitAndStayOnTheHost) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site("");
  site.set("/", {200, {{"Content-Type", "text/html"}}, "<a href='/a'>a</a><a href='/away'>x</a>"});
  site.set("/a", {301, {{"Location", "/b"}}, ""});
  site.set("/b", {301, {{"Location", "/c"}}, ""});
  site.set("/c", {301, {{"Location", "/end"}}, ""});
  site.set("/end", {200, {{"Content-Type", "text/html"}}, "<title>End</title>"});
  site.set("/away", {302, {{"Location", "http://other.example/landing"}}, ""});
  struct Case {
    int max_redirects;
    std::vector<std::string> fetched;   // in order, beside robots.txt
    std::vector<std::string> at_limit;  // the redirect rows that reached the limit
  };
  const Case cases[] = {
      {3, {"/", "/a", "/away", "/b", "/c", "/end"}, {}},
      {2, {"/", "/a", "/away", "/b", "/c"}, {"/c"}},
      {0, {"/", "/a", "/away"}, {"/a", "/away"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_redirects);
    const std::size_t before = site.requests().size();
    CrawlOptions options;
    options.max_redirects = c.max_redirects;
    Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), 50, options);
    ASSERT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> fetched;
    const std::vector<HttpRequest> requests = site.requests();
    for (std::size_t i = before; i < requests.size(); ++i) {
      if (requests[i].target != "/robots.txt") fetched.push_back(requests[i].target);
    }
    std::sort(fetched.begin(), fetched.end());
    std::vector<std::string> want = c.fetched;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(fetched, want);
    for (const CrawlRow& row : rows.value()) {
      bool at_limit = false;
      for (const std::string& path : c.at_limit) at_limit = at_limit || row.url == site.url(path);
      EXPECT_EQ(row.indexability == "Non-indexable: redirect limit reached", at_limit) << row.url;
      if (row.url == site.url("/away")) {
        EXPECT_EQ(row.final_url, "http://other.example/landing");
      }
    }
  }
}

// A robots.txt rule that names a query refuses only the URLs whose query matches it.
TEST(CrawlLoop, RobotsRulesWithAQueryAreCheckedAgainstPathAndQuery) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site("");
  site.set("/robots.txt", {200,
                           {{"Content-Type", "text/plain"}},
                           "User-agent: *\nDisallow: /*?session=\nDisallow: /list?sort=price$\n"});
  const HttpReply page{200, {{"Content-Type", "text/html"}}, "<title>Page</title>"};
  site.set("/", {200,
                 {{"Content-Type", "text/html"}},
                 "<a href='/p?session=1'>1</a><a href='/p?id=2'>2</a>"
                 "<a href='/list?sort=price'>3</a><a href='/list?sort=price&amp;page=2'>4</a>"});
  site.set_dynamic([page](const HttpRequest& r) -> std::optional<HttpReply> {
    if (r.target.rfind("/p?", 0) == 0 || r.target.rfind("/list?", 0) == 0) return page;
    return std::nullopt;
  });
  Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), 50, CrawlOptions{});
  ASSERT_TRUE(rows.ok()) << rows.error();
  EXPECT_EQ(requests_for(site, "/p?session=1"), 0);
  EXPECT_EQ(requests_for(site, "/list?sort=price"), 0);
  EXPECT_EQ(requests_for(site, "/p?id=2"), 1);
  EXPECT_EQ(requests_for(site, "/list?sort=price&page=2"), 1);
}

TEST(CrawlLoop, FormLoginUnlocksTheMembersPage) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site("");
  site.set("/", {200, {{"Content-Type", "text/html"}}, "<a href='/members'>m</a>"});
  site.set("/login", {302, {{"Set-Cookie", "session=ok; Path=/"}, {"Location", "/welcome"}}, ""});
  // The members page answers only to the session cookie.
  site.set_dynamic([](const HttpRequest& r) -> std::optional<HttpReply> {
    if (r.target != "/members") return std::nullopt;
    if (r.header("cookie") != "session=ok") return HttpReply{403, {}, "<title>No</title>"};
    return HttpReply{200, {{"Content-Type", "text/html"}}, "<title>Members</title>"};
  });
  struct Case {
    std::string login_url;
    records::TextMap fields;
    std::string error;  // empty: the crawl runs
  };
  const std::string host_url = site.url("/login");
  const Case cases[] = {
      {host_url, {{"user", "ann"}, {"password", "s3cret"}}, ""},
      {host_url, {}, "Add form login fields or capture a browser cookie session"},
      {"login", {{"user", "ann"}}, "Enter a valid absolute login URL"},
      {"http://localhost" + site.origin().substr(16) + "/login",
       {{"user", "ann"}},
       "Form authentication URL must use the crawled hostname"},
      {site.url("/missing-login"), {{"user", "ann"}}, "Form login returned HTTP 404"},
      {"http://127.0.0.1:" + std::to_string(site.closed()) + "/login",
       {{"user", "ann"}},
       "Form login failed: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login_url);
    CrawlOptions options;
    options.login_url = c.login_url;
    options.login_fields = c.fields;
    Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), 5, options);
    if (!c.error.empty()) {
      ASSERT_FALSE(rows.ok());
      EXPECT_EQ(rows.error().substr(0, c.error.size()), c.error);
      continue;
    }
    ASSERT_TRUE(rows.ok()) << rows.error();
    ASSERT_EQ(rows.value().size(), 2u);
    EXPECT_EQ(rows.value()[1].status, 200);
    EXPECT_EQ(rows.value()[1].title, "Members");
    for (const HttpRequest& r : site.requests()) {
      if (r.target == "/login") {
        EXPECT_EQ(r.method, "POST");
        EXPECT_NE(r.body.find("user=ann"), std::string::npos);
        EXPECT_NE(r.body.find("password=s3cret"), std::string::npos);
      }
      EXPECT_NE(r.target, "/welcome");
    }
  }
}

TEST(CrawlLoop, PageRequestsRotateOverTheProxies) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site("");
  site.set("/", {200,
                 {{"Content-Type", "text/html"}},
                 "<a href='/1'>1</a><a href='/2'>2</a><a href='/3'>3</a><a href='/4'>4</a>"});
  struct Case {
    std::uint64_t concurrency;
    std::size_t first;  // tunnels through the first proxy: robots.txt and its page requests
    std::size_t second;
  };
  // Five pages. Batch size 1: rows 0, 2, 4 on the first proxy. Batch size 4, after the start
  // page alone (row 0): rows 1..4 go to clients 1, 0, 1, 0.
  const Case cases[] = {{1, 1 + 3, 2}, {4, 1 + 3, 2}, {3, 1 + 3, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.concurrency);
    testing::ConnectProxy first;
    testing::ConnectProxy second;
    CrawlOptions options;
    options.concurrency = c.concurrency;
    options.proxy_url = "http://127.0.0.1:" + std::to_string(first.port()) +
                        "\nhttp://127.0.0.1:" + std::to_string(second.port());
    Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), 10, options);
    ASSERT_TRUE(rows.ok()) << rows.error();
    EXPECT_EQ(rows.value().size(), 5u);
    EXPECT_EQ(first.tunnels().size(), c.first);
    EXPECT_EQ(second.tunnels().size(), c.second);
  }
}

TEST(CrawlLoop, SetUpFailuresEndTheCrawlWithTheirMessage) {
  EnvGuard allow("ALLOW_PRIVATE_OUTBOUND", "true");
  FixtureSite site(kSite);
  struct Case {
    std::string name;
    CrawlOptions options;
    std::string error;
  };
  std::vector<Case> cases(4);
  cases[0] = {"rendering without a renderer", {}, std::string(kRendererUnavailableText)};
  cases[0].options.render_javascript = true;
  cases[1] = {"bad custom robots rule", {}, "Unsupported custom robots directive: Crawl-delay"};
  cases[1].options.custom_robots_rules = records::TextList{"Crawl-delay: 4"};
  cases[2] = {"bad proxy", {}, "Unsupported proxy scheme: ftp"};
  cases[2].options.proxy_url = "ftp://127.0.0.1:1";
  cases[3] = {"bad extraction", {}, "Unsupported extraction mode: CSS"};
  cases[3].options.custom_extractions =
      std::vector<records::CrawlExtractionRule>{{"t", "CSS", "title"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::vector<CrawlRow>> rows = crawl(site.url("/"), 0, c.options);
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(rows.error(), c.error);
  }
  EXPECT_EQ(requests_for(site, "/"), 0);
}

}  // namespace
}  // namespace quillon::crawl
