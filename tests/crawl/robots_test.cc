/*
 * Tests robots.txt handling end to end. It covers parsing a file for one agent token and reducing
 * a URL to the path that rules match. It also covers matching patterns with * and $, deciding
 * access with custom rules ahead of the file's rules, fetching under a byte limit, and parsing
 * custom rule lines. The standard cases come from JSON files under QUILLON_ROBOTS_TESTDATA_DIR.
 * Case indices listed as known differences must disagree with the file's verdict, and a listed
 * case that starts agreeing fails the test, so each list stays exact.
 */
#include "core/crawl/robots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <utility>

#include "core/crawl/robots_internal.h"
#include "core/net/body_limits.h"
#include "platform/http/encoding.h"
#include "tests/http/test_server.h"

namespace quillon::crawl {
namespace {

// ASCII lower-casing for agent names before they go to parse_robots_txt_for. The cast to unsigned
// char keeps bytes above 127 from reaching tolower as negative values.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads the whole file into a string before parsing. A missing file yields empty text, which
// nlohmann::json::parse rejects by throwing.
nlohmann::json load_cases(const std::string& name) {
  std::ifstream in(std::string(QUILLON_ROBOTS_TESTDATA_DIR) + "/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return nlohmann::json::parse(text.str());
}

// Cases of cases.json whose verdict differs from ours, by their position in the file, with the
// reason. Every other case, the Google-specific ones included, must agree.
// Each one is marked Google-specific in the file, and differs for the reason its note gives.
const std::map<std::size_t, std::string_view> kKnownDifferences = {
    {2, "an empty URL: a crawl only ever tests parsed URLs, whose path is never empty"},
    {6, "a line without ':' (\"disallow /\") is not a rule here"},
    {40,
     "the agent \"Foo Bar\" is not a product token; our own token has no space, and a "
     "user-agent value naming it anywhere selects the group"},
    {63, "a raw non-ASCII URL: the URL parser percent-encodes it first, as RFC 9309 asks"},
    {65, "a raw non-ASCII URL: the URL parser percent-encodes it first, as RFC 9309 asks"},
    {78, "a rule ending in index.html does not also cover its directory"},
};

// Each case is parsed for its own agent, and its URL is reduced to a robots path. The verdict uses
// the file's rules alone, with no custom rules.
TEST(RobotsConformance, MatchesTheStandardCases) {
  const nlohmann::json cases = load_cases("cases.json");
  ASSERT_FALSE(cases.empty());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const nlohmann::json& c = cases[i];
    const std::string url_text = c["url"].get<std::string>();
    SCOPED_TRACE("case " + std::to_string(i) + " (" + c["source_test"].get<std::string>() +
                 "): " + c["note"].get<std::string>() + "\nagent " + c["agent"].get<std::string>() +
                 " url " + url_text + "\n" + c["robots"].get<std::string>());
    const RobotsTxt robots =
        internal::parse_robots_txt_for(c["robots"].get<std::string>(), lower(c["agent"]));
    Result<url::Url> url = url::Url::parse(url_text);
    // A URL the parser rejects is matched as the raw text itself.
    const std::string path = url.ok() ? robots_path(url.value()) : url_text;
    const bool verdict = robots_allows(path, {}, robots.rules);
    const bool expected = c["allowed"].get<bool>();
    const auto known = kKnownDifferences.find(i);
    if (known == kKnownDifferences.end()) {
      EXPECT_EQ(verdict, expected);
    } else {
      SCOPED_TRACE(known->second);
      // EXPECT_NE keeps each entry honest: behaviour that comes to match the file must also remove
      // its entry.
      EXPECT_NE(verdict, expected) << "a listed difference no longer differs";
    }
  }
}

TEST(RobotsConformance, CollectsSitemapLinesAnywhere) {
  // Each case lists the sitemap URLs expected from parse_robots_txt, in file order.
  const nlohmann::json cases = load_cases("other_cases.json")["sitemaps"];
  for (const nlohmann::json& c : cases) {
    SCOPED_TRACE(c["note"].get<std::string>());
    EXPECT_EQ(parse_robots_txt(c["robots"].get<std::string>()).sitemaps,
              c["sitemaps"].get<std::vector<std::string>>());
  }
}

TEST(RobotsConformance, MatchesAgainstPathAndQuery) {
  const nlohmann::json cases = load_cases("other_cases.json")["url_to_match_path"];
  for (const nlohmann::json& c : cases) {
    const std::string input = c["url"].get<std::string>();
    Result<url::Url> url = url::Url::parse(input);
    // Scheme-less inputs are skipped; only absolute URLs reach robots_path.
    if (!url.ok()) continue;  // scheme-less inputs: a crawl only ever holds absolute URLs
    SCOPED_TRACE(input);
    EXPECT_EQ(robots_path(url.value()), c["path"].get<std::string>());
  }
}

// A valid product token selects the group that names it; the others are names no crawler can
// carry, and this crawler's own fixed token is one of the valid kind.
TEST(RobotsConformance, SelectsGroupsByProductToken) {
  const nlohmann::json cases = load_cases("other_cases.json")["agent_tokens"];
  ASSERT_FALSE(cases.empty());
  // A valid token here is non-empty and made only of ASCII letters, '-' and '_'. Digits, spaces
  // and '/' all make it invalid.
  auto is_token = [](std::string_view agent) {
    return !agent.empty() && std::all_of(agent.begin(), agent.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
    });
  };
  // The crawler's own token must pass the same check as the file's agents.
  EXPECT_TRUE(is_token(kRobotsToken));
  for (const nlohmann::json& c : cases) {
    const std::string agent = c["agent"].get<std::string>();
    SCOPED_TRACE("agent \"" + agent + "\"");
    EXPECT_EQ(is_token(agent), c["valid"].get<bool>());
    if (!c["valid"].get<bool>()) continue;
    // The file allows everything for * and disallows / for the agent. Getting only the Disallow
    // rule shows the named group replaces the * group rather than adding to it.
    const RobotsTxt robots = internal::parse_robots_txt_for(
        "User-agent: *\nAllow: /\n\nUser-agent: " + agent + "\nDisallow: /\n", lower(agent));
    EXPECT_EQ(robots.rules, (std::vector<CrawlRobotsRule>{{"/", false}}));
  }
}

// A rule written with raw non-ASCII characters or lower-case escapes matches the path in its
// percent-encoded form with upper-case escapes, whichever case the link used.
TEST(RobotsConformance, ComparesPatternsInTheirEscapedForm) {
  const nlohmann::json cases = load_cases("other_cases.json")["pattern_escaping"];
  ASSERT_FALSE(cases.empty());
  for (const nlohmann::json& c : cases) {
    const std::string pattern = c["pattern"].get<std::string>();
    const std::string escaped = c["escaped"].get<std::string>();
    SCOPED_TRACE(pattern + " -> " + escaped);
    // The escaped path must match both the pattern as written and the pattern anchored with a
    // trailing $.
    EXPECT_TRUE(robots_pattern_matches(escaped, pattern));
    EXPECT_TRUE(robots_pattern_matches(escaped, pattern + "$"));
  }
  // robots_path upper-cases escapes in the path and in the query: "%c3%a9" becomes "%C3%A9" and
  // "%aa" becomes "%AA".
  Result<url::Url> url = url::Url::parse("http://example.com/caf%c3%a9?q=%aa");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(robots_path(url.value()), "/caf%C3%A9?q=%AA");
  // The raw UTF-8 spelling, the lower-case escape spelling and the anchored spelling each disallow
  // that path.
  for (std::string_view rule : {"/caf\xC3\xA9?q=%aa", "/caf%c3%a9?q=%AA", "/caf%C3%A9?q=%aa$"}) {
    SCOPED_TRACE(rule);
    EXPECT_FALSE(robots_allows(robots_path(url.value()), {}, {{std::string(rule), false}}));
  }
}

// The same four lines, whatever ends them: each of "foo" and "bar" gets its own rule.
TEST(RobotsConformance, EndsLinesAtLineFeedCarriageReturnOrBoth) {
  const nlohmann::json cases = load_cases("other_cases.json")["line_endings"];
  ASSERT_FALSE(cases.empty());
  for (const nlohmann::json& c : cases) {
    SCOPED_TRACE(c["note"].get<std::string>());
    // Every file must hold four recognised lines, so a parse that merged or split lines shows up
    // in the rules below.
    ASSERT_EQ(c["recognised_lines"].get<int>(), 4);
    const std::string text = c["robots"].get<std::string>();
    EXPECT_EQ(internal::parse_robots_txt_for(text, "foo").rules,
              (std::vector<CrawlRobotsRule>{{"/some/path", true}}));
    EXPECT_EQ(internal::parse_robots_txt_for(text, "bar").rules,
              (std::vector<CrawlRobotsRule>{{"/", false}}));
  }
}

// The byte-order-mark cases, read as the crawl reads a robots.txt body: decoded to text first,
// which removes a leading UTF-8 mark. Each file holds "User-Agent: foo" and "Allow: /AnyValue";
// the rule reaches "foo" only when both lines are recognised.
TEST(RobotsConformance, SkipsAByteOrderMarkOnlyAtTheStart) {
  // Indices 1 and 2 are expected to disagree with the file, for the reason each entry gives.
  const std::map<std::size_t, std::string_view> known_differences = {
      {1, "a partial mark is not a mark: the decoder turns it into U+FFFD and the line is unknown"},
      {2, "a partial mark is not a mark: the decoder turns it into U+FFFD and the line is unknown"},
  };
  const nlohmann::json cases = load_cases("other_cases.json")["byte_order_mark"];
  ASSERT_FALSE(cases.empty());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const nlohmann::json& c = cases[i];
    SCOPED_TRACE("case " + std::to_string(i) + ": " + c["note"].get<std::string>());
    const std::string hex = c["robots_hex"].get<std::string>();
    std::string bytes;
    // Each pair of hex digits becomes one byte. A trailing odd digit is dropped, because the loop
    // needs two characters left.
    for (std::size_t k = 0; k + 1 < hex.size(); k += 2) {
      bytes.push_back(static_cast<char>(std::stoi(hex.substr(k, 2), nullptr, 16)));
    }
    const bool expected = c["recognised_lines"].get<int>() == 2;
    const RobotsTxt robots = internal::parse_robots_txt_for(http::decode_text(bytes, ""), "foo");
    // Both lines count as recognised only when "foo" ends up with exactly the one Allow rule.
    const bool recognised = robots.rules == std::vector<CrawlRobotsRule>{{"/AnyValue", true}};
    const auto known = known_differences.find(i);
    if (known == known_differences.end()) {
      EXPECT_EQ(recognised, expected);
    } else {
      SCOPED_TRACE(known->second);
      EXPECT_NE(recognised, expected) << "a listed difference no longer differs";
    }
  }
}

