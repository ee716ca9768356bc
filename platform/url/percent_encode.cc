/*
 * Percent-encoding and decoding for the URL code, plus parsing and serialising of
 * application/x-www-form-urlencoded text. Eight encode sets are computed at compile time into one
 * table, which append_encoded and must_encode index by set. percent_decode turns valid %XX escapes
 * back into bytes. to_valid_utf8 repairs the result by replacing each maximal ill-formed prefix
 * with U+FFFD. The form parser chains splitting, '+' to space, decoding and that repair.
 */
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/utf8.h"
#include "platform/url/url.h"
#include "platform/url/url_internal.h"

namespace quillon::url {
namespace internal {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

// One bit per (set, byte): tables are built at compile time so that the hot
// loops below test a single array element.
struct EncodeTables {
  bool table[8][256] = {};
};

// Each set extends another: c0 is inside query, query inside special query and path, and path
// inside userinfo, component and form in turn, while fragment adds only to c0. c0 covers bytes
// below 0x20 and above 0x7e, so DEL and every non-ASCII byte are encoded in all sets.
constexpr EncodeTables build_tables() {
  EncodeTables t;
  for (int c = 0; c < 256; ++c) {
    bool c0 = c < 0x20 || c > 0x7e;
    bool fragment = c0 || c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    bool query = c0 || c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    bool special_query = query || c == '\'';
    bool path = query || c == '?' || c == '^' || c == '`' || c == '{' || c == '}';
    bool userinfo = path || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
                    (c >= '[' && c <= '^') || c == '|';
    bool component = userinfo || (c >= '$' && c <= '&') || c == '+' || c == ',';
    bool form = component || c == '!' || (c >= '\'' && c <= ')') || c == '~';
    t.table[0][c] = c0;
    t.table[1][c] = fragment;
    t.table[2][c] = query;
    t.table[3][c] = special_query;
    t.table[4][c] = path;
    t.table[5][c] = userinfo;
    t.table[6][c] = component;
    t.table[7][c] = form;
  }
  return t;
}

constexpr EncodeTables kTables = build_tables();

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the maximal prefix of an ill-formed sequence at in[i] (at least
// 1), so that each maximal prefix becomes one U+FFFD as decoders do.
std::size_t ill_formed_length(std::string_view in, std::size_t i) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(in[k]); };
  unsigned char c = b(i);
  std::size_t need = c >= 0xf0 && c <= 0xf4   ? 4
                     : c >= 0xe0 && c <= 0xef ? 3
                     : c >= 0xc2 && c <= 0xdf ? 2
                                              : 1;
  std::size_t k = 1;
  // Counts continuation bytes while they stay in range, with the second byte's range narrowed
  // after E0, ED, F0 and F4. E.g. F0 80 stops at k = 1 since 0x80 < 0x90, while E2 82 followed by
  // 'A' gives 2, so both bytes become a single U+FFFD.
  for (; k < need && i + k < in.size(); ++k) {
    unsigned char lo = 0x80, hi = 0xbf;
    if (k == 1) {
      if (c == 0xe0) lo = 0xa0;
      if (c == 0xed) hi = 0x9f;
      if (c == 0xf0) lo = 0x90;
      if (c == 0xf4) hi = 0x8f;
    }
    if (b(i + k) < lo || b(i + k) > hi) break;
  }
  return k;
}

}  // namespace

// Rows are picked by the EncodeSet value cast to int, so each enumerator must equal its row in
// build_tables.
bool must_encode(unsigned char c, EncodeSet set) { return kTables.table[static_cast<int>(set)][c]; }

// Copies each run of bytes that needs no escape in one append, flushing before every escape and
// once at the end; "a b" in the query set gives "a%20b".
void append_encoded(std::string& out, std::string_view in, EncodeSet set) {
  const bool* table = kTables.table[static_cast<int>(set)];
  std::size_t start = 0;
  for (std::size_t i = 0; i < in.size(); ++i) {
    auto c = static_cast<unsigned char>(in[i]);
    if (!table[c]) continue;
    out.append(in.data() + start, i - start);
    char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(escaped, 3);
    start = i + 1;
  }
  out.append(in.data() + start, in.size() - start);
}

std::string percent_decode(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    // An escape needs two hex digits after '%', otherwise the '%' is kept as is, so "%4G" and a
    // trailing "%4" pass unchanged. Output is never decoded twice: "%2541" gives "%41".
    if (in[i] == '%' && i + 2 < in.size()) {
      int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(in[i]);
  }
  return out;
}

std::string to_valid_utf8(std::string_view in) {
  std::string out;
  out.reserve(in.size() + 8);
  for (std::size_t i = 0; i < in.size();) {
    std::size_t n = utf8_sequence_length(in, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += ill_formed_length(in, i);
    } else {
      out.append(in.data() + i, n);
      i += n;
    }
  }
  return out;
}

}  // namespace internal

std::vector<FormPair> parse_form_urlencoded(std::string_view input) {
  std::vector<FormPair> pairs;
  auto decode = [](std::string_view raw) {
    // '+' becomes a space before decoding, so an escaped "%2B" still yields '+'.
    std::string plus_as_space(raw);
    for (char& c : plus_as_space) {
      if (c == '+') c = ' ';
    }
    std::string bytes = internal::percent_decode(plus_as_space);
    return is_valid_utf8(bytes) ? bytes : internal::to_valid_utf8(bytes);
  };
  while (!input.empty()) {
    std::size_t amp = input.find('&');
    std::string_view piece = input.substr(0, amp);
    input = amp == std::string_view::npos ? std::string_view() : input.substr(amp + 1);
    // Empty pieces from "&&" or a trailing '&' are dropped; a piece without '=' gets an empty
    // value, and only the first '=' splits.
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    std::string_view name = piece.substr(0, eq);
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    pairs.emplace_back(decode(name), decode(value));
  }
  return pairs;
}

// Spaces become '+', form-set bytes become uppercase %XX, and '=' is written even for an empty
// value: {"a b", "c&d"} gives "a+b=c%26d".
std::string serialize_form_urlencoded(const std::vector<FormPair>& pairs) {
  std::string out;
  auto append = [&out](std::string_view text) {
    for (char ch : text) {
      auto c = static_cast<unsigned char>(ch);
      if (c == ' ') {
        out.push_back('+');
      } else if (internal::must_encode(c, internal::EncodeSet::kForm)) {
        char escaped[3] = {'%', internal::kHex[c >> 4], internal::kHex[c & 15]};
        out.append(escaped, 3);
      } else {
        out.push_back(ch);
      }
    }
  };
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    if (i > 0) out.push_back('&');
    append(pairs[i].first);
    out.push_back('=');
    append(pairs[i].second);
  }
  return out;
}

}  // namespace quillon::url
