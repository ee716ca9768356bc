// Right-to-left matching of compiled selectors against elements.
#include <algorithm>
#include <cassert>

#include "platform/base/ascii.h"
#include "platform/html/selector.h"
#include "platform/html/selector_internal.h"

namespace quillon::html {
namespace {

// The compiled form that this file reads or builds.
using namespace internal;

// Attributes whose values HTML compares without regard to ASCII case in selectors.
constexpr std::string_view kCaseInsensitiveAttributes[] = {
    "accept",     "accept-charset", "align",     "alink",    "axis",     "bgcolor", "charset",
    "checked",    "clear",          "codetype",  "color",    "compact",  "declare", "defer",
    "dir",        "direction",      "disabled",  "enctype",  "face",     "frame",   "hreflang",
    "http-equiv", "lang",           "language",  "link",     "media",    "method",  "multiple",
    "nohref",     "noresize",       "noshade",   "nowrap",   "readonly", "rel",     "rev",
    "rules",      "scope",          "scrolling", "selected", "shape",    "target",  "text",
    "type",       "valign",         "valuetype", "vlink"};

// Every value comparison goes through here, so the case rule chosen by ignores_case() applies the
// same way to each operator.
bool equal(std::string_view a, std::string_view b, bool ignore_case) {
  return ignore_case ? ascii_iequals(a, b) : a == b;
}

// With case ignored, each start offset is tried in turn, so the cost is the product of the two
// lengths; the only caller, kSubstring, has already refused an empty needle.
bool contains(std::string_view haystack, std::string_view needle, bool ignore_case) {
  if (!ignore_case) return haystack.find(needle) != std::string_view::npos;
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i) {
    if (equal(haystack.substr(i, needle.size()), needle, true)) return true;
  }
  return false;
}

// HTML's ASCII white space: space, tab, LF, CR and form feed; vertical tab is not among them.
bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

// True when one of the whitespace-separated words of `list` equals `word`.
bool has_word(std::string_view list, std::string_view word, bool ignore_case) {
  // An empty word never matches, so [a~=""] fails.
  if (word.empty()) return false;
  std::size_t i = 0;
  // Each pass skips a run of white space, then takes one word. For "a  b" and the word "b", the
  // first pass takes "a", and the second skips both spaces and takes "b". Trailing white space
  // yields an empty word, which the i > start test skips.
  while (i < list.size()) {
    while (i < list.size() && is_space(list[i])) ++i;
    std::size_t start = i;
    while (i < list.size() && !is_space(list[i])) ++i;
    if (i > start && equal(list.substr(start, i - start), word, ignore_case)) return true;
  }
  return false;
}

bool ignores_case(const AttributeTest& test, Node element) {
  // An explicit i or s flag decides alone; only without one do the namespace and the list below
  // apply.
  if (test.flag != CaseFlag::kDefault) return test.flag == CaseFlag::kInsensitive;
  // Elements outside the HTML namespace compare values exactly, even for names on the list.
  if (element.name_space() != Namespace::kHtml) return false;
  // test.name is already lower-case and so is the list, so a plain lookup is enough.
  return std::find(std::begin(kCaseInsensitiveAttributes), std::end(kCaseInsensitiveAttributes),
                   test.name) != std::end(kCaseInsensitiveAttributes);
}

bool match_attribute(const AttributeTest& test, Node element) {
  const Attribute* attribute = element.find_attribute(test.name);
  if (attribute == nullptr) return false;
  std::string_view actual = attribute->value;
  std::string_view expected = test.value;
  // The case rule is not looked up for [a], which never compares a value.
  bool ic = test.op != AttributeOperator::kExists && ignores_case(test, element);
  switch (test.op) {
    case AttributeOperator::kExists: return true;
    case AttributeOperator::kEquals: return equal(actual, expected, ic);
    case AttributeOperator::kIncludes:
      // A value that holds white space can never be a single word, so [class~="a b"] matches
      // nothing.
      return std::none_of(expected.begin(), expected.end(), is_space) &&
             has_word(actual, expected, ic);
    case AttributeOperator::kDashMatch:
      // For [lang|=en], "en" matches through the first test and "en-US" through the second,
      // because actual[2] is '-'; "english" fails both.
      return equal(actual, expected, ic) ||
             (actual.size() > expected.size() && actual[expected.size()] == '-' &&
              equal(actual.substr(0, expected.size()), expected, ic));
    case AttributeOperator::kPrefix:
      // An empty expected value makes ^=, $= and *= match nothing, even though every string starts
      // with, ends with and contains the empty string.
      return !expected.empty() && actual.size() >= expected.size() &&
             equal(actual.substr(0, expected.size()), expected, ic);
    case AttributeOperator::kSuffix:
      return !expected.empty() && actual.size() >= expected.size() &&
             equal(actual.substr(actual.size() - expected.size()), expected, ic);
    case AttributeOperator::kSubstring: return !expected.empty() && contains(actual, expected, ic);
  }
  return false;
}

// Returns the null node when the parent is missing or is not an element, such as the document
// node, so ancestor walks end at the root element.
Node parent_element(Node node) {
  Node parent = node.parent();
  return parent && parent.is_element() ? parent : Node();
}

// Siblings that are not elements, such as text, are skipped, so the sibling combinators and the
// position counts see only elements.
Node previous_element(Node node) {
  for (Node n = node.previous_sibling(); n; n = n.previous_sibling()) {
    if (n.is_element()) return n;
  }
  return Node();
}

Node next_element(Node node) {
  for (Node n = node.next_sibling(); n; n = n.next_sibling()) {
    if (n.is_element()) return n;
  }
  return Node();
}

// 1-based position of `element` among its element siblings (of the same tag when `of_type`),
// counted from the first or from the last.
std::int64_t sibling_position(Node element, bool from_end, bool of_type) {
  // Starts at 1 for the element itself and adds one for each qualifying element passed, so the
  // walk is linear in the number of siblings.
  std::int64_t position = 1;
  for (Node n = from_end ? next_element(element) : previous_element(element); n;
       n = from_end ? next_element(n) : previous_element(n)) {
    // In the of-type case, only siblings with the same tag count; for the third p after one div
    // and two p siblings, the position is 3.
    if (!of_type || n.tag() == element.tag()) ++position;
  }
  return position;
}

// True when position = a*k + b for some integer k >= 0.
bool nth_matches(std::int64_t a, std::int64_t b, std::int64_t position) {
  // With a = 0, only position b matches, and this early return also keeps the modulo below from
  // dividing by zero.
  if (a == 0) return position == b;
  std::int64_t diff = position - b;
  // This also works for negative a. For -n+3 (a = -1, b = 3), position 1 gives diff -2 and k = 2,
  // a match, while position 4 gives diff 1 and k = -1, no match. For 2n+1, position 4 gives diff
  // 3, and 3 % 2 is 1, so there is no match.
  return diff % a == 0 && diff / a >= 0;
}

bool match_complex(const ComplexSelector& selector, Node element);

bool match_pseudo(const PseudoTest& test, Node element) {
  switch (test.kind) {
    case PseudoClass::kRoot: {
      Node parent = element.parent();
      // An element whose parent is an element, or which has no parent, is not the root.
      return parent && parent.kind() == NodeKind::kDocument;
    }
    case PseudoClass::kEmpty:
      // As in Selectors level 4, text of white space only does not count.
      for (Node n = element.first_child(); n; n = n.next_sibling()) {
        // Any child element makes the element non-empty; children that are neither elements nor
        // text are ignored.
        if (n.is_element()) return false;
        if (n.is_text() && !std::all_of(n.data().begin(), n.data().end(), is_space)) return false;
      }
      return true;
    case PseudoClass::kNthChild:
      return nth_matches(test.a, test.b, sibling_position(element, false, false));
    case PseudoClass::kNthLastChild:
      return nth_matches(test.a, test.b, sibling_position(element, true, false));
    case PseudoClass::kNthOfType:
      return nth_matches(test.a, test.b, sibling_position(element, false, true));
    case PseudoClass::kNthLastOfType:
      return nth_matches(test.a, test.b, sibling_position(element, true, true));
    // Has the same effect as :first-child and :last-child together, without counting positions.
    case PseudoClass::kOnlyChild: return !previous_element(element) && !next_element(element);
    case PseudoClass::kOnlyOfType:
      return sibling_position(element, false, true) == 1 &&
             sibling_position(element, true, true) == 1;
    case PseudoClass::kNot:
      // :not(a, b) holds only when no alternative in its list matches; recursion through
      // match_complex is bounded by the compile-time compound limit.
      return std::none_of(test.inner.begin(), test.inner.end(),
                          [&](const ComplexSelector& s) { return match_complex(s, element); });
  }
  return false;
}

bool match_compound(const CompoundSelector& compound, Node element) {
  // An empty tag, from * or from a compound with no type selector, accepts any element.
  if (!compound.tag.empty() && compound.tag != element.tag()) return false;
  for (const std::string& id : compound.ids) {
    // Each id must equal the element's id exactly, so #a#b matches only when a and b are the same.
    const Attribute* a = element.find_attribute("id");
    if (a == nullptr || a->value != id) return false;
  }
  if (!compound.classes.empty()) {
    const Attribute* a = element.find_attribute("class");
    if (a == nullptr) return false;
    for (const std::string& name : compound.classes) {
      // Class names are always compared exactly, whatever the attribute case rules say.
      if (!has_word(a->value, name, false)) return false;
    }
  }
  for (const AttributeTest& test : compound.attributes) {
    if (!match_attribute(test, element)) return false;
  }
  for (const PseudoTest& test : compound.pseudos) {
    if (!match_pseudo(test, element)) return false;
  }
  return true;
}

// How a partial match failed, so that combinator loops stop as soon as no other candidate
// can succeed; without it, descendant chains on deep pages take time exponential in their
// length.
enum class Outcome {
  kMatch,
  kFailHere,          // another candidate for this compound may still match
  kFailAllSiblings,   // no earlier sibling can match either
  kFailAllAncestors,  // no candidate further up can match
};

// Matches compounds[i] at element, then follows combinators[i] leftwards, recursing once per
// compound, so depth never exceeds the compound count. Each failure kind tells the caller's loop
// whether any other candidate for compounds[i] is still worth trying.
Outcome match_from(const ComplexSelector& s, std::size_t i, Node element) {
  if (!match_compound(s.compounds[i], element)) return Outcome::kFailHere;
  if (i + 1 == s.compounds.size()) return Outcome::kMatch;
  switch (s.combinators[i]) {
    case Combinator::kDescendant:
      for (Node a = parent_element(element); a; a = parent_element(a)) {
        Outcome r = match_from(s, i + 1, a);
        // Stops on kFailAllAncestors: if the rest of the chain failed everywhere above this
        // ancestor, it fails above any higher one too, since those ancestors are a subset.
        // kFailAllSiblings only rules out this ancestor's earlier siblings, so the loop keeps
        // climbing. On a deep page without an a, "a b c" then gives up after one failed upward
        // search, without retrying each b.
        if (r == Outcome::kMatch || r == Outcome::kFailAllAncestors) return r;
      }
      // No ancestor matched compounds[i + 1], and a higher start has only fewer ancestors to try.
      return Outcome::kFailAllAncestors;
    case Combinator::kChild: {
      Node parent = parent_element(element);
      // Without an element parent here, an element further up has no usable parent either.
      if (!parent) return Outcome::kFailAllAncestors;
      return match_from(s, i + 1, parent);
    }
    case Combinator::kNextSibling: {
      Node sibling = previous_element(element);
      // Nothing precedes this element, so the caller's earlier-sibling candidates have nothing
      // before them either.
      if (!sibling) return Outcome::kFailAllSiblings;
      return match_from(s, i + 1, sibling);
    }
    case Combinator::kSubsequentSibling:
      for (Node sibling = previous_element(element); sibling; sibling = previous_element(sibling)) {
        Outcome r = match_from(s, i + 1, sibling);
        // Only kFailHere lets the next earlier sibling be tried; kFailAllSiblings and
        // kFailAllAncestors pass upward unchanged.
        if (r != Outcome::kFailHere) return r;
      }
      return Outcome::kFailAllSiblings;
  }
  return Outcome::kFailHere;
}

bool match_complex(const ComplexSelector& selector, Node element) {
  // Only kMatch counts here; the failure kinds serve only the pruning inside match_from.
  return match_from(selector, 0, element) == Outcome::kMatch;
}

}  // namespace

