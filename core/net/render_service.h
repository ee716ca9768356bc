// The rendering service's wire protocol: the render request, its reply (RenderOutput) and one
// POST of a request to a render address.
//
// The service is reached directly, never through a proxy, with no cookies and no default headers
// of another client; every call has a deadline.
// Thread rules: none; call_renderer() blocks its calling thread on the network and keeps nothing.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/http/client.h"
#include "platform/json/json.h"

namespace quillon::net {

// The service's reply to a render request.
struct RenderOutput {
  std::string html;
  std::string final_url;
  std::uint16_t status = 0;
  std::vector<std::string> accessibility_issues;
  std::vector<std::string> javascript_errors;
  std::string screenshot_data_url;
  json::Json extraction_result;  // null when the reply has none

  bool operator==(const RenderOutput&) const = default;
};

// Reads a reply body: an object with the required `html`, `finalUrl` and `status` (0 to 65535)
// and the optional `accessibilityIssues`, `javascriptErrors`, `screenshotDataUrl` and
// `extractionResult` (any value); unknown keys are skipped, a known key given twice, a wrong type
// or a missing required key fails with the JSON layer's positioned message. An array of the
// values in that order (at least the first three) reads the same.
Result<RenderOutput> read_render_output(std::string_view text);

// One render request. Keys written in this order: extractionScript (text or null; left out when
// send_extraction_script is false), headers (object, only when given), timeout, url, userAgent,
// and screenshot (only when true).
struct RenderRequest {
  std::string url;
  std::string user_agent;
  std::uint64_t timeout_seconds = 30;
  std::optional<http::Headers> headers;
  std::optional<std::string> extraction_script;
  bool send_extraction_script = true;  // false: no extractionScript key at all
  bool screenshot = false;
};
std::string write_render_request(const RenderRequest& request);

// How one call reaches the service: the render address and the transport deadline.
struct RenderTarget {
  std::string render_url;
  std::chrono::milliseconds timeout{30000};
};

// What went wrong with one render call.
enum class RenderFailure {
  kUnreachable,  // no response (connection, deadline); `message` holds the client's text
  kStatus,       // a status outside 200..299; `status` holds it
  kUndecodable,  // the body does not read as a RenderOutput; `message` holds the reader's text
};
struct RenderError {
  RenderFailure kind = RenderFailure::kUnreachable;
  int status = 0;
  std::string message;
};

// POSTs the request as JSON to target.render_url and reads the reply. Never throws.
struct RenderCall {
  std::optional<RenderOutput> output;  // set on success
  RenderError error;                   // meaningful when output is empty
};
RenderCall call_renderer(const RenderTarget& target, const RenderRequest& request);

// A client for the service alone: direct, no cookie store, no default headers; a reply longer
// than kMaxRendererReplyBytes fails the call.
Result<http::Client> renderer_client(std::chrono::milliseconds timeout);

}  // namespace quillon::net
