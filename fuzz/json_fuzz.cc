// JSON text as commands and stored records receive it: the argument parser, and the record
// readers that decode a crawl's options and rows from text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/records/crawl_options.h"
#include "core/records/crawl_row.h"
#include "platform/json/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quillon;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Result<json::Json> arguments = json::parse_arguments(text);
  if (arguments.ok()) {
    // What parses must read back through the value readers as well as from its text.
    (void)records::read_crawl_options(arguments.value());
    (void)arguments.value().dump(-1, ' ', false, json::Json::error_handler_t::replace);
  }
  Result<std::optional<records::CrawlOptions>> options = records::read_crawl_options(text);
  if (options.ok()) {
    // A record that was read writes back to text that reads again.
    if (!records::read_crawl_options(records::write_crawl_options(options.value())).ok())
      __builtin_trap();
  }
  (void)records::read_crawl_row(text);
  return 0;
}
