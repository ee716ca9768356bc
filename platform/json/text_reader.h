// A strict pull reader over JSON text, for records stored as text and for command payloads.
//
// It reads one value at a time in text order and stops at the first failure, keeping the position
// where reading stopped; positioned(message) then adds " at line L column C" (1-based line, column
// counted in bytes from the line's start). Syntax errors are positioned where they were found;
// a record reader's own errors ("missing field `url`") are positioned where the value that caused
// them ends, so "{}" lacking `url` fails "at line 1 column 2".
//
// Nesting deeper than kMaxDepth arrays or objects fails with "recursion limit exceeded".
// Strings must be valid UTF-8 and may use every JSON escape; \u escapes of lone surrogates fail.
// Numbers: an integer without fraction or exponent that fits 64 bits is an integer; anything
// else is a double, and a double beyond its range fails with "number out of range".
//
// A TextReader views the caller's text, which must outlive it. Used from one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/base/result.h"
#include "platform/json/json.h"
#include "platform/json/record_shape.h"
#include "platform/json/writer.h"

namespace quillon::json {

class TextReader {
 public:
  explicit TextReader(std::string_view text) : text_(text) {}

  // Typed reads of the next value. A value of another kind fails with the invalid-type message
  // naming `expected`; an integer outside [0, max] with the invalid-value message.
  Result<std::string> read_string();
  Result<std::uint64_t> read_unsigned(std::uint64_t max, std::string_view expected);
  Result<double> read_f64();
  Result<bool> read_bool();
  // A plain run of decimal digits below 2^128; a sign or a larger value is "number out of range".
  Result<Uint128> read_u128();
  // If the next value is null, consumes it and answers true; otherwise consumes nothing.
  Result<bool> read_null();
  // Skips one value of any kind, checking its syntax.
  Result<void> skip();
  // Reads one value into a Json; a key repeated within an object keeps its last value.
  Result<Json> read_value();

  // An array: calls element(*this) once per element, which must read exactly one value.
  template <class Element>
  Result<void> read_seq(std::string_view expected, Element&& element);
  // An object: calls entry(std::string key, *this) once per member, which must read its value.
  template <class Entry>
  Result<void> read_map(std::string_view expected, Entry&& entry);
  // A record, as an object (field keys matched against shape, unknown keys skipped, a field key
  // given twice refused) or as an array of field values in declaration order. Calls
  // field(index, *this) for each field present, which must read the value. Required fields are
  // checked afterwards, in declaration order.
  template <class Field>
  Result<void> read_struct(const RecordShape& shape, Field&& field);

  // Requires that nothing but white space follows: else "trailing characters".
  Result<void> end();

  // The failure message with the position where reading stopped.
  std::string positioned(std::string_view message) const;

  // A failure of the record reader itself (no position yet: it gets the one where the value
  // being read ends).
  Failure custom(std::string message);

 private:
  struct Position {
    std::size_t line = 1;
    std::size_t column = 0;
  };
  enum class Number { kUnsigned, kSigned, kFloat };
  struct ParsedNumber {
    Number kind = Number::kUnsigned;
    std::uint64_t u = 0;
    std::int64_t i = 0;
    double f = 0;
  };

  bool at_end() const { return index_ >= text_.size(); }
  int peek() const { return at_end() ? -1 : static_cast<unsigned char>(text_[index_]); }
  void eat() { ++index_; }
  // Skips white space and answers the next byte, or -1 at the end.
  int parse_whitespace();
  // Skips white space, then consumes the next byte when it is `wanted` and answers whether it was.
  bool eat_if(int wanted);

  Position position_of(std::size_t index) const;
  Failure error_at(std::string_view message, std::size_t index);
  Failure error(std::string_view message) { return error_at(message, index_); }
  Failure peek_error(std::string_view message) {
    return error_at(message, index_ < text_.size() ? index_ + 1 : text_.size());
  }
  // Gives a record reader's failure the position where reading stopped.
  void fix_position() {
    if (!error_position_) error_position_ = position_of(index_);
  }
  template <class T>
  Result<T> fixed(Result<T> result) {
    if (!result.ok()) fix_position();
    return result;
  }

  Result<void> parse_ident(std::string_view rest);
  Result<std::string> parse_str();  // after the opening quote
  Result<void> parse_escape(std::string& out);
  Result<std::uint16_t> decode_hex_escape();
  Result<ParsedNumber> parse_number(bool positive);  // after a '-' when !positive
  Result<double> parse_float_tail(bool positive, std::size_t start);
  Result<void> scan_number_syntax();
  // Consumes the optional fraction and exponent after a number's integer digits, checking them.
  Result<void> scan_fraction_and_exponent();
  Result<void> skip_str();
  Failure invalid_number_type(const ParsedNumber& n, std::string_view expected);
  // The invalid-type failure for the value ahead, which it consumes when it is a scalar.
  Failure peek_invalid_type(std::string_view expected);

