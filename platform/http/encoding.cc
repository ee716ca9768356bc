#include "platform/http/encoding.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/base/ascii.h"
#include "platform/base/utf8.h"

namespace quillon::http {
namespace {

struct LabelEntry {
  std::string_view label;
  std::string_view name;
};

constexpr LabelEntry kLabels[] = {
#include "platform/http/encoding_labels.inc"
};

// ICU converter names for the encodings whose ICU name differs from the standard's or
// whose standard decoder is another encoding's.
struct ConverterName {
  std::string_view encoding;
  const char* icu;
};
constexpr ConverterName kConverters[] = {
    {"GBK", "GB18030"},
    {"gb18030", "GB18030"},
    {"Big5", "Big5-HKSCS"},
    {"EUC-KR", "windows-949"},
    {"ISO-8859-8-I", "ISO-8859-8"},
    {"windows-874", "windows-874"},
    {"macintosh", "macintosh"},
    {"x-mac-cyrillic", "x-mac-cyrillic"},
};

// ISO-8859-16 is missing from the ICU data some systems ship, so its upper half is here:
// code points for bytes 0xA0 to 0xFF (bytes below 0xA0 stand for themselves).
constexpr std::uint16_t kIso885916High[96] = {
    0x00A0, 0x0104, 0x0105, 0x0141, 0x20AC, 0x201E, 0x0160, 0x00A7, 0x0161, 0x00A9, 0x0218, 0x00AB,
    0x0179, 0x00AD, 0x017A, 0x017B, 0x00B0, 0x00B1, 0x010C, 0x0142, 0x017D, 0x201D, 0x00B6, 0x00B7,
    0x017E, 0x010D, 0x0219, 0x00BB, 0x0152, 0x0153, 0x0178, 0x017C, 0x00C0, 0x00C1, 0x00C2, 0x0102,
    0x00C4, 0x0106, 0x00C6, 0x00C7, 0x00C8, 0x00C9, 0x00CA, 0x00CB, 0x00CC, 0x00CD, 0x00CE, 0x00CF,
    0x0110, 0x0143, 0x00D2, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x015A, 0x0170, 0x00D9, 0x00DA, 0x00DB,
    0x00DC, 0x0118, 0x021A, 0x00DF, 0x00E0, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x0107, 0x00E6, 0x00E7,
    0x00E8, 0x00E9, 0x00EA, 0x00EB, 0x00EC, 0x00ED, 0x00EE, 0x00EF, 0x0111, 0x0144, 0x00F2, 0x00F3,
    0x00F4, 0x0151, 0x00F6, 0x015B, 0x0171, 0x00F9, 0x00FA, 0x00FB, 0x00FC, 0x0119, 0x021B, 0x00FF,
};

bool is_ascii_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim_ascii(std::string_view text) {
  while (!text.empty() && is_ascii_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_ascii_space(text.back())) text.remove_suffix(1);
  return text;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string decode_x_user_defined(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    append_utf8(out, b < 0x80 ? b : 0xF780u + (b - 0x80u));
  }
  return out;
}

std::string decode_iso_8859_16(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    append_utf8(out, b < 0xA0 ? b : kIso885916High[b - 0xA0]);
  }
  return out;
}

const char* icu_name(std::string_view encoding) {
  for (const auto& entry : kConverters) {
    if (entry.encoding == encoding) return entry.icu;
  }
  return nullptr;
}

struct ConverterCloser {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};

std::string decode_with_icu(std::string_view bytes, std::string_view encoding) {
  const char* name = icu_name(encoding);
  std::string owned;
  if (name == nullptr) {
    owned = std::string(encoding);
    name = owned.c_str();
  }
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(name, &status));
  if (U_FAILURE(status)) {
    // Every encoding of the table has a converter in ICU's data; a missing one decodes as
    // UTF-8 rather than dropping the text.
    status = U_ZERO_ERROR;
    converter.reset(ucnv_open("UTF-8", &status));
    if (U_FAILURE(status)) return std::string();
  }
  // Converted in fixed-size pieces, so that a large body costs its output and a small buffer
  // rather than a UTF-16 copy of the whole of it.
  constexpr std::size_t kUnits = 4096;
  UChar units[kUnits];
  char utf8[kUnits * 3 + 3];
  std::string out;
  out.reserve(bytes.size());
  const char* source = bytes.data();
  const char* const source_end = bytes.data() + bytes.size();
  std::size_t carried = 0;  // a lead surrogate left over from the piece before
  for (;;) {
    UChar* target = units + carried;
    status = U_ZERO_ERROR;
    ucnv_toUnicode(converter.get(), &target, units + kUnits, &source, source_end, nullptr, true,
                   &status);
    const bool more = status == U_BUFFER_OVERFLOW_ERROR;
    if (U_FAILURE(status) && !more) return std::string();
    auto length = static_cast<std::int32_t>(target - units);
    carried = 0;
    if (more && length > 0 && U16_IS_LEAD(units[length - 1])) {
      carried = 1;  // its trail unit comes with the next piece
      --length;
    }
    std::int32_t written = 0;
    UErrorCode to_utf8 = U_ZERO_ERROR;
    u_strToUTF8WithSub(utf8, static_cast<std::int32_t>(sizeof utf8), &written, units, length,
                       0xFFFD, nullptr, &to_utf8);
    if (U_FAILURE(to_utf8)) return std::string();
    out.append(utf8, static_cast<std::size_t>(written));
    if (carried != 0) units[0] = units[length];
    if (!more) break;
  }
  out.shrink_to_fit();
  return out;
}

}  // namespace

