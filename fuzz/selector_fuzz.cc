// Selector compilation and matching: the first line is the selector, the rest the document it is
// matched against.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/html/document.h"
#include "platform/html/selector.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace html = quillon::html;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::size_t split = text.find('\n');
  const std::string_view selector_text = text.substr(0, split);
  quillon::Result<html::Selector> selector = html::compile(selector_text);
  if (!selector.ok() || split == std::string_view::npos) return 0;
  const html::Document document = html::parse(text.substr(split + 1));
  for (html::Node n : html::select(document, selector.value())) {
    if (!html::matches(n, selector.value())) __builtin_trap();
  }
  (void)html::select_first(document, selector.value());
  return 0;
}
