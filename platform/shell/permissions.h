// The command permissions of the main window: which of the shell's built-in commands ("plugin:"
// names) the page may call. The grant is data, fixed when the program is built; it never changes
// while the application runs.
//
// A decision takes the name as the page sent it, the calling window's label and whether the page
// is the application's own. The application's own commands are not subject to the table when
// the page is its own; from any other page every command is refused.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quillon::shell {

// A "*" in the pattern stands for any run of characters, "/" included; everything else matches
// itself, case-sensitively.
bool glob_match(std::string_view pattern, std::string_view text);

// What the grant hands an allowed command: the URL pattern its scope allows, if it has one.
struct Grant {
  std::optional<std::string_view> url_scope;  // "https://*" for open_url
};

// Allowed: the grant of the command (application commands get an empty one). Refused: "Command
// {name} not allowed by ACL", the name in full as sent.
Result<Grant> check_command(std::string_view name, std::string_view window_label, bool own_page);

// The granted built-in command names, for tests and for the shell's own listing.
std::size_t granted_command_count();
bool is_granted(std::string_view name);

}  // namespace quillon::shell
