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
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "platform/base/result.h"

namespace quillon::json {

using Json = nlohmann::ordered_json;

inline constexpr int kMaxDepth = 128;

// Parses a command's argument payload. A key repeated within one object keeps its last value;
// nesting deeper than kMaxDepth is refused with "recursion limit exceeded".
Result<Json> parse_arguments(std::string_view text);

// The found-value description of a mismatch: "null", "boolean `true`", "integer `5`",
// "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_found(const Json& value);
// "invalid type: <describe_found(value)>, expected <expected>".
std::string invalid_type(const Json& value, std::string_view expected);

// Value readers of one parsed value (no position in the message).
Result<std::string> read_string(const Json& value);      // expected "a string"
Result<std::int64_t> read_i64(const Json& value);        // expected "i64"
Result<std::uint64_t> read_u64(const Json& value);       // expected "u64"; -1 is an invalid value
Result<bool> read_bool(const Json& value);               // expected "a boolean"

}  // namespace quillon::json
