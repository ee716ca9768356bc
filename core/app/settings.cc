/*
 * Reads and writes per-project settings as text values in app_state through store::read_app_state
 * and write_app_state, each key built from a fixed prefix and the raw project id. Every command
 * takes LocalDb's lock itself and lets it go before returning. load_project_export_settings and
 * save_project_export_settings call the directory functions first, which take and release the lock
 * on their own, so the lock is taken again afterwards rather than held across the call. Folder
 * creation and the HOME lookup run outside the lock.
 */
#include "core/app/settings.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/app/export_names.h"
#include "core/store/app_state.h"
#include "platform/base/utf8.h"
#include "platform/base/white_space.h"

namespace quillon::app {

namespace {

// Keys embed the id untrimmed, so ids that differ only in surrounding blanks get separate entries,
// while the default folder name trims them and may coincide.
std::string export_directory_key(const std::string& id) { return "export_directory:" + id; }
std::string export_flag_key(const std::string& id) { return "export_to_directory:" + id; }
std::string gsc_key(const std::string& id) { return "google_property:" + id + ":gsc"; }
std::string ga4_key(const std::string& id) { return "google_property:" + id + ":ga4"; }

// Example: HOME=/home/a and id " x " give /home/a/Downloads/Quillon/ followed by the cleaned name
// of "project-x"; a blank id gives .../Quillon/default. A cleaning failure is returned as its own
// text.
Result<std::string> default_export_directory(const std::string& project_id) {
  const char* home = std::getenv("HOME");
  if (home == nullptr) return fail(kNoHomeText);
  std::string_view id = trim_white_space(project_id);
  // The id comes from the page: cleaned as export file names are, it names one folder and never
  // a path ("x/../../escape" stays inside the export root).
  Result<std::string> folder =
      id.empty() ? std::string("default") : clean_export_file_name("project-" + std::string(id));
  if (!folder.ok()) return fail(folder.error());
  // The joined path goes through replace_invalid_utf8, so the returned text is valid UTF-8 even
  // when HOME holds other bytes.
  return replace_invalid_utf8(
      (std::filesystem::path(home) / "Downloads" / "Quillon" / folder.value()).string());
}

}  // namespace

json::Json write_project_export_settings(const ProjectExportSettings& settings) {
  json::Json out = json::Json::object();
  out["saveToDirectory"] = settings.save_to_directory;
  out["directory"] = settings.directory;
  return out;
}

json::Json write_project_google_properties(const ProjectGoogleProperties& properties) {
  json::Json out = json::Json::object();
  out["gscProperty"] = properties.gsc_property;
  out["ga4Property"] = properties.ga4_property;
  return out;
}

Result<std::string> load_selected_project(store::LocalDb& db) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  // Any failed read counts as no selection: the front end then simply starts without one.
  Result<std::optional<std::string>> stored = store::read_app_state(**held, "selected_project");
  if (!stored.ok() || !stored.value()) return std::string();
  return *stored.value();
}

Result<void> save_selected_project(store::LocalDb& db, const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  return store::write_app_state(**held, "selected_project", project_id);
}

Result<std::string> load_export_directory(store::LocalDb& db, const std::string& project_id) {
  // Initialised as a failure only so it has a value before the locked block assigns it; the lock
  // is released before any default folder is built.
  Result<std::optional<std::string>> stored = fail("");
  {
    auto held = db.lock();
    if (!held.ok()) return fail(held.error());
    stored = store::read_app_state(**held, export_directory_key(project_id));
  }
  if (!stored.ok()) return fail(stored.error());
  // A stored blank value counts as none, but a non-blank value is returned as stored, surrounding
  // blanks included.
  if (stored.value() && !trim_white_space(*stored.value()).empty()) return *stored.value();
  return default_export_directory(project_id);
}

Result<void> save_export_directory(store::LocalDb& db, const std::string& project_id,
                                   const std::string& directory) {
  // Only the trimmed folder is checked, created and stored.
  std::string folder(trim_white_space(directory));
  if (folder.empty() || !std::filesystem::path(folder).is_absolute()) {
    return fail(kRelativeExportDirText);
  }
  std::error_code ec;
  // An existing folder is no error, so saving the same folder again succeeds; a non-folder at that
  // path fails with the OS text.
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  return store::write_app_state(**held, export_directory_key(project_id), folder);
}

Result<ProjectExportSettings> load_project_export_settings(store::LocalDb& db,
                                                           const std::string& project_id) {
  Result<std::string> directory = load_export_directory(db, project_id);
  if (!directory.ok()) return fail(directory.error());
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  // A failed read of the flag means "ask every time", the safe side.
  Result<std::optional<std::string>> flag =
      store::read_app_state(**held, export_flag_key(project_id));
  // Any other stored text, such as "1" or "True", reads as false.
  bool save = flag.ok() && flag.value() && *flag.value() == "true";
  return ProjectExportSettings{save, std::move(directory).value()};
}

Result<void> save_project_export_settings(store::LocalDb& db, const std::string& project_id,
                                          bool save_to_directory, const std::string& directory) {
  // When saving the folder fails the flag is not written either, so the previous folder and flag
  // both stay.
  if (save_to_directory) {
    if (Result<void> r = save_export_directory(db, project_id, directory); !r.ok()) return r;
  }
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  return store::write_app_state(**held, export_flag_key(project_id),
                                save_to_directory ? "true" : "false");
}

Result<ProjectGoogleProperties> load_project_google_properties(store::LocalDb& db,
                                                               const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<std::optional<std::string>> gsc = store::read_app_state(**held, gsc_key(project_id));
  if (!gsc.ok()) return fail(gsc.error());
  Result<std::optional<std::string>> ga4 = store::read_app_state(**held, ga4_key(project_id));
  if (!ga4.ok()) return fail(ga4.error());
  // A missing id becomes "", so an unset property and one saved as "" look the same to the caller.
  return ProjectGoogleProperties{gsc.value().value_or(""), ga4.value().value_or("")};
}

Result<void> save_project_google_properties(store::LocalDb& db, const std::string& project_id,
                                            const std::string& gsc_property,
                                            const std::string& ga4_property) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  // If the GA4 write then fails, the Search Console id has already been stored.
  if (Result<void> r = store::write_app_state(**held, gsc_key(project_id), gsc_property); !r.ok())
    return r;
  return store::write_app_state(**held, ga4_key(project_id), ga4_property);
}

}  // namespace quillon::app
