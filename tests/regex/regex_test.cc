/*
 * Tests the regex wrapper. compile returns a Result<Regex> whose error is the engine's own
 * description. search looks for a match anywhere and full_match needs the whole text. find returns
 * a Match with numbered and named groups and can start at an offset. find_all and replace_all step
 * through non-overlapping matches, and replace_all expands $ references. quote makes any text
 * literal, and copies of one compiled Regex are used from several threads at once.
 */
#include "platform/regex/regex.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quillon::regex {
namespace {

// Records a failure showing the pattern and the engine's message, so a table-driven test shows
// which pattern broke.
Regex must_compile(std::string_view pattern, CompileOptions options = {}) {
  Result<Regex> re = compile(pattern, options);
  EXPECT_TRUE(re.ok()) << pattern << ": " << (re.ok() ? "" : re.error());
  return std::move(re).value();
}

struct ErrorCase {
  std::string_view pattern;
  std::string_view message;
};

// Each message is the engine's description followed by the offending fragment; back-references and
// look-around are refused at compile time.
const ErrorCase kErrors[] = {
    {"(abc", "missing ): (abc"},
    {"a**", "bad repetition operator: **"},
    {"[z-a]", "invalid character class range: z-a"},
    {"(a)\\1", "invalid escape sequence: \\1"},  // no back-references
    {"(?=x)", "invalid perl operator: (?="},     // no look-around
    {"x{2,1}", "invalid repetition size: {2,1}"},
    {"ab\\", "trailing \\"},
    {"*a", "no argument for repetition operator: *"},
};

TEST(Regex, InvalidPatternsFailWithTheEnginesDescription) {
  for (const ErrorCase& c : kErrors) {
    SCOPED_TRACE(c.pattern);
    Result<Regex> re = compile(c.pattern);
    ASSERT_FALSE(re.ok());
    EXPECT_EQ(re.error(), c.message);
  }
}

struct SearchCase {
  std::string_view pattern;
  std::string_view text;
  bool case_insensitive;
  bool search;
  bool full_match;
};

// The case_insensitive option matches like (?i). '.' skips newlines unless (?s), and ^ matches
// only at the text start unless (?m). Non-ASCII is handled as characters, so "é+" finds only the
// lowercase é while (?i) folds É. An empty pattern is found in any text but full-matches only
// empty text.
const SearchCase kSearches[] = {
    {"utm_", "a=1&utm_source=x", false, true, false},
    {"^utm_", "UTM_SOURCE", false, false, false},
    {"(?i)^utm_", "UTM_SOURCE", false, true, false},
    {"^utm_", "UTM_SOURCE", true, true, false},
    {"/private/", "https://example.com/private/x", false, true, false},
    {"^\\d{4}-\\d{2}-\\d{2}(?:T.*)?$", "2024-05-01T10:00", false, true, true},
    {"^\\d{4}-\\d{2}-\\d{2}(?:T.*)?$", "2024-5-01", false, false, false},
    {"\\d+", "42", false, true, true},
    {"\\d+", "a42", false, true, false},
    {"a.c", "a\nc", false, false, false},
    {"(?s)a.c", "a\nc", false, true, true},
    {"^b", "a\nb", false, false, false},
    {"(?m)^b", "a\nb", false, true, false},
    {"é+", "CAFÉ café", false, true, false},
    {"(?i)ÉCOLE", "école", false, true, true},
    {"", "anything", false, true, false},
};

TEST(Regex, SearchesUnanchoredAndHonoursFlags) {
  for (const SearchCase& c : kSearches) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.text));
    Regex re = must_compile(c.pattern, {.case_insensitive = c.case_insensitive});
    EXPECT_EQ(re.search(c.text), c.search);
    EXPECT_EQ(re.full_match(c.text), c.full_match);
  }
}

TEST(Regex, CapturesNumberedAndNamedGroups) {
  Regex re = must_compile("(?P<year>\\d{4})-(\\d{2})(?:-(?P<day>\\d{2}))?(x*)");
  // (?:...) does not count; named groups are numbered too, so "day" is group 3.
  EXPECT_EQ(re.group_count(), 4u);
  std::optional<Match> m = re.find("on 2024-05 and 2025-01-02");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->whole(), "2024-05");
  // Offsets are in bytes: "on " is three bytes, so the match spans 3 to 10.
  EXPECT_EQ(m->begin(), 3u);
  EXPECT_EQ(m->end(), 10u);
  EXPECT_EQ(m->group(1), "2024");
  EXPECT_EQ(m->group("year"), "2024");
  EXPECT_EQ(m->group(2), "05");
  EXPECT_EQ(m->group("day"), std::nullopt);                     // took no part
  EXPECT_EQ(m->group(4), std::optional<std::string_view>(""));  // took part, matched nothing
  EXPECT_EQ(m->group(5), std::nullopt);                         // does not exist
  EXPECT_EQ(m->group("month"), std::nullopt);
  // Starting at the first match's end skips it; the next match, "2025-01-02", fills group "day".
  std::optional<Match> next = re.find("on 2024-05 and 2025-01-02", m->end());
  ASSERT_TRUE(next);
  EXPECT_EQ(next->group("day"), "02");
}

