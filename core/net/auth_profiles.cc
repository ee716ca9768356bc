/*
 * Keeps sign-in profiles in two places: the whole trimmed profile, as JSON, in the system keyring,
 * and a row in LocalDb holding the login URL and the keyring account key. Saving writes the
 * keyring entry first and then the row, and it takes the keyring entry back out only when the
 * profile was new and the row could not be written. Loading and deleting both require the row
 * first; loading then reads the payload back through the same record reader that parses input.
 * Lock holds are short and never span a keyring call.
 */
#include "core/net/auth_profiles.h"

#include <optional>
#include <unordered_map>
#include <utility>

#include "core/net/white_space.h"
#include "platform/json/record_reader.h"
#include "platform/json/record_shape.h"
#include "platform/json/value_reader.h"
#include "platform/keyring/keyring.h"
#include "platform/url/url.h"

namespace quillon::net {
namespace {

constexpr const char* kKind = "auth-profile";

// Key order here fixes the indexes read_profile's switch uses: 0 projectId through 4 cookies.
constexpr std::string_view kProfileKeys[] = {"projectId", "name", "loginUrl", "loginFields",
                                             "cookies"};
constexpr json::RecordShape kProfileShape{
    "struct AuthProfileInput",
    "struct AuthProfileInput with 5 elements",
    kProfileKeys,
    5,
    0b11111,
    5,
};

// The record reader checks every key and type; the login fields are then taken from the value
// itself, which keeps them in the order given.
Result<AuthProfileInput> read_profile(const json::Json& value) {
  json::ValueReader in(value);
  AuthProfileInput profile;
  std::unordered_map<std::string, std::string> fields;
  // loginFields is read into a map only to have its type checked; the map is then discarded.
  Result<void> read = in.read_struct(kProfileShape, [&](std::size_t index, auto& field) {
    switch (index) {
      case 0: return json::read_field(field, profile.project_id);
      case 1: return json::read_field(field, profile.name);
      case 2: return json::read_field(field, profile.login_url);
      case 3: return json::read_field(field, fields);
      default: return json::read_field(field, profile.cookies);
    }
  });
  if (!read.ok()) return fail(read.error());
  // The record may be an object keyed by name or an array in kProfileKeys order, where loginFields
  // is element 3.
  if (value.is_object()) {
    for (const auto& [name, text] : value.at("loginFields").items()) {
      profile.login_fields.emplace_back(name, text.template get<std::string>());
    }
  } else {
    for (const auto& [name, text] : value.at(3).items()) {
      profile.login_fields.emplace_back(name, text.template get<std::string>());
    }
  }
  return profile;
}

// Where the profile's secrets are filed: project and profile are attributes of their own, so two
// profiles whose account keys coincide ("a:b" + "c", "a" + "b:c") never share an entry.
keyring::SecretRef profile_ref(const std::string& project_id, const std::string& name) {
  return {kKind, project_id + ":" + name, project_id, name};
}

Result<void> check_login_url(const std::string& login_url) {
  if (login_url.empty()) return ok_result();
  Result<url::Url> parsed = url::Url::parse(login_url);
  if (!parsed.ok()) return fail(kAuthProfileAbsoluteText);
  const std::string_view scheme = parsed->scheme();
  if ((scheme != "http" && scheme != "https") || parsed->hostname().empty()) {
    return fail(kAuthProfileSchemeText);
  }
  return ok_result();
}

// The profile's row, or not found: a failed lookup counts as no row.
Result<std::string> find_account(store::LocalDb& db, const std::string& project_id,
                                 const std::string& name) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<std::optional<std::string>> account =
      store::find_auth_profile_account(**held, project_id, name);
  // A store error and a missing row both come back as kAuthProfileNotFoundText.
  if (!account.ok() || !account.value()) return fail(kAuthProfileNotFoundText);
  return std::move(*account.value());
}

}  // namespace

json::Json write_auth_profile_input(const AuthProfileInput& profile) {
  json::Json login_fields = json::Json::object();
  // A key given twice keeps its last value.
  for (const auto& [key, value] : profile.login_fields) login_fields[key] = value;
  json::Json out = json::Json::object();
  out["projectId"] = profile.project_id;
  out["name"] = profile.name;
  out["loginUrl"] = profile.login_url;
  out["loginFields"] = std::move(login_fields);
  out["cookies"] = profile.cookies;
  return out;
}

