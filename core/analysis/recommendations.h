// Stored recommendations: the to-do form of a crawl's issue groups, one row per group that the
// project has not ignored, rebuilt whole whenever the groups or the ignore marks change. Only a
// project's newest crawl is ever listed.
//
// Thread rules: materialize_recommendations runs on the caller's connection and opens no
// transaction of its own; list_recommendations holds LocalDb's lock for its whole body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/database.h"
#include "core/store/sqlite.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::analysis {

// Creates crawl_recommendations and its index when missing. SQLite's text on failure.
Result<void> ensure_recommendations_table(store::Connection& db);

// The id of the project's newest crawl (created_at, then id, descending), or nullopt when the
// project has none. SQLite's text when the query itself fails.
Result<std::optional<std::int64_t>> newest_crawl_id(store::Connection& db,
                                                    const std::string& project_id);

// Deletes the crawl's recommendations and inserts one for every issue group of the crawl that
// is not ignored for the crawl's project. Ensures both tables first. SQLite's text on failure;
// when the insert fails the crawl is left without recommendations (unless the caller's
// transaction rolls back), and the next listing rebuilds them.
Result<void> materialize_recommendations(store::Connection& db, std::int64_t crawl_id);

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

// The list_recommendations command: the newest crawl's recommendations by priority descending,
// affected count descending, then id ascending; built first when the crawl has none. A project
// without a crawl (or whose crawl lookup fails) lists nothing.
Result<std::vector<StoredRecommendation>> list_recommendations(store::LocalDb& db,
                                                               const std::string& project_id);

}  // namespace quillon::analysis
