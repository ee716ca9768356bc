/*
 * Drives compile_crawl_settings through the local compile helper, which injects a fixed script
 * builder and a fixed resolver so no row needs DNS or real script generation. The tests check
 * which error message wins when options are invalid, which defaults and clamps the compiled
 * settings carry, and which text fields are trimmed or kept as written. Each table-driven test
 * builds CrawlOptions with the with helper and runs every row under SCOPED_TRACE, so a failure
 * names its row. build_default_headers is checked on its own for name folding and cookie handling.
 */
#include "core/crawl/crawl_settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include "tests/crawl/env_guard.h"

namespace quillon::crawl {
namespace {

using records::CrawlOptions;

// Every name is public, so the policy passes without any lookup leaving the machine.
Result<std::vector<http::IpAddress>> public_resolver(const std::string&, std::uint16_t) {
  // Returns one fixed public address for any host and port, yet the private-start row still
  // expects refusal for a literal loopback address this resolver never returns.
  return std::vector<http::IpAddress>{*http::parse_ip_address("93.184.215.14")};
}

// Fails with the same wording the real builder uses for a blank name when the first rule's name is
// empty, and otherwise returns the fixed text "script", which TextSettings expects in
// extraction_script.
Result<std::string> script_builder(const std::vector<records::CrawlExtractionRule>& rules) {
  if (rules.front().name.empty())
    return fail("Custom extraction names and expressions cannot be empty");
  return std::string("script");
}

// The limit defaults to 10 so most rows pass a nonzero limit; WithoutOptionsTakesTheDefaults
// passes 0 and expects kUnlimitedUrls back.
Result<CrawlSettings> compile(std::string_view start, std::optional<CrawlOptions> options,
                              std::uint64_t limit = 10) {
  return compile_crawl_settings(start, limit, options, &script_builder, &public_resolver);
}

// Takes the expected suffix from the regex engine itself, so the rows do not hard-code the
// engine's wording for each bad pattern.
std::string regex_error(std::string_view pattern) { return regex::compile(pattern).error(); }

// Starts from a default-constructed CrawlOptions and lets the lambda set only the fields a row is
// about, so no other field can raise a different error.
CrawlOptions with(const std::function<void(CrawlOptions&)>& set) {
  CrawlOptions o;
  set(o);
  return o;
}

// One refusal row: start goes to compile, options holds the only non-default settings, and
// expected is the exact error text.
struct MessageCase {
  std::string_view name;
  std::string_view start;
  CrawlOptions options;
  std::string expected;
};

// Most rows hold one fault; the last three combine faults to pin the order: include regex before
// headers, content area selector before the grammar endpoint, and custom header values before the
// cookie text and the proxy list.
TEST(CompileCrawlSettings, RefusesWithTheFirstFailingStepsMessage) {
  // Unsets ALLOW_PRIVATE_OUTBOUND for this test and restores its old value afterwards, so the
  // private-start row does not depend on the surrounding environment.
  testing::EnvGuard env("ALLOW_PRIVATE_OUTBOUND", std::nullopt);
  const std::string start = "http://example.com/";
  const MessageCase cases[] = {
      {"relative start", "/just/a/path", {}, "Enter a valid absolute URL"},
      {"ftp start", "ftp://example.com/", {}, "Only HTTP(S) URLs are allowed"},
      {"private start",
       "http://127.0.0.1:8080/",
       {},
       "Private, local and special-use destinations are not allowed"},
      {"credentials",
       "http://u:p@example.com/",
       {},
       "URLs with embedded credentials are not allowed"},
      {"user agent line break", start, with([](auto& o) { o.user_agent = "Bot\r\nX-Evil: 1"; }),
       "Invalid user agent: failed to parse header value"},
      {"user agent NUL", start, with([](auto& o) { o.user_agent = std::string("Bot\0x", 5); }),
       "Invalid user agent: failed to parse header value"},
      {"parameter regex", start, with([](auto& o) { o.strip_parameter_regex = "("; }),
       "Invalid parameter regex: " + regex_error("(")},
      {"rewrite pattern", start, with([](auto& o) { o.rewrite_pattern = "a)"; }),
       "Invalid rewrite regex: " + regex_error("a)")},
      {"rewrite entry without arrow", start, with([](auto& o) {
         // The valid first entry passes and the second is refused; the message quotes it
         // untrimmed, spaces included.
         o.rewrite_rules = records::TextList{"a => b", " nope "};
       }),
       "Invalid rewrite rule (expected regex => replacement):  nope "},
      {"blank rewrite entry", start, with([](auto& o) { o.rewrite_rules = records::TextList{""}; }),
       "Invalid rewrite rule (expected regex => replacement): "},
      {"rewrite entry regex", start,
       with([](auto& o) { o.rewrite_rules = records::TextList{"[ => x"}; }),
       "Invalid rewrite regex: " + regex_error("[")},
      {"rewrite makes the start relative", start,
       with([](auto& o) { o.rewrite_rules = records::TextList{"^http:// => "}; }),
       "URL rewrite produced an invalid absolute URL"},
      {"include", start, with([](auto& o) { o.include_regex = "(?P<"; }),
       "Invalid include regex: " + regex_error("(?P<")},
      {"exclude", start, with([](auto& o) { o.exclude_regex = "*"; }),
       "Invalid exclude regex: " + regex_error("*")},
      {"extraction script", start, with([](auto& o) {
         // An empty name fails inside script_builder, so compile hands custom_extractions to the
         // injected builder and passes its error through unchanged.
         o.custom_extractions = std::vector<records::CrawlExtractionRule>{{"", "css", "h1"}};
       }),
       "Custom extraction names and expressions cannot be empty"},
      {"content area selector", start, with([](auto& o) { o.content_area_selector = " main[ "; }),
       "Invalid content area selector:  main[ "},
      {"content exclusion selector", start, with([](auto& o) {
         // The blank entry and nav pass; a:hover is refused, and the message names that selector
         // alone.
         o.exclude_content_selectors = records::TextList{"  ", "nav", "a:hover"};
       }),
       "Invalid content exclusion selector: a:hover"},
      {"grammar without endpoint", start, with([](auto& o) {
         o.language_tool_enabled = true;
         // A blank endpoint counts as missing rather than as a malformed URL.
         o.language_tool_url = "  ";
       }),
       "Enter a LanguageTool-compatible check endpoint"},
      {"grammar relative endpoint", start, with([](auto& o) {
         o.language_tool_enabled = true;
         o.language_tool_url = "/v2/check";
       }),
       "LanguageTool URL must be an absolute HTTP(S) URL"},
      {"grammar ftp endpoint", start, with([](auto& o) {
         o.language_tool_enabled = true;
         o.language_tool_url = "ftp://lt/v2";
       }),
       "LanguageTool URL must use HTTP or HTTPS"},
      {"header name", start, with([](auto& o) {
         // A space is not allowed in a header name, and an empty name gets the same message.
         o.custom_headers = records::TextMap{{"X Bad", "1"}};
       }),
       "Invalid header name: invalid HTTP header name"},
      {"empty header name", start, with([](auto& o) {
         o.custom_headers = records::TextMap{{"", "1"}};
       }),
       "Invalid header name: invalid HTTP header name"},
      {"header value LF", start, with([](auto& o) {
         o.custom_headers = records::TextMap{{"X-A", "1\nX-B: 2"}};
       }),
       "Invalid header value: failed to parse header value"},
      {"header value NUL", start, with([](auto& o) {
         o.custom_headers = records::TextMap{{"X-A", std::string("1\0", 2)}};
       }),
       "Invalid header value: failed to parse header value"},
      {"cookie CR", start, with([](auto& o) { o.cookies = "a=1\r"; }),
       "Invalid cookie header: failed to parse header value"},
      {"proxy list", start, with([](auto& o) { o.proxy_url = "socks4://p:1080"; }),
       "Unsupported proxy scheme: socks4"},
      {"PAC and list", start, with([](auto& o) {
         // Each value alone can be accepted, as TextSettings shows; only setting both is refused.
         o.proxy_url = "http://p:8080";
         o.pac_script = "function F(){}";
       }),
       "Use either a PAC script or a manual proxy pool, not both"},
      // Two faults at once: the earlier step speaks.
      {"include before header", start, with([](auto& o) {
         o.include_regex = "(";
         o.custom_headers = records::TextMap{{"X Bad", ""}};
       }),
       "Invalid include regex: " + regex_error("(")},
      {"selector before grammar", start, with([](auto& o) {
         o.content_area_selector = "[";
         o.language_tool_enabled = true;
       }),
       "Invalid content area selector: ["},
      {"header before proxy", start, with([](auto& o) {
         o.cookies = "\n";
         // The cookie text also holds a line break, but the DEL byte in the custom header is
         // reported first.
         o.custom_headers = records::TextMap{{"A", "\x7f"}};
         o.proxy_url = "x";
       }),
       "Invalid header value: failed to parse header value"},
  };
  // ASSERT_FALSE leaves the test at the first row that compiles, so rows after it are not run.
  for (const MessageCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<CrawlSettings> settings = compile(c.start, c.options);
    ASSERT_FALSE(settings.ok());
    EXPECT_EQ(settings.error(), c.expected);
  }
}

// Without options and with a limit of 0, the host is lower-cased and the fragment dropped while
// the explicit port stays, and 0 means no URL limit.
TEST(CompileCrawlSettings, WithoutOptionsTakesTheDefaults) {
  Result<CrawlSettings> s = compile("http://Example.com:8080/start#top", std::nullopt, 0);
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->start_url.href(), "http://example.com:8080/start");
  EXPECT_EQ(s->start_host, "example.com");
  EXPECT_EQ(s->site_origin, "http://example.com:8080");  // robots.txt and sitemaps keep the port
  EXPECT_EQ(s->limit, kUnlimitedUrls);
  EXPECT_EQ(s->user_agent, "Quillon/0.1");
  EXPECT_EQ(s->timeout_seconds, 20u);
  EXPECT_TRUE(s->respect_robots);
  // Depth, page size and links per page default to no limit, held as an empty optional rather than
  // a number.
  EXPECT_FALSE(s->max_depth);
  EXPECT_EQ(s->concurrency, 4u);
  EXPECT_FALSE(s->max_page_size_bytes);
  EXPECT_FALSE(s->max_links_per_page);
  EXPECT_EQ(s->max_redirects, 10u);
  EXPECT_EQ(s->renderer_url, "http://localhost:18081/render");
  EXPECT_FALSE(s->language_tool);
  EXPECT_FALSE(s->extraction_script);
  EXPECT_TRUE(s->default_headers.empty());
  EXPECT_TRUE(s->proxy_urls.empty());
}

// Each row reads its field back through its own read function, so one table covers all fields;
// ranges shown: timeout 1 to 120, concurrency 1 to 32, redirects 0 to 50, grammar chars 1000 to
// 50000 with 20000 when absent.
TEST(CompileCrawlSettings, ClampsNumbers) {
  struct Clamp {
    std::string_view name;
    CrawlOptions options;
    std::function<std::uint64_t(const CrawlSettings&)> read;
    std::uint64_t expected;
  };
  // Dereferences language_tool unchecked; every row that uses it enables the check with a valid
  // endpoint through tool.
  const auto tool_chars = [](const CrawlSettings& s) { return s.language_tool->max_chars; };
  const auto tool = [](std::optional<std::uint64_t> chars) {
    return with([chars](auto& o) {
      o.language_tool_enabled = true;
      o.language_tool_url = "http://lt.example/v2/check";
      o.language_tool_max_chars = chars;
    });
  };
  // Worked numbers: 3 KB becomes 3 × 1024 = 3072 bytes; half the largest uint64 times 1024 would
  // overflow, so the byte count saturates at the maximum; 0 for page size or links means no limit,
  // while depth 0 stays a limit, read as 0 + 7 = 7.
  const Clamp cases[] = {
      {"timeout 0", with([](auto& o) { o.timeout = 0; }), [](auto& s) { return s.timeout_seconds; },
       1},
      {"timeout 500", with([](auto& o) { o.timeout = 500; }),
       [](auto& s) { return s.timeout_seconds; }, 120},
      {"concurrency 0", with([](auto& o) { o.concurrency = 0; }),
       [](auto& s) { return s.concurrency; }, 1},
      {"concurrency 100", with([](auto& o) { o.concurrency = 100; }),
       [](auto& s) { return s.concurrency; }, 32},
      {"redirects 0", with([](auto& o) { o.max_redirects = 0; }),
       [](auto& s) { return s.max_redirects; }, 0},
      {"redirects 80", with([](auto& o) { o.max_redirects = 80; }),
       [](auto& s) { return s.max_redirects; }, 50},
      {"page size", with([](auto& o) { o.max_page_size_kb = 3; }),
       [](auto& s) { return *s.max_page_size_bytes; }, 3072},
      {"page size saturates", with([](auto& o) { o.max_page_size_kb = ~std::uint64_t{0} / 2; }),
       [](auto& s) { return *s.max_page_size_bytes; }, ~std::uint64_t{0}},
      {"page size 0", with([](auto& o) { o.max_page_size_kb = 0; }),
       [](auto& s) { return std::uint64_t{s.max_page_size_bytes.has_value()}; }, 0},
      {"links 0", with([](auto& o) { o.max_links_per_page = 0; }),
       [](auto& s) { return std::uint64_t{s.max_links_per_page.has_value()}; }, 0},
      {"depth 0 stays", with([](auto& o) { o.max_depth = 0; }),
       [](auto& s) { return *s.max_depth + 7; }, 7},
      {"grammar chars absent", tool(std::nullopt), tool_chars, 20000},
      {"grammar chars 0", tool(0), tool_chars, 1000},
      {"grammar chars 999", tool(999), tool_chars, 1000},
      {"grammar chars 60000", tool(60000), tool_chars, 50000},
  };
  for (const Clamp& c : cases) {
    SCOPED_TRACE(c.name);
    Result<CrawlSettings> s = compile("http://example.com/", c.options);
    ASSERT_TRUE(s.ok()) << s.error();
    EXPECT_EQ(c.read(s.value()), c.expected);
  }
}

// Checks which text fields fall back or are trimmed and which are passed on exactly as written.
TEST(CompileCrawlSettings, TextSettings) {
  auto s = compile("http://example.com/", with([](auto& o) {
                     // A whitespace-only agent falls back to the default, while a non-blank agent
                     // further down keeps its leading space.
                     o.user_agent = "   ";
                     o.language_tool_enabled = false;
                     o.language_tool_url = "not a url";
                     o.renderer_url = "";
                     o.pac_script = "  ";
                     // Entries are split on line breaks, CR LF included, with the trailing empty
                     // line dropped; socks5h is accepted here, unlike socks4 in the refusal table.
                     o.proxy_url = "http://p1:8080\r\nsocks5h://p2:1080\n";
                   }));
  ASSERT_TRUE(s.ok()) << s.error();
  EXPECT_EQ(s->user_agent, "Quillon/0.1");
  EXPECT_FALSE(s->language_tool);  // a disabled check examines none of its fields
  EXPECT_EQ(s->renderer_url, "");  // a present renderer URL is used as written
  EXPECT_FALSE(s->pac_script);     // a blank script does not conflict with the list
  EXPECT_EQ(s->proxy_urls, (std::vector<std::string>{"http://p1:8080", "socks5h://p2:1080"}));

  auto t = compile(
      "http://example.com/", with([](auto& o) {
        o.user_agent = " Bot/1";
        o.language_tool_enabled = true;
        o.language_tool_url = "https://lt.example/v2/check";
        // A blank language falls back to auto.
        o.language_tool_language = " ";
        // Only blank lines leave the proxy pool empty, so the PAC script causes no conflict, and
        // the PAC text is kept untrimmed.
        o.proxy_url = "\n  \n";
        o.pac_script = " function FindProxyForURL(){return 'DIRECT'} ";
        o.custom_extractions = std::vector<records::CrawlExtractionRule>{{"title", "css", "h1"}};
      }));
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->user_agent, " Bot/1");  // sent as written
  ASSERT_TRUE(t->language_tool);
  EXPECT_EQ(t->language_tool->language, "auto");
  EXPECT_EQ(t->pac_script, " function FindProxyForURL(){return 'DIRECT'} ");
  EXPECT_TRUE(t->proxy_urls.empty());
  EXPECT_EQ(t->extraction_script, "script");
}

