/*
 * Turns one fetch result into what the crawl keeps: a connection-error row, or a redirect row
 * whose resolved, normalised same-host target goes back on the frontier, or a FetchedPage with its
 * body decoded. It also implements the Frontier, a deque of entries held as URL text plus a map
 * from key to a count of queued entries and a seen flag. push_back and take_front move the counts,
 * while mark_seen and forget_seen flip the flag. Together they keep waiting_urls_ equal to the
 * number of keys that have at least one entry queued and are not seen.
 */
#include "core/crawl/page_fetch.h"

#include <cassert>
#include <cctype>
#include <span>
#include <utility>

#include "core/analysis/cdn.h"
#include "core/analysis/crawl_row_classification.h"
#include "core/crawl/url_rules.h"
#include "platform/base/ascii.h"
#include "platform/http/encoding.h"

namespace quillon::crawl {
namespace {

// A header value is kept only when every byte is visible ASCII or a tab.
bool visible_ascii(std::string_view value) {
  // Any control byte except tab, DEL and every non-ASCII byte rejects the value; an empty value
  // passes.
  for (char c : value) {
    const auto b = static_cast<unsigned char>(c);
    if (b != '\t' && (b < 0x20 || b > 0x7E)) return false;
  }
  return true;
}

std::string visible_header(const http::Response& response, std::string_view name) {
  std::optional<std::string_view> value = response.header(name);
  if (!value || !visible_ascii(*value)) return {};
  return std::string(*value);
}

std::uint64_t whole_ms(std::chrono::microseconds time) {
  // Negative durations clamp to 0, and division truncates, so 1999 µs gives 1 ms.
  return static_cast<std::uint64_t>(time.count() < 0 ? 0 : time.count() / 1000);
}

std::optional<url::Url> resolved_location(const http::Response& response, const url::Url& base) {
  std::optional<std::string_view> value = response.header("location");
  if (!value || !visible_ascii(*value)) return std::nullopt;
  Result<url::Url> resolved = url::Url::parse(*value, &base);
  if (!resolved.ok()) return std::nullopt;
  return std::move(resolved).value();
}

void append_row(CrawlContext& ctx, records::CrawlRow row) {
  ctx.rows.emplace_back(analysis::classify_crawl_row(std::move(row)));
  if (ctx.publish) ctx.publish(ctx.rows.back());
}

void handle_redirect(CrawlContext& ctx, const BatchEntry& entry, const http::Response& response) {
  const std::uint64_t ms = whole_ms(response.time_total);
  if (std::optional<url::Url> location = resolved_location(response, entry.url)) {
    std::optional<url::Url> target = normalize_crawl_url(*location, ctx.settings.url_rules);
    // The target is queued only below the hop limit, when normalisation accepts it and its host is
    // the start host; it keeps the entry's depth and counts one more hop.
    if (entry.hops < ctx.settings.max_redirects && target &&
        target->hostname() == ctx.settings.start_host) {
      ctx.frontier.push_back(FrontierEntry{std::move(*target), entry.depth, entry.hops + 1});
    }
  }
  // The redirect row is appended whether or not a target was queued.
  append_row(ctx, redirect_row(ctx.settings, entry, response, ms));
}

}  // namespace

namespace {

// The key of an http(s) URL with a path, from its text: a fragment is the end of the text (a '#'
// anywhere else is percent-encoded), and trailing slashes do not count.
std::string_view plain_key_of(std::string_view href) {
  href = href.substr(0, href.find('#'));
  while (!href.empty() && href.back() == '/') href.remove_suffix(1);
  return href;
}

bool has_plain_key(const url::Url& url) {
  // Only special-scheme URLs with a hierarchical, non-empty path use the text itself as key.
  return url.is_special() && !url.has_opaque_path() && !url.pathname().empty();
}

}  // namespace

std::string Frontier::key_of(const Taken& entry) {
  if (entry.plain_key) return std::string(plain_key_of(entry.href));
  Result<url::Url> url = url::Url::parse(entry.href);
  // An unparsable href serves as its own key.
  return url.ok() ? url_key(url.value()) : entry.href;
}

void Frontier::queued(std::string_view key) {
  auto found = keys_.find(key);
  if (found == keys_.end()) found = keys_.emplace(std::string(key), KeyState{}).first;
  KeyState& state = found->second;
  // The post-increment makes only the first queued entry of an unseen key raise the waiting count.
  if (state.entries++ == 0 && !state.seen) ++waiting_urls_;
}

void Frontier::left(std::string_view key) {
  auto found = keys_.find(key);
  if (found == keys_.end() || found->second.entries == 0) return;
  // A seen key stays in the map to hold its flag; mark_seen already took it out of the waiting
  // count.
  if (--found->second.entries > 0 || found->second.seen) return;
  --waiting_urls_;
  keys_.erase(found);
}

void Frontier::push_back(FrontierEntry entry) {
  Taken held{entry.url.href(), entry.depth, entry.hops, has_plain_key(entry.url)};
  const std::string key = held.plain_key ? std::string() : url_key(entry.url);
  // For a plain key the view points into held.href, so queued() must copy it into the map before
  // held is moved below.
  const std::string_view view = held.plain_key ? plain_key_of(held.href) : key;
  if (auto found = keys_.find(view); found != keys_.end() && found->second.seen) {
    // An entry of a seen key is stored without its text and leaves the counts alone; it still
    // occupies a slot, so size() includes it.
    entries_.push_back(Taken{{}, entry.depth, entry.hops, false, true});
    return;
  }
  queued(view);
  entries_.push_back(std::move(held));
}

void Frontier::put_front(const Taken& entry) {
  // Placeholders never counted, so only real entries are counted again.
  if (!entry.seen_when_queued) queued(key_of(entry));
  entries_.push_front(entry);
}

Frontier::Taken Frontier::take_front() {
  assert(!entries_.empty());
  Taken front = std::move(entries_.front());
  entries_.pop_front();
  // A placeholder changed no count when queued, so none is undone.
  if (front.seen_when_queued) return front;
  if (front.plain_key) {
    left(plain_key_of(front.href));
  } else {
    left(key_of(front));
  }
  return front;
}

std::optional<FrontierEntry> Frontier::entry_of(const Taken& entry) {
  if (entry.seen_when_queued) return std::nullopt;
  Result<url::Url> url = url::Url::parse(entry.href);
  if (!url.ok()) return std::nullopt;
  return FrontierEntry{std::move(url).value(), entry.depth, entry.hops};
}

std::optional<FrontierEntry> Frontier::pop_front() { return entry_of(take_front()); }

bool Frontier::mark_seen(const url::Url& url) {
  const std::string key = url_key(url);
  auto found = keys_.find(key);
  // A URL can be marked seen before any entry of it was queued; its key is created then.
  if (found == keys_.end()) found = keys_.emplace(key, KeyState{}).first;
  KeyState& state = found->second;
  if (state.seen) return false;
  state.seen = true;
  // If three entries of this key wait, the waiting count drops by one, not three: the key counts
  // once.
  if (state.entries > 0) --waiting_urls_;
  return true;
}

bool Frontier::seen(const url::Url& url) const {
  auto found = keys_.find(url_key(url));
  return found != keys_.end() && found->second.seen;
}

bool Frontier::seen(const Taken& entry) const {
  if (entry.seen_when_queued) return true;
  auto found = entry.plain_key ? keys_.find(plain_key_of(entry.href)) : keys_.find(key_of(entry));
  return found != keys_.end() && found->second.seen;
}

void Frontier::forget_seen(const std::string& key) {
  auto found = keys_.find(key);
  if (found == keys_.end() || !found->second.seen) return;
  found->second.seen = false;
  // With entries still queued the key counts as waiting again; with none it is erased, since a key
  // neither seen nor queued is not kept.
  if (found->second.entries > 0) {
    ++waiting_urls_;
  } else {
    keys_.erase(found);
  }
}

bool crawl_needs_renderer(const CrawlSettings& settings) {
  return settings.render_javascript || settings.extraction_script.has_value();
}

bool needs_render(const CrawlSettings& settings, const FetchedPage& page) {
  return crawl_needs_renderer(settings) && analysis::is_html_content_type(page.content_type);
}

bool needs_render(const CrawlSettings& settings, const http::Response& response) {
  // An absent or non-visible content-type reads as empty, so such a response is never rendered.
  return crawl_needs_renderer(settings) &&
         analysis::is_html_content_type(visible_header(response, "content-type"));
}

std::vector<std::string> security_issues(const url::Url& requested, bool has_hsts, bool has_csp) {
  std::vector<std::string> issues;
  // An http URL is flagged insecure without an HSTS check; an https URL without HSTS but with CSP
  // gives only "Missing HSTS".
  if (requested.scheme() == "http") issues.emplace_back("Insecure HTTP");
  if (requested.scheme() == "https" && !has_hsts) issues.emplace_back("Missing HSTS");
  if (!has_csp) issues.emplace_back("Missing CSP");
  return issues;
}

records::CrawlRow connection_error_row(const BatchEntry& entry, std::uint64_t response_time_ms) {
  // Status stays at its default of 0, marking that no response came.
  records::CrawlRow row;
  row.url = entry.url.href();
  row.depth = entry.depth;
  row.indexability = "Connection error";
  row.response_time_ms = response_time_ms;
  return row;
}

records::CrawlRow redirect_row(const CrawlSettings& settings, const BatchEntry& entry,
                               const http::Response& response, std::uint64_t response_time_ms) {
  records::CrawlRow row;
  row.url = entry.url.href();
  row.status = static_cast<std::uint16_t>(response.status);
  row.content_type = visible_header(response, "content-type");
  row.depth = entry.depth;
  row.x_robots_tag = ascii_lower(visible_header(response, "x-robots-tag"));
  row.response_time_ms = response_time_ms;
  row.cdn_provider = analysis::detect_cdn(std::span<const analysis::Header>(response.headers));
  if (std::optional<url::Url> location = resolved_location(response, entry.url)) {
    row.final_url = location->href();
  }
  // The same hop test as handle_redirect: with a limit of 5, hops 0 to 4 read as a plain redirect
  // and hops 5 as the limit case.
  if (entry.hops < settings.max_redirects) {
    row.indexability = "Non-indexable: redirect";
  } else {
    row.indexability = "Non-indexable: redirect limit reached";
    row.audit.crawl_limit_issues.push_back("Redirect chain stopped at configured limit of " +
                                           std::to_string(settings.max_redirects) + " hops");
  }
  return row;
}

FetchedPage fetched_page(const BatchEntry& entry, http::Response response) {
  FetchedPage page;
  page.url = entry.url;
  page.depth = entry.depth;
  page.hops = entry.hops;
  page.response_time_ms = whole_ms(response.time_total);
  page.status = static_cast<std::uint16_t>(response.status);
  page.content_type = visible_header(response, "content-type");
  page.x_robots_tag = ascii_lower(visible_header(response, "x-robots-tag"));
  page.location = resolved_location(response, entry.url);
  page.has_hsts = response.header("strict-transport-security").has_value();
  page.has_csp = response.header("content-security-policy").has_value();
  page.cdn_provider = analysis::detect_cdn(std::span<const analysis::Header>(response.headers));
  // Starts as the requested URL; rendering may replace it.
  page.final_url = entry.url.href();
  // The charset is read from the raw header, not the filtered content_type above, and an absent
  // header gives an empty label.
  const std::string label =
      http::charset_from_content_type(response.header("content-type").value_or(""));
  page.body = http::decode_owned_text(std::move(response.body), label);
  page.body_capped = response.body_capped;
  return page;
}

bool is_page_result(const http::FetchResult& result) {
  // Any response outside 300–399 is a page: 200, 404 and 500 are analysed, 304 is handled as a
  // redirect.
  return result.ok() && (result.value().status < 300 || result.value().status > 399);
}

void process_failure_or_redirect(CrawlContext& ctx, const BatchEntry& entry,
                                 http::FetchResult result) {
  assert(!is_page_result(result));
  // The client reads each body whole within the request's own deadline, so a body that could
  // not be had in time fails the request here rather than reaching the analysis empty.
  if (!result.ok()) {
    // Elapsed time truncates to whole milliseconds.
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(result.elapsed());
    append_row(ctx, connection_error_row(entry, static_cast<std::uint64_t>(elapsed.count())));
    return;
  }
  handle_redirect(ctx, entry, result.value());
}

}  // namespace quillon::crawl
