// Local uptime monitors: a project's rules ("check this URL every so many minutes, expect this
// status") in local_monitor_rules, and one snapshot per check in local_monitor_snapshots. Both
// tables are created by the start-up schema; deleting a rule deletes its snapshots through the
// foreign key. Only the monitor check writes snapshots (insert_local_monitor_snapshot); a snapshot
// is never updated or pruned.
//
// Thread rules: the four commands run on the event-loop thread and hold LocalDb's lock for their
// whole body (poisoned: kPoisonedLockText, nothing written). The Connection functions below run
// on a connection whose lock the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "core/store/sqlite.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::store {

inline constexpr const char* kMonitorUrlInvalidText = "Enter a valid HTTP(S) URL";
inline constexpr const char* kMonitorSchemeText = "Only HTTP(S) URLs are supported";

// The argument of create_local_monitor. Every key is required; unknown keys are ignored.
struct LocalMonitorInput {
  std::string project_id;
  std::string name;
  std::string url;
  std::uint16_t expected_status = 200;
  std::int64_t interval_minutes = 15;
  std::vector<std::string> alert_channels;  // "in-app", "email", "slack", "webhook"
};
// Fails with the JSON layer's message ("missing field `url`", "invalid value: integer `70000`,
// expected u16", "invalid type: floating point `200.5`, expected u16", ...).
Result<LocalMonitorInput> read_local_monitor_input(const json::Json& value);

// One stored check.
struct LocalMonitorSnapshot {
  std::int64_t id = 0;
  std::uint16_t status = 0;  // 0: no response arrived
  std::int64_t response_ms = 0;
  std::string content_hash;  // 16 lower-case hex digits; empty for an empty or unread body
  bool noindex = false;
  std::string error;       // empty when a response arrived
  std::string created_at;  // UTC, "YYYY-MM-DD HH:MM:SS"
  bool changed = false;    // not stored: set by the reader that compares with the predecessor
  bool operator==(const LocalMonitorSnapshot&) const = default;
};
// {"id","status","responseMs","contentHash","noindex","error","createdAt","changed"}
json::Json write_local_monitor_snapshot(const LocalMonitorSnapshot& snapshot);

// One monitor with its newest check.
struct LocalMonitor {
  std::int64_t id = 0;
  std::string project_id;
  std::string name;
  std::string url;  // as typed
  std::uint16_t expected_status = 200;
  std::int64_t interval_minutes = 15;
  std::vector<std::string> alert_channels;
  bool enabled = true;
  std::string created_at;
  std::optional<LocalMonitorSnapshot> latest;  // changed false
  bool operator==(const LocalMonitor&) const = default;
};
// {"id","projectId","name","url","expectedStatus","intervalMinutes","alertChannels","enabled",
//  "createdAt","latest"}
json::Json write_local_monitor(const LocalMonitor& monitor);

// The change rule: a snapshot is changed when its predecessor's hash and its own are both
// non-empty and differ.
bool content_changed(const std::string& previous_hash, const std::string& hash);

// ---- Commands ----

// Checks the URL (trimmed, parsed as an absolute URL: kMonitorUrlInvalidText; scheme http or
// https: kMonitorSchemeText) before touching the database, then stores the rule with the URL as
// received, an interval below 1 as 1 and the channels as JSON text. Returns the new id.
Result<std::int64_t> create_local_monitor(LocalDb& db, const LocalMonitorInput& input);
// The project's monitors, newest first, each with its newest snapshot (null when it has none or
// that read fails). Stored channel text that is not a JSON array of strings lists as [].
Result<std::vector<LocalMonitor>> list_local_monitors(LocalDb& db, const std::string& project_id);
// Deletes the monitor and, through the foreign key, its snapshots. An unknown id is no error.
Result<void> delete_local_monitor(LocalDb& db, std::int64_t monitor_id);
// The newest 500 snapshots, newest first, each compared with its true predecessor (also the
// oldest returned one when older snapshots lie beyond the 500). Unknown monitor: empty.
Result<std::vector<LocalMonitorSnapshot>> local_monitor_history(LocalDb& db,
                                                                std::int64_t monitor_id);

// ---- For the monitor check (caller holds the lock) ----

// What a check needs of an enabled monitor; nullopt when there is none or the lookup fails.
struct MonitorTarget {
  std::string url;
  std::uint16_t expected_status = 200;
};
std::optional<MonitorTarget> enabled_local_monitor(Connection& db, std::int64_t monitor_id);

// The snapshot at position n in newest-first order (n = 0 the newest), changed false; nullopt
// when there is none and also when the query fails.
std::optional<LocalMonitorSnapshot> local_monitor_snapshot(Connection& db, std::int64_t monitor_id,
                                                           std::int64_t n);

// Appends a snapshot (id, created_at and changed are not read). SQLite's text on failure, for
// example the foreign key's when the monitor was deleted meanwhile.
Result<void> insert_local_monitor_snapshot(Connection& db, std::int64_t monitor_id,
                                           const LocalMonitorSnapshot& snapshot);

}  // namespace quillon::store
