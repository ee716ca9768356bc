#include "core/analysis/content_fingerprint.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <array>
#include <bit>
#include <cstring>

#include "platform/base/utf8.h"

namespace quillon::analysis {
namespace {

// Byte length of the White_Space character that starts at text[i], or 0 when none does. Works
// on the UTF-8 bytes directly: every such character above U+007F has a fixed, short encoding.
std::size_t whitespace_length(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned char c = byte(0);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  if (c < 0x80) return 0;
  if (c == 0xC2) return (byte(1) == 0x85 || byte(1) == 0xA0) ? 2 : 0;  // U+0085, U+00A0
  if (c == 0xE1) return (byte(1) == 0x9A && byte(2) == 0x80) ? 3 : 0;  // U+1680
  if (c == 0xE3) return (byte(1) == 0x80 && byte(2) == 0x80) ? 3 : 0;  // U+3000
  if (c != 0xE2) return 0;
  const unsigned char c1 = byte(1);
  const unsigned char c2 = byte(2);
  if (c1 == 0x80) {
    // U+2000..U+200A, U+2028, U+2029, U+202F.
    return ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xA8 || c2 == 0xA9 || c2 == 0xAF) ? 3 : 0;
  }
  return (c1 == 0x81 && c2 == 0x9F) ? 3 : 0;  // U+205F
}

// Calls visit(word) for each word of text in order.
template <class Visit>
void for_each_word(std::string_view text, Visit&& visit) {
  std::size_t i = 0;
  std::size_t start = std::string_view::npos;
  while (i < text.size()) {
    const std::size_t ws = whitespace_length(text, i);
    if (ws > 0) {
      if (start != std::string_view::npos) visit(text.substr(start, i - start));
      start = std::string_view::npos;
      i += ws;
    } else {
      if (start == std::string_view::npos) start = i;
      ++i;
    }
  }
  if (start != std::string_view::npos) visit(text.substr(start));
}

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL;  // keys are zero, so v = the constants
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }
  void compress(std::uint64_t m) {  // one compression round: SipHash-1-3
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

std::uint64_t load_le(const unsigned char* p, std::size_t n) {
  std::uint64_t m = 0;
  for (std::size_t k = 0; k < n; ++k) m |= static_cast<std::uint64_t>(p[k]) << (8 * k);
  return m;
}

std::string hex(std::uint64_t value, bool pad) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::array<char, 16> out{};
  for (int k = 15; k >= 0; --k) {
    out[static_cast<std::size_t>(k)] = kDigits[value & 0xF];
    value >>= 4;
  }
  std::size_t first = 0;
  if (!pad) {
    while (first < 15 && out[first] == '0') ++first;
  }
  return std::string(out.data() + first, out.size() - first);
}

bool is_alphanumeric(UChar32 c) {
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto type = u_charType(c);
  return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

// Appends c to out, or a single separating space for a non-word character; never two spaces
// in a row and never a leading one.
void append_word_char(std::string& out, bool keep, UChar32 c) {
  if (keep) {
    append_utf8(out, static_cast<char32_t>(c));
  } else if (!out.empty() && out.back() != ' ') {
    out.push_back(' ');
  }
}

void normalize_ascii(std::string_view text, std::string& out) {
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    const bool keep = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    append_word_char(out, keep, keep && c <= 'Z' && c >= 'A' ? c + 32 : c);
  }
}

void normalize_unicode(std::string_view text, std::string& out) {
  icu::UnicodeString lower = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<std::int32_t>(text.size())));
  lower.toLower(icu::Locale::getRoot());
  for (std::int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    i += U16_LENGTH(c);
    append_word_char(out, is_alphanumeric(c), c);
  }
}

}  // namespace

