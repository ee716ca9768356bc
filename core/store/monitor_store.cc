/*
 * Handles local monitor rules and their snapshots: JSON reading and writing of the command types,
 * rule creation, listing and deletion under LocalDb's lock, and snapshot reads and inserts on a
 * connection the caller holds. A rule keeps its alert channels as JSON array text, written by
 * channels_text and read back by parse_channels. The snapshot queries share kSnapshotColumns and
 * read_snapshot, whose column positions must agree. The history query derives each snapshot's
 * changed flag by comparing its content hash with the previous snapshot's.
 */
#include "core/store/monitor_store.h"

#include <limits>
#include <string_view>
#include <utility>

#include "platform/url/url.h"

namespace quillon::store {
namespace {

// The order matters: read_snapshot reads columns 0 to 6 by position, and the history query appends
// its LAG column at index 7 after them.
constexpr const char* kSnapshotColumns =
    "id,status,response_ms,content_hash,noindex,error,created_at";

// Reads the snapshot columns of the current row, selected in kSnapshotColumns order first.
LocalMonitorSnapshot read_snapshot(const Statement& stmt) {
  LocalMonitorSnapshot s;
  s.id = stmt.column_int(0);
  s.status = static_cast<std::uint16_t>(stmt.column_int(1));
  s.response_ms = stmt.column_int(2);
  s.content_hash = stmt.column_text(3);
  s.noindex = stmt.column_int(4) != 0;
  s.error = stmt.column_text(5);
  s.created_at = stmt.column_text(6);
  return s;
}

// The stored channel text as a list; anything but a JSON array of strings gives none.
std::vector<std::string> parse_channels(const std::string& text) {
  // Parsed with exceptions off, so malformed text becomes a discarded value instead of throwing.
  json::Json parsed = json::Json::parse(text, nullptr, false);
  if (parsed.is_discarded()) return {};
  Result<std::vector<std::string>> list = json::read_string_list(parsed);
  return list.ok() ? std::move(list).value() : std::vector<std::string>{};
}

std::string channels_text(const std::vector<std::string>& channels) {
  try {
    // A JSON array of strings, the form parse_channels reads back.
    return json::Json(channels).dump();
  } catch (const std::exception&) {
    return "[]";  // a channel name that is not UTF-8
  }
}

bool is_http_scheme(std::string_view scheme) { return scheme == "http" || scheme == "https"; }

}  // namespace

Result<LocalMonitorInput> read_local_monitor_input(const json::Json& value) {
  // All six keys are checked for presence before any is read, so a missing key is reported even
  // when an earlier key has the wrong type.
  if (!value.is_object()) return fail(json::invalid_type(value, "struct LocalMonitorInput"));
  // A pointer into value for the key, or null when the key is absent.
  auto field = [&](const char* key) -> const json::Json* {
    auto it = value.find(key);
    return it == value.end() ? nullptr : &*it;
  };
  LocalMonitorInput input;
  const char* const keys[] = {"projectId",       "name",         "url", "expectedStatus",
                              "intervalMinutes", "alertChannels"};
  for (const char* key : keys) {
    if (field(key) == nullptr) return fail(json::missing_field(key));
  }
  auto text = [&](const char* key, std::string& out) -> Result<void> {
    Result<std::string> read = json::read_string(*field(key));
    if (!read.ok()) return fail(read.error());
    out = std::move(read).value();
    return ok_result();
  };
  if (auto r = text("projectId", input.project_id); !r.ok()) return fail(r.error());
  if (auto r = text("name", input.name); !r.ok()) return fail(r.error());
  if (auto r = text("url", input.url); !r.ok()) return fail(r.error());
  // Values above 65535 fail here, so the cast to uint16 below cannot wrap.
  Result<std::uint64_t> status = json::read_unsigned(
      *field("expectedStatus"), std::numeric_limits<std::uint16_t>::max(), "u16");
  if (!status.ok()) return fail(status.error());
  input.expected_status = static_cast<std::uint16_t>(status.value());
  // Any i64 is accepted here; create_local_monitor raises values below 1 to 1 when storing.
  Result<std::int64_t> interval = json::read_i64(*field("intervalMinutes"));
  if (!interval.ok()) return fail(interval.error());
  input.interval_minutes = interval.value();
  Result<std::vector<std::string>> channels = json::read_string_list(*field("alertChannels"));
  if (!channels.ok()) return fail(channels.error());
  input.alert_channels = std::move(channels).value();
  return input;
}

json::Json write_local_monitor_snapshot(const LocalMonitorSnapshot& s) {
  json::Json out = json::Json::object();
  out["id"] = s.id;
  out["status"] = s.status;
  out["responseMs"] = s.response_ms;
  out["contentHash"] = s.content_hash;
  out["noindex"] = s.noindex;
  out["error"] = s.error;
  out["createdAt"] = s.created_at;
  out["changed"] = s.changed;
  return out;
}

json::Json write_local_monitor(const LocalMonitor& m) {
  json::Json out = json::Json::object();
  out["id"] = m.id;
  out["projectId"] = m.project_id;
  out["name"] = m.name;
  out["url"] = m.url;
  out["expectedStatus"] = m.expected_status;
  out["intervalMinutes"] = m.interval_minutes;
  out["alertChannels"] = m.alert_channels;
  out["enabled"] = m.enabled;
  out["createdAt"] = m.created_at;
  // A monitor without snapshots is written with latest as null.
  out["latest"] = m.latest ? write_local_monitor_snapshot(*m.latest) : json::Json(nullptr);
  return out;
}

// An empty hash on either side never counts as a change. "a" then "b" is a change; "a" then "a" is
// not.
bool content_changed(const std::string& previous_hash, const std::string& hash) {
  return !previous_hash.empty() && !hash.empty() && previous_hash != hash;
}

Result<std::int64_t> create_local_monitor(LocalDb& db, const LocalMonitorInput& input) {
  // The URL is checked before the lock is taken, so an unparseable or non-http(s) URL fails
  // without touching the database.
  Result<url::Url> parsed = url::Url::parse(input.url);
  if (!parsed.ok()) return fail(kMonitorUrlInvalidText);
  if (!is_http_scheme(parsed->scheme())) return fail(kMonitorSchemeText);

  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Connection& connection = **held;
  Result<Statement> stmt = connection.prepare(
      "INSERT INTO local_monitor_rules(project_id,name,url,expected_status,interval_minutes,"
      "alert_channels) VALUES(?1,?2,?3,?4,?5,?6)");
  if (!stmt.ok()) return fail(stmt.error());
  // An interval of 0 or -5 is stored as 1; values of 1 or more are stored unchanged.
  const std::int64_t interval = input.interval_minutes < 1 ? 1 : input.interval_minutes;
  for (auto r :
       {stmt->bind_text(1, input.project_id), stmt->bind_text(2, input.name),
        stmt->bind_text(3, input.url), stmt->bind_int(4, input.expected_status),
        stmt->bind_int(5, interval), stmt->bind_text(6, channels_text(input.alert_channels))}) {
    if (!r.ok()) return fail(r.error());
  }
  if (auto r = stmt->run(); !r.ok()) return fail(r.error());
  // The id of the rule just inserted, read on the same locked connection.
  return connection.last_insert_rowid();
}

Result<std::vector<LocalMonitor>> list_local_monitors(LocalDb& db, const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Connection& connection = **held;
  Result<Statement> stmt = connection.prepare(
      "SELECT id,project_id,name,url,expected_status,interval_minutes,alert_channels,enabled,"
      "created_at FROM local_monitor_rules WHERE project_id=?1 ORDER BY id DESC");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  std::vector<LocalMonitor> monitors;
  Result<void> read = stmt->each_row([&] {
    LocalMonitor m;
    m.id = stmt->column_int(0);
    // Runs a second query on the same connection while the listing statement is between rows,
    // fetching the newest snapshot (offset 0). A failing lookup just leaves latest empty.
    m.latest = local_monitor_snapshot(connection, m.id, 0);
    m.project_id = stmt->column_text(1);
    m.name = stmt->column_text(2);
    m.url = stmt->column_text(3);
    m.expected_status = static_cast<std::uint16_t>(stmt->column_int(4));
    m.interval_minutes = stmt->column_int(5);
    // Channel text that does not parse yields an empty list instead of failing the listing.
    m.alert_channels = parse_channels(stmt->column_text(6));
    m.enabled = stmt->column_int(7) != 0;
    m.created_at = stmt->column_text(8);
    monitors.push_back(std::move(m));
  });
  if (!read.ok()) return fail(read.error());
  return monitors;
}

Result<void> delete_local_monitor(LocalDb& db, std::int64_t monitor_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<Statement> stmt = (*held)->prepare("DELETE FROM local_monitor_rules WHERE id=?1");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, monitor_id); !r.ok()) return fail(r.error());
  // No existence check is made: the statement runs the same way whether or not the id matches a
  // rule.
  return stmt->run();
}

