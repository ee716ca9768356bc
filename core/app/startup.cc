/*
 * Connects the database start-up to the crawl subsystem: startup_steps bundles the data folder,
 * the facet backfill and the job restore into StartupSteps for store::setup_local_db, and
 * setup_hook keeps the resulting LocalDb in Services. The close request only flushes the live
 * crawl rows.
 */
#include "core/app/startup.h"

#include <utility>

#include "core/crawl/job_restore.h"
#include "core/crawl/live_rows.h"
#include "core/store/crawl_backfill.h"

namespace quillon::app {

// The start-up and close work of other subsystems is wired here, one line each.

Result<void> backfill_crawl_facets_at_start(store::Connection& db) {
  return store::backfill_crawl_facets(db);
}

Result<void> restore_crawl_jobs_at_start(const runtime::AppHandle& app,
                                         const std::string& db_path) {
  return crawl::restore_crawl_jobs(app, db_path);
}

void close_request() { crawl::flush_live_crawl_rows(); }

store::StartupSteps startup_steps(const runtime::AppHandle& app) {
  store::StartupSteps steps;
  steps.data_dir = app.data_dir;
  steps.backfill_crawl_facets = &backfill_crawl_facets_at_start;
  // Captures the handle by value, so the step stays valid after startup_steps returns.
  steps.restore_crawl_jobs = [app](const std::string& db_path) {
    return restore_crawl_jobs_at_start(app, db_path);
  };
  return steps;
}

Result<void> setup_hook(Services& services) {
  Result<std::unique_ptr<store::LocalDb>> db = store::setup_local_db(startup_steps(services.app));
  if (!db.ok()) return fail(db.error());
  services.db = std::move(db).value();
  return ok_result();
}

}  // namespace quillon::app
