// The application handle that commands and background tasks receive: where the application data
// folder is and how to send an event to the front end. A plain, copyable value, so that a
// background task can keep its own copy after the command that started it has returned.
//
// Thread rules: data_dir and emit may be called from any thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quillon::runtime {

struct AppHandle {
  std::string identifier;  // names the application data folder
  // The application data folder, or the reason it cannot be located.
  std::function<Result<std::string>()> data_dir;
  // Delivers an event with its JSON payload to every listener of the front end.
  std::function<void(std::string_view name, std::string payload_json)> emit;
};

}  // namespace quillon::runtime
