// Reading the character data of a subtree. Whitespace handling is the caller's: these
// functions hand out the text nodes exactly as parsed (character references decoded).
#pragma once

#include <string>
#include <string_view>

#include "platform/html/document.h"

namespace quillon::html {

// Calls on_text(data) for each text node below `root` (or for `root` itself when it is a text
// node), in document order. Before the subtree of each element below `root` is read,
// enter(element) is asked; when it returns false that element's whole subtree is skipped.
// Comments are never text. Iterative: depth costs no stack.
template <class OnText, class Enter>
void walk_text(Node root, OnText&& on_text, Enter&& enter) {
  if (root.is_text()) {
    on_text(root.data());
    return;
  }
  Node end = root.after_subtree();
  for (Node n = root.following(); n && n != end;) {
    if (n.is_element() && !enter(n)) {
      n = n.after_subtree();
      continue;
    }
    if (n.is_text()) on_text(n.data());
    n = n.following();
  }
}

template <class OnText>
void walk_text(Node root, OnText&& on_text) {
  walk_text(root, on_text, [](Node) { return true; });
}

// The text nodes below `root`, in document order, joined with `separator` (script and style
// contents included, as the tree holds them).
std::string text_content(Node root, std::string_view separator = {});

}  // namespace quillon::html
