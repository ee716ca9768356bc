/*
 * Checks which JSON argument objects read_requirement_finding_input accepts: unknown keys are
 * ignored, confidence, effort and fixability may be absent or null, and the errors for a missing
 * key or a wrong type are matched word for word; when source and urls are both missing, source is
 * the one reported.
 */
#include "core/analysis/findings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quillon::analysis {
namespace {

TEST(ReadRequirementFindingInput, RequiredKeysTypesAndOptionalWords) {
  struct Case {
    const char* json;
    // An empty error means the input must read; otherwise the read must fail with exactly this
    // text.
    const char* error;  // empty: reads
  };
  const Case cases[] = {
      {R"({"source":"S","name":"N","severity":"High","fix":"F","urls":[],"extra":1})", ""},
      {R"({"source":"S","name":"N","severity":"High","fix":"F","urls":["u"],"confidence":null,
          "effort":"Low","fixability":null})",
       ""},
      {R"({"name":"N","severity":"High","fix":"F"})", "missing field `source`"},
      {R"({"source":"S","name":"N","severity":"High","fix":"F"})", "missing field `urls`"},
      {R"({"source":"S","name":"N","severity":"High","fix":"F","urls":"u"})",
       "invalid type: string \"u\", expected a sequence"},
      {R"({"source":"S","name":"N","severity":"High","fix":"F","urls":[],"effort":3})",
       "invalid type: integer `3`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    auto parsed = json::parse_arguments(c.json);
    // Stops the case if the JSON text itself fails to parse, so a failure points at the reader.
    ASSERT_TRUE(parsed.ok()) << parsed.error();
    auto read = read_requirement_finding_input(*parsed);
    if (*c.error == '\0') {
      EXPECT_TRUE(read.ok()) << read.error();
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.error);
    }
  }
  auto parsed = json::parse_arguments(
      R"({"source":"S","name":"N","severity":"High","fix":"F","urls":["u"],"effort":"Low"})");
  EXPECT_EQ(
      read_requirement_finding_input(*parsed).value(),
      (RequirementFindingInput{"S", "N", "High", "F", {"u"}, std::nullopt, "Low", std::nullopt}));
}

}  // namespace
}  // namespace quillon::analysis
