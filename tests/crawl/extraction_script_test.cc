/*
 * Tests extraction_script, which turns extraction rules into JavaScript text. For invalid input,
 * the first bad rule decides the error. Valid rules are embedded once as a JSON array at the start
 * of the script. Run under node with a minimal document object, the script returns one result per
 * rule name. The last test skips when node is absent and reaches node through a temporary file and
 * a pipe.
 */
#include "core/crawl/extraction_script.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace quillon::crawl {
namespace {

using records::CrawlExtractionRule;

// Blank names and expressions are refused even as a lone space or tab, but the mode must match
// exactly: upper case or a leading space is unsupported, and the message quotes the mode
// untrimmed.
TEST(ExtractionScript, FirstBadRuleDecidesTheError) {
  struct Case {
    std::string name;
    std::vector<CrawlExtractionRule> rules;
    std::string error;
  };
  const Case cases[] = {
      {"blank name first",
       {{" ", "css", "h1"}, {"b", "CSS", "h1"}},
       "Custom extraction names and expressions cannot be empty"},
      {"upper-case mode", {{"a", "CSS", "h1"}}, "Unsupported extraction mode: CSS"},
      {"leading space", {{"a", " css", "h1"}}, "Unsupported extraction mode:  css"},
      {"blank expression",
       {{"a", "xpath", "\t"}},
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
      "\nconst rules = [{\"name\":\"say "
      "\\\"hi\\\"\",\"mode\":\"css\",\"expression\":\"a[href='x']\"},"
      "{\"name\":\"n\",\"mode\":\"javascript\",\"expression\":\"return 1;\"}];";
  // The quotes in the name are JSON-escaped, and the name never appears again after the array, so
  // rule text reaches the script only as JSON data.
  EXPECT_EQ(script.value().substr(0, prefix.size()), prefix);
  EXPECT_EQ(script.value().find("say", prefix.size()), std::string::npos);
  EXPECT_NE(script.value().find("return output;"), std::string::npos);
}

// The script runs in the rendering service's page; node's engine runs it here over a stand-in
// document, which is all the regex and javascript modes read.
TEST(ExtractionScript, RuleNamesLikeObjectMembersAreResultsOfTheirOwn) {
  if (std::system("node --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "node is not installed";
  Result<std::string> script =
      extraction_script({{"__proto__", "javascript", "return 'own';"},
                         {"constructor", "regex", "<b>(\\w+)</b>"},
                         {"toString", "javascript", "return [1, '', 2];"}});
  ASSERT_TRUE(script.ok()) << script.error();
  const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                     ("quillon-extraction-" + std::to_string(::getpid()) + ".js");
  {
    std::ofstream out(file);
    // The script body is wrapped in an async function, so the value it returns becomes the promise
    // result, which is then printed as JSON.
    out << "const document = { documentElement: { outerHTML: '<p><b>bold</b></p>' } };\n"
        << "(async () => {" << script.value() << "\n})().then((o) => process.stdout.write("
        << "JSON.stringify(o)));\n";
  }
  FILE* pipe = ::popen(("node " + file.string()).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string printed;
  char buffer[256];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) printed.append(buffer, n);
  EXPECT_EQ(::pclose(pipe), 0);
  std::filesystem::remove(file);
  // Names matching Object.prototype members come back as ordinary results; regex mode yields the
  // captured text, and array results drop empty strings and are joined with " | ".
  EXPECT_EQ(printed, R"({"__proto__":"own","constructor":"bold","toString":"1 | 2"})");
}

}  // namespace
}  // namespace quillon::crawl
