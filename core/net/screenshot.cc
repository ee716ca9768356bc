/*
 * Takes a URL, checks it against the public-URL policy, and asks the rendering service for a
 * screenshot only, returning the data URL text. Each RenderFailure kind becomes its own message.
 * capture_url_screenshot uses a default InspectionEnv; the _in form takes the render address and
 * policy resolver from the env it is given.
 */
#include "core/net/screenshot.h"

#include <chrono>
#include <utility>

#include "core/net/inspection_internal.h"
#include "core/net/public_url.h"
#include "core/net/render_service.h"
#include "platform/url/url.h"

namespace quillon::net {

Result<std::string> capture_url_screenshot_in(const InspectionEnv& env, const std::string& url) {
  Result<url::Url> parsed = url::Url::parse(url);
  if (!parsed.ok()) return fail("Invalid URL");
  Result<void> allowed = validate_public_url(parsed.value(), env.policy_resolver);
  if (!allowed.ok()) return fail(allowed.error());
  RenderRequest request;
  request.url = parsed.value().href();
  request.user_agent = "Quillon/0.1";
  // The service is asked to finish within 30 s, while the transport allows 45 s, so a slow page
  // fails on the service's side before the call times out.
  request.timeout_seconds = 30;
  request.send_extraction_script = false;
  request.screenshot = true;
  RenderCall call = call_renderer({env.render_url, std::chrono::seconds(45)}, request);
  if (!call.output) {
    switch (call.error.kind) {
      case RenderFailure::kUnreachable: return fail("Renderer unavailable: " + call.error.message);
      case RenderFailure::kStatus:
        return fail("Renderer returned HTTP " + std::to_string(call.error.status));
      case RenderFailure::kUndecodable: return fail(call.error.message);
    }
  }
  // A 2xx reply that decodes but has an empty screenshot field still counts as a failure.
  if (call.output->screenshot_data_url.empty()) {
    return fail("Renderer did not return a screenshot");
  }
  return std::move(call.output->screenshot_data_url);
}

Result<std::string> capture_url_screenshot(const std::string& url) {
  return capture_url_screenshot_in(InspectionEnv{}, url);
}

}  // namespace quillon::net