TEST(Regex, FindFromAnOffsetStillSeesTheTextBeforeIt) {
  // An offset does not start a new text: ^ still needs offset 0, and \b sees the 'a' before, so
  // there is no word boundary at 1.
  Regex anchored = must_compile("^b");
  EXPECT_FALSE(anchored.find("ab", 1));
  Regex word = must_compile("\\bb");
  EXPECT_FALSE(word.find("ab", 1));
  EXPECT_TRUE(word.find("a b", 2));
}

struct FindAllCase {
  std::string_view pattern;
  std::string_view text;
  std::vector<std::string_view> matches;
};

// An empty match right after a non-empty one is dropped, so "a*" on "baaac" gives only the empty
// matches at 0 and 5 around "aaa". Empty matches step by whole UTF-8 characters, so "é1" gives
// three, not four.
const FindAllCase kFindAll[] = {
    {"\\d+", "a1b22c333", {"1", "22", "333"}},
    {"a*", "baaac", {"", "aaa", ""}},
    {"", "é1", {"", "", ""}},
    {"x", "abc", {}},
    {"(?i)href=\"([^\"]*)\"", "<a HREF=\"/a\"><a href=\"/b\">", {"HREF=\"/a\"", "href=\"/b\""}},
};

TEST(Regex, FindAllReturnsNonOverlappingMatchesLeftToRight) {
  for (const FindAllCase& c : kFindAll) {
    SCOPED_TRACE(std::string(c.pattern) + " ~ " + std::string(c.text));
    std::vector<std::string_view> found;
    for (const Match& m : must_compile(c.pattern).find_all(c.text)) found.push_back(m.whole());
    EXPECT_EQ(found, c.matches);
  }
}

struct ReplaceCase {
  std::string_view pattern;
  std::string_view text;
  std::string_view replacement;
  std::string_view result;
};

// An unbraced $ reads the longest run of name characters, so "$yx" and "$1a" name missing groups
// and insert nothing, while ${...} delimits the name. "$$" inserts one dollar. A lone "$", "$-",
// "$." or an unclosed "${" is copied literally.
const ReplaceCase kReplacements[] = {
    {"(\\d+)", "a1b22", "<$1>", "a<1>b<22>"},
    {"^https://example\\.com/old/(.*)$", "https://example.com/old/page?q=1",
     "https://example.com/new/$1", "https://example.com/new/page?q=1"},
    {"(?P<y>\\d{4})-(?P<m>\\d{2})", "2024-05", "$m/$y", "05/2024"},
    {"(?P<y>\\d{4})", "2024", "${y}x", "2024x"},
    {"(?P<y>\\d{4})", "2024", "$yx", ""},  // the name runs on: group "yx" does not exist
    {"(x)", "x", "$1a", ""},               // group "1a" does not exist
    {"(x)", "x", "${1}a", "xa"},
    {"(a)|(b)", "ab", "[$2]", "[][b]"},  // a group that took no part inserts nothing
    {"a", "a", "$9", ""},
    {"a", "aa", "$$", "$$"},
    {"a", "a", "$", "$"},
    {"a", "a", "$-$.", "$-$."},
    {"a", "a", "${1", "${1"},
    {"(a)", "a", "\\1", "\\1"},  // only $ references groups
    {"a*", "baaac", "-", "-b-c-"},
    {"", "ab", "-", "-a-b-"},
    {"é", "aéb", "e", "aeb"},
    {"/+", "a//b///c", "/", "a/b/c"},
    {"x", "abc", "y", "abc"},
};

TEST(Regex, ReplaceAllExpandsGroupReferences) {
  for (const ReplaceCase& c : kReplacements) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + std::string(c.text) + " by " +
                 std::string(c.replacement));
    EXPECT_EQ(must_compile(c.pattern).replace_all(c.text, c.replacement), c.result);
  }
}

TEST(Regex, QuoteMakesEveryMetacharacterLiteral) {
  // Each literal is anchored at both ends, so any metacharacter left unquoted would make
  // full_match fail.
  const std::string_view literals[] = {"/a.b*c", "(x)[y]{2}", "a+b?c|d", "^$\\", "/é/"};
  for (std::string_view literal : literals) {
    SCOPED_TRACE(literal);
    Regex re = must_compile("^" + quote(literal) + "$");
    EXPECT_TRUE(re.full_match(literal));
  }
  EXPECT_FALSE(must_compile(quote("a.c")).search("abc"));
}

TEST(Regex, OneCompiledRegexServesManyThreads) {
  Regex re = must_compile("(\\w+)@(\\w+)");
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (std::size_t t = 0; t < results.size(); ++t) {
    // Each thread copies the shared compiled Regex and writes only its own slot of results;
    // joining before the checks makes all the writes visible.
    threads.emplace_back([&, t] {
      Regex copy = re;
      for (int i = 0; i < 200; ++i) results[t] = copy.replace_all("a@b c@d", "$2@$1");
    });
  }
  for (std::thread& t : threads) t.join();
  for (const std::string& r : results) EXPECT_EQ(r, "b@a d@c");
}

}  // namespace
}  // namespace quillon::regex
