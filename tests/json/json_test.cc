/*
 * Tests the JSON argument parser and the typed readers built on it. Parsing text gives either a
 * Json value or an error string that names a reason plus the line and column where reading
 * stopped. The readers check one value's kind and build "invalid type" or "invalid value" texts
 * from the same description of what was found. Most tests are tables whose rows are tagged with
 * SCOPED_TRACE, so a failing row can be identified even though every row runs through the same
 * assertions.
 */
#include "platform/json/json.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon::json {
namespace {

// Duplicate keys are not an error: the later value wins at every nesting level. The object keeps
// one entry per distinct key, so the four top-level pairs give a size of 3.
TEST(ParseArguments, RepeatedKeyKeepsItsLastValue) {
  auto value = parse_arguments(R"({"status":1,"url":"a","status":2,"inner":{"k":"x","k":"y"}})");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ((*value)["status"], 2);
  EXPECT_EQ((*value)["inner"]["k"], "y");
  EXPECT_EQ(value->size(), 3u);
}

// Integers that fit u64 stay unsigned and negatives that fit i64 stay signed. Anything with a
// fraction or exponent, anything past those ranges, and -0 becomes a float. 18446744073709551616
// is one more than UINT64_MAX, so it falls to float.
TEST(ParseArguments, KeepsIntegerKindsAndFloats) {
  auto value = parse_arguments(
      R"({"u":18446744073709551615,"i":-9223372036854775808,"big":18446744073709551616,)"
      R"("f":1.5,"e":1e2,"negzero":-0})");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_TRUE((*value)["u"].is_number_unsigned());
  EXPECT_EQ((*value)["u"].get<std::uint64_t>(), UINT64_MAX);
  EXPECT_TRUE((*value)["i"].is_number_integer());
  EXPECT_EQ((*value)["i"].get<std::int64_t>(), INT64_MIN);
  EXPECT_TRUE((*value)["big"].is_number_float());
  EXPECT_TRUE((*value)["f"].is_number_float());
  EXPECT_TRUE((*value)["e"].is_number_float());
  EXPECT_TRUE((*value)["negzero"].is_number_float());
}

TEST(ParseArguments, DecodesEscapesAndKeepsUtf8) {
  auto value = parse_arguments(R"(["a\"b\\c\/\n\t\u00e9\ud83d\ude00", "ÿ€"])");
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ((*value)[0], "a\"b\\c/\n\t\xC3\xA9\xF0\x9F\x98\x80");
  EXPECT_EQ((*value)[1], "\xC3\xBF\xE2\x82\xAC");
}

// Exactly kMaxDepth nested arrays parse, and one more level is rejected with a positioned error.
TEST(ParseArguments, NestingIsLimited) {
  const std::string ok = std::string(kMaxDepth, '[') + std::string(kMaxDepth, ']');
  EXPECT_TRUE(parse_arguments(ok).ok());
  const std::string deep = std::string(kMaxDepth + 1, '[') + std::string(kMaxDepth + 1, ']');
  auto value = parse_arguments(deep);
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error(), "recursion limit exceeded at line 1 column 129");
  // Far deeper input fails the same way instead of exhausting the stack.
  EXPECT_FALSE(parse_arguments(std::string(100000, '[')).ok());
}

TEST(ParseArguments, SyntaxFailuresNameWhereTheyStopped) {
  struct Case {
    std::string_view input;
    std::string_view error;
  };
  // clang-format off
  const Case kCases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  ", "EOF while parsing a value at line 1 column 2"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"[1,]", "trailing comma at line 1 column 4"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"{\"a\":1 \"b\"}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"[", "EOF while parsing a list at line 1 column 1"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 6"},
      {"\"abc", "EOF while parsing a string at line 1 column 4"},
      {"nul", "EOF while parsing a value at line 1 column 3"},
      {"nulx", "expected ident at line 1 column 4"},
      {"x", "expected value at line 1 column 1"},
      {"01", "invalid number at line 1 column 2"},
      {"1.", "EOF while parsing a value at line 1 column 2"},
      {"1.x", "invalid number at line 1 column 3"},
      {"1e", "EOF while parsing a value at line 1 column 2"},
      {"-", "EOF while parsing a value at line 1 column 1"},
      {"-x", "invalid number at line 1 column 2"},
      {"1e400", "number out of range at line 1 column 5"},
      {"\"\\x\"", "invalid escape at line 1 column 3"},
      {"\"\\u12x\"", "invalid escape at line 1 column 6"},
      {"\"\\u12\"", "EOF while parsing a string at line 1 column 6"},
      {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
      {"\"\\ud800x\"", "unexpected end of hex escape at line 1 column 8"},
      {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
      {"\"\xFF\"", "invalid unicode code point at line 1 column 3"},
      {"{\n  \"a\": trux}", "expected ident at line 2 column 11"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    // Without the trace, every row would fail at the same source line with no hint of which input
    // it was.
    SCOPED_TRACE(c.input);
    auto value = parse_arguments(c.input);
    // Stops the test at the first input that wrongly parses, before error() is read from a
    // successful result.
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error(), c.error);
  }
}

TEST(DescribeFound, NamesEveryKindOfValue) {
  struct Case {
    Json value;
    std::string_view found;
  };
  const Case kCases[] = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json(false), "boolean `false`"},
      {Json(std::uint64_t{5}), "integer `5`"},
      {Json(std::int64_t{-5}), "integer `-5`"},
      {Json(1.5), "floating point `1.5`"},
      {Json(200.0), "floating point `200.0`"},
      {Json(1e20), "floating point `1e20`"},
      {Json(1.8446744073709552e19), "floating point `1.8446744073709552e19`"},
      {Json(0.0001), "floating point `0.0001`"},
      {Json(1e-7), "floating point `1e-7`"},
      {Json(-0.0), "floating point `-0.0`"},
      {Json("x"), "string \"x\""},
      {Json("a\"b\\c\nd\te\x01"), "string \"a\\\"b\\\\c\\nd\\te\\u{1}\""},
      {Json("caf\xC3\xA9"), "string \"caf\xC3\xA9\""},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.found);
    EXPECT_EQ(describe_found(c.value), c.found);
  }
  // Joins "invalid type: ", the description of what was found, and "expected " followed by the
  // caller's wording.
  EXPECT_EQ(invalid_type(Json("x"), "u64"), "invalid type: string \"x\", expected u64");
}