Result<std::vector<LocalMonitorSnapshot>> local_monitor_history(LocalDb& db,
                                                                std::int64_t monitor_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  // The window runs over all of the monitor's snapshots before the limit cuts the list, so the
  // oldest row returned is still compared with its real predecessor.
  Result<Statement> stmt = (*held)->prepare(
      std::string("SELECT ") + kSnapshotColumns +
      ",LAG(content_hash) OVER(ORDER BY id) FROM local_monitor_snapshots WHERE monitor_id=?1 "
      "ORDER BY id DESC LIMIT 500");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, monitor_id); !r.ok()) return fail(r.error());
  std::vector<LocalMonitorSnapshot> history;
  Result<void> read = stmt->each_row([&] {
    LocalMonitorSnapshot s = read_snapshot(*stmt);
    // The LAG column is null only for the monitor's oldest snapshot, which leaves changed as
    // read_snapshot set it. Every other row compares its hash with the hash of the row just before
    // it by id.
    if (!stmt->column_is_null(7)) s.changed = content_changed(stmt->column_text(7), s.content_hash);
    history.push_back(std::move(s));
  });
  if (!read.ok()) return fail(read.error());
  return history;
}

std::optional<MonitorTarget> enabled_local_monitor(Connection& db, std::int64_t monitor_id) {
  // Disabled or unknown monitors, and any failing query, give nullopt.
  Result<Statement> stmt =
      db.prepare("SELECT url,expected_status FROM local_monitor_rules WHERE id=?1 AND enabled=1");
  if (!stmt.ok() || !stmt->bind_int(1, monitor_id).ok()) return std::nullopt;
  Result<bool> row = stmt->step();
  if (!row.ok() || !row.value()) return std::nullopt;
  return MonitorTarget{stmt->column_text(0), static_cast<std::uint16_t>(stmt->column_int(1))};
}

