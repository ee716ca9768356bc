/*
 * Reads front-end findings from parsed JSON, maps severity words to the defaults of a stored group
 * through a fixed table, and merges findings by source and name. The reader, the table lookup and
 * the merge are independent of each other and keep no state between calls.
 */
#include "core/analysis/findings.h"

#include <unordered_map>
#include <utility>

#include "platform/json/record_reader.h"

namespace quillon::analysis {

namespace {

// The key order fixes the callback indexes below: index 0 is "source" and index 7 is "fixability".
constexpr std::string_view kFindingKeys[] = {
    "source", "name", "severity", "fix", "urls", "confidence", "effort", "fixability",
};
constexpr json::RecordShape kFindingShape{
    "struct RequirementFindingInput",
    "struct RequirementFindingInput with 8 elements",
    kFindingKeys,
    std::size(kFindingKeys),
    0b11111,
    5,
};

struct SeverityRow {
  std::string_view severity;
  SeverityWords words;
};
// Searched in order with exact, case-sensitive comparison. For example, "Critical" gives impact
// "High" and priority 150, while "critical" falls through to kOtherSeverity.
constexpr SeverityRow kSeverities[] = {
    {"Critical", {"High", 150, "Medium", "Assisted"}},
    {"High", {"High", 100, "Medium", "Assisted"}},
    {"Medium", {"Medium", 67, "Medium", "Assisted"}},
};
constexpr SeverityWords kOtherSeverity = {"Low", 100, "Low", "Automatable"};

}  // namespace

Result<RequirementFindingInput> read_requirement_finding_input(const json::Json& value) {
  json::ValueReader in(value);
  RequirementFindingInput finding;
  Result<void> read =
      in.read_struct(kFindingShape, [&](std::size_t index, auto& field) -> Result<void> {
        switch (index) {
          case 0: return json::read_field(field, finding.source);
          case 1: return json::read_field(field, finding.name);
          case 2: return json::read_field(field, finding.severity);
          case 3: return json::read_field(field, finding.fix);
          case 4: return json::read_field(field, finding.urls);
          case 5: return json::read_field(field, finding.confidence);
          case 6: return json::read_field(field, finding.effort);
          // Index 7, "fixability"; the default branch also keeps every path returning a result.
          default: return json::read_field(field, finding.fixability);
        }
      });
  if (!read.ok()) return fail(read.error());
  return finding;
}

SeverityWords severity_words(std::string_view severity) {
  for (const SeverityRow& row : kSeverities) {
    if (row.severity == severity) return row.words;
  }
  return kOtherSeverity;
}

std::vector<RequirementFindingInput> merge_findings(
    const std::vector<RequirementFindingInput>& findings) {
  std::vector<RequirementFindingInput> merged;
  std::unordered_map<std::string, std::size_t> index;
  for (const RequirementFindingInput& finding : findings) {
    if (finding.urls.empty()) continue;
    // The source is length-prefixed so that pairs cannot collide: ("ab","c") gives "2:abc" and
    // ("a","bc") gives "1:abc".
    std::string key = std::to_string(finding.source.size()) + ':' + finding.source + finding.name;
    auto [at, fresh] = index.try_emplace(std::move(key), merged.size());
    if (fresh) {
      // The first finding of a pair keeps its severity, fix and optional fields; later ones add
      // only their URLs, repeats included.
      merged.push_back(finding);
    } else {
      std::vector<std::string>& urls = merged[at->second].urls;
      urls.insert(urls.end(), finding.urls.begin(), finding.urls.end());
    }
  }
  return merged;
}

}  // namespace quillon::analysis
