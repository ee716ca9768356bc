// The help-centre cache: the core keeps the last good copy of the Help view's content so that the
// view opens without the network for a week, and from an older copy when the service is down.
// Whether a copy is used, refreshed or fallen back on is the front end's choice.
//
// Thread rules: both commands run on the event-loop thread. The load holds LocalDb's lock for its
// read; the save validates, serialises and reads the clock first, then holds the lock for the one
// upsert. A poisoned lock fails them with kPoisonedLockText.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::app {

inline constexpr const char* kInvalidHelpCenterEntryText = "Invalid Help Center cache entry";
inline constexpr std::int64_t kHelpCenterCacheSeconds = 604800;  // seven days

struct HelpCenterCacheEntry {
  json::Json content;
  std::int64_t fetched_at = 0;
  std::int64_t expires_at = 0;  // fetched_at + seven days, capped at the largest int64
  bool is_fresh = false;        // fetched_at > 0 and now < expires_at
};
json::Json write_help_center_cache_entry(const HelpCenterCacheEntry& entry);

// The current time in whole Unix seconds; fails with the clock's text before 1970.
using UnixClock = std::function<Result<std::int64_t>()>;
Result<std::int64_t> unix_timestamp_seconds();

// The entry stored under exactly cache_key (no trimming), fresh or stale; nullopt when there is
// none or its payload is not valid JSON. The database's text on failure.
Result<std::optional<HelpCenterCacheEntry>> load_help_center_cache(store::LocalDb& db,
                                                                   const std::string& cache_key);
// Stores content under cache_key as sent, replacing what was stored. A blank key or content that
// is not a JSON object fails with kInvalidHelpCenterEntryText and writes nothing.
Result<void> save_help_center_cache(store::LocalDb& db, const std::string& cache_key,
                                    const json::Json& content);

// The same two with the clock given, for tests.
Result<std::optional<HelpCenterCacheEntry>> load_help_center_cache_at(store::LocalDb& db,
                                                                      const std::string& cache_key,
                                                                      const UnixClock& clock);
Result<void> save_help_center_cache_at(store::LocalDb& db, const std::string& cache_key,
                                       const json::Json& content, const UnixClock& clock);

}  // namespace quillon::app