  // The contents of the array or object whose opening bracket is next, as read_seq and
  // read_map describe; the caller has checked the bracket.
  template <class Element>
  Result<void> read_elements(Element&& element);
  template <class Entry>
  Result<void> read_members(Entry&& entry);

  Result<void> enter();  // one level deeper: "recursion limit exceeded" beyond kMaxDepth
  void leave() { --depth_; }
  Result<bool> has_next_element(bool& first);
  Result<bool> has_next_key(bool& first);
  Result<void> parse_object_colon();
  Result<void> end_seq();
  Result<void> end_map();
  // Runs the end of an array or object after its contents were read, keeping the contents'
  // failure (which wins) and its position state.
  Result<void> close(Result<void> contents, bool seq);

  std::string_view text_;
  std::size_t index_ = 0;
  int depth_ = 0;
  std::optional<Position> error_position_;
};

template <class Element>
Result<void> TextReader::read_seq(std::string_view expected, Element&& element) {
  const int peek = parse_whitespace();
  if (peek < 0) return peek_error("EOF while parsing a value");
  if (peek != '[') return peek_invalid_type(expected);
  return read_elements(std::forward<Element>(element));
}

template <class Entry>
Result<void> TextReader::read_map(std::string_view expected, Entry&& entry) {
  const int peek = parse_whitespace();
  if (peek < 0) return peek_error("EOF while parsing a value");
  if (peek != '{') return peek_invalid_type(expected);
  return read_members(std::forward<Entry>(entry));
}

template <class Element>
Result<void> TextReader::read_elements(Element&& element) {
  if (auto deeper = enter(); !deeper.ok()) return deeper;
  eat();
  auto contents = [&]() -> Result<void> {
    bool first = true;
    for (;;) {
      auto more = has_next_element(first);
      if (!more.ok()) return fail(more.error());
      if (!*more) return ok_result();
      if (auto read = element(*this); !read.ok()) return read;
    }
  }();
  leave();
  return close(std::move(contents), true);
}

template <class Entry>
Result<void> TextReader::read_members(Entry&& entry) {
  if (auto deeper = enter(); !deeper.ok()) return deeper;
  eat();
  auto contents = [&]() -> Result<void> {
    bool first = true;
    for (;;) {
      auto more = has_next_key(first);
      if (!more.ok()) return fail(more.error());
      if (!*more) return ok_result();
      eat();
      auto key = parse_str();
      if (!key.ok()) return fail(key.error());
      if (auto colon = parse_object_colon(); !colon.ok()) return colon;
      if (auto read = entry(std::move(key).value(), *this); !read.ok()) return read;
    }
  }();
  leave();
  return close(std::move(contents), false);
}

template <class Field>
Result<void> TextReader::read_struct(const RecordShape& shape, Field&& field) {
  const int peek = parse_whitespace();
  if (peek < 0) return peek_error("EOF while parsing a value");
  if (peek != '[' && peek != '{') return peek_invalid_type(shape.expected);
  if (auto deeper = enter(); !deeper.ok()) return deeper;
  eat();
  auto contents = [&]() -> Result<void> {
    bool first = true;
    if (peek == '[') {
      std::size_t count = 0;
      while (count < shape.field_count) {
        auto more = has_next_element(first);
        if (!more.ok()) return fail(more.error());
        if (!*more) break;
        if (auto read = field(count, *this); !read.ok()) return read;
        ++count;
      }
      if (count < shape.min_array_length) {
        return custom(invalid_length(count, shape.array_expected));
      }
      return ok_result();
    }
    RecordFieldSet seen;
    std::size_t hint = 0;
    for (;;) {
      auto more = has_next_key(first);
      if (!more.ok()) return fail(more.error());
      if (!*more) break;
      eat();
      auto key = parse_str();
      if (!key.ok()) return fail(key.error());
      const int index = shape.find(*key, hint);
      if (index >= 0) {
        if (seen.has(index)) return custom(duplicate_field(*key));
        seen.add(index);
        hint = static_cast<std::size_t>(index) + 1;
      }
      if (auto colon = parse_object_colon(); !colon.ok()) return colon;
      auto read = index >= 0 ? field(static_cast<std::size_t>(index), *this) : skip();
      if (!read.ok()) return read;
    }
    if (const int missing = shape.first_missing(seen); missing >= 0) {
      return custom(missing_field(shape.keys[missing]));
    }
    return ok_result();
  }();
  leave();
  return close(std::move(contents), peek == '[');
}

}  // namespace quillon::json
