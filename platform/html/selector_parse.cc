// Selector text to the compiled form of selector_internal.h. The grammar is that of CSS
// Selectors (level 4 for :not()), with CSS tokenisation rules for names, strings and escapes.
#include <charconv>
#include <string>
#include <utility>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"
#include "platform/html/selector.h"
#include "platform/html/selector_internal.h"

namespace quillon::html {
namespace {

// The compiled form that this file reads or builds.
using namespace internal;

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
// A backslash before one of these is not an escape, and an unescaped one inside a string is an
// error.
bool is_newline(char c) { return c == '\n' || c == '\r' || c == '\f'; }
bool is_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
// Any byte at or above 0x80 counts, so each byte of a multi-byte UTF-8 character is accepted
// without decoding. Digits and '-' are not name starts, so ".1a" fails.
bool is_name_start(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}
bool is_name_char(char c) { return is_name_start(c) || (c >= '0' && c <= '9') || c == '-'; }

// Pseudo-classes that CSS defines but this engine does not match; naming them apart from
// unknown names gives the user a truthful message.
constexpr std::string_view kUnsupportedPseudoClasses[] = {"active",
                                                          "any-link",
                                                          "checked",
                                                          "default",
                                                          "defined",
                                                          "dir",
                                                          "disabled",
                                                          "enabled",
                                                          "focus",
                                                          "focus-visible",
                                                          "focus-within",
                                                          "has",
                                                          "hover",
                                                          "in-range",
                                                          "indeterminate",
                                                          "invalid",
                                                          "is",
                                                          "lang",
                                                          "link",
                                                          "optional",
                                                          "out-of-range",
                                                          "placeholder-shown",
                                                          "read-only",
                                                          "read-write",
                                                          "required",
                                                          "scope",
                                                          "target",
                                                          "valid",
                                                          "visited",
                                                          "where"};
// These keep pseudo-element meaning even with one colon; parse_pseudo refuses them as
// pseudo-elements, not as unknown pseudo-classes.
constexpr std::string_view kLegacyPseudoElements[] = {"after", "before", "first-letter",
                                                      "first-line"};

// A recursive-descent parser with one cursor, pos_, into text_. Each parse_* method returns false
// once error() has recorded a message, and callers return false at once, so the first message is
// the one parse() reports.
class Parser {
 public:
  explicit Parser(std::string_view text) : text_(text) {}

  // "Empty selector" also covers text made only of white space. Text left over after the list,
  // such as a stray ")", gets an Unexpected message.
  Result<SelectorList> parse() {
    skip_space();
    if (at_end()) return fail("Empty selector");
    SelectorList list;
    if (!parse_list(list.alternatives)) return fail(error_);
    if (!at_end()) return fail(unexpected());
    return list;
  }

 private:
  bool at_end() const { return pos_ >= text_.size(); }
  // Returns '\0' past the end, which no caller accepts as a name, quote or combinator, so
  // lookahead needs no separate bounds checks.
  char peek(std::size_t ahead = 0) const {
    return pos_ + ahead < text_.size() ? text_[pos_ + ahead] : '\0';
  }
  bool has(std::size_t ahead) const { return pos_ + ahead < text_.size(); }

  bool skip_space() {
    std::size_t start = pos_;
    while (!at_end() && is_space(peek())) ++pos_;
    return pos_ != start;
  }

  // Only the first message is kept; later failures while unwinding cannot overwrite it.
  bool error(std::string message) {
    if (error_.empty()) error_ = std::move(message);
    return false;
  }
  std::string at_offset(std::size_t offset) const { return " at offset " + std::to_string(offset); }
  std::string unexpected() const {
    if (at_end()) return "Unexpected end of selector";
    std::string shown;
    std::size_t n = 1;
    while (has(n) && (static_cast<unsigned char>(peek(n)) & 0xC0) == 0x80) ++n;
    shown = text_.substr(pos_, n);
    return "Unexpected \"" + shown + "\"" + at_offset(pos_);
  }

