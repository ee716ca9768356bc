// Recommendations: the to-do form of a crawl's issue groups, one per group that the project has
// not ignored, as the store keeps and lists them (see core/store/recommendation_store.h).
//
// Thread rules: none; the writer is pure.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/json/json.h"

namespace quillon::analysis {

struct StoredRecommendation {
  std::int64_t id = 0;
  std::int64_t crawl_id = 0;
  std::string source_issue_id;
  std::string issue_class;
  std::string issue_type;
  std::string title;      // "Fix " + issue type
  std::string action;     // the group's detail
  std::string rationale;  // "Detected in N URL(s) by the latest crawl analysis."
  std::int64_t affected_count = 0;
  std::vector<std::string> urls;  // empty when urls_json is not an array of strings
  std::int64_t priority = 0;
  std::string status;      // "open"
  std::string created_at;  // SQLite's UTC date-time text

  bool operator==(const StoredRecommendation&) const = default;
};

// camelCase keys in declaration order.
json::Json write_stored_recommendation(const StoredRecommendation& recommendation);

}  // namespace quillon::analysis
