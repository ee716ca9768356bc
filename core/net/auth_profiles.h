// Authentication profiles: a project's named sets of what a crawl needs to reach pages behind a
// login (a login URL, form fields to post there, a captured Cookie header).
//
// The secret part (form fields and cookies, with the rest of the profile) is filed in the system
// keyring (platform/keyring: the Secret Service) under the application, the project and the
// profile; the auth_profiles table keeps only the name, the login URL and the keyring account
// key. Where no keyring answers, saving and loading refuse with kAuthProfileKeyringText and
// nothing is written.
//
// Thread rules: each call blocks while the keyring answers (which may first ask the user to
// unlock it), so the commands that reach the keyring run off the window's thread; LocalDb's lock
// is held for the statements only, never across a keyring call.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/store/auth_profiles.h"
#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::net {

inline constexpr const char* kAuthProfileRequiredText = "Project and profile name are required";
inline constexpr const char* kAuthProfileEmptyText = "Add a login URL or a session cookie";
inline constexpr const char* kAuthProfileAbsoluteText = "Login URL must be absolute";
inline constexpr const char* kAuthProfileSchemeText = "Login URL must use HTTP(S)";
inline constexpr const char* kAuthProfileKeyringText =
    "Secure authentication profiles currently require a system keyring (Secret Service)";
inline constexpr const char* kAuthProfileNotFoundText = "Authentication profile was not found";

// A profile as the front end sends it and as loading returns it.
struct AuthProfileInput {
  std::string project_id;
  std::string name;
  std::string login_url;  // may be empty when cookies are given
  // form field name to value, in the order given
  std::vector<std::pair<std::string, std::string>> login_fields;
  std::string cookies;  // a Cookie header value; may be empty when a login URL is given

  bool operator==(const AuthProfileInput&) const = default;
};
// {"projectId","name","loginUrl","loginFields","cookies"}, the login fields in their order.
json::Json write_auth_profile_input(const AuthProfileInput& profile);
// Every key required; the JSON layer's message otherwise.
Result<AuthProfileInput> read_auth_profile_input(const json::Json& value);

// The account key of a profile: the trimmed project id, ":" and the trimmed name.
std::string auth_profile_account(const std::string& project_id, const std::string& name);

// The save_auth_profile command. Fails, in this order, with kAuthProfileRequiredText,
// kAuthProfileEmptyText, kAuthProfileAbsoluteText, kAuthProfileSchemeText (a login URL that is
// not http(s) with a host), kAuthProfileKeyringText (no keyring answers: nothing written), or the
// database's text (the keyring entry of a new profile is then removed again). Otherwise files the
// trimmed profile in the keyring and creates or updates its row.
Result<void> save_auth_profile(store::LocalDb& db, const AuthProfileInput& profile);

// The load_auth_profile command: the profile filed under the row of exactly this project id and
// name. kAuthProfileNotFoundText without a row (or when the row's lookup fails, or the keyring
// holds nothing readable for it); kAuthProfileKeyringText when no keyring answers.
Result<AuthProfileInput> load_auth_profile(store::LocalDb& db, const std::string& project_id,
                                           const std::string& name);

// The list_auth_profiles command: most recently updated first, equal times by name.
Result<std::vector<store::AuthProfileSummary>> list_auth_profiles(store::LocalDb& db,
                                                                  const std::string& project_id);

// The delete_auth_profile command: removes the keyring entry, then the row.
// kAuthProfileNotFoundText without a row; kAuthProfileKeyringText when the keyring cannot be
// reached (the row stays, so that the secret is not left behind unseen); the database's text.
Result<void> delete_auth_profile(store::LocalDb& db, const std::string& project_id,
                                 const std::string& name);

// Removes the keyring entries of the project's profiles (names as listed by
// store::auth_profile_names), for the deletion of a project's data. Failures are ignored.
void forget_auth_profile_secrets(const std::string& project_id,
                                 const std::vector<std::string>& names);

}  // namespace quillon::net
