/*
 * Tests the crawl-row record's JSON writer and its readers. write_crawl_row writes every key in
 * one fixed order. read_crawl_row accepts JSON text, a parsed Json value or the positional array
 * form, and refuses wrong types, missing required keys and repeated keys. Only the text reader
 * appends a line and column to its messages, so each bad input goes through check_readers, which
 * compares both readers against their own expected message. Helpers build a minimal valid object
 * and a row with every field set. Last come assign_inlinks and is_classified.
 */
#include "core/records/crawl_row.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/json/json.h"

namespace quillon::records {
namespace {

using json::Json;

// The 12 required keys and nothing else.
constexpr std::string_view kRequiredOnly =
    R"({"url":"https://a.test/","status":200,"contentType":"text/html","title":"T",)"
    R"("description":"D","h1":"H","canonical":"","wordCount":10,"depth":0,)"
    R"("internalLinks":1,"externalLinks":2,"indexability":"Indexable"})";

// kRequiredOnly with `extra` members inserted at the front of the object.
std::string with_members(std::string_view extra) {
  // substr(1) drops the object's opening brace so `extra` can be spliced in after a fresh one, so
  // `extra` must be whole members with no trailing comma: `"a":1` gives `{"a":1,"url":...`. The
  // inserted text always starts at column 2, which front_case relies on.
  return "{" + std::string(extra) + "," + std::string(kRequiredOnly.substr(1));
}

// Mirrors kRequiredOnly field by field; canonical and depth stay at their defaults because the
// literal holds "" and 0 for them, so the two must be changed together.
CrawlRow required_row() {
  CrawlRow row;
  row.url = "https://a.test/";
  row.status = 200;
  row.content_type = "text/html";
  row.title = "T";
  row.description = "D";
  row.h1 = "H";
  row.word_count = 10;
  row.internal_links = 1;
  row.external_links = 2;
  row.indexability = "Indexable";
  return row;
}

CrawlRow full_row() {
  CrawlRow row = required_row();
  // Carries every character class JSON must escape, including the control bytes 0x07 and 0x7f, so
  // the round trip below checks escaping and unescaping together.
  row.title = "Quote \" backslash \\ newline \n tab \t bell \x07 del \x7f";
  // Multi-byte UTF-8 text, which must pass through the writer as raw bytes and come back unchanged
  // from the reader.
  row.description = "Caf\xC3\xA9 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80";
  row.h2 = "Second";
  row.canonical = "https://a.test/canonical";
  row.inlinks = 4;
  row.robots = "noindex";
  row.x_robots_tag = "nofollow";
  row.size_bytes = 12345;
  // Needs more than 64 bits, so only the text form can carry it exactly; this is why the
  // round-trip test makes a `small` copy for the value form.
  row.response_time_ms = (json::Uint128{1} << 100) + 7;
  row.cdn_provider = "Cloudflare";
  // 0.1 + 0.2 is not exactly 0.3, so an equal row after the round trip shows the writer prints
  // enough digits to restore the same double.
  row.carbon_estimate_grams = 0.1 + 0.2;
  row.final_url = "https://a.test/final";
  row.outgoing_urls = {"https://a.test/x", "https://a.test/y"};
  row.external_outgoing_urls = {"https://b.test/"};
  row.content_hash = "ab12";
  row.content_fingerprint = "00112233445566ff";
  row.hreflang_count = 1;
  row.structured_data_count = 2;
  row.missing_alt_count = 3;
  row.language = "en";
  row.security_issues = {"Missing HSTS", "Missing CSP"};
  row.javascript_errors = {"TypeError: x"};
  row.audit.amp_issues = {"abc"};
  row.audit.grammar_error = "LanguageTool returned HTTP 500";
  row.custom_extractions = {{"price", "10 \"EUR\""}, {"sku", "A\x01"}};
  row.tabs = {"Internal", "Response Codes"};
  row.issues = {{"Response Codes", {"Redirect"}}, {"Issue Pages", {"Duplicates: Exact duplicate"}}};
  return row;
}

// The values of kRequiredOnly followed by the given later values, as the array form.
std::string array_form(std::size_t count) {
  // Holds all 35 fields in the writer's key order, then a 36th value used only by the too-long
  // case. The first 14 values end at indexability, the last required key, so 14 is the shortest
  // accepted prefix. They include h2 and inlinks by position even though those keys are optional
  // in object form.
  const std::vector<std::string> values = {R"("https://a.test/")",
                                           "200",
                                           R"("text/html")",
                                           R"("T")",
                                           R"("D")",
                                           R"("H")",
                                           R"("")",
                                           R"("")",
                                           "10",
                                           "0",
                                           "1",
                                           "2",
                                           "0",
                                           R"("Indexable")",
                                           R"("")",
                                           R"("")",
                                           "0",
                                           "0",
                                           R"("")",
                                           "0.0",
                                           R"("")",
                                           "[]",
                                           "[]",
                                           R"("")",
                                           R"("")",
                                           "0",
                                           "0",
                                           "0",
                                           R"("")",
                                           "[]",
                                           "[]",
                                           "{}",
                                           "{}",
                                           "[]",
                                           "{}",
                                           "1"};
  std::string out = "[";
  // `count` indexes `values` directly, so callers keep it at 36 or below.
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ",";
    out += values[i];
  }
  return out + "]";
}

TEST(CrawlRowWriter, WritesAll35KeysInDeclarationOrder) {
  // Keys that required_row leaves at their defaults are still written: empty strings, zeros, empty
  // arrays and maps, 0.0 for the double, and all eight audit members. There is no whitespace
  // anywhere.
  EXPECT_EQ(
      write_crawl_row(required_row()),
      R"({"url":"https://a.test/","status":200,"contentType":"text/html","title":"T",)"
      R"("description":"D","h1":"H","h2":"","canonical":"","wordCount":10,"depth":0,)"
      R"("internalLinks":1,"externalLinks":2,"inlinks":0,"indexability":"Indexable",)"
      R"("robots":"","xRobotsTag":"","sizeBytes":0,"responseTimeMs":0,"cdnProvider":"",)"
      R"("carbonEstimateGrams":0.0,"finalUrl":"","outgoingUrls":[],"externalOutgoingUrls":[],)"
      R"("contentHash":"","contentFingerprint":"","hreflangCount":0,"structuredDataCount":0,)"
      R"("missingAltCount":0,"language":"","securityIssues":[],"javascriptErrors":[],)"
      R"("audit":{"hreflangIssues":[],"structuredDataIssues":[],"accessibilityIssues":[],)"
      R"("crawlLimitIssues":[],"htmlIssues":[],"ampIssues":[],"grammarIssues":[],)"
      R"("grammarError":""},"customExtractions":{},"tabs":[],"issues":{}})");
  // The Json value form dumps to the very same text, key order and number formatting included, for
  // this row.
  EXPECT_EQ(write_crawl_row_value(required_row()).dump(), write_crawl_row(required_row()));
}

TEST(CrawlRowWriter, EscapesOnlyWhatJsonRequires) {
  CrawlRow row = required_row();
  row.title = "a\"b\\c\x01\n\xC3\xA9/";
  const std::string text = write_crawl_row(row);
  EXPECT_NE(text.find(R"("title":"a\"b\\c\u0001\né/")"), std::string::npos) << text;
}

TEST(CrawlRowWriter, NonFiniteCarbonEstimateIsNull) {
  CrawlRow row = required_row();
  // JSON has no infinity, so both the text and the value form write null here.
  row.carbon_estimate_grams = std::numeric_limits<double>::infinity();
  EXPECT_NE(write_crawl_row(row).find(R"("carbonEstimateGrams":null,)"), std::string::npos);
  EXPECT_TRUE(write_crawl_row_value(row)["carbonEstimateGrams"].is_null());
}

TEST(CrawlRowWriter, ListsAreArraysInOrder) {
  // An empty list is "[]", and rows are joined by a bare comma.
  EXPECT_EQ(write_crawl_rows({}), "[]");
  CrawlRow second = required_row();
  second.url = "https://a.test/2";
  const std::string text = write_crawl_rows({required_row(), second});
  EXPECT_EQ(text, "[" + write_crawl_row(required_row()) + "," + write_crawl_row(second) + "]");
}

TEST(CrawlRowRoundTrip, TextAndValueFormsGiveTheRowBack) {
  const CrawlRow row = full_row();
  const std::string text = write_crawl_row(row);
  // The text form carries the full row, the 128-bit response time included.
  auto from_text = read_crawl_row(text);
  ASSERT_TRUE(from_text.ok()) << from_text.error();
  EXPECT_EQ(*from_text, row);

  // The value form holds 64-bit integers only; the rest goes through it unchanged.
  CrawlRow small = row;
  small.response_time_ms = 1234;
  auto from_value = read_crawl_row(write_crawl_row_value(small));
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  EXPECT_EQ(*from_value, small);
  // parse_arguments turns writer text into a Json value, so this path goes text to value to row
  // and must agree with the value built by the writer directly.
  auto from_args = read_crawl_row(*json::parse_arguments(write_crawl_row(small)));
  ASSERT_TRUE(from_args.ok()) << from_args.error();
  EXPECT_EQ(*from_args, small);

  // Rows come back in the order they were written.
  auto list = read_crawl_rows(write_crawl_rows({row, required_row()}));
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 2u);
  EXPECT_EQ((*list)[0], row);
  EXPECT_EQ((*list)[1], required_row());
}

TEST(CrawlRowReader, RequiredKeysOnlyGiveDefaults) {
  // The 23 optional keys are absent, and each takes its default: empty text, zero, empty
  // containers, and 0.0 for the carbon estimate.
  auto row = read_crawl_row(kRequiredOnly);
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(*row, required_row());
  EXPECT_EQ(row->carbon_estimate_grams, 0.0);
  // A row with no tabs counts as unclassified.
  EXPECT_FALSE(is_classified(*row));
  EXPECT_EQ(write_crawl_row(*row), write_crawl_row(required_row()));
}

TEST(CrawlRowReader, UnknownKeysAreSkippedAndNotKept) {
  const std::string text = with_members(
      R"("foo":{"deep":[1,-2.5e3,true,null,"x\u00e9",{"k":[]}]},"foo":1,"URL":"other")");
  auto row = read_crawl_row(text);
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(write_crawl_row(*row).find("foo"), std::string::npos);
  EXPECT_EQ(row->url, "https://a.test/");
}

// One input with the expected error of each reader. text_error carries the position suffix,
// value_error does not unless parse_arguments itself fails.
struct ReadCase {
  std::string input;
  std::string text_error;   // empty: the text reader reads it
  std::string value_error;  // empty: the value reader reads it
};

// Runs the text reader, then parses the input into a Json value. When that parse fails, for
// example on "" or 1e999, its own error, which carries a position, must equal value_error and the
// value reader is not run.
void check_readers(const ReadCase& c) {
  SCOPED_TRACE(c.input);
  auto from_text = read_crawl_row(c.input);
  EXPECT_EQ(from_text.ok() ? "" : from_text.error(), c.text_error);
  auto parsed = json::parse_arguments(c.input);
  if (!parsed.ok()) {
    EXPECT_EQ(parsed.error(), c.value_error);
    return;
  }
  auto from_value = read_crawl_row(*parsed);
  EXPECT_EQ(from_value.ok() ? "" : from_value.error(), c.value_error);
}

// Every input here is a single line, so the line is always 1.
std::string at_column(std::string_view message, std::size_t column) {
  return std::string(message) + " at line 1 column " + std::to_string(column);
}

// A case whose `member` stands first in an otherwise valid object: the text reader stops just
// after the member's value.
ReadCase front_case(std::string_view member, std::string_view message) {
  // The opening brace is column 1 and the member fills columns 2 to 1 + size, so its last
  // character sits at column 1 + size. For example, `"tabs":null` has 11 characters, giving column
  // 12; the text reader reports the column of the last character it consumed.
  return {with_members(member), at_column(message, 1 + member.size()), std::string(message)};
}

// A case where `old_member` of the valid object is replaced by `new_member`.
ReadCase swap_case(std::string_view old_member, std::string_view new_member,
                   std::string_view message) {
  // old_member must occur in kRequiredOnly, since find would otherwise return npos, and only its
  // first occurrence is replaced.
  std::string text(kRequiredOnly);
  const std::size_t at = text.find(old_member);
  text.replace(at, old_member.size(), new_member);
  // The zero-based offset `at` plus the new member's length is the one-based column of its last
  // character. `"status":200` starts at offset 25, so `"status":70000` (14 characters) gives
  // column 39.
  return {text, at_column(message, at + new_member.size()), std::string(message)};
}

TEST(CrawlRowReader, RefusesWhatTheRecordDoesNotAllow) {
  // 2^64, one more than the largest u64.
  const std::string long_int = "18446744073709551616";
  // 15 is the length of `"canonical":"",`, comma included.
  const std::string without_canonical =
      std::string(kRequiredOnly).replace(kRequiredOnly.find(R"("canonical":"",)"), 15, "");
  const std::string without_indexability =
      std::string(kRequiredOnly)
          .replace(kRequiredOnly.find(R"(,"indexability":"Indexable")"), 27, "");
  // Several pairs differ between the readers. A repeated key fails only as text, because the
  // parsed value keeps just the last one. The text reader reports the extra ninth audit element as
  // trailing characters at that element, and the value reader as a length. responseTimeMs -1 is
  // out of range as text but an invalid u128 as a value. 2^64 is read exactly as text but turns
  // into a float in the value. Any number too large for u64 or u128 is reported as its
  // floating-point reading.
  const ReadCase kCases[] = {
      {"{}", "missing field `url` at line 1 column 2", "missing field `url`"},
      {R"({"url":"a"})", "missing field `status` at line 1 column 11", "missing field `status`"},
      {without_canonical, at_column("missing field `canonical`", without_canonical.size()),
       "missing field `canonical`"},
      {without_indexability, at_column("missing field `indexability`", without_indexability.size()),
       "missing field `indexability`"},
      swap_case(R"("status":200)", R"("status":70000)",
                "invalid value: integer `70000`, expected u16"),
      swap_case(R"("status":200)", R"("status":200.0)",
                "invalid type: floating point `200.0`, expected u16"),
      swap_case(R"("status":200)", R"("status":"200")",
                "invalid type: string \"200\", expected u16"),
      swap_case(R"("title":"T")", R"("title":null)", "invalid type: null, expected a string"),
      swap_case(R"("wordCount":10)", R"("wordCount":-1)",
                "invalid value: integer `-1`, expected u64"),
      swap_case(R"("wordCount":10)", R"("wordCount":)" + long_int,
                "invalid type: floating point `1.8446744073709552e19`, expected u64"),
      swap_case(R"("wordCount":10)", R"("wordCount":1e2)",
                "invalid type: floating point `100.0`, expected u64"),
      {with_members(R"("status":65535)"), "duplicate field `status` at line 1 column 48", ""},
      {with_members(R"("outgoingUrls":[1])"),
       "invalid type: integer `1`, expected a string at line 1 column 18",
       "invalid type: integer `1`, expected a string"},
      front_case(R"("outgoingUrls":"a")", "invalid type: string \"a\", expected a sequence"),
      front_case(R"("tabs":null)", "invalid type: null, expected a sequence"),
      front_case(R"("audit":5)", "invalid type: integer `5`, expected struct TechnicalAudit"),
      front_case(R"("audit":null)", "invalid type: null, expected struct TechnicalAudit"),
      {with_members(R"("audit":{"ampIssues":1})"),
       "invalid type: integer `1`, expected a sequence at line 1 column 23",
       "invalid type: integer `1`, expected a sequence"},
      {with_members(R"("audit":{"ampIssues":[],"ampIssues":[]})"),
       "duplicate field `ampIssues` at line 1 column 36", ""},
      {with_members(R"("audit":[[],[],[],[],[],[],[],"",[]])"),
       "trailing characters at line 1 column 35",
       "invalid length 9, expected fewer elements in array"},
      {with_members(R"("customExtractions":{"a":1})"),
       "invalid type: integer `1`, expected a string at line 1 column 27",
       "invalid type: integer `1`, expected a string"},
      {with_members(R"("customExtractions":[])"),
       "invalid type: sequence, expected a map at line 1 column 21",
       "invalid type: sequence, expected a map"},
      {with_members(R"("issues":{"a":"b"})"),
       "invalid type: string \"b\", expected a sequence at line 1 column 18",
       "invalid type: string \"b\", expected a sequence"},
      {with_members(R"("responseTimeMs":-1)"), "number out of range at line 1 column 19",
       "invalid value: integer `-1`, expected u128"},
      {with_members(R"("responseTimeMs":)" + long_int), "",
       "invalid type: floating point `1.8446744073709552e19`, expected u128"},
      {with_members(R"("responseTimeMs":340282366920938463463374607431768211456)"),
       "number out of range at line 1 column 57",
       "invalid type: floating point `3.402823669209385e38`, expected u128"},
      front_case(R"("responseTimeMs":1.5)", "invalid type: floating point `1.5`, expected u128"),
      front_case(R"("responseTimeMs":"1")", "invalid type: string \"1\", expected u128"),
      front_case(R"("carbonEstimateGrams":null)", "invalid type: null, expected f64"),
      {with_members(R"("carbonEstimateGrams":1e999)"), "number out of range at line 1 column 28",
       "number out of range at line 1 column 28"},
      {"\"x\"", "invalid type: string \"x\", expected struct CrawlRow at line 1 column 3",
       "invalid type: string \"x\", expected struct CrawlRow"},
      {"null", "invalid type: null, expected struct CrawlRow at line 1 column 4",
       "invalid type: null, expected struct CrawlRow"},
      {"", "EOF while parsing a value at line 1 column 0",
       "EOF while parsing a value at line 1 column 0"},
      {std::string(kRequiredOnly) + " x",
       at_column("trailing characters", kRequiredOnly.size() + 2),
       at_column("trailing characters", kRequiredOnly.size() + 2)},
      // Reading order: text in text order, values in ascending key order.
      {R"({"title":1,"status":"x"})",
       "invalid type: integer `1`, expected a string at line 1 column 10",
       "invalid type: string \"x\", expected u16"},
  };
  // Each case is checked against both readers, and SCOPED_TRACE names the input that failed.
  for (const ReadCase& c : kCases) check_readers(c);
}

TEST(CrawlRowReader, NullIsRefusedForEveryKey) {
  // Column 10 is the last letter of null in `{"h2":null`.
  auto row = read_crawl_row(with_members(R"("h2":null)"));
  ASSERT_FALSE(row.ok());
  EXPECT_EQ(row.error(), "invalid type: null, expected a string at line 1 column 10");
  // Counts refuse null too, as shown here through the value reader.
  auto count = read_crawl_row(*json::parse_arguments(with_members(R"("inlinks":null)")));
  ASSERT_FALSE(count.ok());
  EXPECT_EQ(count.error(), "invalid type: null, expected u64");
}

TEST(CrawlRowReader, RepeatedKeyFailsInTextButKeepsTheLastValueAsArgument) {
  const std::string text = with_members(R"("status":301)");
  // with_members puts 301 first, so the text reader fails on reaching kRequiredOnly's own status
  // key; column 46 is the closing quote of that repeated key.
  auto from_text = read_crawl_row(text);
  ASSERT_FALSE(from_text.ok());
  EXPECT_EQ(from_text.error(), "duplicate field `status` at line 1 column 46");
  auto from_value = read_crawl_row(*json::parse_arguments(text));
  ASSERT_TRUE(from_value.ok()) << from_value.error();
  // The last value wins in the parsed object, and the last one is kRequiredOnly's 200, not the
  // inserted 301.
  EXPECT_EQ(from_value->status, 200);
}

TEST(CrawlRowReader, WideResponseTimeReadsFromText) {
  // 2^64 does not fit in u64 but fits in the 128-bit field when read from text, and the writer
  // prints it back digit for digit.
  auto row = read_crawl_row(with_members(R"("responseTimeMs":18446744073709551616)"));
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(row->response_time_ms, json::Uint128{1} << 64);
  EXPECT_NE(write_crawl_row(*row).find(R"("responseTimeMs":18446744073709551616,)"),
            std::string::npos);
}

TEST(CrawlRowReader, CarbonEstimateTakesAnyNumber) {
  // Unlike the integer fields, which refuse any float, the double accepts integers, negatives and
  // exponents.
  for (const auto& [member, value] :
       std::vector<std::pair<std::string, double>>{{R"("carbonEstimateGrams":0)", 0.0},
                                                   {R"("carbonEstimateGrams":-3)", -3.0},
                                                   {R"("carbonEstimateGrams":2.5e-3)", 0.0025}}) {
    SCOPED_TRACE(member);
    auto row = read_crawl_row(with_members(member));
    ASSERT_TRUE(row.ok()) << row.error();
    EXPECT_EQ(row->carbon_estimate_grams, value);
  }
}

TEST(CrawlRowReader, AuditAcceptsEmptyObjectArrayAndUnknownKeys) {
  // An empty array is accepted as an empty positional audit, so none of its eight positions is
  // required.
  for (const std::string member : {R"("audit":{})", R"("audit":[])"}) {
    auto row = read_crawl_row(with_members(member));
    ASSERT_TRUE(row.ok()) << row.error();
    EXPECT_EQ(row->audit, TechnicalAudit{});
  }
  auto row = read_crawl_row(with_members(R"("audit":{"ampIssues":["abc"],"foo":1})"));
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(row->audit.amp_issues, std::vector<std::string>{"abc"});
  // In positional form the first element is hreflang_issues and the eighth is grammar_error; the
  // six between are issue lists.
  auto positional = read_crawl_row(with_members(R"("audit":[["h"],[],[],[],[],[],[],"e"])"));
  ASSERT_TRUE(positional.ok()) << positional.error();
  EXPECT_EQ(positional->audit.hreflang_issues, std::vector<std::string>{"h"});
  EXPECT_EQ(positional->audit.grammar_error, "e");
}

TEST(CrawlRowReader, MapsKeepTheLastOfARepeatedKey) {
  // Repeated keys inside these maps keep the last value without error, unlike repeated struct
  // fields.
  auto row = read_crawl_row(
      with_members(R"("customExtractions":{"a":"1","a":"2"},"issues":{"t":["x"],"t":["y"]})"));
  ASSERT_TRUE(row.ok()) << row.error();
  EXPECT_EQ(row->custom_extractions.at("a"), "2");
  EXPECT_EQ(row->issues.at("t"), std::vector<std::string>{"y"});
}

TEST(CrawlRowReader, ArrayFormNeedsTheRequiredValues) {
  auto fourteen = read_crawl_row(array_form(14));
  ASSERT_TRUE(fourteen.ok()) << fourteen.error();
  EXPECT_EQ(*fourteen, required_row());
  auto all = read_crawl_row(array_form(35));
  ASSERT_TRUE(all.ok()) << all.error();
  EXPECT_EQ(*all, required_row());

  const std::string thirteen = array_form(13);
  // For thirteen, the reported column is its closing bracket. For 36 values, size - 1 is the
  // column of the 36th value, which the text reader reports as trailing characters.
  const ReadCase kCases[] = {
      {thirteen,
       "invalid length 13, expected struct CrawlRow with 35 elements at line 1 column " +
           std::to_string(thirteen.size()),
       "invalid length 13, expected struct CrawlRow with 35 elements"},
      {"[]", "invalid length 0, expected struct CrawlRow with 35 elements at line 1 column 2",
       "invalid length 0, expected struct CrawlRow with 35 elements"},
      {array_form(36),
       "trailing characters at line 1 column " + std::to_string(array_form(36).size() - 1),
       "invalid length 36, expected fewer elements in array"},
  };
  for (const ReadCase& c : kCases) check_readers(c);
}

TEST(CrawlRowReader, NestingIsLimitedInSkippedValuesToo) {
  // The prefix `{"foo":` takes seven columns, so column 135 is the 128th opening bracket: the
  // depth limit applies while skipping an unknown key as well.
  const std::string deep = std::string(200, '[') + std::string(200, ']');
  auto row = read_crawl_row(with_members(R"("foo":)" + deep));
  ASSERT_FALSE(row.ok());
  EXPECT_EQ(row.error(), "recursion limit exceeded at line 1 column 135");
}

TEST(CrawlRowReader, PositionsCountLines) {
  // Lines are counted from 1 across newlines; column 16 of the third line is the last letter of
  // true.
  auto row = read_crawl_row("{\n  \"url\": \"a\",\n  \"status\": true\n}");
  ASSERT_FALSE(row.ok());
  EXPECT_EQ(row.error(), "invalid type: boolean `true`, expected u16 at line 3 column 16");
}

TEST(CrawlRowListReader, FirstFailingElementEndsTheRead) {
  auto empty = read_crawl_rows("[]");
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->empty());
  // The first element is valid; the second, `{}`, fails, and column 210 is its closing brace.
  const std::string text = "[" + std::string(kRequiredOnly) + ",{}]";
  auto rows = read_crawl_rows(text);
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(rows.error(), "missing field `url` at line 1 column 210");
  auto value = read_crawl_rows(*json::parse_arguments(text));
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error(), "missing field `url`");
  // A Json object is named a map in the message.
  auto not_list = read_crawl_rows(Json::object());
  ASSERT_FALSE(not_list.ok());
  EXPECT_EQ(not_list.error(), "invalid type: map, expected a sequence");
}

TEST(Inlinks, CountEveryLinkToTheRowIgnoringTrailingSlashes) {
  std::vector<CrawlRow> rows(3, required_row());
  rows[0].url = "https://a.test/page";
  rows[1].url = "https://a.test/";
  rows[2].url = "https://a.test/lonely";
  rows[0].outgoing_urls = {"https://a.test/page/", "https://a.test"};
  rows[1].outgoing_urls = {"https://a.test/page", "https://a.test//"};
  assign_inlinks(rows);
  EXPECT_EQ(rows[0].inlinks, 2u);
  EXPECT_EQ(rows[1].inlinks, 2u);
  EXPECT_EQ(rows[2].inlinks, 0u);
}

// Setting tabs is enough to make a row classified.
TEST(Classification, RowWithTabsIsClassified) {
  CrawlRow row = required_row();
  EXPECT_FALSE(is_classified(row));
  row.tabs = {"Internal"};
  EXPECT_TRUE(is_classified(row));
}

}  // namespace
}  // namespace quillon::records
