/*
 * Tests the ASCII-only helpers: ascii_lower, its in-place form, and the constexpr ascii_iequals.
 * Only the letters A to Z change, and all other bytes are kept as they are.
 */
#include "platform/base/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon {
namespace {

TEST(Ascii, OnlyTheLettersAToZChange) {
  struct Case {
    std::string text;
    std::string lower;
  };
  const Case cases[] = {
      {"", ""},
      {"NoIndex, NOFOLLOW", "noindex, nofollow"},
      {"@[`{ AZaz09", "@[`{ azaz09"},              // the bytes around the letter ranges
      {"\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // UTF-8 bytes are kept, whatever the locale
      {std::string("A\0B", 3), std::string("a\0b", 3)},
      {"\xC0\xDE\xFF", "\xC0\xDE\xFF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ascii_lower(c.text), c.lower);
    std::string in_place = c.text;
    ascii_lower_in_place(in_place);
    EXPECT_EQ(in_place, c.lower);
    // Each input must compare equal, ignoring case, to its own lowercase form.
    EXPECT_TRUE(ascii_iequals(c.text, c.lower));
  }
  // A missing last character, differing bytes above the ASCII range, and punctuation near the
  // letter ranges all compare unequal.
  EXPECT_FALSE(ascii_iequals("x-default", "x-defaul"));
  EXPECT_FALSE(ascii_iequals("\xC3\x89", "\xC3\xA9"));  // no Unicode folding
  EXPECT_FALSE(ascii_iequals("[", "{"));
  static_assert(ascii_iequals("X-Default", "x-default"));
}

}  // namespace
}  // namespace quillon
