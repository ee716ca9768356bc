// Runs the Selectors API conformance cases (tests/data/css, see SOURCE.md there) against the
// fixture document parsed as HTML.
#include <gtest/gtest.h>

#include <fstream>
#include <iostream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "platform/html/document.h"
#include "platform/html/selector.h"

namespace quillon::html {
namespace {

// QUILLON_CSS_DATA_DIR must be defined at build time. A missing file fails the test but still
// returns empty text, which then fails to parse.
std::string read_file(const std::string& name) {
  std::ifstream in(std::string(QUILLON_CSS_DATA_DIR) + "/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Features this engine refuses on purpose; a case that uses one is skipped, after checking that
// it is indeed refused rather than matched wrongly.
constexpr std::string_view kUnsupported[] = {
    ":link",     ":visited",       ":target",       ":lang(",  ":enabled",
    ":disabled", ":checked",                                              // pseudo-classes
    "::",        ":first-line",    ":first-letter", ":before", ":after",  // pseudo-elements
    "*|",        "#no-namespace |"};                                      // namespaces

// Matches by plain substring and returns the first feature found in table order. An empty view
// means the selector uses none of them.
std::string_view unsupported_feature(std::string_view selector) {
  for (std::string_view feature : kUnsupported) {
    if (selector.find(feature) != std::string_view::npos) return feature;
  }
  return {};
}

TEST(SelectorConformance, ValidSelectorsMatchTheFixtureDocument) {
  Document document = parse(read_file("content.xhtml"));
  nlohmann::json cases = nlohmann::json::parse(read_file("valid_selectors.json"));
  ASSERT_FALSE(cases.empty());
  int run = 0;
  std::map<std::string, int> skipped;
  for (const nlohmann::json& c : cases) {
    std::string selector = c.at("selector");
    SCOPED_TRACE(c.at("name").get<std::string>() + ": " + selector);
    // Cases that the data itself marks as expected to fail are counted and not run.
    if (c.value("xfail", false)) {
      ++skipped["marked xfail by the data"];
      continue;
    }
    // The selector is compiled before the feature check, so a skipped selector can still be
    // asserted to be refused.
    Result<Selector> compiled = compile(selector);
    if (std::string_view feature = unsupported_feature(selector); !feature.empty()) {
      EXPECT_FALSE(compiled.ok()) << "a selector with " << feature << " compiled";
      ++skipped[std::string(feature)];
      continue;
    }
    if (!compiled.ok()) {
      ADD_FAILURE() << compiled.error();
      continue;
    }
    std::vector<std::string> ids;
    // `select` yields elements in document order, and the expected ids are listed in that order.
    for (Node element : select(document, *compiled)) ids.emplace_back(element.attr("id"));
    EXPECT_EQ(ids, c.at("expect").get<std::vector<std::string>>());
    ++run;
  }
  // Prints how many cases ran and how many were skipped for each reason, because skipped cases are
  // not test failures.
  std::cout << "valid selectors: " << run << " run";
  for (const auto& [reason, count] : skipped)
    std::cout << ", " << count << " skipped (" << reason << ")";
  std::cout << "\n";
}

TEST(SelectorConformance, InvalidSelectorsFailToCompile) {
  nlohmann::json cases = nlohmann::json::parse(read_file("invalid_selectors.json"));
  ASSERT_FALSE(cases.empty());
  for (const nlohmann::json& c : cases) {
    std::string selector = c.at("selector");
    // The brackets make leading or trailing whitespace in the selector visible in the trace.
    SCOPED_TRACE(c.at("name").get<std::string>() + ": [" + selector + "]");
    Result<Selector> compiled = compile(selector);
    EXPECT_FALSE(compiled.ok());
    if (!compiled.ok()) {
      // A refusal must also carry a message; the message is checked only when compilation failed,
      // since there is no error to read otherwise.
      EXPECT_FALSE(compiled.error().empty());
    }
  }
}

}  // namespace
}  // namespace quillon::html
