// URL parsing: an input, or a base and an input separated by a line feed.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using quillon::url::Url;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = text.find('\n');
  quillon::Result<Url> url = split == std::string_view::npos
                                 ? Url::parse(text)
                                 : Url::parse(text.substr(split + 1), text.substr(0, split));
  if (!url.ok()) return 0;
  // A serialised URL parses again to itself.
  const std::string href = url.value().href();
  quillon::Result<Url> again = Url::parse(href);
  if (!again.ok() || again.value().href() != href) __builtin_trap();
  (void)url.value().hostname();
  (void)url.value().pathname();
  (void)url.value().query();
  return 0;
}
