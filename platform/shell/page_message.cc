#include <nlohmann/json.hpp>

#include "platform/shell/shell_internal.h"

namespace quillon::shell::internal {

std::optional<PageMessage> read_page_message(std::string_view raw) {
  // The parser keeps no stack of its own, but writing the payload back out recurses once per
  // level: a deeper payload is refused, as the command channel of serve mode refuses it.
  bool too_deep = false;
  const auto within_bound = [&too_deep](int depth, nlohmann::json::parse_event_t event,
                                        nlohmann::json&) {
    if ((event == nlohmann::json::parse_event_t::object_start ||
         event == nlohmann::json::parse_event_t::array_start) &&
        depth > kMaxPayloadDepth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  nlohmann::json message = nlohmann::json::parse(raw, within_bound, false);
  if (!message.is_object() || !message.contains("id") || !message["id"].is_string() ||
      !message.contains("name") || !message["name"].is_string()) {
    return std::nullopt;
  }
  PageMessage read;
  read.id = message["id"].get<std::string>();
  read.name = message["name"].get<std::string>();
  if (too_deep) {
    read.error = "recursion limit exceeded";
  } else if (message.contains("payload")) {
    read.payload =
        message["payload"].dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }
  return read;
}

}  // namespace quillon::shell::internal
