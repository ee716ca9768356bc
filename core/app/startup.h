// What the application does at start and at close, around the shell: the setup hook that opens
// the local database and registers it for the commands, and the close-request handler.
//
// Thread rules: both run on the event-loop thread, while no command runs.
#pragma once

#include <string>

#include "core/app/dispatcher.h"
#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/runtime/app_handle.h"

namespace quillon::app {

// The start-up steps of other subsystems. Each forwards to its subsystem's function.
Result<void> backfill_crawl_facets_at_start(store::Connection& db);
Result<void> restore_crawl_jobs_at_start(const runtime::AppHandle& app, const std::string& db_path);

// The database start-up with the application's data folder and the steps above.
store::StartupSteps startup_steps(const runtime::AppHandle& app);

// Opens the database (store::setup_local_db) and registers it as services.db. The error text is
// the failing step's, which the shell shows after "Failed to setup app: ".
Result<void> setup_hook(Services& services);

// The close request of the main window: saves the live crawl rows. Its errors are not reported.
void close_request();

}  // namespace quillon::app