  // A backslash that starts an escape (one before a newline does not).
  bool valid_escape(std::size_t ahead) const {
    // A backslash as the last character counts as an escape: peek() then returns '\0', and
    // consume_escape turns the escape into U+FFFD.
    return peek(ahead) == '\\' && !is_newline(peek(ahead + 1));
  }
  bool starts_name(std::size_t ahead = 0) const {
    if (!has(ahead)) return false;
    char c = peek(ahead);
    // A leading '-' starts a name only when a name start, a second '-' or an escape follows, so
    // "-a" and "--" are names and "-1" is not.
    if (c == '-') {
      return has(ahead + 1) &&
             (is_name_start(peek(ahead + 1)) || peek(ahead + 1) == '-' || valid_escape(ahead + 1));
    }
    return is_name_start(c) || valid_escape(ahead);
  }

  void consume_escape(std::string& out) {
    ++pos_;  // the backslash
    if (at_end()) {
      append_utf8(out, 0xFFFD);
      return;
    }
    if (is_hex(peek())) {
      char32_t cp = 0;
      // Reads at most six hex digits. For "\41 b", it reads 0x41, drops the single space that ends
      // the escape and appends "A", so the name is "Ab". CRLF counts as one white-space character.
      for (int i = 0; i < 6 && !at_end() && is_hex(peek()); ++i, ++pos_) {
        char c = peek();
        cp = cp * 16 + static_cast<char32_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
      }
      if (peek() == '\r' && peek(1) == '\n')
        pos_ += 2;
      else if (!at_end() && is_space(peek()))
        ++pos_;
      // Zero, surrogates and values past U+10FFFF are replaced by U+FFFD before encoding.
      if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
      append_utf8(out, cp);
      return;
    }
    // Any other character stands for itself; copy its whole UTF-8 sequence.
    out.push_back(text_[pos_++]);
    while (!at_end() && (static_cast<unsigned char>(peek()) & 0xC0) == 0x80)
      out.push_back(text_[pos_++]);
  }

  // Requires: starts_name().
  std::string consume_name() {
    std::string name;
    while (!at_end()) {
      // Raw name characters are copied and escapes are decoded, so "a\.b" yields the single name
      // "a.b".
      if (is_name_char(peek()))
        name.push_back(text_[pos_++]);
      else if (valid_escape(0))
        consume_escape(name);
      else
        break;
    }
    return name;
  }

  bool consume_string(std::string& out) {
    std::size_t start = pos_;
    // pos_ is on the opening quote; only the same quote closes the string, so "it's" in double
    // quotes keeps its apostrophe.
    char quote = text_[pos_++];
    while (true) {
      if (at_end()) return error("Unclosed string" + at_offset(start));
      char c = peek();
      if (c == quote) {
        ++pos_;
        return true;
      }
      // An unescaped newline is an error rather than the end of the string.
      if (is_newline(c)) return error("Line break inside a string" + at_offset(pos_));
      if (c == '\\') {
        // A backslash as the final character leaves the string unclosed.
        if (!has(1)) return error("Unclosed string" + at_offset(start));
        // A backslash before a newline continues the string and adds nothing; CRLF is skipped as
        // one pair.
        if (peek(1) == '\r' && peek(2) == '\n')
          pos_ += 3;
        else if (is_newline(peek(1)))
          pos_ += 2;
        else
          consume_escape(out);
        continue;
      }
      out.push_back(c);
      ++pos_;
    }
  }

  // A comma-separated list, ended by the end of the text or (nested) a ")".
  bool parse_list(std::vector<ComplexSelector>& out) {
    while (true) {
      ComplexSelector complex;
      // A trailing comma, as in "a,", reaches parse_compound at the end and fails with "Unexpected
      // end of selector".
      if (!parse_complex(complex)) return false;
      out.push_back(std::move(complex));
      skip_space();
      // Any other character is left for the caller: parse() requires the end of the text, and
      // :not() requires ")".
      if (peek() != ',') return true;
      ++pos_;
      skip_space();
    }
  }

