#include "core/records/crawl_options.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/json/json.h"

namespace quillon::records {
namespace {

using json::Json;

constexpr std::string_view kAllNull =
    R"({"userAgent":null,"timeout":null,"respectRobots":null,"renderJavascript":null,)"
    R"("rendererUrl":null,"includeRegex":null,"excludeRegex":null,"maxDepth":null,)"
    R"("removeQuery":null,"customHeaders":null,"concurrency":null,"proxyUrl":null,)"
    R"("pacScript":null,"cookies":null,"stripParameters":null,"preserveParameters":null,)"
    R"("stripParameterRegex":null,"sortQueryParameters":null,"removeEmptyParameters":null,)"
    R"("rewritePattern":null,"rewriteReplacement":null,"rewriteRules":null,"loginUrl":null,)"
    R"("loginFields":null,"contentAreaSelector":null,"excludeContentSelectors":null,)"
    R"("customExtractions":null,"customRobotsRules":null,"maxPageSizeKb":null,)"
    R"("maxLinksPerPage":null,"maxRedirects":null,"languageToolEnabled":null,)"
    R"("languageToolUrl":null,"languageToolLanguage":null,"languageToolMaxChars":null})";

CrawlOptions full_options() {
  CrawlOptions o;
  o.user_agent = "Bot \"1\" \\ caf\xC3\xA9\n";
  o.timeout = 30;
  o.respect_robots = true;
  o.render_javascript = false;
  o.renderer_url = "http://localhost:18081/render";
  o.include_regex = "^https://a\\.test/";
  o.exclude_regex = "";
  o.max_depth = 0;
  o.remove_query = false;
  o.custom_headers = TextMap{{"X-A", "1"}};
  o.concurrency = 8;
  o.proxy_url = "http://p:1\nsocks5://q:2";
  o.pac_script = "function FindProxyForURL(u, h) { return \"DIRECT\"; }";
  o.cookies = "a=b";
  o.strip_parameters = TextList{"utm_source", "gclid"};
  o.preserve_parameters = TextList{};
  o.strip_parameter_regex = "^utm_";
  o.sort_query_parameters = true;
  o.remove_empty_parameters = true;
  o.rewrite_pattern = "^http:";
  o.rewrite_replacement = "https:";
  o.rewrite_rules = TextList{"a=>b"};
  o.login_url = "https://a.test/login";
  o.login_fields = TextMap{{"user", "u"}};
  o.content_area_selector = "main";
  o.exclude_content_selectors = TextList{"nav", "footer"};
  o.custom_extractions =
      std::vector<CrawlExtractionRule>{{"price", "css", ".price"}, {"Title", "xpath", "//h1\t"}};
  o.custom_robots_rules = TextList{"Disallow: /private"};
  o.max_page_size_kb = 1024;
  o.max_links_per_page = 500;
  o.max_redirects = 5;
  o.language_tool_enabled = true;
  o.language_tool_url = "http://127.0.0.1:8081/v2/check";
  o.language_tool_language = "en-US";
  o.language_tool_max_chars = 18446744073709551615ULL;
  return o;
}

TEST(CrawlOptionsWriter, WritesEveryKeyAbsentOnesAsNull) {
  EXPECT_EQ(write_crawl_options(std::nullopt), "null");
  EXPECT_EQ(write_crawl_options(CrawlOptions{}), kAllNull);
  CrawlOptions timeout_only;
  timeout_only.timeout = 30;
  std::string expected(kAllNull);
  expected.replace(expected.find(R"("timeout":null)"), 14, R"("timeout":30)");
  EXPECT_EQ(write_crawl_options(timeout_only), expected);
  EXPECT_EQ(write_crawl_options_value(timeout_only).dump(), expected);
}

TEST(CrawlOptionsWriter, RulesAreObjectsWithNameModeExpression) {
  EXPECT_EQ(write_crawl_extraction_rules({{"a", "css", "p \"q\""}}),
            R"([{"name":"a","mode":"css","expression":"p \"q\""}])");
  EXPECT_EQ(write_crawl_extraction_rules({}), "[]");
}

