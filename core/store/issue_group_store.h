// Stored issue groups: the groups of a crawl's rows written to crawl_issue_groups with their
// advice, priority and lifecycle, the ids of a crawl's groups, and the listing of a crawl's
// groups with their ignored or active status for a project.
//
// Thread rules: the functions run on whatever connection the caller holds (the shared one under
// LocalDb's lock, or a background connection of the caller's own) and open no transaction of
// their own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/analysis/issue_groups.h"
#include "core/records/crawl_row.h"
#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

enum class GroupWrite {
  kInsert,           // a new crawl: a group that exists already is an error
  kInsertOrReplace,  // a rebuild: a group with the same key is replaced
};

// Writes the rows' groups for the crawl with their advice and priority; a group is "Persistent"
// when its id is in previous_ids, else "New". Stops at the first failure with SQLite's or the
// JSON layer's text; groups written before it stay. Does not touch recommendations.
Result<void> write_crawl_issue_groups(Connection& db, std::int64_t crawl_id,
                                      const std::vector<records::CrawlRow>& rows,
                                      const analysis::IssueIdSet& previous_ids, GroupWrite mode);
Result<void> write_crawl_issue_groups(Connection& db, std::int64_t crawl_id,
                                      const records::CrawlRowSource& rows,
                                      const analysis::IssueIdSet& previous_ids, GroupWrite mode);
// The same write of groups made already (group_crawl_issues() of the rows).
Result<void> write_built_issue_groups(Connection& db, std::int64_t crawl_id,
                                      const std::vector<analysis::CrawlIssueGroup>& groups,
                                      const analysis::IssueIdSet& previous_ids, GroupWrite mode);

// write_crawl_issue_groups with kInsertOrReplace, then rebuilds the crawl's recommendations
// (also when there were no groups) and returns that result. Deletes no existing group: callers
// that rebuild delete first. Requires: crawl_issue_groups exists.
Result<void> materialize_issue_groups(Connection& db, std::int64_t crawl_id,
                                      const std::vector<records::CrawlRow>& rows,
                                      const analysis::IssueIdSet& previous_ids);

// The ids of the crawl's stored groups (read_issue_id_set), or the empty set when they cannot
// be read. Never fails.
analysis::IssueIdSet load_issue_ids(Connection& db, std::int64_t crawl_id);

// The crawl's groups by priority descending, URL count descending, then class and type
// ascending, each with its status for project_id ("active" also when the ignored check itself
// fails). A failing prepare, bind, step or column read fails the whole list with SQLite's text.
// Requires: crawl_issue_groups exists (ignored_issue_groups may be missing).
Result<std::vector<analysis::StoredIssueGroup>> list_issue_groups(Connection& db,
                                                                  const std::string& project_id,
                                                                  std::int64_t crawl_id);

}  // namespace quillon::store
