#include "platform/base/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillon {
namespace {

// The JSON reader and writer, the URL parser and the selector parser all decide by these
// lengths which bytes are text; a wrong boundary lets ill-formed bytes through one of them.
TEST(Utf8, SequenceLengthAcceptsOnlyWellFormedSequences) {
  struct Case {
    std::string_view bytes;
    std::size_t length;  // 0: not a sequence
  };
  const Case kCases[] = {
      {"a", 1},
      {"\xC2\x80", 2},
      {"\xDF\xBF", 2},
      {"\xC0\x80", 0},  // overlong NUL
      {"\xC1\xBF", 0},  // overlong
      {"\xC2\x41", 0},  // no continuation byte
      {"\xC2", 0},      // cut short
      {"\xE0\xA0\x80", 3},
      {"\xE0\x9F\xBF", 0},  // overlong
      {"\xED\x9F\xBF", 3},
      {"\xED\xA0\x80", 0},  // surrogate
      {"\xEF\xBF\xBF", 3},
      {"\xE2\x82", 0},
      {"\xF0\x90\x80\x80", 4},
      {"\xF0\x8F\xBF\xBF", 0},  // overlong
      {"\xF4\x8F\xBF\xBF", 4},
      {"\xF4\x90\x80\x80", 0},  // above U+10FFFF
      {"\xF5\x80\x80\x80", 0},
      {"\xF0\x90\x80\x41", 0},
      {"\x80", 0},  // a lone continuation byte
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::PrintToString(std::string(c.bytes)));
    EXPECT_EQ(utf8_sequence_length(c.bytes, 0), c.length);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.length == c.bytes.size());
  }
}

TEST(Utf8, SequenceLengthReadsAtTheOffsetGiven) {
  const std::string_view text = "a\xC3\xA9\xE2\x82";
  EXPECT_EQ(utf8_sequence_length(text, 1), 2u);
  EXPECT_EQ(utf8_sequence_length(text, 3), 0u);  // the text ends inside the sequence
  EXPECT_FALSE(is_valid_utf8(text));
  EXPECT_TRUE(is_valid_utf8(text.substr(0, 3)));
}

TEST(Utf8, AppendWritesTheShortestFormAtEachBoundary) {
  struct Case {
    char32_t cp;
    std::string_view bytes;
  };
  const Case kCases[] = {
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(static_cast<unsigned>(c.cp));
    std::string out = "x";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, "x" + std::string(c.bytes));
  }
}

}  // namespace
}  // namespace quillon