TEST(CrawlOptionsRoundTrip, TextAndValueGiveTheRecordBack) {
  const CrawlOptions options = full_options();
  const std::string text = write_crawl_options(options);
  auto from_text = read_crawl_options(text);
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(*from_text, options);
  auto from_value = read_crawl_options(write_crawl_options_value(options));
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(*from_value, options);
}

TEST(CrawlOptionsReader, NullAndEmptyObject) {
  for (const char* text : {"null", "  null \n", "\t\r\nnull"}) {
    SCOPED_TRACE(text);
    auto options = read_crawl_options(text);
    ASSERT_TRUE(options.ok()) << options.error();
    EXPECT_FALSE(options->has_value());
  }
  auto value = read_crawl_options(Json(nullptr));
  ASSERT_TRUE(value.ok());
  EXPECT_FALSE(value->has_value());

  auto empty = read_crawl_options("{}");
  ASSERT_TRUE(empty.ok()) << empty.error();
  ASSERT_TRUE(empty->has_value());
  EXPECT_EQ(**empty, CrawlOptions{});
  EXPECT_EQ(write_crawl_options(*empty), kAllNull);
}

TEST(CrawlOptionsReader, NullAndMissingFieldsReadTheSame) {
  auto with_null = read_crawl_options(R"({"timeout":null,"frontEndOnly":{"x":[1]}})");
  auto missing = read_crawl_options(R"({"frontEndOnly":"kept by the page"})");
  ASSERT_TRUE(with_null.ok()) << with_null.error();
  ASSERT_TRUE(missing.ok()) << missing.error();
  EXPECT_EQ(*with_null, *missing);
  EXPECT_EQ(write_crawl_options(*with_null), kAllNull);
}

TEST(CrawlOptionsReader, ArrayFormHoldsExactlyEveryField) {
  std::string nulls = "[";
  for (int i = 0; i < 35; ++i) nulls += i == 0 ? "null" : i == 1 ? ",20" : ",null";
  nulls += "]";
  auto options = read_crawl_options(nulls);
  ASSERT_TRUE(options.ok()) << options.error();
  EXPECT_EQ((*options)->timeout, 20u);
  auto value = read_crawl_options(*json::parse_arguments(nulls));
  ASSERT_TRUE(value.ok()) << value.error();
  EXPECT_EQ(**value, **options);
  auto rule = read_crawl_extraction_rule(R"(["n","regex","\\d+"])");
  ASSERT_TRUE(rule.ok()) << rule.error();
  EXPECT_EQ(*rule, (CrawlExtractionRule{"n", "regex", "\\d+"}));
}

struct ReadCase {
  std::string input;
  std::string text_error;   // empty: the text reader reads it
  std::string value_error;  // empty: the value reader reads it
};

