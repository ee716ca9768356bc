// Small queries on the stored crawls: who owns a crawl, a project's newest and previous crawl, a
// project's crawls in order, a crawl's row and issue-group counts and issue ids, and the in-place
// changes of a stored crawl's rows that a single-URL re-test makes.
//
// Thread rules: the functions run on whatever connection the caller holds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/issue_groups.h"
#include "core/records/crawl_row.h"
#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

// The crawl id when the crawl belongs to the project; kNoRowsText when there is no such crawl of
// the project, SQLite's text when the query fails.
Result<std::int64_t> read_crawl_ownership(Connection& db, std::int64_t crawl_id,
                                          const std::string& project_id);

// A project's newest crawl: its id and stored URL count.
struct NewestCrawl {
  std::int64_t id = 0;
  std::int64_t url_count = 0;

  bool operator==(const NewestCrawl&) const = default;
};
// The project's newest crawl (created_at, then id, descending); nullopt when the project has
// none, SQLite's text when the query fails.
Result<std::optional<NewestCrawl>> read_newest_crawl(Connection& db, const std::string& project_id);

// The project's most recent crawl other than crawl_id (created_at, then id, descending); nullopt
// when there is none or the read fails.
std::optional<std::int64_t> read_previous_crawl(Connection& db, const std::string& project_id,
                                                std::int64_t crawl_id);

// A stored crawl and its project.
struct CrawlOwner {
  std::int64_t crawl_id = 0;
  std::string project_id;
};
// Every stored crawl, by project, then oldest first (created_at, then id).
Result<std::vector<CrawlOwner>> read_all_crawls(Connection& db);

// The number of stored rows of the crawl.
Result<std::int64_t> crawl_row_count(Connection& db, std::int64_t crawl_id);
// The number of the crawl's issue groups.
Result<std::int64_t> issue_group_count(Connection& db, std::int64_t crawl_id);
// The issue ids ("class::type") of the crawl's groups; a row that does not read is skipped.
Result<analysis::IssueIdSet> read_issue_id_set(Connection& db, std::int64_t crawl_id);

// A stored row and its position.
struct StoredRowMatch {
  std::int64_t position = 0;
  records::CrawlRow row;
};
// The first stored row of the crawl (in position order) whose URL equals url, trailing slashes
// ignored on both sides; nullopt when no row matches. A stored row that does not read fails the
// search with the JSON layer's text.
Result<std::optional<StoredRowMatch>> find_stored_row(Connection& db, std::int64_t crawl_id,
                                                      const std::string& url);

// Replaces the text of one stored row.
Result<void> update_stored_row(Connection& db, std::int64_t crawl_id, std::int64_t position,
                               const std::string& row_json);

// Deletes the crawl's issue groups except those of the classes the front end syncs
// ("Requirements", "Performance", "Agent Readiness").
Result<void> delete_derived_issue_groups(Connection& db, std::int64_t crawl_id);

}  // namespace quillon::store
