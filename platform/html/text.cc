/*
 * Joins the text nodes below a root, in document order, with the separator placed only between
 * consecutive pieces.
 */
#include "platform/html/text.h"

namespace quillon::html {

std::string text_content(Node root, std::string_view separator) {
  std::string text;
  bool first = true;
  walk_text(root, [&](std::string_view data) {
    if (!first) text.append(separator);
    first = false;
    text.append(data);
  });
  return text;
}

}  // namespace quillon::html
