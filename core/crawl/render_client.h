// The crawl's side of the rendering service: the health check at crawl set-up and the
// PageRenderer that crawls use to have their HTML pages rendered (protocol: net/render_service.h).
//
// The service is reached directly, never through a crawl proxy, and without the crawl's default
// headers or cookies: those are meant for the crawled site only. Every request carries a deadline.
// Thread rules: none; every function blocks its calling thread on the network and keeps nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/crawl/page_fetch.h"
#include "core/net/render_service.h"
#include "platform/base/result.h"
#include "platform/http/client.h"
#include "platform/json/json.h"

namespace quillon::crawl {

using net::RenderOutput;

// GET {base}/health, base being the render URL without its trailing "/render" segments.
// Success for a status from 200 to 299; otherwise kRendererUnavailableText.
Result<void> check_renderer(std::string_view render_url, std::chrono::milliseconds timeout);

// The crawl's renderer: a health check only when rendering is on (pages rendered for custom
// extractions alone do not need it), and one render per qualifying page whose useful reply
// replaces the page's body and final URL and adds its JavaScript errors, accessibility issues
// and extraction values. A failed render leaves the page as fetched.
PageRenderer rendering_service_renderer();

// The extraction values of a reply: the members of an object, a string as it is and any other
// value as its compact JSON text; any other reply value gives none.
std::unordered_map<std::string, std::string> extraction_values(const json::Json& result);

}  // namespace quillon::crawl
