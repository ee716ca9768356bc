/*
 * Turns proxy test results and per-label totals into JSON, folds test results into the
 * proxy_health table, and reads or clears one project's rows. record_proxy_health runs on a
 * connection its caller already holds. list_proxy_health and clear_proxy_health take LocalDb's
 * lock themselves. The list works out percentages and averages in SQL from the attempts, successes
 * and latency_total_ms counters that the upsert keeps.
 */
#include "core/store/proxy_health.h"

#include "core/store/sqlite.h"

namespace quillon::store {

json::Json write_proxy_diagnostic(const ProxyDiagnostic& diagnostic) {
  json::Json out = json::Json::object();
  out["proxy"] = diagnostic.proxy;
  out["reachable"] = diagnostic.reachable;
  out["status"] = diagnostic.status;
  out["latencyMs"] = diagnostic.latency_ms;
  out["error"] = diagnostic.error;
  return out;
}

json::Json write_proxy_health(const ProxyHealth& health) {
  json::Json out = json::Json::object();
  out["proxy"] = health.proxy;
  out["attempts"] = health.attempts;
  out["successes"] = health.successes;
  out["successRate"] = health.success_rate;
  out["averageLatencyMs"] = health.average_latency_ms;
  out["lastStatus"] = health.last_status;
  out["lastError"] = health.last_error;
  out["updatedAt"] = health.updated_at;
  return out;
}

Result<void> record_proxy_health(Connection& db, const std::string& project_id,
                                 const std::vector<ProxyDiagnostic>& results) {
  // The upsert keeps running sums per (project_id, proxy) pair. A first result inserts attempts 1,
  // with successes 0 or 1. A later result adds 1 to attempts and its 0 or 1 to successes, adds its
  // latency to the total, and replaces the last status and error. Example: a reachable test at 120
  // ms, then an unreachable one at 300 ms, gives attempts 2, successes 1 and latency_total_ms 420.
  Result<Statement> stmt = db.prepare(
      "INSERT INTO proxy_health(project_id,proxy,attempts,successes,latency_total_ms,last_status,"
      "last_error) VALUES(?1,?2,1,?3,?4,?5,?6) ON CONFLICT(project_id,proxy) DO UPDATE SET "
      "attempts=proxy_health.attempts+1,successes=proxy_health.successes+excluded.successes,"
      "latency_total_ms=proxy_health.latency_total_ms+excluded.latency_total_ms,"
      "last_status=excluded.last_status,last_error=excluded.last_error,"
      "updated_at=CURRENT_TIMESTAMP");
  if (!stmt.ok()) return fail(stmt.error());
  for (const ProxyDiagnostic& result : results) {
    // The one prepared statement is reused for every result, and reset returns it to its start
    // before the next values are bound.
    stmt->reset();
    for (auto r : {stmt->bind_text(1, project_id), stmt->bind_text(2, result.proxy),
                   stmt->bind_int(3, result.reachable ? 1 : 0),
                   stmt->bind_int(4, static_cast<std::int64_t>(result.latency_ms)),
                   stmt->bind_int(5, result.status), stmt->bind_text(6, result.error)}) {
      if (!r.ok()) return r;
    }
    if (auto r = stmt->run(); !r.ok()) return r;
  }
  return ok_result();
}

Result<std::vector<ProxyHealth>> list_proxy_health(LocalDb& db, const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  // Each row gets its rate and average here: 3 successes of 4 attempts give 75.0, and a latency
  // total of 1000 over 4 attempts gives 250.0. The CASE branches give 0.0 when attempts is 0. The
  // ORDER BY multiplies by 1.0 so that SQLite divides as reals, which makes a ratio of 1/3 sort as
  // 0.333 and not as 0.
  Result<Statement> stmt = (*held)->prepare(
      "SELECT proxy,attempts,successes,CASE WHEN attempts=0 THEN 0.0 ELSE "
      "successes*100.0/attempts END,CASE WHEN attempts=0 THEN 0.0 ELSE "
      "latency_total_ms*1.0/attempts END,last_status,last_error,updated_at FROM proxy_health "
      "WHERE project_id=?1 ORDER BY successes*1.0/attempts DESC,latency_total_ms*1.0/attempts "
      "ASC");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  std::vector<ProxyHealth> rows;
  // each_row calls the lambda once per result row. The brace list fills ProxyHealth in member
  // order, so the SELECT columns must keep the struct's order.
  Result<void> read = stmt->each_row([&] {
    rows.push_back({stmt->column_text(0), stmt->column_int(1), stmt->column_int(2),
                    stmt->column_double(3), stmt->column_double(4), stmt->column_int(5),
                    stmt->column_text(6), stmt->column_text(7)});
  });
  if (!read.ok()) return fail(read.error());
  return rows;
}

Result<void> clear_proxy_health(LocalDb& db, const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<Statement> stmt = (*held)->prepare("DELETE FROM proxy_health WHERE project_id=?1");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  return stmt->run();
}

}  // namespace quillon::store
