#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/shell/shell.h"

namespace quillon::shell {

namespace {

// An unset or empty variable counts as absent.
const char* env_value(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

Result<std::string> app_data_dir(std::string_view identifier) {
  if (const char* dir = env_value("QUILLON_DATA_DIR")) return std::string(dir);
  // A relative XDG_DATA_HOME is invalid and ignored, as the base-directory rules say.
  if (const char* xdg = env_value("XDG_DATA_HOME"); xdg != nullptr && xdg[0] == '/') {
    return (std::filesystem::path(xdg) / identifier).string();
  }
  if (const char* home = env_value("HOME")) {
    return (std::filesystem::path(home) / ".local" / "share" / identifier).string();
  }
  return fail(
      "Cannot locate the application data directory: neither XDG_DATA_HOME nor HOME is set");
}

}  // namespace quillon::shell
