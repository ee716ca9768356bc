// The native dialogs' front: which provider answers (the window's GTK choosers, a test script,
// or none in serve mode), and the files the page may open.
//
// QUILLON_TEST_DIALOGS holds a script of answers for tests that drive the application without a
// display, e.g. {"save":"/tmp/out/pages.csv","folder":null,"log":"/tmp/out/dialogs.jsonl"}.
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

#include "platform/shell/shell_internal.h"

namespace quillon::shell {
namespace {

// Shared by every thread that opens a dialog or asks about a path; the mutex guards both the
// provider the front door installs and the set of paths the page may open.
struct Registry {
  std::mutex mutex;
  std::shared_ptr<internal::DialogProvider> provider;
  std::set<std::string> openable;
};

Registry& registry() {
  static Registry* current = new Registry();  // never destroyed: pool threads may still ask
  return *current;
}

// Answers dialogs from the parsed test script without showing anything. A string value is the
// chosen path and null is a cancel. A key that is absent fails with the same text as the no-window
// case. When the script names a "log" file, each request is appended to it as one JSON line.
class ScriptedDialogs : public internal::DialogProvider {
 public:
  explicit ScriptedDialogs(nlohmann::json script) : script_(std::move(script)) {}

  DialogAnswer save_file(const std::string& folder, const std::string& proposed_name) override {
    log({{"dialog", "save"}, {"folder", folder}, {"name", proposed_name}});
    return answer("save", kNoWindowSaveText);
  }
  DialogAnswer choose_folder(const std::optional<std::string>& folder) override {
    log({{"dialog", "folder"}, {"folder", folder ? nlohmann::json(*folder) : nlohmann::json()}});
    return answer("folder", kNoWindowFolderText);
  }

 private:
  DialogAnswer answer(const char* key, const char* missing) const {
    if (!script_.contains(key)) return fail(missing);
    // The contains check above matters: script_ is const, and reading an absent key through the
    // const operator[] of nlohmann::json is undefined.
    const nlohmann::json& value = script_[key];
    if (value.is_null()) return std::optional<std::string>();
    // The get<std::string> holds because scripted_dialog_provider accepts only a string or null
    // for "save" and "folder".
    return std::optional<std::string>(value.get<std::string>());
  }
  void log(const nlohmann::json& request) {
    if (!script_.contains("log")) return;
    // The lock keeps two dialogs asked from different threads from interleaving their lines; the
    // file is reopened in append mode for each request.
    std::lock_guard lock(mutex_);
    // The replace handler turns invalid UTF-8 in a folder or name into replacement characters
    // instead of throwing.
    std::ofstream(script_["log"].get<std::string>(), std::ios::app)
        << request.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
  }

  const nlohmann::json script_;
  std::mutex mutex_;
};

// The provider for the next dialog: the test script when one is set, else the front door's.
Result<std::shared_ptr<internal::DialogProvider>> current_provider() {
  // The variable is read and parsed again at every dialog, so a malformed script comes back as
  // that dialog's error; an empty value counts as unset.
  const char* script = std::getenv("QUILLON_TEST_DIALOGS");
  if (script != nullptr && *script != '\0') return internal::scripted_dialog_provider(script);
  std::lock_guard lock(registry().mutex);
  // The provider can be null, as in serve mode; the callers turn that into the no-window failure.
  return registry().provider;
}

}  // namespace

namespace internal {

void set_dialog_provider(std::shared_ptr<DialogProvider> provider) {
  std::lock_guard lock(registry().mutex);
  registry().provider = std::move(provider);
}

Result<std::shared_ptr<DialogProvider>> scripted_dialog_provider(std::string_view script) {
  // Without exceptions, bad text parses to a discarded value, which is not an object and so fails
  // the check below.
  nlohmann::json parsed = nlohmann::json::parse(script, nullptr, false);
  if (!parsed.is_object()) return fail("QUILLON_TEST_DIALOGS is not a JSON object");
  for (const char* key : {"save", "folder"}) {
    // Only "save", "folder" and "log" are checked; any other key is ignored.
    if (parsed.contains(key) && !parsed[key].is_string() && !parsed[key].is_null()) {
      return fail(std::string("QUILLON_TEST_DIALOGS: \"") + key + "\" must be a path or null");
    }
  }
  if (parsed.contains("log") && !parsed["log"].is_string()) {
    return fail("QUILLON_TEST_DIALOGS: \"log\" must be a path");
  }
  // For example, {"folder":null} gives a folder dialog that answers cancel and a save dialog that
  // fails with kNoWindowSaveText.
  return std::shared_ptr<DialogProvider>(std::make_shared<ScriptedDialogs>(std::move(parsed)));
}

bool open_path_allowed(const std::string& path) {
  std::lock_guard lock(registry().mutex);
  // The match is on the exact string, with no normalisation, so "/a/./b" is not "/a/b".
  return registry().openable.contains(path);
}

}  // namespace internal

DialogAnswer save_file_dialog(const std::string& folder, const std::string& proposed_name) {
  Result<std::shared_ptr<internal::DialogProvider>> provider = current_provider();
  if (!provider.ok()) return fail(provider.error());
  // Having no provider fails with the no-window text, the same as a script that lacks the key.
  if (!provider.value()) return fail(kNoWindowSaveText);
  return provider.value()->save_file(folder, proposed_name);
}

DialogAnswer choose_folder_dialog(const std::optional<std::string>& folder) {
  Result<std::shared_ptr<internal::DialogProvider>> provider = current_provider();
  if (!provider.ok()) return fail(provider.error());
  if (!provider.value()) return fail(kNoWindowFolderText);
  return provider.value()->choose_folder(folder);
}

void allow_open_path(const std::string& path) {
  std::lock_guard lock(registry().mutex);
  // Inserting a duplicate changes nothing, and no path is ever removed.
  registry().openable.insert(path);
}

}  // namespace quillon::shell