  bool parse_complex(ComplexSelector& out) {
    // Collected left to right, stored right to left.
    if (++compound_count_ > kMaxCompounds) return too_many_compounds();
    std::vector<CompoundSelector> compounds;
    std::vector<Combinator> combinators;
    CompoundSelector first;
    if (!parse_compound(first)) return false;
    compounds.push_back(std::move(first));
    while (true) {
      std::size_t before = pos_;
      // White space alone is a descendant combinator only when another compound follows it.
      bool space = skip_space();
      char c = peek();
      Combinator combinator = Combinator::kDescendant;
      if (c == '>' || c == '+' || c == '~') {
        ++pos_;
        combinator = c == '>'   ? Combinator::kChild
                     : c == '+' ? Combinator::kNextSibling
                                : Combinator::kSubsequentSibling;
        skip_space();
      } else if (!space || at_end() || c == ',' || c == ')') {
        pos_ = before;
        break;
      }
      if (++compound_count_ > kMaxCompounds) return too_many_compounds();
      CompoundSelector next;
      if (!parse_compound(next)) return false;
      combinators.push_back(combinator);
      compounds.push_back(std::move(next));
    }
    // For "a > b c", the text gives compounds a, b, c and combinators > and space. Reversed,
    // compounds[0] is c and combinators[0] is the descendant step from c to b, the order
    // match_from walks.
    out.compounds.assign(std::make_move_iterator(compounds.rbegin()),
                         std::make_move_iterator(compounds.rend()));
    out.combinators.assign(combinators.rbegin(), combinators.rend());
    return true;
  }

  bool too_many_compounds() {
    return error("Selector has more than " + std::to_string(kMaxCompounds) + " compound selectors" +
                 at_offset(pos_));
  }

  bool namespace_error() { return error("Namespace prefixes are not supported" + at_offset(pos_)); }

  bool parse_compound(CompoundSelector& out) {
    std::size_t start = pos_;
    if (peek() == '*') {
      ++pos_;
      // "*|" begins a namespace prefix.
      if (peek() == '|') return namespace_error();
    } else if (starts_name()) {
      // Type names are lowered here, while ids and classes below keep their case and are compared
      // exactly.
      out.tag = ascii_lower(consume_name());
      // "svg|rect" has a namespace prefix, while "a|=" is left for what follows.
      if (peek() == '|' && peek(1) != '=') return namespace_error();
    } else if (peek() == '|') {
      return namespace_error();
    }
    while (!at_end()) {
      char c = peek();
      if (c == '#' || c == '.') {
        ++pos_;
        if (!starts_name()) {
          return error(std::string("Expected a name after \"") + c + "\"" + at_offset(pos_ - 1));
        }
        (c == '#' ? out.ids : out.classes).push_back(consume_name());
      } else if (c == '[') {
        if (!parse_attribute(out)) return false;
      } else if (c == ':') {
        if (!parse_pseudo(out)) return false;
      } else {
        break;
      }
    }
    // A compound must consume at least one character. At the end of the text this yields
    // "Unexpected end of selector"; elsewhere it names the character found.
    if (pos_ == start) return error(unexpected());
    return true;
  }

  bool parse_attribute(CompoundSelector& out) {
    // open keeps the offset of '[', so every "Unclosed" message points at it.
    std::size_t open = pos_++;
    skip_space();
    if (!starts_name()) {
      if (at_end()) return error("Unclosed attribute selector" + at_offset(open));
      return error("Expected an attribute name" + at_offset(pos_));
    }
    AttributeTest test;
    test.name = ascii_lower(consume_name());
    // The '=' check keeps "[a|=b]" a dash-match operator rather than a namespace prefix.
    if (peek() == '|' && peek(1) != '=') return namespace_error();
    skip_space();
    if (at_end()) return error("Unclosed attribute selector" + at_offset(open));
    if (peek() == ']') {
      ++pos_;
      out.attributes.push_back(std::move(test));
      return true;
    }
    if (!parse_operator(test.op)) return false;
    skip_space();
    // A value is a quoted string or a bare name; a bare number such as [a=1] does not start a name
    // and fails.
    if (peek() == '"' || peek() == '\'') {
      if (!consume_string(test.value)) return false;
    } else if (starts_name()) {
      test.value = consume_name();
    } else {
      if (at_end()) return error("Unclosed attribute selector" + at_offset(open));
      return error("Expected an attribute value" + at_offset(pos_));
    }
    skip_space();
    // The flag is a name after the value, lowered first, so "I" and "S" work too; any other name
    // is an error.
    if (starts_name()) {
      std::size_t flag_at = pos_;
      std::string flag = ascii_lower(consume_name());
      if (flag == "i")
        test.flag = CaseFlag::kInsensitive;
      else if (flag == "s")
        test.flag = CaseFlag::kSensitive;
      else
        return error("Unknown attribute selector flag \"" + flag + "\"" + at_offset(flag_at));
      skip_space();
    }
    if (at_end()) return error("Unclosed attribute selector" + at_offset(open));
    if (peek() != ']') return error(unexpected());
    ++pos_;
    out.attributes.push_back(std::move(test));
    return true;
  }

