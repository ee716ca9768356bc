// The rendering service started by a test: `node renderer/src/main.js` on a free loopback port,
// once per test program, stopped when the program ends. Also a scoped ALLOW_PRIVATE_OUTBOUND.
#pragma once

#include <optional>
#include <string>

namespace quillon::testing {

// The running service's render address ("http://127.0.0.1:PORT/render"); starts it on first use.
// Empty when it could not be started (the message is in renderer_start_error()).
const std::string& renderer_render_url();
const std::string& renderer_start_error();
// The same for a service started with ALLOW_PRIVATE_OUTBOUND set to "true" (true) or unset
// (false), whatever this program's own environment says.
const std::string& renderer_render_url(bool private_outbound);
const std::string& renderer_start_error(bool private_outbound);

// A render address where nothing listens.
std::string closed_render_url();

// Sets ALLOW_PRIVATE_OUTBOUND (or unsets it) for one scope.
class ScopedPrivateOutbound {
 public:
  explicit ScopedPrivateOutbound(std::optional<std::string> value);
  ~ScopedPrivateOutbound();
  ScopedPrivateOutbound(const ScopedPrivateOutbound&) = delete;
  ScopedPrivateOutbound& operator=(const ScopedPrivateOutbound&) = delete;

 private:
  std::optional<std::string> old_;
};

}  // namespace quillon::testing
