/*
 * Decodes the rendering service's capture reply, turns its cookies into one Cookie header for the
 * login host, and runs the capture command that joins these steps. capture_browser_session_within
 * checks the login URL and bounds the actions before any client exists, posts {url, actions} to
 * the capture endpoint, and decodes a 2xx reply with read_browser_session_output, which reads its
 * required keys through text_field and read_cookie. cookie_header_for_host then keeps the cookies
 * whose domain serves the login host, as decided by serves.
 */
#include "core/net/browser_session.h"

#include <utility>

#include "core/net/proxies.h"
#include "core/net/public_url.h"
#include "core/net/render_service.h"
#include "platform/url/url.h"

namespace quillon::net {
namespace {

// An absent key fails with the JSON layer's missing-field message; any check on a present value is
// left to json::read_string.
Result<std::string> text_field(const json::Json& object, std::string_view key) {
  auto found = object.find(key);
  if (found == object.end()) return fail(json::missing_field(key));
  return json::read_string(*found);
}

Result<BrowserSessionCookie> read_cookie(const json::Json& value) {
  if (!value.is_object()) return fail(json::invalid_type(value, "struct BrowserSessionCookie"));
  BrowserSessionCookie cookie;
  // The keys are read in this order into the one cookie, so the first missing or unreadable key
  // decides the error; other keys of the object are ignored.
  std::pair<std::string_view, std::string*> fields[] = {
      {"name", &cookie.name}, {"value", &cookie.value}, {"domain", &cookie.domain}};
  for (auto& [key, slot] : fields) {
    Result<std::string> text = text_field(value, key);
    if (!text.ok()) return fail(text.error());
    *slot = std::move(text).value();
  }
  return cookie;
}

// The actions' bounds, checked before anything is sent.
Result<void> check_actions(const json::Json& actions) {
  if (!actions.is_array()) return fail("Session actions must be a JSON array");
  if (actions.size() > kMaxSessionActions) {
    return fail("A session may contain at most 30 actions");
  }
  // The byte bound is measured on the compact serialisation, the same form the request body uses
  // later.
  const std::string compact = actions.dump(-1, ' ', false, json::Json::error_handler_t::replace);
  if (compact.size() > kMaxSessionActionBytes) {
    return fail("Session actions exceed 100,000 bytes");
  }
  return ok_result();
}

bool serves(std::string_view host, std::string_view domain) {
  while (domain.starts_with('.')) domain.remove_prefix(1);
  if (domain.empty()) return false;
  if (host == domain) return true;
  return host.size() > domain.size() && host.ends_with(domain) &&
         host[host.size() - domain.size() - 1] == '.';
}

}  // namespace

Result<BrowserSessionOutput> read_browser_session_output(std::string_view text) {
  Result<json::Json> parsed = json::parse_arguments(text);
  if (!parsed.ok()) return fail(parsed.error());
  const json::Json& value = parsed.value();
  if (!value.is_object()) return fail(json::invalid_type(value, "struct BrowserSessionOutput"));
  BrowserSessionOutput out;
  // The first failing key or cookie fails the whole reply; no bad cookie is skipped.
  Result<std::string> final_url = text_field(value, "finalUrl");
  if (!final_url.ok()) return fail(final_url.error());
  out.final_url = std::move(final_url).value();
  auto cookies = value.find("cookies");
  if (cookies == value.end()) return fail(json::missing_field("cookies"));
  if (!cookies->is_array()) return fail(json::invalid_type(*cookies, "a sequence"));
  for (const json::Json& item : *cookies) {
    Result<BrowserSessionCookie> cookie = read_cookie(item);
    if (!cookie.ok()) return fail(cookie.error());
    out.cookies.push_back(std::move(cookie).value());
  }
  Result<std::string> screenshot = text_field(value, "screenshotDataUrl");
  if (!screenshot.ok()) return fail(screenshot.error());
  out.screenshot_data_url = std::move(screenshot).value();
  return out;
}

CookieHeader cookie_header_for_host(std::string_view host,
                                    std::vector<BrowserSessionCookie> cookies) {
  CookieHeader out;
  for (BrowserSessionCookie& cookie : cookies) {
    if (!serves(host, cookie.domain)) continue;
    if (out.count > 0) out.header += "; ";
    out.header += std::move(cookie.name) + "=" + std::move(cookie.value);
    ++out.count;
  }
  return out;
}

json::Json write_captured_browser_session(const CapturedBrowserSession& session) {
  json::Json out = json::Json::object();
  out["finalUrl"] = session.final_url;
  out["cookieHeader"] = session.cookie_header;
  out["cookieCount"] = session.cookie_count;
  out["screenshotDataUrl"] = session.screenshot_data_url;
  return out;
}

std::string capture_session_endpoint(std::string_view renderer_url) {
  return renderer_base(renderer_url) + "/capture-session";
}

Result<CapturedBrowserSession> capture_browser_session_within(
    std::chrono::milliseconds deadline, const std::string& login_url, const json::Json& actions,
    const std::optional<std::string>& renderer_url) {
  // These checks run before any client is created, so a rejected URL or action list sends nothing.
  Result<url::Url> login = url::Url::parse(login_url);
  if (!login.ok()) return fail("Enter a valid absolute login URL");
  if (Result<void> allowed = validate_public_url(login.value()); !allowed.ok()) {
    return fail(allowed.error());
  }
  if (Result<void> bounded = check_actions(actions); !bounded.ok()) return fail(bounded.error());

  Result<http::Client> client = renderer_client(deadline);
  if (!client.ok()) return fail("Browser session renderer is unavailable: " + client.error());
  json::Json body = json::Json::object();
  body["url"] = login_url;
  body["actions"] = actions;
  http::Request request;
  request.method = "POST";
  request.url = capture_session_endpoint(renderer_url.value_or(std::string(kDefaultRendererUrl)));
  request.headers = {{"content-type", "application/json"}};
  request.body = body.dump(-1, ' ', false, json::Json::error_handler_t::replace);
  http::FetchResult reply = client.value().fetch(request);
  if (!reply.ok()) return fail("Browser session renderer is unavailable: " + reply.error());
  const http::Response& response = reply.value();
  // A reply outside 2xx is not decoded; its body becomes the error text.
  if (response.status < 200 || response.status > 299) {
    return fail("Browser session capture failed: " + response.text);
  }
  Result<BrowserSessionOutput> output = read_browser_session_output(response.text);
  if (!output.ok()) return fail(output.error());
  // The filter uses the login URL's host, not final_url, so cookies set only for a host the
  // browser was redirected to are left out.
  CookieHeader header =
      cookie_header_for_host(login.value().hostname(), std::move(output->cookies));
  return CapturedBrowserSession{std::move(output->final_url), std::move(header.header),
                                header.count, std::move(output->screenshot_data_url)};
}

Result<CapturedBrowserSession> capture_browser_session(
    const std::string& login_url, const json::Json& actions,
    const std::optional<std::string>& renderer_url) {
  return capture_browser_session_within(kSessionCaptureDeadline, login_url, actions, renderer_url);
}

}  // namespace quillon::net