std::optional<std::string_view> encoding_for_label(std::string_view label) {
  std::string key = ascii_lower(trim_ascii(label));
  auto it = std::lower_bound(std::begin(kLabels), std::end(kLabels), key,
                             [](const LabelEntry& e, const std::string& k) { return e.label < k; });
  if (it == std::end(kLabels) || it->label != key) return std::nullopt;
  return it->name;
}

std::string charset_from_content_type(std::string_view content_type) {
  std::string lowered = ascii_lower(content_type);
  std::size_t semicolon = lowered.find(';');
  while (semicolon != std::string::npos) {
    std::size_t start = semicolon + 1;
    semicolon = lowered.find(';', start);
    std::string_view param = trim_ascii(std::string_view(lowered).substr(
        start, semicolon == std::string::npos ? std::string::npos : semicolon - start));
    std::size_t equals = param.find('=');
    if (equals == std::string_view::npos || trim_ascii(param.substr(0, equals)) != "charset") {
      continue;
    }
    std::size_t value_start = static_cast<std::size_t>(param.data() - lowered.data()) + equals + 1;
    std::string_view value =
        trim_ascii(std::string_view(content_type).substr(value_start, param.size() - equals - 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::string();
}

namespace {

// The encoding bytes are decoded by and the length of the byte-order mark that chose it (0 when
// the label or the UTF-8 default did).
struct Sniffed {
  std::string_view encoding;
  std::size_t mark = 0;
};

Sniffed sniff(std::string_view bytes, std::string_view label) {
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") return {"UTF-8", 3};
  if (bytes.substr(0, 2) == "\xFE\xFF") return {"UTF-16BE", 2};
  if (bytes.substr(0, 2) == "\xFF\xFE") return {"UTF-16LE", 2};
  return {encoding_for_label(label).value_or("UTF-8"), 0};
}

}  // namespace

std::string decode_text(std::string_view bytes, std::string_view label,
                        std::string* encoding_used) {
  const Sniffed sniffed = sniff(bytes, label);
  const std::string_view encoding = sniffed.encoding;
  bytes.remove_prefix(sniffed.mark);
  if (encoding_used != nullptr) *encoding_used = std::string(encoding);
  if (encoding == "replacement") return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
  if (encoding == "x-user-defined") return decode_x_user_defined(bytes);
  if (encoding == "ISO-8859-16") return decode_iso_8859_16(bytes);
  // Most pages are valid UTF-8 already, and then decoding gives back the very bytes.
  if (encoding == "UTF-8" && is_valid_utf8(bytes)) return std::string(bytes);
  return decode_with_icu(bytes, encoding);
}

std::string decode_owned_text(std::string bytes, std::string_view label,
                              std::string* encoding_used) {
  const Sniffed sniffed = sniff(bytes, label);
  if (sniffed.encoding != "UTF-8" || !is_valid_utf8(std::string_view(bytes).substr(sniffed.mark))) {
    return decode_text(bytes, label, encoding_used);
  }
  if (encoding_used != nullptr) *encoding_used = "UTF-8";
  bytes.erase(0, sniffed.mark);
  return bytes;
}

}  // namespace quillon::http
