// The compiled form of a selector list, shared by the parser and the matcher. Not for callers.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillon::html::internal {

enum class AttributeOperator : std::uint8_t {
  kExists,     // [a]
  kEquals,     // [a=v]
  kIncludes,   // [a~=v]  one of the whitespace-separated words
  kDashMatch,  // [a|=v]  v, or v followed by "-"
  kPrefix,     // [a^=v]
  kSuffix,     // [a$=v]
  kSubstring,  // [a*=v]
};

enum class CaseFlag : std::uint8_t { kDefault, kInsensitive, kSensitive };

struct AttributeTest {
  std::string name;  // lower-case
  std::string value;
  AttributeOperator op = AttributeOperator::kExists;
  CaseFlag flag = CaseFlag::kDefault;
};

enum class PseudoClass : std::uint8_t {
  kRoot,
  kEmpty,
  kNthChild,
  kNthLastChild,
  kNthOfType,
  kNthLastOfType,  // :first-child and friends are An+B too
  kOnlyChild,
  kOnlyOfType,
  kNot,
};

struct ComplexSelector;

struct PseudoTest {
  PseudoClass kind = PseudoClass::kRoot;
  std::int64_t a = 0;  // the An+B of the :nth-* classes
  std::int64_t b = 0;
  std::vector<ComplexSelector> inner;  // the argument of :not()
};

// Type/universal plus simple selectors that must all hold for one element.
struct CompoundSelector {
  std::string tag;  // lower-case; empty: any element
  std::vector<std::string> ids;
  std::vector<std::string> classes;
  std::vector<AttributeTest> attributes;
  std::vector<PseudoTest> pseudos;
};

enum class Combinator : std::uint8_t { kDescendant, kChild, kNextSibling, kSubsequentSibling };

// Compounds from right to left: compounds[0] is the subject; combinators[i] relates compounds[i]
// to compounds[i + 1], which stands left of it in the text.
struct ComplexSelector {
  std::vector<CompoundSelector> compounds;
  std::vector<Combinator> combinators;  // one fewer than compounds
};

struct SelectorList {
  std::vector<ComplexSelector> alternatives;
};

}  // namespace quillon::html::internal
