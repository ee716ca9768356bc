/*
 * Reads JSON straight from text through one cursor, index_, that every reader advances, offering
 * typed reads (string, unsigned, f64, bool, u128, null), skipping, and a whole-value read into
 * Json. Each typed read skips white space, checks the first byte, and on a mismatch still parses
 * the offending value so the message can name what was found. Failures raised through error_at
 * record a position in error_position_; custom clears it, and positioned then falls back to the
 * cursor when it appends " at line L column C". Arrays and objects are walked with
 * has_next_element or has_next_key and closed with end_seq or end_map, while enter counts nesting
 * against kMaxDepth.
 */
#include "platform/json/text_reader.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/base/utf8.h"

namespace quillon::json {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kOutOfRange = "number out of range";

bool is_digit(int c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes that end a plain run inside a string.
bool ends_run(unsigned char c) { return c == '"' || c == '\\' || c < 0x20; }

// Whether the number text (sign, digits, fraction, exponent) that overflowed a double was too
// large rather than too small: its decimal magnitude is positive.
bool is_too_large(std::string_view number) {
  // Counts the number's decimal magnitude: each integer digit from the first significant one adds
  // one, and each leading zero after the point subtracts one, so "0.001" ends at -2 before the
  // exponent.
  long magnitude = 0;
  bool significant = false;
  bool fraction = false;
  std::size_t i = number.front() == '-' ? 1 : 0;
  for (; i < number.size() && number[i] != 'e' && number[i] != 'E'; ++i) {
    if (number[i] == '.') {
      fraction = true;
    } else if (!significant && number[i] == '0') {
      if (fraction) --magnitude;
    } else {
      significant = true;
      if (!fraction) ++magnitude;
    }
  }
  // Worked cases: "1e400" gives 1 + 400 = 401, too large, while "0.0001e-400" gives -3 - 400, too
  // small.
  if (i < number.size()) {
    long exponent = 0;
    bool negative = false;
    ++i;
    if (i < number.size() && (number[i] == '+' || number[i] == '-')) negative = number[i++] == '-';
    // Stops accumulating once the exponent reaches 100000, far past any double's range, so the
    // long cannot overflow on a very long exponent.
    for (; i < number.size() && exponent < 100000; ++i)
      exponent = exponent * 10 + (number[i] - '0');
    magnitude += negative ? -exponent : exponent;
  }
  return magnitude > 0;
}

}  // namespace

// Counts newlines in the bytes before `index`; the column restarts at 0 after each newline and
// counts bytes, not characters.
TextReader::Position TextReader::position_of(std::size_t index) const {
  Position position;
  for (std::size_t i = 0; i < index && i < text_.size(); ++i) {
    if (text_[i] == '\n') {
      ++position.line;
      position.column = 0;
    } else {
      ++position.column;
    }
  }
  return position;
}

// Remembers the position of `index` so that positioned reports it instead of wherever the cursor
// stops later.
Failure TextReader::error_at(std::string_view message, std::size_t index) {
  error_position_ = position_of(index);
  return fail(std::string(message));
}

Failure TextReader::custom(std::string message) {
  error_position_.reset();
  return fail(std::move(message));
}

std::string TextReader::positioned(std::string_view message) const {
  const Position at = error_position_ ? *error_position_ : position_of(index_);
  std::string out(message);
  out.append(" at line ");
  out.append(std::to_string(at.line));
  out.append(" column ");
  out.append(std::to_string(at.column));
  return out;
}

int TextReader::parse_whitespace() {
  while (index_ < text_.size()) {
    const char c = text_[index_];
    // Returns the next byte as a non-negative value and leaves it unconsumed; -1 means the text is
    // exhausted.
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++index_;
  }
  return -1;
}

// Each byte is consumed before it is compared, so the position of a mismatch lies just past the
// wrong byte.
Result<void> TextReader::parse_ident(std::string_view rest) {
  for (const char expected : rest) {
    if (at_end()) return error(kEofValue);
    const char next = text_[index_];
    eat();
    if (next != expected) return error("expected ident");
  }
  return ok_result();
}

Result<std::uint16_t> TextReader::decode_hex_escape() {
  // With fewer than four bytes left, the cursor moves to the end so the EOF message points at the
  // end of the text.
  if (text_.size() < index_ + 4) {
    index_ = text_.size();
    return error(kEofString);
  }
  std::uint16_t n = 0;
  for (int k = 0; k < 4; ++k) {
    const int value = hex_value(text_[index_]);
    eat();
    if (value < 0) return error("invalid escape");
    n = static_cast<std::uint16_t>((n << 4) + value);
  }
  return n;
}

Result<void> TextReader::parse_escape(std::string& out) {
  if (at_end()) return error(kEofString);
  const char c = text_[index_];
  eat();
  switch (c) {
    case '"': out.push_back('"'); return ok_result();
    case '\\': out.push_back('\\'); return ok_result();
    case '/': out.push_back('/'); return ok_result();
    case 'b': out.push_back('\b'); return ok_result();
    case 'f': out.push_back('\f'); return ok_result();
    case 'n': out.push_back('\n'); return ok_result();
    case 'r': out.push_back('\r'); return ok_result();
    case 't': out.push_back('\t'); return ok_result();
    case 'u': break;
    default: return error("invalid escape");
  }
  auto first = decode_hex_escape();
  if (!first.ok()) return fail(first.error());
  const std::uint16_t n = *first;
  // A trailing surrogate cannot begin a pair; any code unit outside D800 to DBFF is complete on
  // its own and is appended directly.
  if (n >= 0xDC00 && n <= 0xDFFF) return error("lone leading surrogate in hex escape");
  if (n < 0xD800 || n > 0xDBFF) {
    append_utf8(out, n);
    return ok_result();
  }
  for (const char expected : {'\\', 'u'}) {
    if (at_end()) return error(kEofString);
    const bool matches = text_[index_] == expected;
    eat();
    if (!matches) return error("unexpected end of hex escape");
  }
  auto second = decode_hex_escape();
  if (!second.ok()) return fail(second.error());
  const std::uint16_t n2 = *second;
  if (n2 < 0xDC00 || n2 > 0xDFFF) return error("lone leading surrogate in hex escape");
  append_utf8(
      out,
      ((static_cast<char32_t>(n - 0xD800) << 10) | static_cast<char32_t>(n2 - 0xDC00)) + 0x10000);
  return ok_result();
}

Result<std::string> TextReader::parse_str() {
  std::string out;
  for (;;) {
    const std::size_t start = index_;
    while (index_ < text_.size() && !ends_run(static_cast<unsigned char>(text_[index_]))) ++index_;
    out.append(text_.substr(start, index_ - start));
    if (at_end()) return error(kEofString);
    const char c = text_[index_];
    eat();
    if (c == '"') {
      // Raw bytes are checked as UTF-8 only once the closing quote is reached; escapes are always
      // appended as valid UTF-8.
      if (!is_valid_utf8(out)) return error("invalid unicode code point");
      return out;
    }
    if (c != '\\') return error("control character (\\u0000-\\u001F) found while parsing a string");
    if (auto escape = parse_escape(out); !escape.ok()) return fail(escape.error());
  }
}

Result<void> TextReader::skip_str() {
  for (;;) {
    while (index_ < text_.size() && !ends_run(static_cast<unsigned char>(text_[index_]))) ++index_;
    if (at_end()) return error(kEofString);
    const char c = text_[index_];
    if (c == '"') {
      eat();
      return ok_result();
    }
    if (c != '\\') return error("control character (\\u0000-\\u001F) found while parsing a string");
    eat();
    if (at_end()) return error(kEofString);
    const char escape = text_[index_];
    eat();
    if (escape == 'u') {
      if (auto hex = decode_hex_escape(); !hex.ok()) return fail(hex.error());
    } else if (std::string_view("\"\\/bfnrt").find(escape) == std::string_view::npos) {
      return error("invalid escape");
    }
  }
}

// Reads the rest of a number whose integer digits may continue (a long integer) and that may
// have a fraction and an exponent; `start` is where the number's text (sign included) begins.
Result<void> TextReader::scan_fraction_and_exponent() {
  if (peek() == '.') {
    eat();
    // A point needs at least one digit after it: at the end of the text this is an EOF failure,
    // otherwise the number is invalid.
    if (!is_digit(peek())) return at_end() ? peek_error(kEofValue) : peek_error(kInvalidNumber);
    while (is_digit(peek())) eat();
  }
  if (peek() == 'e' || peek() == 'E') {
    eat();
    if (peek() == '+' || peek() == '-') eat();
    if (at_end()) return error(kEofValue);
    const int next = peek();
    // The byte after the exponent sign is consumed before it is checked, so "1e+x" fails just past
    // the x.
    eat();
    if (!is_digit(next)) return error(kInvalidNumber);
    while (is_digit(peek())) eat();
  }
  return ok_result();
}

// Also continues integer digits when parse_number ran out of 64 bits, then converts the whole
// text, sign included, in one from_chars call.
Result<double> TextReader::parse_float_tail(bool positive, std::size_t start) {
  while (is_digit(peek())) eat();
  if (auto syntax = scan_fraction_and_exponent(); !syntax.ok()) return fail(syntax.error());
  const std::string_view number = text_.substr(start, index_ - start);
  double value = 0;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  // from_chars reports both overflow and underflow as out of range; is_too_large separates them,
  // so an underflow reads as a zero that keeps the sign.
  if (result.ec == std::errc::result_out_of_range) {
    if (is_too_large(number)) return error(kOutOfRange);
    return positive ? 0.0 : -0.0;
  }
  if (result.ec != std::errc() || !std::isfinite(value)) return error(kOutOfRange);
  return value;
}

Result<TextReader::ParsedNumber> TextReader::parse_number(bool positive) {
  // For a negative number the caller has already consumed the '-', so `start` steps back one byte
  // to include it.
  const std::size_t start = positive ? index_ : index_ - 1;
  if (at_end()) return error(kEofValue);
  const int first = peek();
  eat();
  std::uint64_t significand = 0;
  if (first == '0') {
    if (is_digit(peek())) return peek_error(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    significand = static_cast<std::uint64_t>(first - '0');
    while (is_digit(peek())) {
      const auto digit = static_cast<std::uint64_t>(peek() - '0');
      // Switches to a double before significand * 10 + digit could exceed 64 bits:
      // 18446744073709551615 still fits, but one more (…616) goes to parse_float_tail.
      if (significand > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) {
        auto value = parse_float_tail(positive, start);
        if (!value.ok()) return fail(value.error());
        return ParsedNumber{Number::kFloat, 0, 0, *value};
      }
      eat();
      significand = significand * 10 + digit;
    }
  } else {
    return error(kInvalidNumber);
  }
  if (peek() == '.' || peek() == 'e' || peek() == 'E') {
    auto value = parse_float_tail(positive, start);
    if (!value.ok()) return fail(value.error());
    return ParsedNumber{Number::kFloat, 0, 0, *value};
  }
  if (positive) return ParsedNumber{Number::kUnsigned, significand, 0, 0};
  // -0 and integers below the signed range become doubles.
  if (significand == 0 || significand > (std::uint64_t{1} << 63)) {
    return ParsedNumber{Number::kFloat, 0, 0, -static_cast<double>(significand)};
  }
  const auto negated = static_cast<std::int64_t>(0 - significand);
  return ParsedNumber{Number::kSigned, 0, negated, 0};
}

Result<void> TextReader::scan_number_syntax() {
  // The syntax of a skipped number is checked; its range is not.
  if (peek() == '-') eat();
  if (at_end()) return error(kEofValue);
  const int first = peek();
  eat();
  if (first == '0') {
    if (is_digit(peek())) return peek_error(kInvalidNumber);
  } else if (!is_digit(first)) {
    return error(kInvalidNumber);
  }
  while (is_digit(peek())) eat();
  return scan_fraction_and_exponent();
}

Failure TextReader::invalid_number_type(const ParsedNumber& n, std::string_view expected) {
  std::string found;
  switch (n.kind) {
    case Number::kUnsigned: found = "integer `" + std::to_string(n.u) + "`"; break;
    case Number::kSigned: found = "integer `" + std::to_string(n.i) + "`"; break;
    case Number::kFloat: found = describe_float(n.f); break;
  }
  return custom("invalid type: " + found + ", expected " + std::string(expected));
}

// Parses the value that did not match so the message names it; arrays and objects are not
// consumed, and a syntax error inside the value replaces the type message.
Failure TextReader::peek_invalid_type(std::string_view expected) {
  std::string found;
  const int c = peek();
  if (c == 'n' || c == 't' || c == 'f') {
    eat();
    auto ident = parse_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
    if (!ident.ok()) return fail(ident.error());
    found = c == 'n' ? "null" : c == 't' ? "boolean `true`" : "boolean `false`";
  } else if (c == '-' || is_digit(c)) {
    if (c == '-') eat();
    auto number = parse_number(c != '-');
    if (!number.ok()) return fail(number.error());
    Failure failure = invalid_number_type(*number, expected);
    // The message is built by custom, which clears error_position_; fix_position is then called
    // once the found value has been read.
    fix_position();
    return failure;
  } else if (c == '"') {
    eat();
    auto text = parse_str();
    if (!text.ok()) return fail(text.error());
    found = describe_text(*text);
  } else if (c == '[') {
    found = "sequence";
  } else if (c == '{') {
    found = "map";
  } else {
    return peek_error("expected value");
  }
  Failure failure = custom("invalid type: " + found + ", expected " + std::string(expected));
  fix_position();
  return failure;
}

Result<std::string> TextReader::read_string() {
  const int c = parse_whitespace();
  if (c < 0) return peek_error(kEofValue);
  if (c != '"') return peek_invalid_type("a string");
  eat();
  return fixed(parse_str());
}

Result<std::uint64_t> TextReader::read_unsigned(std::uint64_t max, std::string_view expected) {
  const int c = parse_whitespace();
  if (c < 0) return peek_error(kEofValue);
  // Floats fail as an invalid type; negative integers and values above `max` fail as an invalid
  // value, so -1 read as "u16" gives "invalid value: integer `-1`, expected u16".
  if (c != '-' && !is_digit(c)) return peek_invalid_type(expected);
  if (c == '-') eat();
  auto number = parse_number(c != '-');
  if (!number.ok()) return fail(number.error());
  if (number->kind == Number::kFloat)
    return fixed<std::uint64_t>(invalid_number_type(*number, expected));
  std::string found;
  if (number->kind == Number::kSigned) {
    found = std::to_string(number->i);
  } else if (number->u > max) {
    found = std::to_string(number->u);
  } else {
    return number->u;
  }
  return fixed<std::uint64_t>(
      custom("invalid value: integer `" + found + "`, expected " + std::string(expected)));
}

Result<double> TextReader::read_f64() {
  const int c = parse_whitespace();
  if (c < 0) return peek_error(kEofValue);
  if (c != '-' && !is_digit(c)) return peek_invalid_type("f64");
  if (c == '-') eat();
  auto number = parse_number(c != '-');
  if (!number.ok()) return fail(number.error());
  switch (number->kind) {
    case Number::kUnsigned: return static_cast<double>(number->u);
    case Number::kSigned: return static_cast<double>(number->i);
    case Number::kFloat: break;
  }
  return number->f;
}

Result<bool> TextReader::read_bool() {
  const int c = parse_whitespace();
  if (c < 0) return peek_error(kEofValue);
  if (c != 't' && c != 'f') return peek_invalid_type("a boolean");
  eat();
  if (auto ident = parse_ident(c == 't' ? "rue" : "alse"); !ident.ok()) return fail(ident.error());
  return c == 't';
}

Result<Uint128> TextReader::read_u128() {
  const int c = parse_whitespace();
  if (c < 0) return peek_error(kEofValue);
  // A minus sign fails straight away with "number out of range", before any digits are read.
  if (c == '-') return peek_error(kOutOfRange);
  if (!is_digit(c)) return peek_invalid_type("u128");
  const std::size_t start = index_;
  eat();
  Uint128 value = static_cast<Uint128>(c - '0');
  bool overflow = false;
  if (c == '0') {
    if (is_digit(peek())) return peek_error(kInvalidNumber);
  } else {
    const Uint128 max = ~Uint128{0};
    // After an overflow, the remaining digits are still consumed so the failure comes after the
    // whole run.
    while (is_digit(peek())) {
      const auto digit = static_cast<Uint128>(peek() - '0');
      if (value > (max - digit) / 10) overflow = true;
      if (!overflow) value = value * 10 + digit;
      eat();
    }
  }
  if (peek() == '.' || peek() == 'e' || peek() == 'E') {
    // Not a plain run of digits: read it again as the number it is and name it.
    index_ = start;
    return peek_invalid_type("u128");
  }
  if (overflow) return error(kOutOfRange);
  return value;
}

Result<bool> TextReader::read_null() {
  // Consumes nothing except white space when the next value is not null, including at the end of
  // the text, so the caller can then read the field's real type at the same place.
  if (parse_whitespace() != 'n') return false;
  eat();
  if (auto ident = parse_ident("ull"); !ident.ok()) return fail(ident.error());
  return true;
}

Result<void> TextReader::enter() {
  // The counter goes up on every opening bracket; skip lowers it through leave before the closing
  // bracket is checked.
  if (++depth_ > kMaxDepth) return peek_error("recursion limit exceeded");
  return ok_result();
}

// `first` starts true; on the first call, no comma is needed before an element. The element's
// first byte is left for the caller to read.
Result<bool> TextReader::has_next_element(bool& first) {
  const int c = parse_whitespace();
  if (c < 0) return peek_error("EOF while parsing a list");
  if (c == ']') return false;
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return peek_error("expected `,` or `]`");
  eat();
  const int next = parse_whitespace();
  if (next == ']') return peek_error("trailing comma");
  if (next < 0) return peek_error(kEofValue);
  return true;
}

// Returns true with the key's opening quote still unconsumed; the caller eats it before reading
// the key.
Result<bool> TextReader::has_next_key(bool& first) {
  const int c = parse_whitespace();
  if (c < 0) return peek_error("EOF while parsing an object");
  if (c == '}') return false;
  if (first) {
    first = false;
    if (c == '"') return true;
    return peek_error("key must be a string");
  }
  if (c != ',') return peek_error("expected `,` or `}`");
  eat();
  const int next = parse_whitespace();
  if (next == '"') return true;
  if (next == '}') return peek_error("trailing comma");
  if (next < 0) return peek_error(kEofValue);
  return peek_error("key must be a string");
}

bool TextReader::eat_if(int wanted) {
  if (parse_whitespace() != wanted) return false;
  eat();
  return true;
}

Result<void> TextReader::parse_object_colon() {
  if (eat_if(':')) return ok_result();
  if (at_end()) return peek_error("EOF while parsing an object");
  return peek_error("expected `:`");
}

Result<void> TextReader::end_seq() {
  if (eat_if(']')) return ok_result();
  // A comma where the array should end is a trailing comma when a ']' follows it, and trailing
  // characters otherwise.
  if (eat_if(',')) {
    if (parse_whitespace() == ']') return peek_error("trailing comma");
    return peek_error("trailing characters");
  }
  if (at_end()) return peek_error("EOF while parsing a list");
  return peek_error("trailing characters");
}

Result<void> TextReader::end_map() {
  if (eat_if('}')) return ok_result();
  // eat_if has already skipped white space, so peek sees the first byte that is not white space.
  if (peek() == ',') return peek_error("trailing comma");
  if (at_end()) return peek_error("EOF while parsing an object");
  return peek_error("trailing characters");
}

// Saves the position recorded by a failure in the contents before end_seq or end_map can overwrite
// it. When the contents failed, that position is restored and the contents' failure is returned,
// not the closing error.
Result<void> TextReader::close(Result<void> contents, bool seq) {
  const std::optional<Position> contents_position = error_position_;
  auto ended = seq ? end_seq() : end_map();
  if (!contents.ok()) {
    error_position_ = contents_position;
    fix_position();
    return contents;
  }
  return ended;
}

Result<void> TextReader::skip() {
  const int c = parse_whitespace();
  if (c < 0) return peek_error(kEofValue);
  switch (c) {
    case 'n': eat(); return parse_ident("ull");
    case 't': eat(); return parse_ident("rue");
    case 'f': eat(); return parse_ident("alse");
    case '"': eat(); return skip_str();
    case '[': {
      if (auto deeper = enter(); !deeper.ok()) return deeper;
      eat();
      bool first = true;
      for (;;) {
        auto more = has_next_element(first);
        if (!more.ok()) return fail(more.error());
        if (!*more) break;
        if (auto element = skip(); !element.ok()) return element;
      }
      leave();
      return end_seq();
    }
    case '{': {
      if (auto deeper = enter(); !deeper.ok()) return deeper;
      eat();
      bool first = true;
      for (;;) {
        auto more = has_next_key(first);
        if (!more.ok()) return fail(more.error());
        if (!*more) break;
        eat();
        if (auto key = skip_str(); !key.ok()) return key;
        if (auto colon = parse_object_colon(); !colon.ok()) return colon;
        if (auto value = skip(); !value.ok()) return value;
      }
      leave();
      return end_map();
    }
    default:
      // Numbers are only checked for syntax here, so a value too large for a double is skipped
      // without a failure.
      if (c == '-' || is_digit(c)) return scan_number_syntax();
      return peek_error("expected value");
  }
}

Result<Json> TextReader::read_value() {
  const int c = parse_whitespace();
  if (c < 0) return peek_error(kEofValue);
  switch (c) {
    case 'n':
    case 't':
    case 'f': {
      eat();
      auto ident = parse_ident(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
      if (!ident.ok()) return fail(ident.error());
      if (c == 'n') return Json(nullptr);
      return Json(c == 't');
    }
    case '"': {
      eat();
      auto text = parse_str();
      if (!text.ok()) return fail(text.error());
      return Json(std::move(text).value());
    }
    case '[': {
      Json array = Json::array();
      auto read = read_elements([&](TextReader& in) -> Result<void> {
        auto element = in.read_value();
        if (!element.ok()) return fail(element.error());
        array.push_back(std::move(element).value());
        return ok_result();
      });
      if (!read.ok()) return fail(read.error());
      return array;
    }
    case '{': {
      Json object = Json::object();
      auto read = read_members([&](std::string key, TextReader& in) -> Result<void> {
        auto value = in.read_value();
        if (!value.ok()) return fail(value.error());
        // A repeated key keeps its last value.
        object[std::move(key)] = std::move(value).value();
        return ok_result();
      });
      if (!read.ok()) return fail(read.error());
      return object;
    }
    default: break;
  }
  if (c != '-' && !is_digit(c)) return peek_error("expected value");
  if (c == '-') eat();
  auto number = parse_number(c != '-');
  if (!number.ok()) return fail(number.error());
  // Integers that fit become the unsigned or signed Json kinds; fractions, exponents, -0 and
  // integers beyond 64 bits become doubles.
  switch (number->kind) {
    case Number::kUnsigned: return Json(number->u);
    case Number::kSigned: return Json(number->i);
    case Number::kFloat: break;
  }
  return Json(number->f);
}

Result<void> TextReader::end() {
  // Any byte other than white space after the value fails, including a second value.
  if (parse_whitespace() >= 0) return peek_error("trailing characters");
  return ok_result();
}

}  // namespace quillon::json
