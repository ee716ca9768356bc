// The rows of help_center_cache: the last good copy of the Help view's content, by key. Rows are
// only inserted or replaced; nothing deletes them.
//
// Thread rules: the functions run on whatever connection the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

struct HelpCenterCacheRow {
  std::string payload_json;
  std::int64_t fetched_at = 0;  // Unix seconds
};

// The row stored under exactly this key, or nullopt. SQLite's text on failure.
Result<std::optional<HelpCenterCacheRow>> read_help_center_cache(Connection& db,
                                                                 const std::string& cache_key);

// Inserts the row, or replaces payload and time of the one stored under the key.
Result<void> write_help_center_cache(Connection& db, const std::string& cache_key,
                                     const HelpCenterCacheRow& row);

}  // namespace quillon::store
