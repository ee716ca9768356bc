/*
 * Tests TextReader, which reads JSON straight from text rather than from a parsed Json value.
 * skip() checks one value's syntax without building it. read_struct() fills a record described by
 * a RecordShape from either an object or an array, handing each field to a callback by index.
 * positioned() adds the line and column where reading stopped to an error. end() is called after
 * the value so that leftover text is rejected.
 */
#include "platform/json/text_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/record_shape.h"

namespace quillon::json {
namespace {

// Reads `text` as one skipped value and answers the positioned failure, or "" on success.
std::string skip_all(std::string_view text) {
  TextReader reader(text);
  if (auto skipped = reader.skip(); !skipped.ok()) return reader.positioned(skipped.error());
  // Runs only after a successful skip and rejects text left after the value.
  if (auto end = reader.end(); !end.ok()) return reader.positioned(end.error());
  return "";
}

// Syntax alone is checked: 1e999 and a 30-digit integer pass although they are out of numeric
// range, and the repeated key a is accepted.
TEST(TextReaderSkip, ChecksSyntaxButNotRange) {
  struct Case {
    std::string_view input;
    std::string_view error;
  };
  const Case kCases[] = {
      {R"({"a":[1,-2.5e-3,true,false,null,"\u00e9\n",{"b":{}}],"a":0})", ""},
      {"1e999", ""},
      {"123456789012345678901234567890", ""},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":01}", "invalid number at line 1 column 7"},
      {"\"\\q\"", "invalid escape at line 1 column 3"},
      {"[tru]", "expected ident at line 1 column 5"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(skip_all(c.input), c.error);
  }
}

// The callback receives index 0 for left and 1 for right, and the shape's own wording names the
// record in errors.
constexpr std::string_view kPairKeys[] = {"left", "right"};
constexpr RecordShape kPairShape{
    "struct Pair", "struct Pair with 2 elements", kPairKeys, 2, 0b01, 1};

// Reads a {left: u64 (required), right: string} record.
std::string read_pair(std::string_view text) {
  TextReader reader(text);
  std::uint64_t left = 0;
  std::string right;
  auto read =
      reader.read_struct(kPairShape, [&](std::size_t index, TextReader& in) -> Result<void> {
        if (index == 0) {
          auto value = in.read_unsigned(UINT64_MAX, "u64");
          if (!value.ok()) return fail(value.error());
          left = *value;
          return ok_result();
        }
        // Any index other than 0 is right, and a non-string value fails with read_string's own
        // error.
        auto value = in.read_string();
        if (!value.ok()) return fail(value.error());
        right = *value;
        return ok_result();
      });
  // Errors from both the callback and the shape (missing or duplicate field) come back without a
  // position, and positioned() adds where the reader stopped.
  if (!read.ok()) return reader.positioned(read.error());
  if (auto end = reader.end(); !end.ok()) return reader.positioned(end.error());
  // Success is written as left/right, so one result column holds either values or errors.
  return std::to_string(left) + "/" + right;
}

// Fields may come in any order in an object or by position in an array, so [7] fills only left.
// The column is where the offending value ends: in {"left":true} it is 12, the e of true. A
// missing field is reported at the closing brace, column 13. -0 and integers below the i64 range
// read as floats, so u64 rejects them as a type.
TEST(TextReaderStruct, RecordFailuresStopWhereTheValueEnds) {
  struct Case {
    std::string_view input;
    std::string_view result;
  };
  // clang-format off
  const Case kCases[] = {
      {R"({"right":"r","left":1})", "1/r"},
      {R"( [ 7 , "x" ] )", "7/x"},
      {R"([7])", "7/"},
      {R"({"right":"r"})", "missing field `left` at line 1 column 13"},
      {R"({"left":1,"left":2})", "duplicate field `left` at line 1 column 16"},
      {R"({"left":[1]})", "invalid type: sequence, expected u64 at line 1 column 8"},
      {R"({"left":{"a":1}})", "invalid type: map, expected u64 at line 1 column 8"},
      {R"({"left":true})", "invalid type: boolean `true`, expected u64 at line 1 column 12"},
      {"{\"left\":-0}", "invalid type: floating point `-0.0`, expected u64 at line 1 column 10"},
      {R"({"left":-9223372036854775809})",
       "invalid type: floating point `-9.223372036854776e18`, expected u64 at line 1 column 28"},
      {R"([])", "invalid length 0, expected struct Pair with 2 elements at line 1 column 2"},
      {R"([1,"a",2])", "trailing characters at line 1 column 8"},
      {R"([1,"a",])", "trailing comma at line 1 column 8"},
      {R"({"left":1)", "EOF while parsing an object at line 1 column 9"},
      {"{\"left\":1,\n\"right\":\"a\x01\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 11"},
      {"{\"right\":\"\\ud83d\\ude00\",\"left\":1}", "1/\xF0\x9F\x98\x80"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(read_pair(c.input), c.result);
  }
}

}  // namespace
}  // namespace quillon::json
