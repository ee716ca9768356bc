// The JSON layer: nlohmann::ordered_json plus the readers records and command arguments use.
//
// Messages follow one fixed form, word for word, because the front end shows them unchanged:
//   "missing field `url`", "duplicate field `status`", "invalid type: string \"x\", expected u64",
//   "invalid value: integer `-1`, expected u64", "recursion limit exceeded", ...
// Readers of stored text add " at line L column C" (where reading stopped); readers of an already
// parsed value (command arguments) add no position.
// Thread rules: none; every function is pure.
#pragma once

#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/base/result.h"

namespace quillon::json {

using Json = nlohmann::ordered_json;

// Text of stored records and command arguments may nest this many arrays or objects, no more.
inline constexpr int kMaxDepth = 128;

// Parses a command's argument payload. A key repeated within one object keeps its last value;
// nesting deeper than kMaxDepth is refused with "recursion limit exceeded". Integers are held as
// unsigned (or, when negative, signed) 64-bit values, anything with a fraction or exponent or
// beyond 64 bits as a double. A failure carries the syntax message and its position.
Result<Json> parse_arguments(std::string_view text);

// The found-value description of a mismatch: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const Json& value);
// "invalid type: <describe_found(value)>, expected <expected>".
std::string invalid_type(const Json& value, std::string_view expected);

// Value readers of one parsed value (no position in the message).
Result<std::string> read_string(const Json& value);  // expected "a string"
Result<std::int64_t> read_i64(const Json& value);    // expected "i64"
Result<std::uint64_t> read_u64(const Json& value);   // expected "u64"; -1 is an invalid value
Result<bool> read_bool(const Json& value);           // expected "a boolean"

// An unsigned integer from 0 to `max`, named `expected` ("u16", "u32", ...) in messages.
Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max,
                                    std::string_view expected);
// Any number, as a double; expected "f64".
Result<double> read_f64(const Json& value);
// An array of strings; expected "a sequence", each element "a string".
Result<std::vector<std::string>> read_string_list(const Json& value);
// An object of strings; expected "a map", each value "a string".
Result<std::unordered_map<std::string, std::string>> read_string_map(const Json& value);

// Pieces of the messages above, shared by the text and value readers.
std::string missing_field(std::string_view key);    // "missing field `url`"
std::string duplicate_field(std::string_view key);  // "duplicate field `status`"
std::string invalid_length(std::size_t length, std::string_view expected);
// The description of a found float ("floating point `1.5`"), of a found string ("string \"x\"").
std::string describe_float(double value);
std::string describe_text(std::string_view text);

}  // namespace quillon::json
