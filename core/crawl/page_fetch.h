// One fetched URL of a batch, turned into its row: a connection-error row when no response came,
// a redirect row (its target put back on the frontier) for a 3xx, or a FetchedPage that is
// rendered when the crawl asks for it and analysed (page_analysis.h).
//
// Thread rules: everything here runs on the crawl's own thread, one result after another in batch
// order; CrawlContext is owned by that one run and needs no lock. The one exception is the pure
// analysis of a page (see batch_pipeline.h), which reads only the settings and its own page.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/crawl/crawl_settings.h"
#include "core/crawl/shared_row.h"
#include "core/records/crawl_row.h"
#include "platform/base/result.h"
#include "platform/http/client.h"
#include "platform/url/url.h"

namespace quillon::crawl {

// A URL waiting in the frontier.
struct FrontierEntry {
  url::Url url;
  std::uint64_t depth = 0;
  std::uint64_t hops = 0;  // redirects that led here
};

// The crawl's frontier: entries leave from the front in the order they were added at the back.
// It may hold three times the limit, so each entry is kept as its serialised URL (a fraction of
// a parsed URL's size) and parsed again when it leaves; serialising and parsing an http(s) URL
// gives back the same URL.
//
// It also keeps the crawl's seen set (by url_key), so that it can tell how many distinct URLs
// wait that the crawl has not taken yet: a link found on every page counts once, and a URL the
// crawl took already does not count however often it is queued again.
class Frontier {
  struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view key) const {
      return std::hash<std::string_view>{}(key);
    }
  };

 public:
  // An entry as the queue holds it: taken off the front without parsing its URL, so that a URL
  // the crawl has seen already costs no parse, and put back as it was.
  struct Taken {
    std::string href;
    std::uint64_t depth = 0;
    std::uint64_t hops = 0;
    // The key is the text itself, cut at the fragment and trailing slashes (every http(s) URL
    // with a path); otherwise it is taken from the parsed URL.
    bool plain_key = false;
    // Queued while its URL was seen already, so it is kept without its text: it can only be
    // dropped when it leaves. (A key forgotten again belongs to a batch put back in front, whose
    // entries leave first and see it again.)
    bool seen_when_queued = false;
  };

  void push_back(FrontierEntry entry);
  // Removes the front entry and returns it; nullopt, with the entry gone, when it was queued
  // while its URL was seen (see Taken) or its text no longer parses (never for the http(s) URLs
  // the crawl queues). Requires: !empty().
  std::optional<FrontierEntry> pop_front();
  // Removes the front entry as it is held. Requires: !empty().
  Taken take_front();
  // Puts an entry taken too early back in front of the others.
  void put_front(const Taken& entry);
  // The entry's URL, parsed; nullopt in the cases pop_front() names.
  static std::optional<FrontierEntry> entry_of(const Taken& entry);
  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }

  // Records that the crawl took (or dropped for good) the URL; false when its key was seen
  // already.
  bool mark_seen(const url::Url& url);
  bool seen(const url::Url& url) const;
  bool seen(const Taken& entry) const;
  // Undoes mark_seen() for a key (a batch taken ahead of its turn and put back).
  void forget_seen(const std::string& key);
  // Distinct URLs with an entry waiting that are not seen.
  std::size_t waiting_urls() const { return waiting_urls_; }

 private:
  struct KeyState {
    std::uint64_t entries = 0;  // entries of this key in the queue
    bool seen = false;
  };
  static std::string key_of(const Taken& entry);
  void queued(std::string_view key);
  void left(std::string_view key);

  std::deque<Taken> entries_;
  // Keys that are seen or have an entry waiting; a key with neither is removed.
  std::unordered_map<std::string, KeyState, KeyHash, std::equal_to<>> keys_;
  std::size_t waiting_urls_ = 0;
};

// A URL admitted into a batch.
struct BatchEntry {
  url::Url url;
  std::uint64_t depth = 0;
  std::uint64_t hops = 0;
  std::chrono::steady_clock::time_point admitted;  // after its public-URL check
};

