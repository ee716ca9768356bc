/*
 * Builds the JSON body of a render request, posts it to the rendering service with a client made
 * for that one call, and decodes the reply into a RenderOutput. call_renderer runs the steps in
 * order: renderer_client makes a client bound by the target's deadline and the reply size cap,
 * write_render_request produces the body, and read_render_output parses a 2xx reply. Each stage
 * that can fail maps to its own RenderFailure kind. No state is kept between calls.
 */
#include "core/net/render_service.h"

#include <utility>

#include "core/net/body_limits.h"
#include "platform/json/record_reader.h"

namespace quillon::net {
namespace {

// clang-format off
constexpr std::string_view kOutputKeys[] = {
    "html",    "finalUrl", "status", "accessibilityIssues", "javascriptErrors",
    "screenshotDataUrl", "extractionResult",
};
// clang-format on
constexpr json::RecordShape kOutputShape{
    "struct RenderOutput",
    "struct RenderOutput with 7 elements",
    kOutputKeys,
    std::size(kOutputKeys),
    0b111,
    3,
};

}  // namespace

// A new client per call, with the cookie store off, so nothing from one render carries into the
// next.
Result<http::Client> renderer_client(std::chrono::milliseconds timeout) {
  http::ClientOptions options;
  options.cookie_store = false;
  options.max_body_bytes = kMaxRendererReplyBytes;
  options.timeout = timeout;
  return http::Client::create(options);
}

Result<RenderOutput> read_render_output(std::string_view text) {
  return json::read_text<RenderOutput>(text, [](json::TextReader& in) -> Result<RenderOutput> {
    RenderOutput out;
    Result<void> read = in.read_struct(
        kOutputShape, [&](std::size_t index, json::TextReader& field) -> Result<void> {
          // Each index is the key's position in kOutputKeys, so these cases must follow that
          // array's order.
          switch (index) {
            case 0: return json::read_field(field, out.html);
            case 1: return json::read_field(field, out.final_url);
            case 2: return json::read_field(field, out.status);
            case 3: return json::read_field(field, out.accessibility_issues);
            case 4: return json::read_field(field, out.javascript_errors);
            case 5: return json::read_field(field, out.screenshot_data_url);
            // Only index 6, extractionResult, reaches here. It is taken as whatever JSON value it
            // holds rather than a typed field; when the key is missing it keeps its default.
            default: {
              Result<json::Json> value = field.read_value();
              if (!value.ok()) return fail(value.error());
              out.extraction_result = std::move(value).value();
              return ok_result();
            }
          }
        });
    if (!read.ok()) return fail(read.error());
    return out;
  });
}

std::string write_render_request(const RenderRequest& request) {
  json::Json body = json::Json::object();
  // With send_extraction_script true and no script, the body still carries
  // "extractionScript":null. Only a false flag drops the key.
  if (request.send_extraction_script) {
    body["extractionScript"] =
        request.extraction_script ? json::Json(*request.extraction_script) : json::Json(nullptr);
  }
  if (request.headers) {
    json::Json headers = json::Json::object();
    for (const auto& [name, value] : *request.headers) headers[name] = value;
    body["headers"] = std::move(headers);
  }
  body["timeout"] = request.timeout_seconds;
  body["url"] = request.url;
  body["userAgent"] = request.user_agent;
  if (request.screenshot) body["screenshot"] = true;
  // The indent of -1 gives compact text. The replace handler substitutes bad UTF-8 in strings
  // instead of raising an error.
  return body.dump(-1, ' ', false, json::Json::error_handler_t::replace);
}

RenderCall call_renderer(const RenderTarget& target, const RenderRequest& request) {
  RenderCall call;
  Result<http::Client> client = renderer_client(target.timeout);
  if (!client.ok()) {
    call.error = {RenderFailure::kUnreachable, 0, client.error()};
    return call;
  }
  http::Request post;
  post.method = "POST";
  post.url = target.render_url;
  post.headers = {{"content-type", "application/json"}};
  post.body = write_render_request(request);
  http::FetchResult reply = client.value().fetch(post);
  if (!reply.ok()) {
    call.error = {RenderFailure::kUnreachable, 0, reply.error()};
    return call;
  }
  const http::Response& response = reply.value();
  // Any status outside 2xx is a kStatus failure and its body is not read. A 204 with an empty body
  // passes this check and then fails decoding as kUndecodable.
  if (response.status < 200 || response.status > 299) {
    // The message is left empty; the status alone describes this failure.
    call.error = {RenderFailure::kStatus, response.status, {}};
    return call;
  }
  Result<RenderOutput> output = read_render_output(response.text);
  if (!output.ok()) {
    call.error = {RenderFailure::kUndecodable, response.status, output.error()};
    return call;
  }
  // output is set only here, so an empty output always comes with one of the errors above.
  call.output = std::move(output).value();
  return call;
}

}  // namespace quillon::net
