// Sitemap discovery: before its first batch, a crawl with a large URL limit reads the site's XML
// sitemaps so that pages no link reaches are crawled too.
//
// Sitemaps are not parsed as XML: xml_locations() scans the text of the <loc> elements. Discovery
// requests one document at a time, in queue order, on the calling thread; it blocks on the
// network and on name lookups, so it runs on the crawl's own task. Nothing here fails: a document
// that cannot be had contributes nothing.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/address.h"
#include "platform/http/client.h"
#include "platform/url/url.h"

namespace quillon::crawl {

// Documents requested per discovery run, at most.
inline constexpr std::size_t kMaxSitemapDocuments = 100;

// The values of the <loc> elements (exact lower-case tag, no attributes), trimmed, with "&amp;"
// turned into "&" and empty values left out, in document order.
std::vector<std::string> xml_locations(std::string_view text);

// True when a crawl with this limit (0 already replaced by the unlimited value) reads sitemaps:
// a limit of 101 or more.
bool sitemaps_wanted(std::uint64_t limit);

// The site's default sitemap, site_origin + "/sitemap.xml"; the origin keeps its port.
std::string default_sitemap_url(std::string_view site_origin);

// Reads the sitemaps of `sitemap_list` (the default sitemap first, then the robots.txt lines),
// following sitemap indexes and nested sitemaps breadth-first, at most kMaxSitemapDocuments
// documents, each URL text once. A sitemap URL is requested only when it parses and passes the
// public-URL policy (its host resolved through `resolver`). Returns the page URLs, without their
// fragments, whose host equals start_host, in the order found (duplicates kept); the crawl
// queues them at depth 0. A document is read up to net::kMaxSitemapBytes (when the client keeps
// capped bodies, the locations complete within them count).
std::vector<url::Url> discover_sitemaps(const std::vector<std::string>& sitemap_list,
                                        http::Client& client, std::string_view start_host,
                                        const http::Resolver& resolver = http::resolve_system);

}  // namespace quillon::crawl
