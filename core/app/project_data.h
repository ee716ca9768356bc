// The delete_project_data command: when the user deletes a project, nothing of it stays on the
// machine, and no crawl still running for it brings anything back.
#pragma once

#include <string>

#include "core/store/database.h"
#include "platform/base/result.h"

namespace quillon::app {

inline constexpr const char* kProjectIdRequiredText = "Project ID is required";

// Trims the id by the Unicode White_Space property (blank: kProjectIdRequiredText, nothing
// touched) and, under LocalDb's lock (poisoned: kPoisonedLockText, nothing touched):
//   1. takes the project's job out of CRAWL_JOBS, which stops its crawl at the next batch and
//      keeps its task from writing anything more (live rows, job row, stored crawl, final
//      status, event): a task's final store checks, inside its own write transaction, that its
//      job is still registered;
//   2. deletes the project's rows of every local table in one transaction (store::
//      delete_project_rows); a database error is returned and nothing is deleted, and the job
//      stays stopped;
// then, the lock released, drops the project's CRAWL_PROGRESS and LIVE_CRAWL_ROWS entries, one
// store at a time. A poisoned lock of either returns kPoisonedLockText after the commit, the
// stores after it keeping their entries. Running it again, or for a project without data,
// succeeds and changes nothing.
// Thread rules: runs on the event-loop thread. CRAWL_JOBS is taken for one short step while
// LocalDb's lock is held; no crawl task takes LocalDb, so that nesting cannot deadlock.
Result<void> delete_project_data(store::LocalDb& db, const std::string& project_id);

}  // namespace quillon::app
