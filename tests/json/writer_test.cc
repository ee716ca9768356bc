/*
 * Tests the writer functions that append one encoded value to a string, checking the exact text
 * and, where it matters, that the text parses back.
 */
#include "platform/json/writer.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "platform/json/json.h"

namespace quillon::json {
namespace {

TEST(AppendString, EscapesOnlyWhatJsonRequires) {
  struct Case {
    std::string_view input;
    std::string_view written;
  };
  // clang-format off
  const Case kCases[] = {
      {"plain", "\"plain\""},
      {"q\"b\\s/", "\"q\\\"b\\\\s/\""},
      {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
      {std::string_view("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80\""},
      // Bytes that are not UTF-8 become U+FFFD so that the text always reads back.
      {"a\xFF" "b\xC3", "\"a\xEF\xBF\xBD" "b\xEF\xBF\xBD\""},
      {"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    std::string out;
    append_string(out, c.input);
    EXPECT_EQ(out, c.written);
    // Parsing each output back shows that every row, including the ones with replaced bytes,
    // produces text the parser accepts.
    auto back = parse_arguments(out);
    ASSERT_TRUE(back.ok()) << back.error();
  }
}

// Whole values keep .0. Plain notation is used from 1e-5 up to below 1e16, and exponent form is
// used outside that range. Infinity and NaN have no JSON form, so they are written as null.
TEST(AppendF64, WritesTheShortestFormThatReadsBack) {
  struct Case {
    double value;
    std::string_view written;
  };
  const Case kCases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {1.5, "1.5"},
      {200.0, "200.0"},
      {0.1, "0.1"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.2345e20, "1.2345e20"},
      {0.0001, "0.0001"},
      {0.00001, "0.00001"},
      {0.000001, "1e-6"},
      {3.5e-7, "3.5e-7"},
      {std::numeric_limits<double>::infinity(), "null"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.written);
    std::string out;
    append_f64(out, c.value);
    EXPECT_EQ(out, c.written);
  }
  // Values with long shortest forms and the extremes of double must read back as the identical
  // double, not merely a close one.
  for (const double value : {0.1 + 0.2, 1.0 / 3.0, 5e-324, 1.7976931348623157e308, 123456.789}) {
    std::string out;
    append_f64(out, value);
    auto back = parse_arguments(out);
    ASSERT_TRUE(back.ok()) << out;
    EXPECT_EQ(back->get<double>(), value) << out;
  }
}

TEST(AppendU128, WritesAllDigits) {
  std::string out;
  append_u128(out, ~Uint128{0});
  EXPECT_EQ(out, "340282366920938463463374607431768211455");
  out.clear();
  append_u128(out, Uint128{0});
  EXPECT_EQ(out, "0");
}

}  // namespace
}  // namespace quillon::json
