/*
 * Finds a site's page URLs by reading its sitemaps breadth-first. discover_sitemaps() keeps a
 * queue of sitemap URL texts and a set of those already taken. It passes each new entry to
 * fetch_document(), which parses it, applies the public-URL check and fetches it under the sitemap
 * size cap. xml_locations() then scans the returned text. A location from a sitemap index, or one
 * that names an .xml file, goes back on the queue; any other becomes a page when it parses and its
 * host matches.
 */
#include "core/crawl/sitemaps.h"

#include <deque>
#include <unordered_set>
#include <utility>

#include "core/net/body_limits.h"
#include "core/net/public_url.h"
#include "core/net/white_space.h"
#include "platform/base/ascii.h"

namespace quillon::crawl {
namespace {

// Decodes a single level: "a&amp;amp;b" gives "a&amp;b", because scanning resumes after the five
// bytes removed and never revisits the "&" it wrote.
std::string replace_amp(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  while (!text.empty()) {
    const std::size_t at = text.find("&amp;");
    out.append(text.substr(0, at));
    if (at == std::string_view::npos) break;
    out.push_back('&');
    text.remove_prefix(at + 5);
  }
  return out;
}

// Case-insensitive, so "/s.XML" and "/s.xml?page=2" both count as sitemaps.
bool names_sitemap(std::string_view location) {
  const std::string lower = ascii_lower(location);
  return lower.ends_with(".xml") || lower.find(".xml?") != std::string::npos;
}

// The text of one sitemap document, or nullopt when it cannot be had.
std::optional<std::string> fetch_document(http::Client& client, const std::string& text,
                                          const http::Resolver& resolver) {
  Result<url::Url> parsed = url::Url::parse(text);
  if (!parsed.ok()) return std::nullopt;
  if (!net::validate_public_url(parsed.value(), resolver).ok()) return std::nullopt;
  http::Request request;
  request.url = parsed.value().href();
  request.max_body_bytes = net::kMaxSitemapBytes;
  http::FetchResult result = client.fetch(request);
  if (!result.ok()) return std::nullopt;
  http::Response response = std::move(result).value();
  if (response.body_capped) {
    // A location cut in half would be another URL: keep the text up to the last complete one.
    const std::size_t end = response.text.rfind("</loc>");
    // end + 6 keeps the closing tag itself; with no complete </loc> the whole text is dropped.
    response.text.resize(end == std::string::npos ? 0 : end + 6);
  }
  return std::move(response.text);
}

}  // namespace

std::vector<std::string> xml_locations(std::string_view text) {
  static constexpr std::string_view kOpen = "<loc>";
  static constexpr std::string_view kClose = "</loc>";
  std::vector<std::string> locations;
  std::size_t at = text.find(kOpen);
  while (at != std::string_view::npos) {
    std::string_view part = text.substr(at + kOpen.size());
    const std::size_t next = part.find(kOpen);
    // A value ends at the next <loc> or </loc>, whichever comes first, so "<loc>a<loc>b</loc>"
    // still yields "a" and "b".
    part = part.substr(0, next);
    part = part.substr(0, part.find(kClose));
    std::string value = replace_amp(net::trim_white_space(part));
    if (!value.empty()) locations.push_back(std::move(value));
    // `next` was found in `part`, which starts after the tag, so it is shifted back by at +
    // kOpen.size().
    at = next == std::string_view::npos ? next : at + kOpen.size() + next;
  }
  return locations;
}

bool sitemaps_wanted(std::uint64_t limit) { return limit >= 101; }

std::string default_sitemap_url(std::string_view site_origin) {
  return std::string(site_origin) + "/sitemap.xml";
}

std::vector<url::Url> discover_sitemaps(const std::vector<std::string>& sitemap_list,
                                        http::Client& client, std::string_view start_host,
                                        const http::Resolver& resolver) {
  std::deque<std::string> queue(sitemap_list.begin(), sitemap_list.end());
  // Invariant: holds every URL text taken for fetching, at most kMaxSitemapDocuments.
  std::unordered_set<std::string> taken;
  std::vector<url::Url> pages;
  while (!queue.empty()) {
    std::string entry = std::move(queue.front());
    queue.pop_front();
    // Once the cap is reached, the rest of the queue drains without any request.
    if (taken.size() >= kMaxSitemapDocuments) continue;
    if (!taken.insert(entry).second) continue;
    std::optional<std::string> document = fetch_document(client, entry, resolver);
    if (!document) continue;
    // The marker may appear anywhere in the text; in an index document, every location is queued
    // as a sitemap, whatever its name.
    const bool index = document->find("<sitemapindex") != std::string::npos;
    for (std::string& location : xml_locations(*document)) {
      if (index || names_sitemap(location)) {
        queue.push_back(std::move(location));
        continue;
      }
      Result<url::Url> page = url::Url::parse(location);
      if (!page.ok()) continue;
      page.value().clear_fragment();
      if (page.value().hostname() == start_host) pages.push_back(std::move(page).value());
    }
  }
  return pages;
}

}  // namespace quillon::crawl
