/*
 * Stores keyword rank trackers and their measured positions, and reads them back with their latest
 * and previous positions. Every command takes LocalDb's lock for its whole body.
 * create_local_rank_tracker runs an upsert and a lookup under that single hold, so the id it
 * returns belongs to the row it just wrote or re-enabled. Listing uses the single query kListSql,
 * whose correlated subqueries pick each tracker's two newest snapshots by id.
 * write_local_rank_tracker then turns each result into JSON, with absent values as null.
 */
#include "core/store/rank_tracker_store.h"

#include <utility>

#include "core/store/sqlite.h"

namespace quillon::store {
namespace {

// An empty optional becomes JSON null, so a missing position is written as null rather than left
// out or shown as 0.
json::Json optional_int(const std::optional<std::int64_t>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

json::Json optional_text(const std::optional<std::string>& value) {
  return value ? json::Json(*value) : json::Json(nullptr);
}

// The latest snapshot is joined by id; the one before it is read by a second subquery. Both are
// served by the index on (tracker_id, id DESC).
constexpr const char* kListSql =
    "SELECT r.id,r.project_id,r.keyword,r.domain,r.country,r.language,r.enabled,r.created_at,"
    "s.position,s.ranking_url,s.checked_at,(SELECT position FROM local_rank_snapshots WHERE "
    "tracker_id=r.id ORDER BY id DESC LIMIT 1 OFFSET 1) FROM local_rank_trackers r LEFT JOIN "
    "local_rank_snapshots s ON s.id=(SELECT id FROM local_rank_snapshots WHERE tracker_id=r.id "
    "ORDER BY id DESC LIMIT 1) WHERE r.project_id=?1 AND r.enabled=1 AND (?2=0 OR s.checked_at "
    "IS NULL OR s.checked_at<=datetime('now','-24 hours')) ORDER BY r.id DESC";

}  // namespace

json::Json write_local_rank_tracker(const LocalRankTracker& t) {
  json::Json out = json::Json::object();
  out["id"] = t.id;
  out["projectId"] = t.project_id;
  out["keyword"] = t.keyword;
  out["domain"] = t.domain;
  out["country"] = t.country;
  out["language"] = t.language;
  out["enabled"] = t.enabled;
  out["createdAt"] = t.created_at;
  out["position"] = optional_int(t.position);
  out["previousPosition"] = optional_int(t.previous_position);
  out["rankingUrl"] = optional_text(t.ranking_url);
  out["checkedAt"] = optional_text(t.checked_at);
  return out;
}

Result<std::int64_t> create_local_rank_tracker(LocalDb& db, const std::string& project_id,
                                               const std::string& keyword,
                                               const std::string& domain,
                                               const std::string& country,
                                               const std::string& language) {
  // One hold of the lock for both statements: no other command comes between the upsert and the
  // lookup of the id it produced or kept.
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Connection& connection = **held;
  // The upsert and the lookup take the five values in the same parameter order, so one binder
  // serves both. All five binds run before the loop, and it returns the first error among them.
  auto bind_five = [&](Statement& stmt) -> Result<void> {
    for (auto r :
         {stmt.bind_text(1, project_id), stmt.bind_text(2, keyword), stmt.bind_text(3, domain),
          stmt.bind_text(4, country), stmt.bind_text(5, language)}) {
      if (!r.ok()) return r;
    }
    return ok_result();
  };
  // When all five columns match an existing row, that row is only set enabled again, so its id,
  // created_at and snapshots stay. The conflict target requires a unique index on those five
  // columns.
  Result<Statement> upsert = connection.prepare(
      "INSERT INTO local_rank_trackers(project_id,keyword,domain,country,language) "
      "VALUES(?1,?2,?3,?4,?5) ON CONFLICT(project_id,keyword,domain,country,language) DO UPDATE "
      "SET enabled=1");
  if (!upsert.ok()) return fail(upsert.error());
  if (auto r = bind_five(*upsert); !r.ok()) return fail(r.error());
  if (auto r = upsert->run(); !r.ok()) return fail(r.error());
  // The id is read back by the five values and not from the last inserted row id, because an
  // upsert that takes the update branch inserts no row.
  Result<Statement> lookup = connection.prepare(
      "SELECT id FROM local_rank_trackers WHERE project_id=?1 AND keyword=?2 AND domain=?3 AND "
      "country=?4 AND language=?5");
  if (!lookup.ok()) return fail(lookup.error());
  if (auto r = bind_five(*lookup); !r.ok()) return fail(r.error());
  Result<bool> row = lookup->step();
  if (!row.ok()) return fail(row.error());
  // A missing row right after the upsert is reported as a failure rather than returned as an id.
  if (!row.value()) return fail("Query returned no rows");
  return lookup->column_int(0);
}

Result<std::vector<LocalRankTracker>> list_local_rank_trackers(LocalDb& db,
                                                               const std::string& project_id,
                                                               bool due_only) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  // ?2 carries due_only. With 0 the time filter is off. With 1 a tracker passes when it has no
  // snapshot (checked_at is NULL from the LEFT JOIN) or when its latest check is at least 24 hours
  // old. A check made 23 hours ago is left out, while one made 25 hours ago is listed.
  Result<Statement> stmt = (*held)->prepare(kListSql);
  if (!stmt.ok()) return fail(stmt.error());
  for (auto r : {stmt->bind_text(1, project_id), stmt->bind_int(2, due_only ? 1 : 0)}) {
    if (!r.ok()) return fail(r.error());
  }
  std::vector<LocalRankTracker> trackers;
  Result<void> read = stmt->each_row([&] {
    LocalRankTracker t;
    t.id = stmt->column_int(0);
    t.project_id = stmt->column_text(1);
    t.keyword = stmt->column_text(2);
    t.domain = stmt->column_text(3);
    t.country = stmt->column_text(4);
    t.language = stmt->column_text(5);
    t.enabled = stmt->column_int(6) != 0;
    t.created_at = stmt->column_text(7);
    // Columns 8 to 10 come from the LEFT JOIN and are NULL for a tracker without snapshots, and
    // column 11 stays NULL until there are two. Each field is set only when its column is present,
    // so the optional fields stay empty otherwise.
    if (!stmt->column_is_null(8)) t.position = stmt->column_int(8);
    if (!stmt->column_is_null(9)) t.ranking_url = stmt->column_text(9);
    if (!stmt->column_is_null(10)) t.checked_at = stmt->column_text(10);
    if (!stmt->column_is_null(11)) t.previous_position = stmt->column_int(11);
    trackers.push_back(std::move(t));
  });
  if (!read.ok()) return fail(read.error());
  return trackers;
}

Result<void> save_local_rank_snapshot(LocalDb& db, std::int64_t tracker_id, std::int64_t position,
                                      const std::string& ranking_url) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<Statement> stmt = (*held)->prepare(
      "INSERT INTO local_rank_snapshots(tracker_id,position,ranking_url) VALUES(?1,?2,?3)");
  if (!stmt.ok()) return fail(stmt.error());
  // The position is bound unaltered, so 0 (not among the first 100) and any other value are stored
  // as given.
  for (auto r : {stmt->bind_int(1, tracker_id), stmt->bind_int(2, position),
                 stmt->bind_text(3, ranking_url)}) {
    if (!r.ok()) return fail(r.error());
  }
  return stmt->run();
}

Result<void> delete_local_rank_tracker(LocalDb& db, std::int64_t tracker_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<Statement> stmt = (*held)->prepare("DELETE FROM local_rank_trackers WHERE id=?1");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, tracker_id); !r.ok()) return fail(r.error());
  return stmt->run();
}

}  // namespace quillon::store
