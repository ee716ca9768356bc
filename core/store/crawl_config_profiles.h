// Crawl configuration profiles: a project's named crawl configurations, kept in the
// crawl_config_profiles table so that the crawl form can load them again. The configuration is
// the front end's JSON object, stored exactly as received and handed back unchanged; the core
// checks only its size, that it is an object and that none of the secret keys is at its top
// level, and never turns it into crawl options.
//
// Thread rules: the commands run on the event-loop thread and hold LocalDb's lock from their
// first statement to their last; a poisoned lock fails them with kPoisonedLockText. Every check
// runs before the lock is taken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::store {

inline constexpr const char* kProfileRequiredText = "Project and profile name are required";
inline constexpr const char* kProfileSizeText = "Crawl configuration exceeds 100,000 characters";
inline constexpr const char* kProfileJsonPrefix = "Invalid crawl configuration JSON: ";
inline constexpr const char* kProfileNotObjectText = "Crawl configuration must be a JSON object";
inline constexpr const char* kProfileSecretPrefix = "Crawl profiles must not contain secret field ";

// The byte length of the configuration text as received.
inline constexpr std::size_t kMaxProfileConfigBytes = 100000;

// The crawl option keys that carry cookies, form values, request headers and proxy credentials,
// in the order they are looked for.
inline constexpr std::array<std::string_view, 4> kProfileSecretKeys = {"cookies", "loginFields",
                                                                       "customHeaders", "proxyUrl"};

struct CrawlConfigProfile {
  std::int64_t id = 0;
  std::string project_id;
  std::string name;
  std::string config_json;  // as saved, byte for byte
  std::string updated_at;   // SQLite's CURRENT_TIMESTAMP text of the last save (UTC)
  bool operator==(const CrawlConfigProfile&) const = default;
};
// {"id","projectId","name","configJson","updatedAt"}; configJson is the stored text as a string.
json::Json write_crawl_config_profile(const CrawlConfigProfile& profile);

// The save_crawl_config_profile command. Fails, in this order, with kProfileRequiredText (project
// id or name blank by the Unicode White_Space property), kProfileSizeText (text over 100,000
// bytes, blanks counting), kProfileJsonPrefix and the JSON reader's message with its line and
// column, kProfileNotObjectText, or kProfileSecretPrefix and the first secret key present at top
// level (whatever its value), writing nothing. Otherwise creates the project's profile of the
// trimmed name, or gives the existing one the new text and a fresh updated_at (its id kept), and
// returns the id. Project id and text are stored as sent.
Result<std::int64_t> save_crawl_config_profile(LocalDb& db, const std::string& project_id,
                                               const std::string& name,
                                               const std::string& config_json);
// The list_crawl_config_profiles command: the project's 50 most recently saved profiles (id as
// sent, unchecked), newest first, equal times by falling id. Older ones stay stored. A row that
// does not read fails the whole list.
Result<std::vector<CrawlConfigProfile>> list_crawl_config_profiles(LocalDb& db,
                                                                   const std::string& project_id);
// The delete_crawl_config_profile command: deletes the project's profile of that id; another
// project's id, or none, deletes nothing and succeeds.
Result<void> delete_crawl_config_profile(LocalDb& db, const std::string& project_id,
                                         std::int64_t profile_id);

}  // namespace quillon::store
