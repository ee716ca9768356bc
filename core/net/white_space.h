// Trimming by the Unicode White_Space property, as user-entered texts (proxy lines, patterns,
// rule lines) are trimmed: the ASCII spaces and the wide spaces pasted from documents
// (no-break space, ideographic space, line separator, ...). Pure; no state.
#pragma once

#include <string_view>

namespace quillon::net {

// True when `text` is empty or holds only white space.
bool is_blank(std::string_view text);

// `text` without white space at either end; a view into `text`.
std::string_view trim_white_space(std::string_view text);

}  // namespace quillon::net
