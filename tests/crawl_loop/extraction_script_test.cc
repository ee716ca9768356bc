/*
 * Tests `extraction_script`, which checks custom extraction rules and builds script text from
 * them. Rules are checked in order and the first bad one decides the error. Valid rules appear
 * only once in the script, as a JSON array assigned to `rules` at its start.
 */
#include "core/crawl/extraction_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::crawl {
namespace {

using store::CrawlExtractionRule;

// Names and expressions are judged after trimming, so " " and "\t" count as empty. Modes must
// match exactly, so case and spaces matter, and the error quotes the mode verbatim. In the first
// case, the blank name is reported even though the second rule's mode is also bad.
TEST(ExtractionScript, FirstBadRuleDecidesTheError) {
  struct Case {
    std::string name;
    std::vector<CrawlExtractionRule> rules;
    std::string error;
  };
  const Case cases[] = {
      {"blank name first", {{" ", "css", "h1"}, {"b", "CSS", "h1"}},
       "Custom extraction names and expressions cannot be empty"},
      {"upper-case mode", {{"a", "CSS", "h1"}}, "Unsupported extraction mode: CSS"},
      {"leading space", {{"a", " css", "h1"}}, "Unsupported extraction mode:  css"},
      {"blank expression", {{"a", "xpath", "\t"}},
       "Custom extraction names and expressions cannot be empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<std::string> script = extraction_script(c.rules);
    ASSERT_FALSE(script.ok());
    EXPECT_EQ(script.error(), c.error);
  }
}

TEST(ExtractionScript, RulesAppearOnlyAsOneJsonArray) {
  Result<std::string> script =
      extraction_script({{"say \"hi\"", "css", "a[href='x']"}, {"n", "javascript", "return 1;"}});
  ASSERT_TRUE(script.ok()) << script.error();
  const std::string prefix =
      "\nconst rules = [{\"name\":\"say \\\"hi\\\"\",\"mode\":\"css\",\"expression\":\"a[href='x']\"},"
      "{\"name\":\"n\",\"mode\":\"javascript\",\"expression\":\"return 1;\"}];";
  EXPECT_EQ(script.value().substr(0, prefix.size()), prefix);
  // No rule text appears after the array, so rules reach the script only as JSON data.
  EXPECT_EQ(script.value().find("say", prefix.size()), std::string::npos);
  EXPECT_NE(script.value().find("return output;"), std::string::npos);
}

}  // namespace
}  // namespace quillon::crawl
