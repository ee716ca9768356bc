// Stored recommendations: the to-do form of a crawl's issue groups, one row per group that the
// project has not ignored, rebuilt whole whenever the groups or the ignore marks change. Only a
// project's newest crawl is ever listed.
//
// Thread rules: materialize_recommendations runs on the caller's connection and opens no
// transaction of its own; list_recommendations holds LocalDb's lock for its whole body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/analysis/recommendations.h"
#include "core/store/database.h"
#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

// Deletes the crawl's recommendations and inserts one for every issue group of the crawl that
// is not ignored for the crawl's project. Ensures both tables first. SQLite's text on failure;
// when the insert fails the crawl is left without recommendations (unless the caller's
// transaction rolls back), and the next listing rebuilds them.
Result<void> materialize_recommendations(Connection& db, std::int64_t crawl_id);

// The list_recommendations command: the newest crawl's recommendations by priority descending,
// affected count descending, then id ascending; built first when the crawl has none. A project
// without a crawl (or whose crawl lookup fails) lists nothing.
Result<std::vector<analysis::StoredRecommendation>> list_recommendations(
    LocalDb& db, const std::string& project_id);

}  // namespace quillon::store
