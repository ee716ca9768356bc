/*
 * Runs the shell in window or serve mode and ends the process with that mode's exit code; it never
 * returns to its caller.
 */
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/shell/shell_internal.h"

namespace quillon::shell {

int run(const Context& context, Callbacks callbacks, const Options& options) {
  internal::set_update_context(context);
  internal::set_before_restart(callbacks.close_request);
  Options::Mode mode = options.mode;
  if (mode == Options::Mode::kAuto) {
    // Auto mode chooses a window when a display is available and serve mode otherwise.
    mode = internal::display_available() ? Options::Mode::kWindow : Options::Mode::kServe;
  }
  const int code = mode == Options::Mode::kWindow
                       ? internal::run_window(context, callbacks, options)
                       : internal::run_serve(context, callbacks, options);
  // With the sink cleared, emit_event from threads still running does nothing.
  internal::set_event_sink(nullptr);
  // Pool threads may still run; leaving without static destructors keeps them from racing.
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(code);
}

}  // namespace quillon::shell
