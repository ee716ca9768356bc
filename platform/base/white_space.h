// Trimming by the Unicode White_Space property, as user-entered texts (proxy lines, patterns,
// rule lines, names) are trimmed: the ASCII spaces and the wide spaces pasted from documents
// (no-break space, ideographic space, line separator, ...). Pure; no state.
#pragma once

#include <cstddef>
#include <string_view>

namespace quillon {

namespace white_space_detail {

// The multi-byte UTF-8 forms of the White_Space characters above U+007F.
inline constexpr std::string_view kWideSpaces[] = {
    "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81",
    "\xE2\x80\x82", "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86",
    "\xE2\x80\x87", "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8",
    "\xE2\x80\xA9", "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};

constexpr bool is_ascii_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The length of the white-space character that `text` starts (or, when `at_end`, ends) with;
// 0 when there is none.
constexpr std::size_t space_length(std::string_view text, bool at_end) {
  if (text.empty()) return 0;
  if (is_ascii_space(at_end ? text.back() : text.front())) return 1;
  for (std::string_view wide : kWideSpaces) {
    if (at_end ? text.ends_with(wide) : text.starts_with(wide)) return wide.size();
  }
  return 0;
}

}  // namespace white_space_detail

// `text` without white space at either end; a view into `text`.
constexpr std::string_view trim_white_space(std::string_view text) {
  while (std::size_t n = white_space_detail::space_length(text, false)) text.remove_prefix(n);
  while (std::size_t n = white_space_detail::space_length(text, true)) text.remove_suffix(n);
  return text;
}

// True when `text` is empty or holds only white space.
constexpr bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

}  // namespace quillon
