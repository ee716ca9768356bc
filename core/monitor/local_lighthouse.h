// Lighthouse audits run on this machine: run_local_lighthouse asks the rendering service's
// Lighthouse endpoint to audit one public page on the mobile strategy and keeps the audit in
// local_lighthouse_reports; for 24 hours (by SQLite's clock) a stored audit answers instead,
// unless the caller forces a new run. load_local_lighthouse_report hands out a stored HTML
// report for export; it never travels with a run's answer.
// Thread rules: run_local_lighthouse runs as a runtime task and blocks on the name lookup and the
// audit (up to 180 s); LocalDb's lock is held only for the table batch with the cache lookup and
// for the insert, never across the lookup or the wait.
#pragma once

#include <cstdint>
#include <string>

#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::monitor {

// The audit object (see the header comment of local_lighthouse_internal.h for its keys), or
// the first failure's message in the order the checks run.
Result<json::Json> run_local_lighthouse(store::LocalDb& db, const std::string& project_id,
                                        const std::string& url, bool force);

// The stored HTML report of the audit (the empty text when the runner sent none).
Result<std::string> load_local_lighthouse_report(store::LocalDb& db, std::int64_t report_id);

}  // namespace quillon::monitor
