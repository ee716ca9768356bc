/*
 * Builds the crawl's render hooks: a health probe of the rendering service and a per-page render
 * call whose reply overwrites fields of the fetched page. Requests carry the crawl's user agent,
 * timeout, extraction script and custom headers, minus the cookie header; extraction results in
 * the reply are flattened into a string map.
 */
#include "core/crawl/render_client.h"

#include <utility>

#include "core/crawl/crawl_settings.h"
#include "core/net/proxies.h"

namespace quillon::crawl {
namespace {

// The headers a crawl hands to the service to apply to the page: its custom headers. The cookie
// header built from the cookies option stays with the crawl's own clients.
http::Headers page_headers(const CrawlSettings& settings) {
  http::Headers headers;
  for (const auto& [name, value] : settings.default_headers) {
    // Drops the exact lower-case name "cookie" only when the cookies option is set; otherwise a
    // custom cookie header is passed on.
    if (settings.cookies && name == "cookie") continue;
    headers.emplace_back(name, value);
  }
  return headers;
}

void apply_render(const RenderOutput& output, FetchedPage& page) {
  page.body = output.html;
  page.final_url = output.final_url;
  // The lists are assigned, so whatever the page held before is replaced.
  page.renderer_accessibility_issues = output.accessibility_issues;
  page.javascript_errors = output.javascript_errors;
  page.custom_extractions = extraction_values(output.extraction_result);
}

std::chrono::milliseconds crawl_timeout(const CrawlSettings& settings) {
  // Whole seconds from the settings, e.g. 30 becomes 30000 ms.
  return std::chrono::seconds(settings.timeout_seconds);
}

}  // namespace

Result<void> check_renderer(std::string_view render_url, std::chrono::milliseconds timeout) {
  Result<http::Client> client = net::renderer_client(timeout);
  if (!client.ok()) return fail(std::string(kRendererUnavailableText));
  http::Request get;
  get.url = net::renderer_base(render_url) + "/health";
  http::FetchResult reply = client.value().fetch(get);
  // A transport failure and a non-2xx status give the same text as a client that couldn't be
  // built.
  if (!reply.ok() || reply.value().status < 200 || reply.value().status > 299) {
    return fail(std::string(kRendererUnavailableText));
  }
  return ok_result();
}

std::unordered_map<std::string, std::string> extraction_values(const json::Json& result) {
  std::unordered_map<std::string, std::string> values;
  if (!result.is_object()) return values;
  for (const auto& [name, value] : result.items()) {
    // Example: {"a":"x","b":[1,2]} gives a = x and b = [1,2]; invalid UTF-8 in dumped text is
    // replaced instead of throwing.
    values.insert_or_assign(
        name, value.is_string() ? value.get<std::string>()
                                : value.dump(-1, ' ', false, json::Json::error_handler_t::replace));
  }
  return values;
}

PageRenderer rendering_service_renderer() {
  PageRenderer renderer;
  renderer.check_health = [](const CrawlSettings& settings) -> Result<void> {
    if (!settings.render_javascript) return ok_result();
    return check_renderer(settings.renderer_url, crawl_timeout(settings));
  };
  renderer.render = [](const CrawlSettings& settings, FetchedPage& page) {
    if (!needs_render(settings, page)) return;
    net::RenderRequest request;
    request.url = page.url.href();
    request.user_agent = settings.user_agent;
    request.timeout_seconds = settings.timeout_seconds;
    request.headers = page_headers(settings);
    request.extraction_script = settings.extraction_script;
    net::RenderCall call =
        net::call_renderer({settings.renderer_url, crawl_timeout(settings)}, request);
    // A call without output changes nothing on the page.
    if (call.output) apply_render(*call.output, page);
  };
  return renderer;
}

}  // namespace quillon::crawl
