/*
 * Writes JSON text by appending to a caller's string piece by piece, so a caller builds a record
 * by calling these in its fields' order. Strings are copied in runs that need nothing done,
 * stopping only at bytes that need an escape or a UTF-8 check. Integers go through std::to_chars,
 * with a digit-by-digit path for 128-bit values above 64 bits. Doubles take their shortest
 * round-trip digits from to_chars in scientific form and are then laid out positionally or with an
 * exponent. The list and map writers build on append_string.
 */
#include "platform/json/writer.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "platform/base/utf8.h"

namespace quillon::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes of 0x80 and above are not escaped, but they stop the fast run so that their UTF-8 sequence
// can be checked.
bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\' || c >= 0x80; }

}  // namespace

void append_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0;
  while (i < text.size()) {
    // Copy the longest run that needs nothing done in one go.
    std::size_t run = i;
    while (run < text.size() && !needs_escape(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.data() + i, run - i);
    i = run;
    if (i == text.size()) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const std::size_t length = utf8_sequence_length(text, i);
      // A byte that does not start a valid sequence becomes one U+FFFD, and only that byte is
      // skipped, so the bytes after it are checked afresh.
      if (length == 0) {
        out.append("\xEF\xBF\xBD");
        ++i;
      } else {
        out.append(text.data() + i, length);
        i += length;
      }
      continue;
    }
    out.push_back('\\');
    switch (c) {
      case '"': out.push_back('"'); break;
      case '\\': out.push_back('\\'); break;
      case '\b': out.push_back('b'); break;
      case '\f': out.push_back('f'); break;
      case '\n': out.push_back('n'); break;
      case '\r': out.push_back('r'); break;
      case '\t': out.push_back('t'); break;
      default:
        out.append("u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xF]);
        break;
    }
    ++i;
  }
  out.push_back('"');
}

void append_u64(std::string& out, std::uint64_t value) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

std::string u128_to_string(Uint128 value) {
  // 2^128 - 1 has 39 digits, so 40 bytes always suffice; digits are written backwards from the
  // end, and the do-while writes a single 0 for zero.
  char buffer[40];
  char* end = buffer + sizeof buffer;
  char* p = end;
  do {
    *--p = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  return std::string(p, end);
}

void append_u128(std::string& out, Uint128 value) {
  // Values that fit 64 bits take the to_chars path; only larger ones need the slower division by
  // ten.
  if (value <= UINT64_MAX) {
    append_u64(out, static_cast<std::uint64_t>(value));
    return;
  }
  out.append(u128_to_string(value));
}

void append_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

void append_f64(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  if (value == 0) {
    out.append(std::signbit(value) ? "-0.0" : "0.0");
    return;
  }
  // Shortest round-trip digits, laid out like a float formatter that keeps integers up to 16
  // digits and fractions down to 1e-5 positional, and writes an exponent beyond that.
  char buffer[32];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  std::string_view sci(buffer, static_cast<std::size_t>(result.ptr - buffer));
  if (sci.front() == '-') {
    out.push_back('-');
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  digits.push_back(sci[0]);
  // Scientific output is d[.ddd]e±XX; when a point is present, the digits between it and the 'e'
  // follow the lead digit.
  if (e > 1) digits.append(sci.substr(2, e - 2));
  int exponent = 0;
  // std::from_chars does not accept a leading '+', so it is stepped over.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+' ? 1 : 0), sci.data() + sci.size(),
                  exponent);
  const int length = static_cast<int>(digits.size());
  // For 1234.5 the scientific form is 1.2345e+03, giving digits 12345, length 5, kk 4 and k -1, so
  // the second branch writes 1234.5; for 100 it is 1e+02, giving kk 3 and k 2, so the first branch
  // writes 100.0.
  const int kk = exponent + 1;  // 10^(kk-1) <= |value| < 10^kk
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    out.append(digits);
    out.append(static_cast<std::size_t>(k), '0');
    out.append(".0");
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, 0, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits, static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Small magnitudes are padded with zeros after the point: 1.2e-04 has kk -3 and becomes
    // 0.00012.
    out.append("0.");
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits);
  } else {
    // The exponent form covers everything else, such as 1e20 (kk 21) or 1.2e-7 (kk -6); kk - 1
    // restores the scientific exponent.
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out.append(std::to_string(kk - 1));
  }
}

void append_string_list(std::string& out, const std::vector<std::string>& list) {
  out.push_back('[');
  bool first = true;
  for (const std::string& text : list) {
    if (!first) out.push_back(',');
    first = false;
    append_string(out, text);
  }
  out.push_back(']');
}

void append_string_map(std::string& out, const std::unordered_map<std::string, std::string>& map) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out.push_back(',');
    first = false;
    append_string(out, key);
    out.push_back(':');
    append_string(out, value);
  }
  out.push_back('}');
}

void append_list_map(std::string& out,
                     const std::unordered_map<std::string, std::vector<std::string>>& map) {
  out.push_back('{');
  bool first = true;
  for (const auto& [key, list] : map) {
    if (!first) out.push_back(',');
    first = false;
    append_string(out, key);
    out.push_back(':');
    append_string_list(out, list);
  }
  out.push_back('}');
}

}  // namespace quillon::json
