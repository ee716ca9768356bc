/*
 * Parses the command line into Options in one left-to-right pass. It fails on the first unknown
 * argument or bad port, and a repeated flag overwrites the earlier one.
 */
#include <charconv>
#include <string>

#include "platform/shell/shell.h"

namespace quillon::shell {

Result<Options> parse_options(std::span<char* const> args) {
  Options options;
  size_t i = 0;
  // The program name, when the caller passes argv whole.
  if (!args.empty() && args[0] != nullptr && args[0][0] != '-') i = 1;
  for (; i < args.size(); ++i) {
    const std::string arg = args[i] == nullptr ? "" : args[i];
    if (arg == "--version") {
      options.print_version = true;
    } else if (arg == "--serve") {
      options.mode = Options::Mode::kServe;
    } else if (arg == "--port") {
      if (i + 1 >= args.size() || args[i + 1] == nullptr) {
        return fail("--port needs a port number from 0 to 65535");
      }
      const std::string value = args[++i];
      unsigned port = 0;
      // from_chars takes digits only, with no sign or spaces. "8080x" fails the end check, "70000"
      // fails the range check and "" fails the empty check.
      const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), port);
      if (value.empty() || error != std::errc() || end != value.data() + value.size() ||
          port > 65535) {
        return fail("--port needs a port number from 0 to 65535, not \"" + value + "\"");
      }
      options.port = static_cast<std::uint16_t>(port);
    } else {
      return fail("unknown argument \"" + arg +
                  "\" (usage: quillon [--serve] [--port N] [--version])");
    }
  }
  return options;
}

}  // namespace quillon::shell
