// ASCII case: the lower-casing that protocol words, tag and attribute names, header values and
// directives are compared in. Only A to Z change; every other byte (UTF-8 included) is kept, so
// the result never depends on the process locale.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

inline void ascii_lower_in_place(std::string& text) {
  for (char& c : text) c = ascii_lower(c);
}

inline std::string ascii_lower(std::string_view text) {
  std::string out(text);
  ascii_lower_in_place(out);
  return out;
}

// Equal once both sides are ASCII lower-cased.
constexpr bool ascii_iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

}  // namespace quillon
