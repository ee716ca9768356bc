#include "core/app/command_table.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/app/record_codecs.h"
#include "core/app/settings.h"
#include "core/net/proxies.h"

namespace quillon::app {

// One line per command, in registration order.
std::vector<CommandSpec> command_table() {
  using std::string;
  return {
      command("load_export_directory", &load_export_directory, db(), arg<string>("projectId")),
      command("save_export_directory", &save_export_directory, db(), arg<string>("projectId"),
              arg<string>("directory")),
      command("load_project_export_settings", &load_project_export_settings, db(),
              arg<string>("projectId")),
      command("save_project_export_settings", &save_project_export_settings, db(),
              arg<string>("projectId"), arg<bool>("saveToDirectory"), arg<string>("directory")),
      command("load_project_google_properties", &load_project_google_properties, db(),
              arg<string>("projectId")),
      command("save_project_google_properties", &save_project_google_properties, db(),
              arg<string>("projectId"), arg<string>("gscProperty"), arg<string>("ga4Property")),
      async_command("resolve_proxy_pac", &net::resolve_proxy_pac, arg<string>("targetUrl"),
                    arg<string>("pacScript"), arg<std::optional<string>>("rendererUrl")),
      command("save_selected_project", &save_selected_project, db(), arg<string>("projectId")),
      command("load_selected_project", &load_selected_project, db()),
  };
}

}  // namespace quillon::app