// Header names fold to lower case and the later value wins; cookie text that is not blank replaces
// any custom Cookie header, and each expected list is in alphabetical name order.
TEST(BuildDefaultHeaders, OneHeaderPerNameAndTheCookieTextLast) {
  struct HeaderCase {
    std::string_view name;
    records::TextMap custom;
    std::optional<std::string> cookies;
    http::Headers expected;
  };
  // A tab and bytes at or above 0x80 are valid in a value, unlike the CR, LF, NUL and DEL refused
  // in the settings table.
  const HeaderCase cases[] = {
      {"case-insensitive names",
       {{"X-Token", "a"}, {"x-token", "b"}},
       std::nullopt,
       {{"x-token", "b"}}},
      {"cookie text replaces a custom cookie",
       {{"Cookie", "old=1"}, {"Accept", "*/*"}},
       "new=2",
       {{"accept", "*/*"}, {"cookie", "new=2"}}},
      {"blank cookie text adds nothing", {}, "   ", {}},
      {"cookie kept untrimmed, tab allowed",
       {{"X-T", "a\tb"}},
       " s=1 ",
       {{"cookie", " s=1 "}, {"x-t", "a\tb"}}},
      {"bytes above ASCII are a valid value",
       {{"X-Name", "caf\xC3\xA9"}},
       std::nullopt,
       {{"x-name", "caf\xC3\xA9"}}},
  };
  for (const HeaderCase& c : cases) {
    SCOPED_TRACE(c.name);
    Result<http::Headers> headers = build_default_headers(c.custom, c.cookies);
    ASSERT_TRUE(headers.ok()) << headers.error();
    EXPECT_EQ(headers.value(), c.expected);
  }
}

}  // namespace
}  // namespace quillon::crawl
