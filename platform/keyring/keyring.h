// Secrets kept in the user's system keyring: the Secret Service over D-Bus (gnome-keyring,
// KeePassXC and the like) through libsecret, so that a secret outlives the process without ever
// reaching the application's own files. Each secret is filed under a kind (what it belongs to,
// such as "crawl-job") and a key within that kind, in the keyring's default collection.
//
// Thread rules: every call blocks until the service answers; a locked keyring may first show
// the desktop's unlock prompt, so run calls off the window's thread where that matters. Calls
// are serialised process-wide. Error texts carry the service's message, never a secret.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quillon::keyring {

// Where one secret is filed. `project` and `profile`, when not empty, are filed as attributes of
// their own beside kind and key and must match too, so that a secret is found only under the
// very project and profile it was filed for.
struct SecretRef {
  std::string kind;
  std::string key;
  std::string project{};
  std::string profile{};
};

// "The system keyring is unavailable", followed by ": " and the service's message.
inline constexpr const char* kKeyringUnavailableText = "The system keyring is unavailable";

// Stores the secret under ref, replacing any secret filed there. `label` is what the keyring's
// own manager shows for it.
Result<void> store_secret(const SecretRef& ref, std::string_view label, std::string_view secret);
// The secret filed under ref, or nullopt when there is none.
Result<std::optional<std::string>> lookup_secret(const SecretRef& ref);
// Removes the secret filed under ref; removing one that is not there succeeds.
Result<void> clear_secret(const SecretRef& ref);

}  // namespace quillon::keyring
