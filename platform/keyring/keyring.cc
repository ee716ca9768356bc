/*
 * Files, looks up and removes secrets in the Secret Service through libsecret's synchronous calls.
 * Each call builds an attribute table from the SecretRef and holds a process-wide mutex for the
 * whole exchange. It then frees the table and turns any GError into a failure whose text starts
 * with kKeyringUnavailableText. All three calls share one static schema, so an item is matched by
 * the same attribute names whichever call filed it.
 */
#include "platform/keyring/keyring.h"

#include <libsecret/secret.h>

#include <mutex>

namespace quillon::keyring {
namespace {

const SecretSchema* schema() {
  // The entry with a null name ends the attribute list; the schema is built once and lives for the
  // whole process.
  static const SecretSchema kSchema = {"com.corvane.quillon.Secret",
                                       SECRET_SCHEMA_NONE,
                                       {{"kind", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"key", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"project", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {"profile", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
  return &kSchema;
}

std::mutex& calls() {
  static std::mutex* mutex = new std::mutex();  // never destroyed: pool threads may still call
  return *mutex;
}

// Takes the error and gives its text; the error is freed.
Failure service_failure(GError* error) {
  std::string text = kKeyringUnavailableText;
  if (error != nullptr) {
    if (error->message != nullptr && *error->message != '\0')
      text += std::string(": ") + error->message;
    g_error_free(error);
  }
  return fail(std::move(text));
}

// The attributes of ref, borrowed from it: valid while ref lives. Freed with g_hash_table_unref.
GHashTable* attributes(const SecretRef& ref) {
  // No destroy functions are given, so unref frees only the table and never the borrowed names and
  // values.
  GHashTable* table = g_hash_table_new(g_str_hash, g_str_equal);
  auto add = [&](const char* name, const std::string& value) {
    g_hash_table_insert(table, const_cast<char*>(name), const_cast<char*>(value.c_str()));
  };
  add("kind", ref.kind);
  add("key", ref.key);
  // An empty project or profile is left out of the table rather than filed as an empty attribute.
  if (!ref.project.empty()) add("project", ref.project);
  if (!ref.profile.empty()) add("profile", ref.profile);
  return table;
}

}  // namespace

Result<void> store_secret(const SecretRef& ref, std::string_view label, std::string_view secret) {
  // These copies give the NUL-terminated text that the C calls need, and they are made before the
  // mutex is taken.
  const std::string label_text(label);
  const std::string secret_text(secret);
  std::lock_guard<std::mutex> hold(calls());
  GError* error = nullptr;
  GHashTable* match = attributes(ref);
  const gboolean stored =
      secret_password_storev_sync(schema(), match, SECRET_COLLECTION_DEFAULT, label_text.c_str(),
                                  secret_text.c_str(), nullptr, &error);
  g_hash_table_unref(match);
  // A false result can arrive without an error; service_failure then gives the bare unavailable
  // text.
  if (!stored || error != nullptr) return service_failure(error);
  return ok_result();
}

Result<std::optional<std::string>> lookup_secret(const SecretRef& ref) {
  std::lock_guard<std::mutex> hold(calls());
  GError* error = nullptr;
  GHashTable* match = attributes(ref);
  gchar* found = secret_password_lookupv_sync(schema(), match, nullptr, &error);
  g_hash_table_unref(match);
  if (error != nullptr) {
    // On error, any password that was returned is still freed before failing.
    if (found != nullptr) secret_password_free(found);
    return service_failure(error);
  }
  if (found == nullptr) return std::optional<std::string>();
  std::optional<std::string> secret(found);
  secret_password_free(found);  // wipes the copy the library made
  return secret;
}

Result<void> clear_secret(const SecretRef& ref) {
  std::lock_guard<std::mutex> hold(calls());
  GError* error = nullptr;
  GHashTable* match = attributes(ref);
  (void)secret_password_clearv_sync(schema(), match, nullptr, &error);
  g_hash_table_unref(match);
  if (error != nullptr) return service_failure(error);
  return ok_result();
}

}  // namespace quillon::keyring