Result<AuthProfileInput> read_auth_profile_input(const json::Json& value) {
  return read_profile(value);
}

std::string auth_profile_account(const std::string& project_id, const std::string& name) {
  // Both parts are trimmed; " p1 " and "home " give "p1:home".
  return std::string(trim_white_space(project_id)) + ":" + std::string(trim_white_space(name));
}

Result<void> save_auth_profile(store::LocalDb& db, const AuthProfileInput& profile) {
  // Only project, name, login URL and cookies are trimmed; login field names and values are stored
  // as given.
  AuthProfileInput kept = profile;
  kept.project_id = std::string(trim_white_space(profile.project_id));
  kept.name = std::string(trim_white_space(profile.name));
  if (kept.project_id.empty() || kept.name.empty()) return fail(kAuthProfileRequiredText);
  kept.login_url = std::string(trim_white_space(profile.login_url));
  kept.cookies = std::string(trim_white_space(profile.cookies));
  // A profile needs at least a login URL or cookies.
  if (kept.login_url.empty() && kept.cookies.empty()) return fail(kAuthProfileEmptyText);
  if (auto r = check_login_url(kept.login_url); !r.ok()) return r;

  std::string payload;
  try {
    payload = write_auth_profile_input(kept).dump();
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  const keyring::SecretRef ref = profile_ref(kept.project_id, kept.name);
  // The keyring's own error is replaced by kAuthProfileKeyringText.
  if (!keyring::store_secret(ref, "Quillon sign-in " + kept.name, payload).ok()) {
    return fail(kAuthProfileKeyringText);
  }
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  // Looked up under the same hold as the put, so "new profile" means no row existed just before
  // this write; a failed lookup counts as not new and keeps the entry.
  Result<std::optional<std::string>> before =
      store::find_auth_profile_account(**held, kept.project_id, kept.name);
  Result<void> put =
      store::put_auth_profile_row(**held, kept.project_id, kept.name, kept.login_url, ref.key);
  if (!put.ok()) {
    // A new profile without its row would be an entry nobody can see or delete.
    if (before.ok() && !before.value()) (void)keyring::clear_secret(ref);
    return put;
  }
  return ok_result();
}

Result<AuthProfileInput> load_auth_profile(store::LocalDb& db, const std::string& project_id,
                                           const std::string& name) {
  // project_id and name are used as given, without the trimming save applies.
  Result<std::string> account = find_account(db, project_id, name);
  if (!account.ok()) return fail(account.error());
  Result<std::optional<std::string>> secret = keyring::lookup_secret(profile_ref(project_id, name));
  if (!secret.ok()) return fail(kAuthProfileKeyringText);
  if (!secret.value()) return fail(kAuthProfileNotFoundText);
  // Any payload that does not parse or read back reports not found; only a keyring failure reports
  // kAuthProfileKeyringText.
  Result<json::Json> stored = json::parse_arguments(*secret.value());
  if (!stored.ok()) return fail(kAuthProfileNotFoundText);
  Result<AuthProfileInput> profile = read_profile(stored.value());
  if (!profile.ok()) return fail(kAuthProfileNotFoundText);
  return profile;
}

Result<std::vector<store::AuthProfileSummary>> list_auth_profiles(store::LocalDb& db,
                                                                  const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  // Only rows are listed; the keyring is not touched.
  return store::list_auth_profile_rows(**held, project_id);
}

Result<void> delete_auth_profile(store::LocalDb& db, const std::string& project_id,
                                 const std::string& name) {
  Result<std::string> account = find_account(db, project_id, name);
  if (!account.ok()) return fail(account.error());
  // The keyring entry goes first; if the row delete then fails, the row stays and loading it
  // reports not found.
  if (!keyring::clear_secret(profile_ref(project_id, name)).ok()) {
    return fail(kAuthProfileKeyringText);
  }
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  return store::delete_auth_profile_row(**held, project_id, name);
}

void forget_auth_profile_secrets(const std::string& project_id,
                                 const std::vector<std::string>& names) {
  // Keyring entries only, with every error ignored and no row read or removed.
  for (const std::string& name : names) (void)keyring::clear_secret(profile_ref(project_id, name));
}

}  // namespace quillon::net
