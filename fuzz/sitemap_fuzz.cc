// The location scan of sitemap documents.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/crawl/sitemaps.h"
#include "platform/url/url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const std::string& location : quillon::crawl::xml_locations(text)) {
    // Every location the scan returns must be non-empty; the URL parse that follows only has to
    // finish without crashing.
    if (location.empty()) __builtin_trap();
    (void)quillon::url::Url::parse(location);
  }
  return 0;
}
