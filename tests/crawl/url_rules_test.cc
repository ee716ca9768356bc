/*
 * Tests crawl URL normalization, URL keys, include and exclude filters, and compilation of rewrite
 * rules, mostly as tables of cases. Small builders each return a UrlRules with one kind of option
 * set. `normalized` parses a URL, applies the rules and returns the href, or an empty string when
 * the rules yield no URL. The cases fix the order of work: the fragment is dropped, query
 * parameters are rebuilt, and then the rewrite rules run in sequence on the rebuilt URL.
 */
#include "core/crawl/url_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillon::crawl {
namespace {

// `.value()` assumes the test pattern compiles.
RewriteRule rewrite(std::string_view pattern, std::string replacement) {
  return {regex::compile(pattern).value(), std::move(replacement)};
}

// The empty string stands for "no URL", which no expected URL can equal. The input is assumed to
// parse.
std::string normalized(std::string_view input, const UrlRules& rules) {
  std::optional<url::Url> out = normalize_crawl_url(url::Url::parse(input).value(), rules);
  return out ? out->href() : "";
}

UrlRules sorting() {
  UrlRules r;
  r.sort_parameters = true;
  return r;
}
UrlRules sorting_without_empty() {
  UrlRules r = sorting();
  r.remove_empty_parameters = true;
  return r;
}
UrlRules without_empty() {
  UrlRules r;
  r.remove_empty_parameters = true;
  return r;
}
UrlRules stripping(std::vector<std::string> names) {
  UrlRules r;
  r.strip_names.insert(names.begin(), names.end());
  return r;
}
UrlRules preserving(std::vector<std::string> keep, std::vector<std::string> strip = {}) {
  UrlRules r = stripping(std::move(strip));
  r.preserve_names.insert(keep.begin(), keep.end());
  return r;
}
UrlRules matching(std::string_view pattern) {
  UrlRules r;
  r.parameter_regex = regex::compile(pattern).value();
  return r;
}
// Every query option is set, and remove_query still drops the whole query.
UrlRules everything_and_no_query() {
  UrlRules r = sorting_without_empty();
  r.strip_names = {"a"};
  r.preserve_names = {"b"};
  r.parameter_regex = regex::compile("c").value();
  r.remove_query = true;
  return r;
}
UrlRules rewriting(std::vector<RewriteRule> rules) {
  UrlRules r;
  r.rewrite_rules = std::move(rules);
  return r;
}

struct Case {
  std::string_view input;
  UrlRules rules;
  // An empty `expected` means the rules yield no URL.
  std::string_view expected;  // empty: no URL comes back
};

// Once any query rule is set, the query is re-encoded: a space becomes `+`, `~` becomes `%7E`, a
// valueless parameter gains `=`, and empty `&&` segments vanish. Sorting orders by name, then by
// value, so `a` sorts before `ab` and `a=0` before `a=1`.
TEST(NormalizeCrawlUrl, AppliesQueryAndRewriteRules) {
  // Name matching is case-sensitive and uses decoded names, so `a+b` and `a%20b` are both stripped
  // as "a b". When preserve_names is set, only those names survive, but a name that is also
  // stripped goes. The parameter regex searches unanchored. A rewrite whose result no longer
  // parses yields no URL. In a replacement, `$$` is a literal `$`, and an unknown or unmatched
  // group becomes empty. Each rule replaces every match and sees the previous rule's output.
  const Case cases[] = {
      // No rules: only the fragment goes; the query stays byte for byte.
      {"http://example.com/p?q=a%20b&x#frag", {}, "http://example.com/p?q=a%20b&x"},
      {"http://example.com/p?b=2&a=1&c=", sorting_without_empty(), "http://example.com/p?a=1&b=2"},
      {"http://example.com/p?b=2&a=1&c=", sorting(), "http://example.com/p?a=1&b=2&c="},
      {"http://example.com/p?a=1&a=0", sorting(), "http://example.com/p?a=0&a=1"},
      {"http://example.com/p?ab=1&a=2", sorting(), "http://example.com/p?a=2&ab=1"},
      {"http://example.com/p?x", sorting(), "http://example.com/p?x="},
      {"http://example.com/p?x", without_empty(), "http://example.com/p"},
      {"http://example.com/p?q=a%20b", without_empty(), "http://example.com/p?q=a+b"},
      {"http://example.com/p?q=a%20b", stripping({"z"}), "http://example.com/p?q=a+b"},
      {"http://example.com/p?q=%C3%A9~", sorting(), "http://example.com/p?q=%C3%A9%7E"},
      {"http://example.com/p?&&a=1&&", sorting(), "http://example.com/p?a=1"},
      {"http://example.com/p?page=2&utm_source=x", preserving({"page"}),
       "http://example.com/p?page=2"},
      {"http://example.com/p?page=2&utm_source=x", preserving({"page"}, {"page"}),
       "http://example.com/p"},
      {"http://example.com/p?utm_source=x", stripping({"UTM_SOURCE"}),
       "http://example.com/p?utm_source=x"},
      {"http://example.com/p?utm_source=x&id=1", matching("(?i)^UTM_"),
       "http://example.com/p?id=1"},
      {"http://example.com/p?xutm=1", matching("utm"), "http://example.com/p"},
      {"http://example.com/p?a+b=1&a%20b=2&ab=3", stripping({"a b"}), "http://example.com/p?ab=3"},
      {"http://example.com/p?a=1&b=2&c=3#f", everything_and_no_query(), "http://example.com/p"},
      {"http://example.com/p?a=1#f", rewriting({rewrite("^http://", "https://")}),
       "https://example.com/p?a=1"},
      {"http://example.com/p", rewriting({rewrite("^http://", "")}), ""},
      {"http://example.com/old/x",
       rewriting({rewrite("/old/", "/mid/"), rewrite("/mid/", "/new/")}),
       "http://example.com/new/x"},
      // "$2_" names a group "2_" (the longest run of name characters), which does not exist.
      {"http://example.com/a-1", rewriting({rewrite("/(?P<w>[a-z])-(\\d)", "/$2_${w}$$")}),
       "http://example.com/a$"},
      {"http://example.com/a-1", rewriting({rewrite("/(?P<w>[a-z])-(\\d)", "/${2}_$w/$1")}),
       "http://example.com/1_a/a"},
      {"http://example.com/a", rewriting({rewrite("/(a)|(b)", "/[$2]$x")}),
       "http://example.com/[]"},
      {"http://example.com/aXbX", rewriting({rewrite("X", "")}), "http://example.com/ab"},
      // The rewrite sees the rebuilt query.
      {"http://example.com/p?b=1&a=2",
       [] {
         // Sorting turns `?b=1&a=2` into `?a=2&b=1` first, which is what lets the pattern `\?a=2`
         // match.
         UrlRules r = sorting();
         r.rewrite_rules.push_back(rewrite("\\?a=2", "?first"));
         return r;
       }(),
       "http://example.com/p?first&b=1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(normalized(c.input, c.rules), c.expected);
  }
}

// Keys drop the fragment and every trailing slash, even one at the end of a query value (`x=/`
// equals `x=`), and they lower-case the host. Path case, percent-encoding and scheme still tell
// URLs apart.
TEST(UrlKey, IgnoresFragmentsTrailingSlashesAndHostCase) {
  struct KeyCase {
    std::string_view a;
    std::string_view b;
    bool same;
  };
  const KeyCase cases[] = {
      {"http://example.com/a/", "http://example.com/a", true},
      {"http://example.com/a#top", "http://example.com/a", true},
      {"http://example.com/a#", "http://example.com/a", true},
      {"http://example.com/a/#/b/", "http://example.com/a", true},
      {"http://EXAMPLE.com/a", "http://example.com/a", true},
      {"http://example.com", "http://example.com/", true},
      {"http://example.com/a?x=/", "http://example.com/a?x=", true},
      {"http://example.com/a?x=1", "http://example.com/a?x=2", false},
      {"http://example.com/a?x=1", "http://example.com/a", false},
      {"http://example.com/A", "http://example.com/a", false},
      {"http://example.com/a%2F", "http://example.com/a/", false},
      {"https://example.com/a", "http://example.com/a", false},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + std::string(c.b));
    EXPECT_EQ(url_key(url::Url::parse(c.a).value()) == url_key(url::Url::parse(c.b).value()),
              c.same);
  }
  // Both slashes, the fragment and the host case all go, leaving no trailing slash.
  EXPECT_EQ(url_key(url::Url::parse("http://Example.com//#x").value()), "http://example.com");
}

// Exclude is checked at every depth and beats include. Include only filters URLs at depth above
// zero, so a start URL that misses it is still admitted.
TEST(UrlFilter, ExcludeWinsAndIncludeSparesDepthZero) {
  UrlFilter filter;
  filter.include = regex::compile("/blog/").value();
  filter.exclude = regex::compile("\\?print").value();
  struct FilterCase {
    std::string_view url;
    std::uint64_t depth;
    bool admitted;
  };
  const FilterCase cases[] = {
      {"http://e.com/", 0, true},  // the start URL is never dropped by include
      {"http://e.com/about", 1, false},
      {"http://e.com/blog/x", 1, true},
      {"http://e.com/blog/x?print", 1, false},
      {"http://e.com/?print", 0, false},  // exclude applies at depth 0 too
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_filter_admits(filter, c.url, c.depth), c.admitted);
  }
}

TEST(CompileRewriteRules, SplitsAtTheFirstArrowAndRefusesEntriesWithout) {
  // The whitespace-only first argument adds no rule. The listed entry is split at its first `=>`,
  // and both sides are trimmed.
  auto rules = compile_rewrite_rules(std::string("  "), std::nullopt,
                                     std::vector<std::string>{" a => b=>c "});
  ASSERT_TRUE(rules.ok()) << rules.error();
  ASSERT_EQ(rules.value().size(), 1u);
  EXPECT_EQ(rules.value()[0].regex.pattern(), "a");
  EXPECT_EQ(rules.value()[0].replacement, "b=>c");

  // A lone pattern with no replacement compiles to one rule that deletes every match.
  auto deleting = compile_rewrite_rules(std::string("x+"), std::nullopt, std::nullopt);
  ASSERT_TRUE(deleting.ok());
  EXPECT_EQ(normalized("http://e.com/axxb", rewriting(deleting.value())), "http://e.com/ab");
}

}  // namespace
}  // namespace quillon::crawl
