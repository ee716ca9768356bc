/*
 * Keeps help-center payloads in the local database with the second they were fetched, and reports
 * on load whether each is still fresh. Saving checks the key and object, stamps the clock's
 * current second and writes the row under the database lock. Loading reads the row under that
 * lock, parses the payload, and derives the expiry from the fetch time plus
 * kHelpCenterCacheSeconds. The _at variants take the clock as a parameter, and the plain ones pass
 * unix_timestamp_seconds.
 */
#include "core/app/help_center_cache.h"

#include <chrono>
#include <limits>

#include "core/store/help_center_cache.h"
#include "platform/base/white_space.h"

namespace quillon::app {
namespace {

std::int64_t expiry_of(std::int64_t fetched_at) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // Saturates instead of overflowing: a fetched_at within kHelpCenterCacheSeconds of the int64
  // maximum expires at that maximum instead of wrapping negative.
  return fetched_at > kMax - kHelpCenterCacheSeconds ? kMax : fetched_at + kHelpCenterCacheSeconds;
}

}  // namespace

json::Json write_help_center_cache_entry(const HelpCenterCacheEntry& entry) {
  json::Json out = json::Json::object();
  out["content"] = entry.content;
  out["fetchedAt"] = entry.fetched_at;
  out["expiresAt"] = entry.expires_at;
  out["isFresh"] = entry.is_fresh;
  return out;
}

Result<std::int64_t> unix_timestamp_seconds() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  // A system clock set before 1970 gives a negative count, which is returned as an error instead
  // of a negative timestamp.
  if (since_epoch.count() < 0) return fail("second time provided was later than self");
  return std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
}

Result<std::optional<HelpCenterCacheEntry>> load_help_center_cache_at(store::LocalDb& db,
                                                                      const std::string& cache_key,
                                                                      const UnixClock& clock) {
  Result<std::optional<store::HelpCenterCacheRow>> row = [&]() {
    // The lock lives only inside this lambda, so it is released before the parsing and the clock
    // call below.
    auto held = db.lock();
    if (!held.ok()) return Result<std::optional<store::HelpCenterCacheRow>>(fail(held.error()));
    return store::read_help_center_cache(**held, cache_key);
  }();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return std::optional<HelpCenterCacheEntry>();
  json::Json content = json::Json::parse(row.value()->payload_json, nullptr, false);
  // A stored payload that no longer parses is reported as no entry, not as an error.
  if (content.is_discarded()) return std::optional<HelpCenterCacheEntry>();
  Result<std::int64_t> now = clock();
  if (!now.ok()) return fail(now.error());
  HelpCenterCacheEntry entry;
  entry.content = std::move(content);
  entry.fetched_at = row.value()->fetched_at;
  entry.expires_at = expiry_of(entry.fetched_at);
  // A fetched_at of 0 or less is never fresh. If the window were 3600, a row fetched at 1000 would
  // expire at 4600 and be fresh while now is below 4600.
  entry.is_fresh = entry.fetched_at > 0 && now.value() < entry.expires_at;
  return std::optional<HelpCenterCacheEntry>(std::move(entry));
}

Result<void> save_help_center_cache_at(store::LocalDb& db, const std::string& cache_key,
                                       const json::Json& content, const UnixClock& clock) {
  if (is_blank(cache_key) || !content.is_object()) return fail(kInvalidHelpCenterEntryText);
  store::HelpCenterCacheRow row;
  // Invalid UTF-8 in strings becomes replacement characters instead of throwing, the same settings
  // dump_json uses.
  row.payload_json = content.dump(-1, ' ', false, json::Json::error_handler_t::replace);
  Result<std::int64_t> now = clock();
  if (!now.ok()) return fail(now.error());
  row.fetched_at = now.value();
  // The clock is read before the lock is taken, so the lock covers only the write.
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  return store::write_help_center_cache(**held, cache_key, row);
}

Result<std::optional<HelpCenterCacheEntry>> load_help_center_cache(store::LocalDb& db,
                                                                   const std::string& cache_key) {
  return load_help_center_cache_at(db, cache_key, &unix_timestamp_seconds);
}

Result<void> save_help_center_cache(store::LocalDb& db, const std::string& cache_key,
                                    const json::Json& content) {
  return save_help_center_cache_at(db, cache_key, content, &unix_timestamp_seconds);
}

}  // namespace quillon::app