  bool parse_operator(AttributeOperator& op) {
    char c = peek();
    if (c == '=') {
      op = AttributeOperator::kEquals;
      ++pos_;
      return true;
    }
    // The two-character operators need their '='; a lone '~' or '^' gets the unexpected-character
    // message.
    if (peek(1) == '=') {
      switch (c) {
        case '~': op = AttributeOperator::kIncludes; break;
        case '|': op = AttributeOperator::kDashMatch; break;
        case '^': op = AttributeOperator::kPrefix; break;
        case '$': op = AttributeOperator::kSuffix; break;
        case '*': op = AttributeOperator::kSubstring; break;
        default: return error(unexpected());
      }
      pos_ += 2;
      return true;
    }
    return error(unexpected());
  }

  bool parse_pseudo(CompoundSelector& out) {
    std::size_t colon = pos_++;
    // "::" marks a pseudo-element, refused at the offset of the first colon.
    if (peek() == ':') return error("Pseudo-elements are not supported" + at_offset(colon));
    if (!starts_name()) return error("Expected a pseudo-class name after \":\"" + at_offset(colon));
    std::string name = ascii_lower(consume_name());
    bool functional = peek() == '(';
    // Legacy names are refused whether or not a '(' follows them.
    for (std::string_view legacy : kLegacyPseudoElements) {
      if (name == legacy) return error("Pseudo-elements are not supported" + at_offset(colon));
    }
    PseudoTest test;
    if (functional) {
      ++pos_;
      if (!parse_functional(name, colon, test)) return false;
    } else if (!simple_pseudo(name, test)) {
      // This catches a functional name written without parentheses, such as ":not", as well as
      // every unknown name.
      return error(pseudo_refusal(name, colon));
    }
    out.pseudos.push_back(std::move(test));
    return true;
  }

  // first-child and similar names compile to their :nth-* form with a = 0 and b = 1, so
  // :last-of-type matches exactly what :nth-last-of-type(1) does. :root, :empty and the :only-*
  // classes leave a and b unused.
  static bool simple_pseudo(const std::string& name, PseudoTest& test) {
    struct Entry {
      std::string_view name;
      PseudoClass kind;
    };
    static constexpr Entry kEntries[] = {{"root", PseudoClass::kRoot},
                                         {"empty", PseudoClass::kEmpty},
                                         {"first-child", PseudoClass::kNthChild},
                                         {"last-child", PseudoClass::kNthLastChild},
                                         {"first-of-type", PseudoClass::kNthOfType},
                                         {"last-of-type", PseudoClass::kNthLastOfType},
                                         {"only-child", PseudoClass::kOnlyChild},
                                         {"only-of-type", PseudoClass::kOnlyOfType}};
    for (const Entry& e : kEntries) {
      if (name == e.name) {
        test.kind = e.kind;
        test.a = 0;
        test.b = 1;
        return true;
      }
    }
    return false;
  }

  std::string pseudo_refusal(const std::string& name, std::size_t colon) const {
    for (std::string_view known : kUnsupportedPseudoClasses) {
      if (name == known) return "Unsupported pseudo-class \":" + name + "\"" + at_offset(colon);
    }
    return "Unknown pseudo-class \":" + name + "\"" + at_offset(colon);
  }

