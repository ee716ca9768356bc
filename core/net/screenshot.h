// Screenshot capture: the rendering service loads one public page and returns its screenshot as a
// data URL. The URL passes the public-URL policy before anything is sent; the service is asked
// directly (never through a proxy) with a 45-second limit. Nothing is stored.
// Thread rules: none; blocks its calling thread on the network.
#pragma once

#include <string>

#include "platform/base/result.h"

namespace quillon::net {

// The screenshot text exactly as the service returned it. Fails with "Invalid URL", the
// policy's message, "Renderer unavailable: {}" (the client's text), "Renderer returned HTTP {}",
// the reply's decode error text, or "Renderer did not return a screenshot".
Result<std::string> capture_url_screenshot(const std::string& url);

}  // namespace quillon::net
