// The application settings kept in the local database's app_state table: the selected project,
// each project's export folder and whether exports go there without asking, and each project's
// Search Console and GA4 property ids. Keys hold the project id exactly as received.
//
// Thread rules: the commands run on the event-loop thread and hold LocalDb's lock only for their
// database work; a poisoned lock fails them with kPoisonedLockText.
#pragma once

#include <string>

#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::app {

inline constexpr const char* kNoHomeText = "Cannot locate the user home directory";
inline constexpr const char* kRelativeExportDirText = "Export directory must be an absolute path";

struct ProjectExportSettings {
  bool save_to_directory = false;
  std::string directory;  // the stored folder, or the default one
};
json::Json write_project_export_settings(const ProjectExportSettings& settings);

struct ProjectGoogleProperties {
  std::string gsc_property;
  std::string ga4_property;
};
json::Json write_project_google_properties(const ProjectGoogleProperties& properties);

// The selected project id, or "" when none is stored or the read fails.
Result<std::string> load_selected_project(store::LocalDb& db);
// Stores the id as sent, without trimming.
Result<void> save_selected_project(store::LocalDb& db, const std::string& project_id);

// The project's stored export folder, unchanged; when none (or only blanks) is stored, the
// default $HOME/Downloads/Quillon/project-<trimmed id> ("default" for a blank id), which is
// neither stored nor created. Fails with kNoHomeText when the default is needed and HOME is unset.
Result<std::string> load_export_directory(store::LocalDb& db, const std::string& project_id);
// Trims the folder, requires it absolute (kRelativeExportDirText), creates it with its parents
// before touching the database (the OS error text on failure, nothing stored), then stores it.
Result<void> save_export_directory(store::LocalDb& db, const std::string& project_id,
                                   const std::string& directory);

// The folder as load_export_directory gives it, and the flag: true only for a stored "true".
Result<ProjectExportSettings> load_project_export_settings(store::LocalDb& db,
                                                           const std::string& project_id);
// With the flag set, saves the folder first (its failure stores nothing); without it the folder
// is ignored. Then stores the flag.
Result<void> save_project_export_settings(store::LocalDb& db, const std::string& project_id,
                                          bool save_to_directory, const std::string& directory);

// Both ids ("" for a missing one), read under one hold of the lock; any other database error
// fails the whole command.
Result<ProjectGoogleProperties> load_project_google_properties(store::LocalDb& db,
                                                               const std::string& project_id);
// Stores both ids as sent, Search Console first; the two writes are not one transaction.
Result<void> save_project_google_properties(store::LocalDb& db, const std::string& project_id,
                                            const std::string& gsc_property,
                                            const std::string& ga4_property);

}  // namespace quillon::app
