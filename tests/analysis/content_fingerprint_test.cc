#include "core/analysis/content_fingerprint.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace quillon::analysis {
namespace {

TEST(NormalizeContent, LowerCasesAndKeepsOnlyAlphanumericWords) {
  struct Case {
    std::string_view input;
    std::string_view content;
  };
  const Case kCases[] = {
      {"Hello, World! 42-times", "hello world 42 times"},
      {"  ", ""},
      {"", ""},
      {"ÉCOLE", "école"},
      {"ΟΔΟΣ ΟΔΟΣ.", "οδος οδος"},  // a final capital sigma becomes the final form
      {"ΣΑΣ", "σας"},
      {"ΣΑΣ'Α ΟΔΟΣ\tΑ", "σασ α οδος α"},  // an apostrophe keeps the sigma medial; a tab ends it
      {"ascii ÀND ÜNICODE mixed", "ascii ànd ünicode mixed"},
      {"Straße STRASSE", "straße strasse"},
      // Full mapping: I with dot above becomes i and a combining dot, which is no letter.
      {"İstanbul", "i stanbul"},
      {"a\u00a0b\u3000c\u2028d", "a b c d"},
      {"x\xc2\xb2 \xe2\x85\xa0 \xd9\xa3", "x² ⅰ ٣"},  // No, Nl (lower-cased) and Nd stay
      {"tab\tline\nend\r", "tab line end"},
      {"emoji🙂between", "emoji between"},
      {"bad\xff"
       "byte",
       "bad byte"},
      {"hello world 42 times", "hello world 42 times"},  // a content text is a fixed point
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    const std::string once = normalize_content(c.input);
    EXPECT_EQ(once, c.content);
    EXPECT_EQ(normalize_content(once), once);
  }
}

TEST(CollapseWhitespace, JoinsWordsOfEveryUnicodeWhiteSpaceWithSingleSpaces) {
  struct Case {
    std::string_view input;
    std::string_view collapsed;
    std::size_t words;
  };
  const Case kCases[] = {
      {"", "", 0},
      {" \t\n\r\v\f", "", 0},
      {"  Hello,\n  World!  ", "Hello, World!", 2},
      {"a\u0085b\u00a0c\u1680d\u2000e\u200af\u2029g\u202fh\u205fi\u3000j", "a b c d e f g h i j",
       10},
      {"a\u200bb", "a\u200bb", 1},  // zero width space is not White_Space
      {"\u2009only\u2009", "only", 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(collapse_whitespace(c.input), c.collapsed);
    EXPECT_EQ(count_words(c.input), c.words);
    EXPECT_EQ(is_blank(c.input), c.words == 0);
  }
}

TEST(ContentFingerprints, MatchTheFixedHashValues) {
  struct Case {
    std::string_view content;
    std::string_view hash;
    std::string_view fingerprint;
  };
  const Case kCases[] = {
      {"", "30406ea523c53def", "ffffffffffffffff"},
      {"abc", "ef09e0f4895a251d", "ef09e0f4895a251d"},
      {"a b c", "8a11d6946656dc9b", "6b9b50fd8143ec4a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.content);
    EXPECT_EQ(content_hash(c.content), c.hash);
    EXPECT_EQ(simhash(c.content), c.fingerprint);
  }
}

TEST(ContentFingerprints, HashCoversEveryBlockBoundary) {
  // SipHash works on 8-byte blocks; the appended 0xFF byte falls at each position of the last
  // block in turn. Distinct lengths must give distinct hashes, and the hex form never pads.
  std::string text;
  std::string previous;
  for (int length = 0; length <= 17; ++length) {
    SCOPED_TRACE(length);
    const std::string hash = content_hash(text);
    EXPECT_NE(hash, previous);
    EXPECT_FALSE(hash.empty());
    EXPECT_LE(hash.size(), 16u);
    EXPECT_TRUE(hash.size() == 1 || hash.front() != '0');
    previous = hash;
    text.push_back('a');
  }
}

TEST(ContentFingerprints, OneWordFingerprintIsItsPaddedHash) {
  for (std::string_view word : {"abc", "x", "école", "0123456789abcdefghij"}) {
    SCOPED_TRACE(word);
    std::string padded = content_hash(word);
    padded.insert(0, 16 - padded.size(), '0');
    EXPECT_EQ(simhash(word), padded);
  }
}

// However many words a page holds, a word that outvotes another by one carries every bit where
// they differ: the counts must not wrap, whatever width they are kept in on the way.
TEST(ContentFingerprints, TheMajorityWordWinsAtEveryLength) {
  for (const auto& [loser, winner] : std::vector<std::pair<int, int>>{
           {1, 2}, {127, 128}, {254, 255}, {255, 256}, {300, 301}, {1000, 1001}}) {
    SCOPED_TRACE(winner);
    std::string text;
    for (int i = 0; i < loser; ++i) text += "alpha ";
    for (int i = 0; i < winner; ++i) text += "omega ";
    EXPECT_EQ(simhash(text), simhash("omega"));
  }
}

TEST(ContentFingerprints, WordOrderChangesTheHashButNotTheFingerprint) {
  const std::string a = "quick brown fox jumps over the lazy dog";
  const std::string b = "the lazy dog jumps over quick brown fox";
  EXPECT_NE(content_hash(a), content_hash(b));
  EXPECT_EQ(simhash(a), simhash(b));
  // Repeated words vote every time: doubling one word can move the fingerprint.
  EXPECT_EQ(simhash("a b c"), simhash("c  b\ta"));
  EXPECT_NE(simhash("a b c"), simhash("a a a b c"));
}

}  // namespace
}  // namespace quillon::analysis