  bool parse_functional(const std::string& name, std::size_t colon, PseudoTest& test) {
    if (name == "not") {
      test.kind = PseudoClass::kNot;
      // The check runs before nesting_ grows, so 32 open :not( levels are allowed and the 33rd is
      // refused.
      if (nesting_ == kMaxNotNesting) {
        return error("Selector nests :not() more than " + std::to_string(kMaxNotNesting) +
                     " levels deep" + at_offset(colon));
      }
      skip_space();
      ++nesting_;
      // An empty ":not()" fails inside parse_list, where parse_compound finds ")" as an unexpected
      // character.
      const bool parsed = parse_list(test.inner);
      --nesting_;
      if (!parsed) return false;
      skip_space();
      // Only ")" closes the argument; at the end of the text it is unclosed, and any other
      // character is unexpected.
      if (peek() != ')')
        return error(at_end() ? "Unclosed \":not(\"" + at_offset(colon) : unexpected());
      ++pos_;
      return true;
    }
    struct Entry {
      std::string_view name;
      PseudoClass kind;
    };
    static constexpr Entry kNth[] = {{"nth-child", PseudoClass::kNthChild},
                                     {"nth-last-child", PseudoClass::kNthLastChild},
                                     {"nth-of-type", PseudoClass::kNthOfType},
                                     {"nth-last-of-type", PseudoClass::kNthLastOfType}};
    for (const Entry& e : kNth) {
      if (name != e.name) continue;
      test.kind = e.kind;
      // The argument runs to the first ')', since An+B has no parentheses of its own.
      std::size_t close = text_.find(')', pos_);
      if (close == std::string_view::npos) {
        return error("Unclosed \":" + name + "(\"" + at_offset(colon));
      }
      std::string_view argument = text_.substr(pos_, close - pos_);
      // Lowered first, so "ODD" and "2N+1" parse; the error offset points just after the "(".
      if (!parse_an_plus_b(ascii_lower(std::string(argument)), test.a, test.b)) {
        return error("Invalid \":" + name + "()\" argument \"" + std::string(argument) + "\"" +
                     at_offset(pos_));
      }
      pos_ = close + 1;
      return true;
    }
    // Functional names other than not and the :nth-* ones, such as :is() or :has(), get the
    // unsupported or unknown message.
    return error(pseudo_refusal(name, colon));
  }

  static std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
  }

  // Digits only, at most 9 of them, so that An+B arithmetic cannot overflow.
  static bool parse_digits(std::string_view s, std::int64_t& value) {
    // At most nine digits keeps every value below 10^9, so position - b and the division in
    // nth_matches stay far inside 64 bits. The from_chars result needs no check once every
    // character is known to be a digit.
    if (s.empty() || s.size() > 9) return false;
    for (char c : s) {
      if (c < '0' || c > '9') return false;
    }
    std::from_chars(s.data(), s.data() + s.size(), value);
    return true;
  }

  static bool parse_signed(std::string_view s, std::int64_t& value) {
    // Only one sign is taken, so "+-3" and "- 3" fail in parse_digits.
    bool negative = !s.empty() && s.front() == '-';
    if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
    if (!parse_digits(s, value)) return false;
    if (negative) value = -value;
    return true;
  }

  // The An+B microsyntax: odd, even, B, An, An+B with optional spaces around the sign of B.
  static bool parse_an_plus_b(const std::string& lowered, std::int64_t& a, std::int64_t& b) {
    std::string_view s = trim(lowered);
    if (s == "odd") return a = 2, b = 1, true;
    if (s == "even") return a = 2, b = 0, true;
    std::size_t n = s.find('n');
    // Without an "n", the whole text is B, as in "3" or "-2", and A is 0.
    if (n == std::string_view::npos) {
      a = 0;
      return parse_signed(s, b);
    }
    std::string_view head = s.substr(0, n);
    // An empty head or "+" gives A = 1 and "-" gives A = -1, so "n+2" and "-n+3" work; "2n" has
    // the head "2".
    if (head.empty() || head == "+")
      a = 1;
    else if (head == "-")
      a = -1;
    else if (!parse_signed(head, a))
      return false;
    std::string_view tail = trim(s.substr(n + 1));
    b = 0;
    if (tail.empty()) return true;
    // Spaces are allowed around B's sign, so "2n + 1" gives b = 1. "2n1" fails because it has no
    // sign, and "2n-" because it has no digits.
    if (tail.front() != '+' && tail.front() != '-') return false;
    bool negative = tail.front() == '-';
    if (!parse_digits(trim(tail.substr(1)), b)) return false;
    if (negative) b = -b;
    return true;
  }

  // A view over the caller's text; every name and value kept is copied into std::string, so the
  // compiled form does not refer to it.
  std::string_view text_;
  // A byte offset into text_, which is the offset reported in every message.
  std::size_t pos_ = 0;
  std::string error_;
  // Bounds that keep the parser's recursion, the compiled form and the matcher's recursion (one
  // level per compound on the path being matched) small whatever text arrives.
  int nesting_ = 0;                 // :not( levels open at pos_
  std::size_t compound_count_ = 0;  // compounds parsed so far, nested ones included
};

}  // namespace

Result<Selector> compile(std::string_view text) {
  Result<SelectorList> list = Parser(text).parse();
  if (!list.ok()) return fail(list.error());
  // Shared const ownership lets copies of a Selector use one compiled list without copying it.
  return Selector(std::make_shared<const SelectorList>(std::move(list).value()));
}

}  // namespace quillon::html
