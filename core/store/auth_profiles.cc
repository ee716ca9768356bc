/*
 * Stores, looks up, lists and deletes rows of auth_profiles keyed by project id and profile name,
 * and turns a listed row into its JSON summary. The calls that address one profile share
 * prepare_for_profile, which prepares the SQL and binds project id and name as parameters 1 and 2,
 * so each such statement must number those two first; the caller binds any later parameters, then
 * steps or runs it. SQLite's error comes back as the failure.
 */
#include "core/store/auth_profiles.h"

namespace quillon::store {
namespace {

Result<Statement> prepare_for_profile(Connection& db, std::string_view sql,
                                      const std::string& project_id, const std::string& name) {
  Result<Statement> stmt = db.prepare(sql);
  if (!stmt.ok()) return fail(stmt.error());
  // Both binds run before the loop checks either result, because the initializer list is built
  // first; the first failing one, in order, gives the error.
  for (auto r : {stmt->bind_text(1, project_id), stmt->bind_text(2, name)}) {
    if (!r.ok()) return fail(r.error());
  }
  return stmt;
}

}  // namespace

json::Json write_auth_profile_summary(const AuthProfileSummary& summary) {
  json::Json out = json::Json::object();
  out["name"] = summary.name;
  out["loginUrl"] = summary.login_url;
  out["updatedAt"] = summary.updated_at;
  return out;
}

Result<std::optional<std::string>> find_auth_profile_account(Connection& db,
                                                             const std::string& project_id,
                                                             const std::string& name) {
  Result<Statement> stmt = prepare_for_profile(
      db, "SELECT keychain_account FROM auth_profiles WHERE project_id=?1 AND name=?2", project_id,
      name);
  if (!stmt.ok()) return fail(stmt.error());
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return std::optional<std::string>();
  return std::optional<std::string>(stmt->column_text(0));
}

Result<void> put_auth_profile_row(Connection& db, const std::string& project_id,
                                  const std::string& name, const std::string& login_url,
                                  const std::string& account) {
  Result<Statement> stmt = prepare_for_profile(
      db,
      "INSERT INTO auth_profiles(project_id,name,login_url,keychain_account) VALUES(?1,?2,?3,?4) "
      "ON CONFLICT(project_id,name) DO UPDATE SET login_url=excluded.login_url,"
      "keychain_account=excluded.keychain_account,updated_at=CURRENT_TIMESTAMP",
      project_id, name);
  if (!stmt.ok()) return fail(stmt.error());
  for (auto r : {stmt->bind_text(3, login_url), stmt->bind_text(4, account)}) {
    if (!r.ok()) return r;
  }
  return stmt->run();
}

Result<std::vector<AuthProfileSummary>> list_auth_profile_rows(Connection& db,
                                                               const std::string& project_id) {
  Result<Statement> stmt = db.prepare(
      "SELECT name,login_url,updated_at FROM auth_profiles WHERE project_id=?1 ORDER BY "
      "updated_at DESC,name");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  std::vector<AuthProfileSummary> rows;
  Result<void> read = stmt->each_row([&] {
    // The columns map by position onto name, login_url and updated_at.
    rows.push_back({stmt->column_text(0), stmt->column_text(1), stmt->column_text(2)});
  });
  if (!read.ok()) return fail(read.error());
  return rows;
}

Result<void> delete_auth_profile_row(Connection& db, const std::string& project_id,
                                     const std::string& name) {
  Result<Statement> stmt = prepare_for_profile(
      db, "DELETE FROM auth_profiles WHERE project_id=?1 AND name=?2", project_id, name);
  if (!stmt.ok()) return fail(stmt.error());
  return stmt->run();
}

Result<std::vector<std::string>> auth_profile_names(Connection& db, const std::string& project_id) {
  // No ORDER BY here, unlike the listing: every name comes back, but in no promised order.
  Result<Statement> stmt = db.prepare("SELECT name FROM auth_profiles WHERE project_id=?1");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  std::vector<std::string> names;
  Result<void> read = stmt->each_row([&] { names.push_back(stmt->column_text(0)); });
  if (!read.ok()) return fail(read.error());
  return names;
}

}  // namespace quillon::store
