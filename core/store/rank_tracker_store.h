// Keyword rank trackers: a project's search phrases with the domain whose position is wanted
// (local_rank_trackers) and one snapshot per measurement (local_rank_snapshots). Both tables are
// created by the start-up schema; deleting a tracker deletes its snapshots through the foreign
// key. The positions are measured by the front end; the store keeps them and answers which
// trackers are due for their daily measurement. Snapshots are never updated or pruned.
//
// Thread rules: the four commands run on the event-loop thread and hold LocalDb's lock for their
// whole body (poisoned: kPoisonedLockText, nothing written).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::store {

// One enabled tracker with its two newest snapshots (by snapshot id, not by time).
struct LocalRankTracker {
  std::int64_t id = 0;
  std::string project_id;
  std::string keyword;
  std::string domain;
  std::string country;
  std::string language;
  bool enabled = true;
  std::string created_at;                         // UTC, "YYYY-MM-DD HH:MM:SS"
  std::optional<std::int64_t> position;           // latest; 0 = not among the first 100
  std::optional<std::int64_t> previous_position;  // second newest
  std::optional<std::string> ranking_url;         // latest; "" when not found
  std::optional<std::string> checked_at;          // latest
  bool operator==(const LocalRankTracker&) const = default;
};
// {"id","projectId","keyword","domain","country","language","enabled","createdAt","position",
//  "previousPosition","rankingUrl","checkedAt"}, an absent value as null.
json::Json write_local_rank_tracker(const LocalRankTracker& tracker);

// Stores the tracker with the five values unaltered (no trimming, case folding or checks; empty
// text is accepted) and returns its id. When the same five values exist, that row is enabled
// again and keeps its id, creation time and snapshots.
Result<std::int64_t> create_local_rank_tracker(LocalDb& db, const std::string& project_id,
                                               const std::string& keyword,
                                               const std::string& domain,
                                               const std::string& country,
                                               const std::string& language);

// The project's enabled trackers, newest first. With due_only, only those without a snapshot or
// whose latest snapshot is at least 24 hours old by the database's clock.
Result<std::vector<LocalRankTracker>> list_local_rank_trackers(LocalDb& db,
                                                               const std::string& project_id,
                                                               bool due_only);

// Appends a measurement with the current time. The position is stored as given. An unknown
// tracker fails with SQLite's foreign-key text and stores nothing.
Result<void> save_local_rank_snapshot(LocalDb& db, std::int64_t tracker_id, std::int64_t position,
                                      const std::string& ranking_url);

// Deletes the tracker and, through the foreign key, its snapshots. An unknown id is no error.
Result<void> delete_local_rank_tracker(LocalDb& db, std::int64_t tracker_id);

}  // namespace quillon::store
