// Front-end findings: the findings the front end computed itself, which the store keeps as issue
// groups (lifecycle "Active") of a project's newest crawl (core/store/findings_store.h). Here:
// reading one from a command argument, the words a severity stands for, and the merging of
// findings into groups.
//
// Thread rules: none; everything here is pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::analysis {

// One finding computed by the front end.
struct RequirementFindingInput {
  std::string source;  // becomes the group's issue class
  std::string name;    // its issue type and title
  std::string severity;
  std::string fix;                // its detail
  std::vector<std::string> urls;  // may be empty
  std::optional<std::string> confidence;
  std::optional<std::string> effort;
  std::optional<std::string> fixability;

  bool operator==(const RequirementFindingInput&) const = default;
};

// Reads one finding from a parsed argument: the first five keys are required (the first missing
// one in that order is named), the last three may be absent or null, other keys are skipped.
Result<RequirementFindingInput> read_requirement_finding_input(const json::Json& value);

// What a severity word stands for in the stored group: its impact and priority, and the effort
// and fixability a finding without its own gets. Known words ("Critical", "High", "Medium") are
// matched case-sensitively; any other word stands for impact "Low", priority 100, effort "Low",
// fixability "Automatable".
struct SeverityWords {
  std::string_view impact;
  std::int64_t priority = 0;
  std::string_view effort;
  std::string_view fixability;
};
SeverityWords severity_words(std::string_view severity);

// The findings that become groups: those with URLs, one per (source, name) in order of first
// sight, later ones of the same pair adding their URLs to the first.
std::vector<RequirementFindingInput> merge_findings(
    const std::vector<RequirementFindingInput>& findings);

}  // namespace quillon::analysis
