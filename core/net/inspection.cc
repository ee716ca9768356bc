/*
 * Fetches one page hop by hop for display, records every response as a hop, and can swap in the
 * rendering service's output. inspection_client and guarded_get also serve the robots.txt check:
 * the client keeps no cookies and may refuse non-public connections, and guarded_get applies the
 * public-URL policy and an optional overall deadline before each request. inspect_url_html_in
 * drives the chain, cuts the last body with first_characters, and calls render_into when rendering
 * or a script is asked for.
 */
#include "core/net/inspection.h"

#include <algorithm>
#include <utility>

#include "core/net/inspection_internal.h"
#include "core/net/public_url.h"
#include "core/net/render_service.h"
#include "platform/url/url.h"

namespace quillon::net {
namespace {

constexpr int kMaxRequests = 10;
constexpr const char* kUserAgent = "Quillon/0.1";

// Tab and printable ASCII only; any other byte, UTF-8 included, makes visible_location treat the
// Location as absent.
bool visible(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto b = static_cast<unsigned char>(c);
    return b == '\t' || (b >= 32 && b <= 126);
  });
}

// Replaces the fetched HTML with the rendered one when the service answers usefully.
void render_into(const InspectionEnv& env, const std::optional<std::string>& script,
                 HtmlInspection& out) {
  // The chain may have stopped at a target it never requested: that one is checked here.
  if (!validate_public_url(out.final_url, env.policy_resolver).ok()) return;
  RenderRequest request;
  request.url = out.final_url;
  request.user_agent = kUserAgent;
  request.timeout_seconds = 30;
  request.extraction_script = script;
  RenderCall call = call_renderer({env.render_url, env.request_timeout}, request);
  // Without output, the fetched HTML and final URL stay. With output, all three fields are
  // replaced, the HTML cut to kInspectionMaxChars.
  if (!call.output) return;
  out.rendered_html = first_characters(call.output->html, kInspectionMaxChars);
  out.final_url = call.output->final_url;
  out.extraction_result = call.output->extraction_result;
}

}  // namespace

json::Json write_redirect_hop(const RedirectHop& hop) {
  json::Json out = json::Json::object();
  out["url"] = hop.url;
  out["status"] = hop.status;
  out["location"] = hop.location;
  return out;
}

json::Json write_html_inspection(const HtmlInspection& inspection) {
  json::Json chain = json::Json::array();
  for (const RedirectHop& hop : inspection.redirect_chain) chain.push_back(write_redirect_hop(hop));
  json::Json out = json::Json::object();
  out["sourceHtml"] = inspection.source_html;
  out["renderedHtml"] = inspection.rendered_html;
  out["finalUrl"] = inspection.final_url;
  out["redirectChain"] = std::move(chain);
  out["extractionResult"] = inspection.extraction_result;
  return out;
}

// Continuation bytes are skipped, so a cut falls only before a lead byte. For "héllo" with
// max_chars 2: 'h' counts 1, the lead byte of 'é' counts 2, and at 'l' the count is full, giving
// "hé".
std::string first_characters(const std::string& text, std::size_t max_chars) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (count == max_chars) return text.substr(0, i);
    ++count;
  }
  return text;
}

Result<http::Client> inspection_client(const InspectionEnv& env, std::uint64_t max_body_bytes) {
  http::ClientOptions options;
  options.max_body_bytes = max_body_bytes;
  // A body that reached max_body_bytes is kept, which complete_lines relies on; with no cookie
  // store, nothing one hop sets reaches the next.
  options.keep_capped_body = true;
  options.user_agent = kUserAgent;
  options.cookie_store = false;
  options.timeout = env.request_timeout;
  options.resolver = env.client_resolver;
  if (env.guard_connections) options.connect_guard = public_connect_guard();
  return http::Client::create(options);
}

Result<http::Response> guarded_get(const InspectionEnv& env, http::Client& client,
                                   const url::Url& url) {
  Result<void> allowed = validate_public_url(url, env.policy_resolver);
  if (!allowed.ok()) return fail(allowed.error());
  http::Request request;
  request.url = url.href();
  request.timeout = env.request_timeout;
  // Whether the request's time limit is what is left of the whole check: its timeout is then
  // the check's deadline, even when the client's clock fires a moment before ours.
  bool cut_by_deadline = false;
  // A 30-second request with 12 seconds left runs with 12 seconds and cut_by_deadline true, so its
  // timeout reports deadline_text. With 40 seconds left it keeps 30, and only a failure once the
  // deadline has passed reports deadline_text.
  if (env.deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        *env.deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail(env.deadline_text);
    cut_by_deadline = left <= *request.timeout;
    request.timeout = std::min(*request.timeout, left);
  }
  http::FetchResult reply = client.fetch(request);
  if (reply.ok()) return std::move(reply).value();
  if (env.deadline && ((cut_by_deadline && reply.error_kind() == http::ErrorKind::kTimeout) ||
                       std::chrono::steady_clock::now() >= *env.deadline)) {
    return fail(env.deadline_text);
  }
  return fail(reply.error());
}

std::string visible_location(const http::Response& response) {
  std::optional<std::string_view> location = response.header("location");
  if (!location || !visible(*location)) return {};
  return std::string(*location);
}

Result<HtmlInspection> inspect_url_html_in(const InspectionEnv& env, const std::string& url,
                                           bool render_javascript,
                                           const std::optional<std::string>& extraction_script) {
  // The client is built first, so its failure is reported even for an invalid URL.
  Result<http::Client> client = inspection_client(env);
  if (!client.ok()) return fail(client.error());
  Result<url::Url> parsed = url::Url::parse(url);
  if (!parsed.ok()) return fail("Invalid URL");
  url::Url current = std::move(parsed).value();

  HtmlInspection out;
  std::string text;
  // A 3xx without a visible Location ends the chain as the final page. When all 10 requests
  // redirect, text and content_type stay empty and current is the last Location, never requested.
  for (int requests = 0; requests < kMaxRequests; ++requests) {
    Result<http::Response> response = guarded_get(env, client.value(), current);
    if (!response.ok()) return fail(response.error());
    const http::Response& r = response.value();
    RedirectHop hop{current.href(), static_cast<std::uint16_t>(r.status), visible_location(r)};
    out.redirect_chain.push_back(hop);
    if (r.status >= 300 && r.status <= 399 && !hop.location.empty()) {
      Result<url::Url> next = url::Url::parse(hop.location, &current);
      if (!next.ok()) return fail(next.error());
      current = std::move(next).value();
      continue;
    }
    text = r.text;
    out.content_type = std::string(r.header("content-type").value_or(""));
    break;
  }
  out.source_html = first_characters(text, kInspectionMaxChars);
  out.rendered_html = out.source_html;
  out.final_url = current.href();
  out.extraction_result = nullptr;
  // A given script, even an empty one, turns rendering on.
  if (render_javascript || extraction_script) render_into(env, extraction_script, out);
  return out;
}

Result<HtmlInspection> inspect_url_html(const std::string& url, bool render_javascript,
                                        const std::optional<std::string>& extraction_script) {
  return inspect_url_html_in(InspectionEnv{}, url, render_javascript, extraction_script);
}

}  // namespace quillon::net