std::uint64_t text_hash(std::string_view text) {
  SipState s;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t full = text.size() / 8 * 8;
  for (std::size_t i = 0; i < full; i += 8) s.compress(load_le(bytes + i, 8));
  // The message is text followed by 0xFF; its length counts that byte too.
  std::array<unsigned char, 8> tail{};
  const std::size_t rest = text.size() - full;
  std::memcpy(tail.data(), bytes + full, rest);
  tail[rest] = 0xFF;
  const std::uint64_t length = text.size() + 1;
  if (rest + 1 == 8) {
    s.compress(load_le(tail.data(), 8));
    s.compress(length << 56);
  } else {
    s.compress(load_le(tail.data(), rest + 1) | (length << 56));
  }
  s.v2 ^= 0xFF;
  s.round();
  s.round();
  s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string normalize_content(std::string_view text) {
  // Lower-casing depends on context only for a final sigma, whose context never reaches past an
  // ASCII space or control character; so each piece between those is mapped on its own, and
  // pieces without a non-ASCII byte skip ICU.
  std::string out;
  out.reserve(text.size());
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    bool ascii = true;
    while (end < text.size() && static_cast<unsigned char>(text[end]) > ' ') {
      ascii = ascii && static_cast<unsigned char>(text[end]) < 0x80;
      ++end;
    }
    if (ascii) {
      normalize_ascii(text.substr(start, end - start), out);
    } else {
      normalize_unicode(text.substr(start, end - start), out);
    }
    if (end < text.size()) append_word_char(out, false, ' ');
    start = end + 1;
  }
  if (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::string collapse_whitespace(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for_each_word(text, [&](std::string_view word) {
    if (!out.empty()) out.push_back(' ');
    out.append(word);
  });
  return out;
}

std::size_t count_words(std::string_view text) {
  std::size_t words = 0;
  for_each_word(text, [&](std::string_view) { ++words; });
  return words;
}

std::string_view trim_whitespace_start(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const std::size_t ws = whitespace_length(text, i);
    if (ws == 0) break;
    i += ws;
  }
  return text.substr(i);
}

bool is_blank(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t ws = whitespace_length(text, i);
    if (ws == 0) return false;
    i += ws;
  }
  return true;
}

std::string content_hash(std::string_view content_text) {
  return hex(text_hash(content_text), /*pad=*/false);
}

// Byte i of kSpread[b] is bit i of b: eight bit counters of one byte each, added at once.
constexpr std::array<std::uint64_t, 256> kSpread = [] {
  std::array<std::uint64_t, 256> spread{};
  for (std::size_t b = 0; b < 256; ++b) {
    for (std::size_t bit = 0; bit < 8; ++bit) {
      if ((b >> bit) & 1) spread[b] |= std::uint64_t{1} << (8 * bit);
    }
  }
  return spread;
}();

std::string simhash(std::string_view text) {
  // A bit's vote is (set - clear) = 2 * set - words, so only set bits are counted: in byte-wide
  // counters, eight bits per addition, moved into the full counts before a byte can overflow.
  std::array<std::uint32_t, 64> set{};
  std::array<std::uint64_t, 8> packed{};  // byte i of packed[k] counts bit 8k + i
  std::uint32_t in_packed = 0;
  const auto flush = [&] {
    for (std::size_t k = 0; k < 8; ++k) {
      for (std::size_t i = 0; i < 8; ++i) set[8 * k + i] += (packed[k] >> (8 * i)) & 0xFF;
      packed[k] = 0;
    }
    in_packed = 0;
  };
  std::uint64_t words = 0;
  for_each_word(text, [&](std::string_view word) {
    const std::uint64_t h = text_hash(word);
    for (std::size_t k = 0; k < 8; ++k) packed[k] += kSpread[(h >> (8 * k)) & 0xFF];
    if (++in_packed == 255) flush();
    ++words;
  });
  flush();
  std::uint64_t result = 0;
  for (std::size_t bit = 0; bit < 64; ++bit) {
    if (2 * static_cast<std::uint64_t>(set[bit]) >= words) result |= std::uint64_t{1} << bit;
  }
  return hex(result, /*pad=*/true);
}

}  // namespace quillon::analysis