// One robots.txt text, named for the trace, with the rules and sitemaps parse_robots_txt should
// return for the crawler's own token.
struct TxtCase {
  std::string_view name;
  std::string_view robots;
  std::vector<CrawlRobotsRule> rules;
  std::vector<std::string> sitemaps;
};

TEST(ParseRobotsTxt, ReadsTheGroupsAddressedToTheCrawler) {
  // Rules before any User-agent line are dropped, and another crawler's group gives no rules.
  // Consecutive agent lines share one group. A named group replaces * even when a later * group
  // follows, and named groups merge in file order. Comments, CR, CRLF and keyword case are
  // handled. Sitemaps are taken as "Sitemap:" or "sitemap:" but not "SITEMAP:", not with a space
  // before the colon, and not when commented out; an empty value is kept as "".
  const TxtCase cases[] = {
      {"empty", "", {}, {}},
      {"empty disallow", "User-agent: *\nDisallow:\n", {}, {}},
      {"rules before a group", "Disallow: /a\nUser-agent: *\nDisallow: /b\n", {{"/b", false}}, {}},
      {"token inside a longer agent",
       "User-agent: ZurodizOZO-Bot/2\nDisallow: /x\n",
       {{"/x", false}},
       {}},
      {"other crawler", "User-agent: otherbot\nDisallow: /\n", {}, {}},
      {"consecutive agents share a group",
       "User-agent: *\nUser-agent: otherbot\nDisallow: /\n",
       {{"/", false}},
       {}},
      {"named group replaces *",
       "User-agent: *\nDisallow: /star\n\nUser-agent: zurodizozo\nAllow: /mine\n"
       "User-agent: *\nDisallow: /star2\n",
       {{"/mine", true}},
       {}},
      {"named groups merge",
       "User-agent: zurodizozo\nDisallow: /a\nUser-agent: b\nDisallow: /b\n"
       "User-agent: Zurodizozo\nAllow: /c\n",
       {{"/a", false}, {"/c", true}},
       {}},
      {"CRLF, comments and case",
       "USER-AGENT: * # all\r\nDISALLOW: /p # private\r\nallow : /q\r\n",
       {{"/p", false}, {"/q", true}},
       {}},
      {"a lone CR ends a line",
       "User-agent: *\rDisallow: /x\r\rAllow: /y",
       {{"/x", false}, {"/y", true}},
       {}},
      {"sitemaps anywhere, exact case only",
       "Sitemap: http://a/1.xml\nUser-agent: other\nsitemap: http://a/2.xml # c\nSITEMAP: "
       "http://a/3.xml\n"
       "Sitemap : http://a/4.xml\nSitemap:\n# Sitemap: http://a/5.xml\n",
       {},
       {"http://a/1.xml", "http://a/2.xml", ""}},
  };
  for (const TxtCase& c : cases) {
    SCOPED_TRACE(c.name);
    const RobotsTxt robots = parse_robots_txt(c.robots);
    EXPECT_EQ(robots.rules, c.rules);
    EXPECT_EQ(robots.sitemaps, c.sitemaps);
  }
}

