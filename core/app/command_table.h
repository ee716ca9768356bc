// The commands the front end can send, each mapped to the core function of the same name with
// its argument decoders, injected values and mode.
#pragma once

#include <vector>

#include "core/app/dispatcher.h"

namespace quillon::app {

// Every registered command, in registration order.
std::vector<CommandSpec> command_table();

}  // namespace quillon::app