// An empty error means the read succeeded. u64 takes a non-negative signed integer, but a float is
// a type mismatch even when it is whole. A negative or too-large integer is an "invalid value",
// not an "invalid type".
TEST(ValueReaders, AcceptOnlyTheirKind) {
  struct Case {
    std::string_view reader;
    Json value;
    std::string_view error;  // empty: reads
  };
  const Case kCases[] = {
      {"string", Json("x"), ""},
      {"string", Json(nullptr), "invalid type: null, expected a string"},
      {"string", Json(std::uint64_t{1}), "invalid type: integer `1`, expected a string"},
      {"u64", Json(std::uint64_t{UINT64_MAX}), ""},
      {"u64", Json(std::int64_t{7}), ""},
      {"u64", Json(std::int64_t{-1}), "invalid value: integer `-1`, expected u64"},
      {"u64", Json(1.5), "invalid type: floating point `1.5`, expected u64"},
      {"u64", Json(20.0), "invalid type: floating point `20.0`, expected u64"},
      {"u64", Json("20"), "invalid type: string \"20\", expected u64"},
      {"i64", Json(std::int64_t{-3}), ""},
      {"i64", Json(std::uint64_t{UINT64_MAX}),
       "invalid value: integer `18446744073709551615`, expected i64"},
      {"i64", Json(true), "invalid type: boolean `true`, expected i64"},
      {"bool", Json(false), ""},
      {"bool", Json(std::uint64_t{0}), "invalid type: integer `0`, expected a boolean"},
      {"bool", Json::array(), "invalid type: sequence, expected a boolean"},
  };
  for (const Case& c : kCases) {
    // The dumped value is part of the trace because several rows share a reader name.
    SCOPED_TRACE(std::string(c.reader) + " " + c.value.dump());
    std::string error;
    // Dispatches on the reader name, and any name other than the first three goes to read_bool.
    if (c.reader == "string") {
      auto r = read_string(c.value);
      if (!r.ok()) error = r.error();
    } else if (c.reader == "u64") {
      auto r = read_u64(c.value);
      if (!r.ok()) error = r.error();
    } else if (c.reader == "i64") {
      auto r = read_i64(c.value);
      if (!r.ok()) error = r.error();
    } else {
      auto r = read_bool(c.value);
      if (!r.ok()) error = r.error();
    }
    EXPECT_EQ(error, c.error);
  }
  // The table checks only errors; these lines check the values returned on success.
  EXPECT_EQ(*read_i64(Json(std::int64_t{-3})), -3);
  EXPECT_EQ(*read_u64(Json(std::uint64_t{42})), 42u);
  EXPECT_EQ(*read_string(Json("x")), "x");
}

// Parsed numbers keep their kind: -12 is a signed integer, so read_i64 takes it while read_u64
// reports an invalid value.
TEST(ValueReaders, ReadArgumentsParsedFromText) {
  auto args = parse_arguments(R"({"crawlId":-12,"limit":500,"projectId":"p"})");
  ASSERT_TRUE(args.ok());
  EXPECT_EQ(*read_i64((*args)["crawlId"]), -12);
  EXPECT_EQ(*read_u64((*args)["limit"]), 500u);
  EXPECT_EQ(read_u64((*args)["crawlId"]).error(), "invalid value: integer `-12`, expected u64");
}

// In the map, b comes first in the text but a is checked first, so the error names a's boolean
// rather than b's integer. A duplicated key keeps its last value, as parse_arguments does.
TEST(ValueReaders, ListsAndMapsReportTheFirstBadEntryInKeyOrder) {
  auto map = read_string_map(*parse_arguments(R"({"b":1,"a":true,"c":"x"})"));
  ASSERT_FALSE(map.ok());
  EXPECT_EQ(map.error(), "invalid type: boolean `true`, expected a string");
  auto list = read_string_list(*parse_arguments(R"(["a",null])"));
  ASSERT_FALSE(list.ok());
  EXPECT_EQ(list.error(), "invalid type: null, expected a string");
  EXPECT_EQ(read_string_list(Json::object()).error(), "invalid type: map, expected a sequence");
  EXPECT_EQ(read_string_map(Json::array()).error(), "invalid type: sequence, expected a map");
  auto good = read_string_map(*parse_arguments(R"({"k":"1","k":"2"})"));
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good->at("k"), "2");
}

}  // namespace
}  // namespace quillon::json
