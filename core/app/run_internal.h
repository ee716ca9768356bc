// Pieces of run() that tests exercise on their own.
#pragma once

#include <cstddef>
#include <functional>

#include "platform/base/result.h"

namespace quillon::app {

inline constexpr std::size_t kContextStackBytes = 8 * 1024 * 1024;

// Runs fn on a new thread whose stack is stack_bytes and waits for it. Fails with
// kContextThreadText when the thread cannot be created.
Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> fn);

}  // namespace quillon::app
