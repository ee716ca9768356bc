// Text decoding of response bodies by the labels of the WHATWG Encoding Standard.
//
// A label ("latin1", "sjis", "utf8") names one of the standard's encodings ("windows-1252",
// "Shift_JIS", "UTF-8"). Decoding goes through ICU converters, except for the two encodings
// the standard defines itself (replacement, x-user-defined). Bytes that do not decode become
// U+FFFD; decoding never fails. All functions are pure and safe to call from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quillon::http {

// The encoding name for a label, or nullopt when the label names none. Leading and trailing
// ASCII whitespace is ignored and ASCII letters match without regard to case.
std::optional<std::string_view> encoding_for_label(std::string_view label);

// The charset parameter of a Content-Type value ("text/html; charset=Shift_JIS" gives
// "Shift_JIS"), unquoted; empty when there is none.
std::string charset_from_content_type(std::string_view content_type);

// Decodes bytes to UTF-8. A byte-order mark (UTF-8, UTF-16BE, UTF-16LE) takes precedence and
// is dropped; otherwise the label's encoding is used, and UTF-8 when the label is empty or
// names no encoding. When encoding_used is given it receives the encoding name applied.
std::string decode_text(std::string_view bytes, std::string_view label,
                        std::string* encoding_used = nullptr);
// The same for bytes the caller gives up: valid UTF-8 comes back as the very string, without a
// copy (less its byte-order mark).
std::string decode_owned_text(std::string bytes, std::string_view label,
                              std::string* encoding_used = nullptr);

}  // namespace quillon::http
