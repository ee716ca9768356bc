// Browser session capture: the rendering service opens a login page in a headless browser,
// replays a short list of user actions there and reports the cookies it then holds; the cookies
// of the login host become one Cookie header value for the crawl.
//
// The login URL passes the public-URL policy; the actions are only bounded (a JSON array of at
// most 30 elements and 100,000 bytes) and passed through. The service is asked directly, with a
// total deadline a little beyond its own 60-second bound, so a service that never answers
// cannot hold the command for ever. Nothing is stored.
// Thread rules: none; capture_browser_session() blocks its calling thread on the network.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::net {

inline constexpr std::size_t kMaxSessionActions = 30;
inline constexpr std::size_t kMaxSessionActionBytes = 100000;
// The service gives up a replay after 60 seconds; this leaves it time to say so.
inline constexpr std::chrono::milliseconds kSessionCaptureDeadline{75000};

// One cookie of the service's reply.
struct BrowserSessionCookie {
  std::string name;
  std::string value;
  std::string domain;
};

// The service's reply: where the browser ended, its cookies and a screenshot data URL.
struct BrowserSessionOutput {
  std::string final_url;
  std::vector<BrowserSessionCookie> cookies;
  std::string screenshot_data_url;
};
// Reads {"finalUrl","cookies":[{"name","value","domain"}],"screenshotDataUrl"}, all required,
// other keys skipped. Fails with the JSON layer's message.
Result<BrowserSessionOutput> read_browser_session_output(std::string_view text);

struct CookieHeader {
  std::string header;       // "a=1; b=2"
  std::uint64_t count = 0;  // cookies used
};
// The cookies that serve `host`: those whose domain, without its leading dots, is the host or a
// parent domain of it (byte for byte; an empty domain serves nothing), as name=value in the
// reply's order, joined by "; ".
CookieHeader cookie_header_for_host(std::string_view host,
                                    std::vector<BrowserSessionCookie> cookies);

// The command's result.
struct CapturedBrowserSession {
  std::string final_url;
  std::string cookie_header;
  std::uint64_t cookie_count = 0;
  std::string screenshot_data_url;
};
// {"finalUrl","cookieHeader","cookieCount","screenshotDataUrl"}
json::Json write_captured_browser_session(const CapturedBrowserSession& session);

// The service's capture address for a renderer address: every trailing "/render" removed, then
// "/capture-session" appended.
std::string capture_session_endpoint(std::string_view renderer_url);

// The command. Fails with "Enter a valid absolute login URL", the policy's message, "Session
// actions must be a JSON array", "A session may contain at most 30 actions", "Session actions
// exceed 100,000 bytes" (nothing sent for any of these), "Browser session renderer is
// unavailable: {}" with the client's text (no reply, or none within the deadline), "Browser
// session capture failed: {}" with the service's reply body (a status outside 200..299), or the
// reader's message for a reply that does not decode.
Result<CapturedBrowserSession> capture_browser_session(
    const std::string& login_url, const json::Json& actions,
    const std::optional<std::string>& renderer_url);

// The same with the deadline given (tests shorten it).
Result<CapturedBrowserSession> capture_browser_session_within(
    std::chrono::milliseconds deadline, const std::string& login_url, const json::Json& actions,
    const std::optional<std::string>& renderer_url);

}  // namespace quillon::net