// The response-level facts of one non-redirect response, kept while it is rendered and analysed.
struct FetchedPage {
  url::Url url;  // the requested URL
  std::uint64_t depth = 0;
  std::uint64_t hops = 0;
  std::uint64_t response_time_ms = 0;
  std::uint16_t status = 0;
  std::string content_type;  // first value, unchanged; empty when absent or not visible ASCII
  std::string x_robots_tag;  // first value lower-cased; empty when absent or not visible ASCII
  std::optional<url::Url> location;
  bool has_hsts = false;
  bool has_csp = false;
  std::string cdn_provider;
  std::string final_url;     // the response URL, or the renderer's final URL
  std::string body;          // decoded text, or the rendered HTML
  bool body_capped = false;  // the download stopped at page_body_cap(): body is its start
  std::vector<std::string> renderer_accessibility_issues;
  std::vector<std::string> javascript_errors;
  std::unordered_map<std::string, std::string> custom_extractions;
};

// The rendering service as the crawl uses it. The service is reached directly, never through a
// crawl proxy, so implementations own their client and never take one of the crawl's.
struct PageRenderer {
  // Run once at set-up when the crawl needs rendering; its failure ends the crawl with its text.
  std::function<Result<void>(const CrawlSettings& settings)> check_health;
  // Renders a page the settings ask to have rendered (see needs_render()); changes the page only
  // when the service answered usefully.
  std::function<void(const CrawlSettings& settings, FetchedPage& page)> render;
};

// The renderer check's message when no renderer is installed.
inline constexpr std::string_view kRendererUnavailableText =
    "JavaScript renderer is unavailable. Start the Docker renderer service and try again.";

// True when the crawl needs the rendering service at all: rendering on, or an extraction script.
bool crawl_needs_renderer(const CrawlSettings& settings);
// True when this page goes to the renderer: its content type contains "text/html" and the crawl
// needs the renderer.
bool needs_render(const CrawlSettings& settings, const FetchedPage& page);
// The same for the response the page will be made of.
bool needs_render(const CrawlSettings& settings, const http::Response& response);

// The state of the running crawl that the handling of one result touches.
struct CrawlContext {
  const CrawlSettings& settings;
  Frontier& frontier;
  SharedRows& rows;  // each row is immutable once appended (see shared_row.h)
  const PageRenderer& renderer;
  // Called with each row just appended to `rows`; may be empty.
  std::function<void(const SharedRow& row)> publish;
  // Entries taken from the frontier for the batches after this one, before its results are
  // handled; they count toward the frontier cap as if they were still queued.
  std::size_t frontier_taken_ahead = 0;
};

// True when the result is a response that is not a redirect: a page, which is analysed.
bool is_page_result(const http::FetchResult& result);

// Handles a result that is not a page (a failure or a redirect): appends exactly one classified
// row to ctx.rows (and publishes it), and may add the redirect target to the frontier. Never
// fails. responseTimeMs is the request's own time, from sending to the end of its body, or to its
// failure; a request whose deadline passed, before or during its body, is a connection-error row.
// Requires: !is_page_result(result).
void process_failure_or_redirect(CrawlContext& ctx, const BatchEntry& entry,
                                 http::FetchResult result);

// The row of a request that got no response: status 0, "Connection error".
records::CrawlRow connection_error_row(const BatchEntry& entry, std::uint64_t response_time_ms);
// The row of a 3xx response; `location` is the resolved Location, if any.
records::CrawlRow redirect_row(const CrawlSettings& settings, const BatchEntry& entry,
                               const http::Response& response, std::uint64_t response_time_ms);

// "Insecure HTTP" for http, "Missing HSTS" for https without the header, "Missing CSP" without
// a content-security-policy header, in that order.
std::vector<std::string> security_issues(const url::Url& requested, bool has_hsts, bool has_csp);

// The response-level facts of a non-redirect response (body and final URL included). The body is
// decoded here, from its raw bytes, so that the client need not (Request::decode off).
FetchedPage fetched_page(const BatchEntry& entry, http::Response response);

}  // namespace quillon::crawl
