// Requirement results: for every stored crawl, which of its URLs fail each of twelve named
// search-eligibility requirements, worked out once when the crawl is stored (or back-filled) and
// cached per crawl in crawl_requirement_cache as a compact JSON array in the fixed order.
//
// The twelve names are shared with the front end's requirement catalogue, word for word. The
// store keeps and reads the cache (core/store/requirement_store.h).
// Thread rules: none; everything here is pure.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/crawl_row.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::analysis {

// The requirement names in their fixed order.
inline constexpr std::array<std::string_view, 12> kRequirementNames = {
    "Successful indexable response",
    "Canonical consistency",
    "Descriptive title",
    "Primary heading",
    "Search snippet",
    "HTTPS and security",
    "Structured data validity",
    "Mobile-readable HTML",
    "Valid HTML document structure",
    "Valid AMP baseline",
    "Editorial language quality",
    "Reasonable crawl depth",
};

// One requirement of one crawl: the url of every row that fails it, in row order.
struct RequirementResult {
  std::string name;
  std::vector<std::string> urls;

  bool operator==(const RequirementResult&) const = default;
};

// {"name","urls"}.
json::Json write_requirement_result(const RequirementResult& result);
// A compact JSON array of the results, in list order.
std::string write_requirement_results(const std::vector<RequirementResult>& results);
// Reads stored text: an array of objects, both keys required; the message carries the position.
Result<std::vector<RequirementResult>> read_requirement_results(std::string_view text);

// The twelve results, in the fixed order, empty lists included. Pure.
std::vector<RequirementResult> build_requirement_results(
    const std::vector<records::CrawlRow>& rows);
std::vector<RequirementResult> build_requirement_results(const records::CrawlRowSource& rows);

// The newest crawl's URL count and its cached results.
struct RequirementSummary {
  std::uint64_t url_count = 0;  // 0 when the project has no crawl
  std::vector<RequirementResult> results;

  bool operator==(const RequirementSummary&) const = default;
};

// {"urlCount","results"}.
json::Json write_requirement_summary(const RequirementSummary& summary);

}  // namespace quillon::analysis
