// The bounds parse() puts on what reaches the tree builder, so that no page, however hostile,
// takes more than linear time or deep recursion to parse. For the parser and its tests only.
//
// The tree builder spends time on every tag in proportion to the depth of the open elements, and
// in proportion to the attributes already read for every attribute of a tag; both are unbounded
// in the HTML standard. bound_input() scans the text once, as the HTML tokenizer would (comments,
// raw-text elements, quoted attribute values), and rewrites it only where a bound is reached:
//   - text beyond kMaxParseBytes is dropped (at a character boundary);
//   - attributes of a tag beyond kMaxAttributesPerElement are dropped;
//   - an element that would open deeper than kMaxNestingDepth is closed at once after its start
//     tag, so its content goes to its parent, as browsers flatten over-deep trees.
// Depth is estimated from the tags: elements whose end tag the tree builder implies (p, li, td...)
// and void elements do not count, formatting elements (b, font, a...) count until their own end
// tag, as the list of active formatting elements keeps them. The estimate errs towards deeper.
#pragma once

#include <string>
#include <string_view>

#include "platform/html/document.h"

namespace quillon::html::internal {

struct BoundedInput {
  std::string_view original;
  std::string rewritten;  // filled only when a bound changed something
  bool changed = false;
  ParseBounds bounds;

  // What the tree builder reads: the input itself, or the rewritten text.
  std::string_view text() const { return changed ? std::string_view(rewritten) : original; }
};

// Requires: the result is used while `html` lives.
BoundedInput bound_input(std::string_view html);

}  // namespace quillon::html::internal