std::optional<LocalMonitorSnapshot> local_monitor_snapshot(Connection& db, std::int64_t monitor_id,
                                                           std::int64_t n) {
  // n counts back from the newest: 0 is the latest snapshot, 1 the one before it. An offset past
  // the oldest snapshot gives nullopt.
  Result<Statement> stmt = db.prepare(std::string("SELECT ") + kSnapshotColumns +
                                      " FROM local_monitor_snapshots WHERE monitor_id=?1 ORDER BY "
                                      "id DESC LIMIT 1 OFFSET ?2");
  if (!stmt.ok() || !stmt->bind_int(1, monitor_id).ok() || !stmt->bind_int(2, n).ok()) {
    return std::nullopt;
  }
  Result<bool> row = stmt->step();
  if (!row.ok() || !row.value()) return std::nullopt;
  return read_snapshot(*stmt);
}

Result<void> insert_local_monitor_snapshot(Connection& db, std::int64_t monitor_id,
                                           const LocalMonitorSnapshot& s) {
  // Only monitor_id and six snapshot fields are written. The snapshot's id, created_at and changed
  // are not taken from s.
  Result<Statement> stmt = db.prepare(
      "INSERT INTO local_monitor_snapshots(monitor_id,status,response_ms,content_hash,noindex,"
      "error) VALUES(?1,?2,?3,?4,?5,?6)");
  if (!stmt.ok()) return fail(stmt.error());
  for (auto r : {stmt->bind_int(1, monitor_id), stmt->bind_int(2, s.status),
                 stmt->bind_int(3, s.response_ms), stmt->bind_text(4, s.content_hash),
                 stmt->bind_int(5, s.noindex ? 1 : 0), stmt->bind_text(6, s.error)}) {
    if (!r.ok()) return fail(r.error());
  }
  return stmt->run();
}

}  // namespace quillon::store
