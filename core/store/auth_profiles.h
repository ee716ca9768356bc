// The rows of the authentication profiles: per project, a profile's name, its login URL and the
// account key under which its secrets (form values and cookies) are filed in the system
// keyring. The secrets themselves never reach this table; the functions here take none.
//
// Thread rules: every function runs on the connection its caller holds (the shared one under
// LocalDb's lock).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/store/sqlite.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::store {

// One listed profile.
struct AuthProfileSummary {
  std::string name;
  std::string login_url;
  std::string updated_at;  // the row's updated_at as stored

  bool operator==(const AuthProfileSummary&) const = default;
};
// {"name","loginUrl","updatedAt"}
json::Json write_auth_profile_summary(const AuthProfileSummary& summary);

// The keyring account of the project's profile, or nullopt when there is no such row. Project id
// and name are matched exactly as given. SQLite's text on failure.
Result<std::optional<std::string>> find_auth_profile_account(Connection& db,
                                                             const std::string& project_id,
                                                             const std::string& name);

// Creates the profile's row, or gives the existing one the new login URL and account and a fresh
// updated_at.
Result<void> put_auth_profile_row(Connection& db, const std::string& project_id,
                                  const std::string& name, const std::string& login_url,
                                  const std::string& account);

// The project's profiles, most recently updated first, equal times by name.
Result<std::vector<AuthProfileSummary>> list_auth_profile_rows(Connection& db,
                                                               const std::string& project_id);

// Removes the profile's row; a row that is not there is no error.
Result<void> delete_auth_profile_row(Connection& db, const std::string& project_id,
                                     const std::string& name);

// The name of each of the project's profiles, for removing their keyring entries with the rows.
Result<std::vector<std::string>> auth_profile_names(Connection& db, const std::string& project_id);

}  // namespace quillon::store
