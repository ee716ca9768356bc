/*
 * Builds the fixed-form mismatch messages of the JSON layer and reads single typed values out of
 * an already parsed Json. describe_text and describe_float produce the quoted "found" part that
 * invalid_type places after "invalid type:", and the text reader reuses them for the same wording.
 * parse_arguments runs a TextReader over the whole payload and then requires that nothing but
 * white space follows. Each scalar reader checks the nlohmann value type, converts, and fails with
 * either invalid_type or an "invalid value" message. The list and map readers go through
 * ValueReader and the shared read_field overloads, so they fail exactly as record fields do.
 */
#include "platform/json/json.h"

#include <cstdio>
#include <limits>

#include "platform/base/utf8.h"
#include "platform/json/record_reader.h"
#include "platform/json/text_reader.h"
#include "platform/json/writer.h"

namespace quillon::json {

namespace {

// Characters a debug-quoted string shows as \u{...}: controls, the invisible format characters
// and combining marks (which would otherwise attach to the quote before them).
bool shown_as_escape(char32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0xAD || (cp >= 0x300 && cp <= 0x36F) ||
         (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2028 && cp <= 0x202E) ||
         (cp >= 0x2060 && cp <= 0x2064) || cp == 0xFEFF;
}

// Expects `length` from utf8_sequence_length (1 to 4) with all of its bytes present; the masks
// strip the lead and continuation markers, so C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
char32_t decode_utf8(std::string_view text, std::size_t i, std::size_t length) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
  switch (length) {
    case 1: return byte(0);
    case 2: return (char32_t{byte(0)} & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
      return (char32_t{byte(0)} & 0x0F) << 12 | (char32_t{byte(1)} & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
      return (char32_t{byte(0)} & 0x07) << 18 | (char32_t{byte(1)} & 0x3F) << 12 |
             (char32_t{byte(2)} & 0x3F) << 6 | (byte(3) & 0x3F);
  }
}

}  // namespace

std::string describe_float(double value) {
  std::string out = "floating point `";
  append_f64(out, value);
  out.push_back('`');
  return out;
}

std::string describe_text(std::string_view text) {
  std::string out = "string \"";
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t length = utf8_sequence_length(text, i);
    // A length of 0 marks a byte that starts no valid sequence; it is shown as U+FFFD, and the
    // next line advances past just that one byte so that decoding resumes at the following byte.
    const char32_t cp = length == 0 ? 0xFFFD : decode_utf8(text, i, length);
    if (length == 0) length = 1;
    switch (cp) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\t': out.append("\\t"); break;
      case '\r': out.append("\\r"); break;
      case '\n': out.append("\\n"); break;
      case 0: out.append("\\0"); break;
      default:
        if (shown_as_escape(cp)) {
          char buffer[16];
          std::snprintf(buffer, sizeof buffer, "\\u{%x}", static_cast<unsigned>(cp));
          out.append(buffer);
        } else if (cp == 0xFFFD && utf8_sequence_length(text, i) == 0) {
          out.append("\xEF\xBF\xBD");
        } else {
          out.append(text.substr(i, length));
        }
    }
    i += length;
  }
  out.push_back('"');
  return out;
}

// Every value type maps to one description: discarded reads as null, binary as a sequence, and the
// return after the switch covers an out-of-range type value.
std::string describe_found(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
    case Json::value_t::discarded: return "null";
    case Json::value_t::boolean: return value.get<bool>() ? "boolean `true`" : "boolean `false`";
    case Json::value_t::number_integer:
      return "integer `" + std::to_string(value.get<std::int64_t>()) + "`";
    case Json::value_t::number_unsigned:
      return "integer `" + std::to_string(value.get<std::uint64_t>()) + "`";
    case Json::value_t::number_float: return describe_float(value.get<double>());
    case Json::value_t::string: return describe_text(value.get_ref<const std::string&>());
    case Json::value_t::array:
    case Json::value_t::binary: return "sequence";
    case Json::value_t::object: return "map";
  }
  return "null";
}

std::string invalid_type(const Json& value, std::string_view expected) {
  return "invalid type: " + describe_found(value) + ", expected " + std::string(expected);
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

std::string invalid_length(std::size_t length, std::string_view expected) {
  return "invalid length " + std::to_string(length) + ", expected " + std::string(expected);
}

// The payload must be exactly one value; both a syntax failure and trailing characters get the
// reader's " at line L column C" suffix.
Result<Json> parse_arguments(std::string_view text) {
  TextReader reader(text);
  auto value = reader.read_value();
  if (!value.ok()) return fail(reader.positioned(value.error()));
  if (auto end = reader.end(); !end.ok()) return fail(reader.positioned(end.error()));
  return value;
}

Result<std::string> read_string(const Json& value) {
  if (!value.is_string()) return fail(invalid_type(value, "a string"));
  return value.get<std::string>();
}

// Accepts the unsigned kind and the non-negative signed kind alike; -1 with max 65535 and "u16"
// fails as "invalid value: integer `-1`, expected u16", and 70000 fails the same way, while a
// float or any non-number is an invalid type.
Result<std::uint64_t> read_unsigned(const Json& value, std::uint64_t max,
                                    std::string_view expected) {
  std::string found;
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= max) return n;
    found = std::to_string(n);
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::int64_t>();
    if (n >= 0 && static_cast<std::uint64_t>(n) <= max) return static_cast<std::uint64_t>(n);
    found = std::to_string(n);
  } else {
    return fail(invalid_type(value, expected));
  }
  return fail("invalid value: integer `" + found + "`, expected " + std::string(expected));
}

Result<std::uint64_t> read_u64(const Json& value) {
  return read_unsigned(value, std::numeric_limits<std::uint64_t>::max(), "u64");
}

// Unsigned values above the signed range, such as 9223372036854775808, fail as an invalid value
// instead of wrapping to a negative number.
Result<std::int64_t> read_i64(const Json& value) {
  if (value.is_number_unsigned()) {
    const auto n = value.get<std::uint64_t>();
    if (n <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      return static_cast<std::int64_t>(n);
    }
    return fail("invalid value: integer `" + std::to_string(n) + "`, expected i64");
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return fail(invalid_type(value, "i64"));
}

Result<bool> read_bool(const Json& value) {
  if (!value.is_boolean()) return fail(invalid_type(value, "a boolean"));
  return value.get<bool>();
}

// Integers of either kind are accepted too and converted by get<double>, so 5 reads as 5.0.
Result<double> read_f64(const Json& value) {
  if (!value.is_number()) return fail(invalid_type(value, "f64"));
  return value.get<double>();
}

// Goes through read_field so the messages match a record's list field; the list is returned only
// when every element read.
Result<std::vector<std::string>> read_string_list(const Json& value) {
  ValueReader in(value);
  std::vector<std::string> list;
  if (auto read = read_field(in, list); !read.ok()) return fail(read.error());
  return list;
}

Result<std::unordered_map<std::string, std::string>> read_string_map(const Json& value) {
  // Through the value reader, so that the first failing entry is the first in key order.
  ValueReader in(value);
  std::unordered_map<std::string, std::string> map;
  if (auto read = read_field(in, map); !read.ok()) return fail(read.error());
  return map;
}

}  // namespace quillon::json