TEST(RobotsPatternMatches, WildcardsAnchorsAndLiterals) {
  struct PatternCase {
    std::string_view path;
    std::string_view pattern;
    bool matches;
  };
  // A trailing run of $ anchors the end, while an inner $ and regex characters such as '.' and '+'
  // are literal. An empty pattern matches nothing, matching is case-sensitive and '?' is literal.
  // The last case checks that a non-matching pattern with many * still returns false.
  const PatternCase cases[] = {
      {"/docs/x.pdf", "/*.pdf$", true},
      {"/docs/x.pdf/view", "/*.pdf$", false},
      {"/a", "/a$$", true},
      {"/ab", "/a$$", false},
      {"/a$b", "/a$b", true},  // an inner $ is literal
      {"/a.b", "/a.b", true},
      {"/axb", "/a.b", false},  // regex metacharacters are literal
      {"/a+b", "/a+b", true},
      {"/x", "", false},
      {"/Search", "/search", false},
      {"/page", "/page?", false},
      {"/page?id=1", "/page?", true},
      {"/caf%C3%A9", "/caf\xC3\xA9", true},
      {"/a/b/c/d", "/*/*/*/d", true},
      {"/aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "/*a*a*a*a*a*a*a*a*a*a*c", false},
  };
  for (const PatternCase& c : cases) {
    SCOPED_TRACE(std::string(c.pattern) + " on " + std::string(c.path));
    EXPECT_EQ(robots_pattern_matches(c.path, c.pattern), c.matches);
  }
}

TEST(RobotsAllows, CustomRulesDecideBeforeRobotsTxt) {
  // The site rules hold an exact tie on "/search" and an anchored "/a/b$" that is longer than
  // "/a".
  const std::vector<CrawlRobotsRule> site = {
      {"/private/", false}, {"/search", false}, {"/search", true}, {"/a", false}, {"/a/b$", true}};
  struct AllowCase {
    std::string_view path;
    std::vector<CrawlRobotsRule> custom;
    bool allowed;
  };
  // Without custom rules the longest matching site rule decides and Allow wins a tie. Once any
  // custom rule matches, custom rules decide alone, even a custom rule shorter than the site's
  // rule. Among custom rules the longest match wins.
  const AllowCase cases[] = {
      {"/other", {}, true},
      {"/search", {}, true},  // equal length: Allow wins
      {"/a/b", {}, true},
      {"/a/b/c", {}, false},
      {"/private/x", {}, false},
      {"/private/x", {{"/private", true}}, true},  // a shorter custom rule still prevails
      {"/open", {{"/", false}}, false},
      {"/private/x", {{"/", true}}, true},
      {"/private/open/page", {{"/private", false}, {"/private/open", true}}, true},
      {"/private/x", {{"/private", false}, {"/private/open", true}}, false},
      {"/elsewhere", {{"/private", true}}, true},
  };
  for (const AllowCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(robots_allows(c.path, c.custom, site), c.allowed);
  }
}

// The major search engines read the first 500 KiB of a robots.txt and ignore the rest; a rule
// the limit cuts in half is ignored too, or it would forbid more than the file does.
TEST(FetchRobotsTxt, ReadsWholeLinesOfTheFirst500KiB) {
  const std::string head = "User-agent: *\nDisallow: /early\n";
  // One long comment line, so that the limit falls after "Disallow: /priv".
  const std::string filler =
      "#" + std::string(net::kMaxRobotsTxtBytes - 15 - head.size() - 2, 'x') + "\n";
  const std::string body = head + filler + "Disallow: /private-area\nDisallow: /late\n";
  testing::TestServer server([&](const testing::HttpRequest&) {
    testing::HttpReply reply;
    reply.body = body;
    return reply;
  });
  http::ClientOptions options;
  options.keep_capped_body = true;
  http::Client client = std::move(http::Client::create(options)).value();
  // Only the origin is passed; the body served for any path is the one above.
  RobotsTxt robots = fetch_robots_txt(client, "http://127.0.0.1:" + std::to_string(server.port()));
  EXPECT_EQ(robots.rules, (std::vector<CrawlRobotsRule>{{"/early", false}}));
}

TEST(ParseCustomRobotsRules, ReadsAllowAndDisallowLines) {
  // Blank lines are skipped, and the keyword may take any case and spaces before the colon. The
  // path is trimmed but keeps its case, and a colon inside the path stays part of it.
  auto rules = parse_custom_robots_rules(
      std::vector<std::string>{"  ", "Disallow: /private", "ALLOW : /Private/Open ", "allow:/x:y"});
  ASSERT_TRUE(rules.ok()) << rules.error();
  EXPECT_EQ(rules.value(), (std::vector<CrawlRobotsRule>{
                               {"/private", false}, {"/Private/Open", true}, {"/x:y", true}}));
  // No list at all gives an empty rule set, not an error.
  auto none = parse_custom_robots_rules(std::nullopt);
  ASSERT_TRUE(none.ok());
  EXPECT_TRUE(none.value().empty());
}

TEST(ParseCustomRobotsRules, RefusesTheFirstBadLine) {
  struct BadCase {
    std::vector<std::string> lines;
    std::string_view message;
  };
  // The message quotes the offending part untrimmed, as with " Noindex ", and a path that trims to
  // nothing is reported as not starting with /. With several lines, the first bad one in order is
  // reported even when a later one is bad too.
  const BadCase cases[] = {
      {{"Disallow /x"}, "Invalid custom robots rule (expected Allow: or Disallow:): Disallow /x"},
      {{" Noindex : /x"}, "Unsupported custom robots directive:  Noindex "},
      {{"Disallow: *.pdf"}, "Custom robots path must start with /: *.pdf"},
      {{"Allow:   "}, "Custom robots path must start with /: "},
      {{"Allow: /ok", "x", "Noindex: /y"},
       "Invalid custom robots rule (expected Allow: or Disallow:): x"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.lines.back());
    auto rules = parse_custom_robots_rules(c.lines);
    ASSERT_FALSE(rules.ok());
    EXPECT_EQ(rules.error(), c.message);
  }
}

}  // namespace
}  // namespace quillon::crawl
