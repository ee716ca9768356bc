// Page HTML inspection: one page fetched for a person who wants to look at it, following its
// redirect chain one request per hop so that every hop can be shown, with the source HTML and,
// when asked, the HTML after rendering and the result of an extraction script run in the page.
//
// Every URL requested (the first and each redirect target) passes the public-URL policy, and the
// client refuses to connect to a non-public address, so no redirect leads into a private network.
// Requests carry the user agent "Quillon/0.1", no cookies and no other headers; each has a
// 30-second limit. Nothing is stored.
// Thread rules: none; inspect_url_html() blocks its calling thread on the network.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::net {

// One request of a redirect chain, in request order.
struct RedirectHop {
  std::string url;  // the URL requested, normalised
  std::uint16_t status = 0;
  std::string location;  // the Location header; empty when missing or not visible ASCII

  bool operator==(const RedirectHop&) const = default;
};
// {"url","status","location"}
json::Json write_redirect_hop(const RedirectHop& hop);

struct HtmlInspection {
  std::string source_html;    // the last body, first 300,000 characters
  std::string rendered_html;  // the rendered HTML, or a copy of source_html
  std::string final_url;      // the renderer's final URL, or where the chain ended
  std::vector<RedirectHop> redirect_chain;
  json::Json extraction_result;  // the renderer's, or null
  // Of the last response fetched, for callers in the core; not part of the JSON form.
  std::string content_type;  // its first Content-Type value; empty when none was fetched

  bool operator==(const HtmlInspection&) const = default;
};
// {"sourceHtml","renderedHtml","finalUrl","redirectChain","extractionResult"}
json::Json write_html_inspection(const HtmlInspection& inspection);

// The command. Fails with "Invalid URL", the public-URL policy's message for a hop, the HTTP
// client's error text for a request that got no response, or the URL parser's text for a
// Location that does not resolve. A chain still redirecting after 10 requests is no error: its
// source HTML is empty and its final URL the target never requested. Renders (through the
// service at its default address) when render_javascript is true or a script is given, an empty
// script included; a failed render is ignored and the unrendered result returned.
Result<HtmlInspection> inspect_url_html(const std::string& url, bool render_javascript,
                                        const std::optional<std::string>& extraction_script);

// The first max_chars characters (code points) of UTF-8 text; a character is never split.
std::string first_characters(const std::string& text, std::size_t max_chars);

inline constexpr std::size_t kInspectionMaxChars = 300000;

}  // namespace quillon::net
