// CSS selectors over a parsed Document, matched as a browser matches them on an HTML document.
//
// Supported: type and universal selectors, #id, .class, attribute selectors with every operator
// ([a], =, ~=, |=, ^=, $=, *=) and the i / s flags, selector lists, :not() (taking a selector
// list), the descendant, child (>), next-sibling (+) and subsequent-sibling (~) combinators and
// the structural pseudo-classes :root, :empty, :first-child, :last-child, :only-child,
// :first-of-type, :last-of-type, :only-of-type, :nth-child(), :nth-last-child(),
// :nth-of-type() and :nth-last-of-type() (An+B arguments, odd, even); :empty allows white space.
// Anything else (other pseudo-classes, pseudo-elements, namespace prefixes) fails to compile.
//
// Case rules: type and attribute names ignore ASCII case; ids and classes are compared exactly;
// attribute values are compared exactly, except for the attributes that HTML lists as
// case-insensitive (type, rel, lang, http-equiv, charset, method, ...) on HTML elements, which
// ignore ASCII case; the i flag always ignores ASCII case and the s flag never does.
//
// Bounds: a selector may nest :not() kMaxNotNesting levels deep and hold kMaxCompounds compound
// selectors in all (nested ones included); beyond either it fails to compile, so matching never
// recurses deeper than kMaxCompounds levels.
//
// A compiled Selector is immutable, cheap to copy, and may be shared between threads.
#pragma once

#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/html/document.h"

namespace quillon::html {

inline constexpr int kMaxNotNesting = 32;
inline constexpr std::size_t kMaxCompounds = 256;

namespace internal {
struct SelectorList;
}

class Selector {
 public:
  // The compiled form, for the matcher; callers have no use for it.
  const internal::SelectorList& list() const { return *list_; }

 private:
  friend Result<Selector> compile(std::string_view text);
  explicit Selector(std::shared_ptr<const internal::SelectorList> list) : list_(std::move(list)) {}

  std::shared_ptr<const internal::SelectorList> list_;
};

// Parses a selector list. Fails with a message naming what is wrong and its byte offset in
// `text`, such as `Expected a name after "#" at offset 0`; never throws.
Result<Selector> compile(std::string_view text);

// True when `element` matches the selector. Requires: element.is_element().
bool matches(Node element, const Selector& selector);

// Every element below `scope` (its descendants, not `scope` itself) that matches, in document
// order, each once. Combinators may look at ancestors and siblings outside the scope, as
// querySelectorAll does.
std::vector<Node> select(Node scope, const Selector& selector);
std::vector<Node> select(const Document& document, const Selector& selector);

// The first element that select() would return, or the null node.
Node select_first(Node scope, const Selector& selector);
Node select_first(const Document& document, const Selector& selector);

}  // namespace quillon::html
