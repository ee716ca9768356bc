// Appending JSON text straight to a std::string, for records written on hot paths (a crawl writes
// every row it makes, and command results carry hundreds of rows) without building a Json value.
//
// Output is compact: no white space anywhere. Strings are escaped the minimal JSON way: quotation
// mark and reverse solidus, control characters below U+0020 as \b \f \n \r \t or \u00xx with
// lower-case hex digits; every other character, non-ASCII included, is written unchanged as UTF-8.
// Bytes that are not valid UTF-8 are written as U+FFFD, so that what is written always reads back.
// Thread rules: none.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quillon::json {

__extension__ using Uint128 = unsigned __int128;

// Appends `text` as a quoted JSON string.
void append_string(std::string& out, std::string_view text);
void append_u64(std::string& out, std::uint64_t value);
void append_u128(std::string& out, Uint128 value);
void append_bool(std::string& out, bool value);
// The shortest decimal form that reads back as the same double, always with a fraction or an
// exponent ("0.0", "1.5", "1e20", "1.2e-7"); a value that is not finite is written as null.
void append_f64(std::string& out, double value);

// An array of strings in list order; objects of strings and of string arrays in the map's own
// iteration order.
void append_string_list(std::string& out, const std::vector<std::string>& list);
void append_string_map(std::string& out, const std::unordered_map<std::string, std::string>& map);
void append_list_map(std::string& out,
                     const std::unordered_map<std::string, std::vector<std::string>>& map);

// The decimal digits of a 128-bit unsigned integer.
std::string u128_to_string(Uint128 value);

}  // namespace quillon::json