TEST(CrawlOptionsReader, RefusesWhatTheRecordDoesNotAllow) {
  // clang-format off
  const ReadCase kCases[] = {
      {R"({"timeout":20.0})", "invalid type: floating point `20.0`, expected u64 at line 1 column 15",
       "invalid type: floating point `20.0`, expected u64"},
      {R"({"timeout":2e1})", "invalid type: floating point `20.0`, expected u64 at line 1 column 14",
       "invalid type: floating point `20.0`, expected u64"},
      {R"({"timeout":"20"})", "invalid type: string \"20\", expected u64 at line 1 column 15",
       "invalid type: string \"20\", expected u64"},
      {R"({"timeout":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 13",
       "invalid value: integer `-1`, expected u64"},
      {R"({"timeout":0})", "", ""},
      {R"({"respectRobots":1})", "invalid type: integer `1`, expected a boolean at line 1 column 18",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"userAgent":true})", "invalid type: boolean `true`, expected a string at line 1 column 17",
       "invalid type: boolean `true`, expected a string"},
      {R"({"stripParameters":["a",1]})",
       "invalid type: integer `1`, expected a string at line 1 column 25",
       "invalid type: integer `1`, expected a string"},
      {R"({"customHeaders":{"X-A":1}})",
       "invalid type: integer `1`, expected a string at line 1 column 25",
       "invalid type: integer `1`, expected a string"},
      {R"({"customHeaders":["X-A"]})", "invalid type: sequence, expected a map at line 1 column 17",
       "invalid type: sequence, expected a map"},
      {R"("x")", "invalid type: string \"x\", expected struct CrawlOptions at line 1 column 3",
       "invalid type: string \"x\", expected struct CrawlOptions"},
      {"[null,null]", "invalid length 2, expected struct CrawlOptions with 35 elements at line 1 column 11",
       "invalid length 2, expected struct CrawlOptions with 35 elements"},
      {R"({"customExtractions":[1]})",
       "invalid type: integer `1`, expected struct CrawlExtractionRule at line 1 column 23",
       "invalid type: integer `1`, expected struct CrawlExtractionRule"},
      {R"({"customExtractions":{}})", "invalid type: map, expected a sequence at line 1 column 21",
       "invalid type: map, expected a sequence"},
      {R"({"customExtractions":[{"name":"a","expression":"b"}]})",
       "missing field `mode` at line 1 column 51", "missing field `mode`"},
      {R"({"customExtractions":[{}]})", "missing field `name` at line 1 column 24",
       "missing field `name`"},
      {R"({"customExtractions":[{"name":"a","mode":null,"expression":"b"}]})",
       "invalid type: null, expected a string at line 1 column 45",
       "invalid type: null, expected a string"},
      {R"({"customExtractions":[["a","b"]]})",
       "invalid length 2, expected struct CrawlExtractionRule with 3 elements at line 1 column 31",
       "invalid length 2, expected struct CrawlExtractionRule with 3 elements"},
      {R"({"customExtractions":[{"name":"a","mode":"CSS","expression":"b"}]})", "", ""},
      {R"({"timeout":1,"timeout":2})", "duplicate field `timeout` at line 1 column 22", ""},
      {R"({"timeout":null,"timeout":null})", "duplicate field `timeout` at line 1 column 25", ""},
      {R"({"foo":1,"foo":2})", "", ""},
      {R"({"customExtractions":[{"name":"a","name":"b","mode":"m","expression":"e"}]})",
       "duplicate field `name` at line 1 column 40", ""},
      {R"({"timeout":1} {})", "trailing characters at line 1 column 15",
       "trailing characters at line 1 column 15"},
  };
  // clang-format on
  for (const ReadCase& c : kCases) {
    SCOPED_TRACE(c.input);
    auto from_text = read_crawl_options(c.input);
    EXPECT_EQ(from_text.ok() ? "" : from_text.error(), c.text_error);
    auto parsed = json::parse_arguments(c.input);
    if (!parsed.ok()) {
      EXPECT_EQ(parsed.error(), c.value_error);
      continue;
    }
    auto from_value = read_crawl_options(*parsed);
    EXPECT_EQ(from_value.ok() ? "" : from_value.error(), c.value_error);
  }
}

TEST(CrawlOptionsReader, RepeatedKeysAsArgumentKeepTheLastValue) {
  auto options = read_crawl_options(
      *json::parse_arguments(R"({"timeout":1,"timeout":2,"customHeaders":{"X-A":"1","X-A":"2"}})"));
  ASSERT_TRUE(options.ok()) << options.error();
  EXPECT_EQ((*options)->timeout, 2u);
  EXPECT_EQ((*options)->custom_headers->at("X-A"), "2");
  // Inside a map of stored text a repeated key keeps its last value too.
  auto text = read_crawl_options(R"({"customHeaders":{"X-A":"1","X-A":"2"}})");
  ASSERT_TRUE(text.ok()) << text.error();
  EXPECT_EQ((*text)->custom_headers->at("X-A"), "2");
}

}  // namespace
}  // namespace quillon::records
