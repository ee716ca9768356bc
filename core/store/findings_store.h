// Front-end findings and ignored issues: the two commands with which the front end changes what
// a project's issue lists show. sync_analysis_findings stores findings the front end computed
// itself as issue groups (lifecycle "Active") of the project's newest crawl, replacing what
// earlier syncs stored for the same sources; set_issue_ignored marks an issue id as ignored for
// every crawl of a project, past and future, or clears the mark.
//
// Thread rules: both commands hold LocalDb's lock for their whole body; a poisoned lock fails
// them with kPoisonedLockText before anything is done.
#pragma once

#include <string>
#include <vector>

#include "core/analysis/findings.h"
#include "core/store/database.h"
#include "platform/base/result.h"

namespace quillon::store {

// The sync_analysis_findings command. Fails with "Query returned no rows" when the project has
// no crawl. For each distinct source of the findings, the newest crawl's groups of that class are
// replaced by the source's findings that list URLs; findings of one source with the same name
// become one group with their URL lists joined in order. Then the crawl's recommendations are
// rebuilt. All of it runs in one transaction: on any failure nothing has changed.
Result<void> sync_analysis_findings(LocalDb& db, const std::string& project_id,
                                    const std::vector<analysis::RequirementFindingInput>& findings);

// The set_issue_ignored command: stores (ignored) or removes the mark for the issue id, which is
// taken as given, then rebuilds the recommendations of the project's newest crawl when it has
// one. Ignoring twice keeps the first mark; restoring an id that is not ignored succeeds.
Result<void> set_issue_ignored(LocalDb& db, const std::string& project_id,
                               const std::string& issue_id, bool ignored);

}  // namespace quillon::store
