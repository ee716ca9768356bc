// The application's entry: builds the packaged context on a thread with a large stack, wires the
// setup hook, the dispatcher and the close-request handler into the shell, and runs it.
#pragma once

namespace quillon::app {

inline constexpr const char* kContextThreadText = "unable to create thread with 8MiB stack";

// Runs the application until the shell's event loop ends; returns (or exits with) the exit code:
// 101 when the context cannot be built or the shell fails to start.
int run(int argc, char** argv);

}  // namespace quillon::app
