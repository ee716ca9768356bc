// The packaged configuration of the application: its identity, the one window "main", the
// content security policy and the embedded front-end assets. Everything is fixed when the
// program is built; nothing is read at run time.
#pragma once

#include <string_view>

#include "platform/shell/shell.h"

namespace quillon::config {

inline constexpr std::string_view kProductName = "Quillon";
inline constexpr std::string_view kVersion = "0.1.0";
inline constexpr std::string_view kIdentifier = "com.corvane.quillon";

// The start-up context the shell runs with. The policy's "script-src" holds 'self' and the
// SHA-256 of the embedded script bundle. The assets view static storage and stay valid for the
// life of the process.
quillon::shell::Context packaged_context();

}  // namespace quillon::config