bool matches(Node element, const Selector& selector) {
  assert(element && element.is_element());
  const auto& alternatives = selector.list().alternatives;
  // The list matches as soon as any alternative matches, trying them in order.
  return std::any_of(alternatives.begin(), alternatives.end(),
                     [&](const ComplexSelector& s) { return match_complex(s, element); });
}

std::vector<Node> select(Node scope, const Selector& selector) {
  std::vector<Node> found;
  // Walks the nodes in document order from scope.following() to the node after_subtree() returns.
  // scope itself is never tested, and each descendant is visited once. matches() can still look at
  // ancestors and siblings outside the scope.
  Node end = scope.after_subtree();
  for (Node n = scope.following(); n && n != end; n = n.following()) {
    if (n.is_element() && matches(n, selector)) found.push_back(n);
  }
  return found;
}

std::vector<Node> select(const Document& document, const Selector& selector) {
  // The walk begins after document.root(), so the root node itself is never a result.
  return select(document.root(), selector);
}

Node select_first(Node scope, const Selector& selector) {
  // This is the same walk as select(), but it stops at the first match, so the cost depends on how
  // early that match comes in document order.
  Node end = scope.after_subtree();
  for (Node n = scope.following(); n && n != end; n = n.following()) {
    if (n.is_element() && matches(n, selector)) return n;
  }
  return Node();
}

Node select_first(const Document& document, const Selector& selector) {
  return select_first(document.root(), selector);
}

}  // namespace quillon::html
