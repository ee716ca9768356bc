// The export writer: every export of the front end ends as one text file written here, either
// silently into the project's export folder or at the place the user picks in the save dialog.
// The front end builds the content; the core cleans the file name, picks the folder and writes
// the bytes unchanged.
//
// The native dialogs belong to the desktop shell, which sits above this layer: the application
// hands them in once with set_export_shell(), and tests hand in fakes the same way.
//
// Thread rules: export_analysis_file runs on the event-loop thread and holds LocalDb's lock only
// while it reads the export folder. save_export_file and choose_export_directory run as runtime
// tasks and move the dialog and the write onto the blocking pool, whose result they wait for.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/app/export_names.h"
#include "core/store/database.h"
#include "platform/base/result.h"

namespace quillon::app {

// What the export commands need of the desktop shell. A dialog returns the chosen path, nullopt
// when the user cancelled, or the reason no dialog could be shown. Called on a blocking-pool
// thread, never on the event-loop thread.
struct ExportShell {
  // The save dialog, opened in `folder` with `proposed_name` filled in.
  std::function<Result<std::optional<std::string>>(const std::string& folder,
                                                   const std::string& proposed_name)>
      save_file;
  // The folder picker, opened in `folder`, or where the system chooses when none is given.
  std::function<Result<std::optional<std::string>>(const std::optional<std::string>& folder)>
      choose_folder;
  // Told of every file an export command has written, by the path it returns to the page
  // (the shell opens only such files for the page). May be empty.
  std::function<void(const std::string& path)> written;
};

// Installs the shell's dialogs for every later export command (any thread). Until one is
// installed, the dialogs fail with the shell's texts for a process without a window.
void set_export_shell(ExportShell shell);

// Writes `content` unchanged as the file `clean_export_file_name(file_name)` inside the project's
// export folder (load_export_directory: the stored one, or the default under HOME), creating the
// folder with its parents; an existing file is replaced. Returns the written path as text.
// Fails with the name, folder or system error text; nothing is written when an earlier step fails.
Result<std::string> export_analysis_file(store::LocalDb& db, const std::string& project_id,
                                         const std::string& file_name, const std::string& content);

// Asks for a place with the save dialog, opened in $HOME/Downloads with the cleaned name
// proposed, and writes `content` there (replacing a file). Returns the path, or nullopt when the
// user cancelled (nothing written). Fails with kNoHomeText when HOME is unset, before any dialog.
Result<std::optional<std::string>> save_export_file(const std::string& file_name,
                                                    const std::string& content);

// Opens the folder picker in `current` when that is an absolute path, else at the system's
// default. Returns the picked folder, or nullopt when cancelled; the folder is not created or
// stored here.
Result<std::optional<std::string>> choose_export_directory(const std::string& current);

}  // namespace quillon::app
