/*
 * Tests the charset layer: label lookup, decoding of byte strings by label, parity between the
 * viewing and owning decode forms, and extraction of the charset parameter from a Content-Type
 * value. A JSON table, read from the path in QUILLON_ENCODING_DATA, drives two of the tests. Every
 * label it lists must resolve to its encoding's name, also when upper-cased and padded with
 * whitespace. Every encoding under the legacy single-byte heading must decode a high byte.
 * kDecodeCases feeds both decode tests, so a row added there is checked in both forms.
 */
#include "platform/http/encoding.h"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

namespace quillon::http {
namespace {

// Parses the whole file on each call. The JSON is an array of headings, each with an "encodings"
// list whose entries carry a "name" and its "labels". A malformed file makes parse throw, which
// fails the calling test.
nlohmann::json load_encodings() {
  std::ifstream file(QUILLON_ENCODING_DATA);
  return nlohmann::json::parse(file);
}

TEST(EncodingLabels, EveryLabelOfTheStandardNamesItsEncoding) {
  nlohmann::json headings = load_encodings();
  // An empty table would let the loops below pass without checking anything.
  ASSERT_FALSE(headings.empty());
  for (const auto& heading : headings) {
    for (const auto& encoding : heading["encodings"]) {
      std::string name = encoding["name"];
      for (const auto& label_json : encoding["labels"]) {
        std::string label = label_json;
        SCOPED_TRACE(label);
        // value_or turns a failed lookup into "(none)", so the failure message shows it beside the
        // expected name instead of dereferencing an empty optional.
        EXPECT_EQ(encoding_for_label(label).value_or("(none)"), name);
        std::string shouted;
        // Upper-cases ASCII letters only, by subtracting 32 ('a' is 97, 'A' is 65), so the lookup
        // must fold case itself and also ignore the space, tab and newline added around the label
        // below.
        for (char c : label) shouted += (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
        EXPECT_EQ(encoding_for_label(" \t" + shouted + "\n ").value_or("(none)"), name);
      }
    }
  }
}

TEST(EncodingLabels, UnknownLabelsNameNothing) {
  // Covers the empty label, a label with an inner space, a label with an extra suffix and two
  // non-ASCII bytes; none of them may resolve.
  for (std::string_view label : {"", "utf-9", "latin 1", "\xC3\xA9", "utf-8x"}) {
    SCOPED_TRACE(label);
    EXPECT_FALSE(encoding_for_label(label).has_value());
  }
}

// Every legacy single-byte encoding maps 0xE9 to a character; decoding it as UTF-8 instead
// would give U+FFFD, so this shows each one has a real converter behind it.
TEST(DecodeText, EverySingleByteEncodingHasItsOwnDecoder) {
  for (const auto& heading : load_encodings()) {
    // Headings are matched by their exact text, so a renamed heading would leave this test
    // checking nothing.
    if (heading["heading"] != "Legacy single-byte encodings") continue;
    for (const auto& encoding : heading["encodings"]) {
      std::string name = encoding["name"];
      SCOPED_TRACE(name);
      std::string used;
      std::string text = decode_text("a\xE9", name, &used);
      // The third argument reports the encoding actually used; it must equal the name, so no
      // fallback took place.
      EXPECT_EQ(used, name);
      // The leading "a" must come through unchanged, and 0xE9 must add at least one more byte that
      // is not the U+FFFD replacement sequence.
      EXPECT_EQ(text.substr(0, 1), "a");
      EXPECT_GT(text.size(), 1u);
      EXPECT_EQ(text.find("\xEF\xBF\xBD"), std::string::npos);
    }
  }
}

// One decode expectation: the label as given (possibly empty or unknown), the input bytes and the
// expected UTF-8 output. string_view with explicit lengths keeps embedded NUL bytes.
struct DecodeCase {
  std::string_view label;
  std::string_view bytes;
  std::string_view text;
};

// In these rows, empty and unknown labels decode as UTF-8, and a leading byte-order mark sets the
// encoding whatever the label says.
const DecodeCase kDecodeCases[] = {
    {"windows-1252", "caf\xE9 \x80", "caf\xC3\xA9 \xE2\x82\xAC"},
    {"latin1", "\xE9", "\xC3\xA9"},  // the label means windows-1252
    {"shift_jis", "\x82\xA0", "\xE3\x81\x82"},
    {"sjis", "\x93\xFA\x96\x7B", "\xE6\x97\xA5\xE6\x9C\xAC"},
    {"euc-jp", "\xA4\xA2", "\xE3\x81\x82"},
    {"iso-2022-jp", "\x1B$B$\"\x1B(B", "\xE3\x81\x82"},
    {"big5", "\xA4\x40", "\xE4\xB8\x80"},
    {"euc-kr", "\xB0\xA1", "\xEA\xB0\x80"},
    {"gbk", "\xD6\xD0", "\xE4\xB8\xAD"},
    {"gb18030", "\x81\x30\x81\x30", "\xC2\x80"},
    {"koi8-r", "\xE9", "\xD0\x98"},
    {"iso-8859-16", "\xA4\xAA\xDE\xE9", "\xE2\x82\xAC\xC8\x98\xC8\x9A\xC3\xA9"},
    {"utf-16le", std::string_view("A\0", 2), "A"},
    {"utf-16be", std::string_view("\0A", 2), "A"},
    {"iso-2022-kr", "anything", "\xEF\xBF\xBD"},  // the replacement encoding
    {"iso-2022-kr", "", ""},
    {"x-user-defined", "a\x80\xFF", "a\xEF\x9E\x80\xEF\x9F\xBF"},
    {"", "caf\xC3\xA9", "caf\xC3\xA9"},
    {"no-such-charset", "caf\xC3\xA9", "caf\xC3\xA9"},
    // Valid UTF-8 comes back byte for byte: four-byte forms, noncharacters and NUL included.
    {"utf-8", "\xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF",
     "\xF0\x9F\x98\x80 \xEF\xBF\xBF \xF4\x8F\xBF\xBF"},
    {"utf-8", std::string_view("a\0b", 3), std::string_view("a\0b", 3)},
    {"utf-8",
     "a\xFF"
     "b",
     "a\xEF\xBF\xBD"
     "b"},
    {"utf-8", "a\xE3\x81", "a\xEF\xBF\xBD"},
    // A byte-order mark outranks the label and is dropped.
    {"windows-1252", "\xEF\xBB\xBF\xC3\xA9", "\xC3\xA9"},
    {"windows-1252",
     std::string_view("\xFF\xFE"
                      "A\0",
                      4),
     "A"},
    {"utf-8", std::string_view("\xFE\xFF\0A", 4), "A"},
};

TEST(DecodeText, DecodesByTheLabelsEncoding) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(std::string(c.label) + " / " + std::string(c.bytes));
    EXPECT_EQ(decode_text(c.bytes, c.label), c.text);
  }
}

// The owning form decodes as the viewing one does, and gives valid UTF-8 back in its own buffer.
TEST(DecodeText, AnOwnedBufferDecodesAsAViewDoes) {
  for (const DecodeCase& c : kDecodeCases) {
    SCOPED_TRACE(std::string(c.label) + " / " + std::string(c.bytes));
    std::string viewed_as, owned_as;
    // Both the decoded text and the encoding reported as used must match between the two forms.
    EXPECT_EQ(decode_owned_text(std::string(c.bytes), c.label, &owned_as),
              decode_text(c.bytes, c.label, &viewed_as));
    EXPECT_EQ(owned_as, viewed_as);
  }
  // A 4096-byte ASCII page is already valid UTF-8, so the owning form must return the moved buffer
  // itself; comparing data() pointers checks that no copy was made.
  std::string page(4096, 'a');
  const char* held = page.data();
  const std::string text = decode_owned_text(std::move(page), "utf-8");
  EXPECT_EQ(text.data(), held);
}

TEST(CharsetFromContentType, FindsTheParameter) {
  struct Case {
    std::string_view content_type;
    std::string_view charset;
  };
  // Parameter names match without regard to case, quotes are stripped, spaces around '=' and
  // trailing spaces are dropped, and a missing charset gives an empty result.
  const Case kCases[] = {
      {"text/html; charset=Shift_JIS", "Shift_JIS"},
      {"text/html;CHARSET=\"windows-1252\"", "windows-1252"},
      {"text/html; q=1; charset = utf-8 ", "utf-8"},
      {"text/html", ""},
      {"text/html; foo=bar", ""},
      {"", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content_type);
    EXPECT_EQ(charset_from_content_type(c.content_type), c.charset);
  }
}

}  // namespace
}  // namespace quillon::http
