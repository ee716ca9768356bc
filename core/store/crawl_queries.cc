/*
 * Single-statement reads and writes over crawls, crawl_rows and crawl_issue_groups, each
 * preparing, binding and stepping its own statement on the caller's connection. single_int serves
 * the queries that yield one integer and fails with kNoRowsText when the query returns no row. The
 * functions keep no state between calls and take no lock of their own.
 */
#include "core/store/crawl_queries.h"

#include <functional>
#include <string_view>
#include <utility>

namespace quillon::store {

namespace {

// Reads column 0 of the first row only; bind fills the parameters before the step, and its failure
// is passed on.
Result<std::int64_t> single_int(Connection& db, std::string_view sql,
                                const std::function<Result<void>(Statement&)>& bind) {
  Result<Statement> query = db.prepare(sql);
  if (!query.ok()) return fail(query.error());
  if (auto r = bind(query.value()); !r.ok()) return fail(r.error());
  Result<bool> row = query->step();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return fail(kNoRowsText);
  return query->column_int(0);
}

// Strips every trailing '/', so "/docs//" and "/docs" compare equal, and "/" becomes "".
std::string_view trim_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

// Returns the crawl's own id when it belongs to project_id; an unknown id and a crawl of another
// project both fail with kNoRowsText.
Result<std::int64_t> read_crawl_ownership(Connection& db, std::int64_t crawl_id,
                                          const std::string& project_id) {
  return single_int(db, "SELECT id FROM crawls WHERE id=?1 AND project_id=?2",
                    [&](Statement& s) -> Result<void> {
                      if (auto r = s.bind_int(1, crawl_id); !r.ok()) return r;
                      return s.bind_text(2, project_id);
                    });
}

// Uses the same newest-first order as the crawl lists; a project with no crawls gives nullopt
// rather than an error.
Result<std::optional<NewestCrawl>> read_newest_crawl(Connection& db,
                                                     const std::string& project_id) {
  Result<Statement> query = db.prepare(
      "SELECT id,url_count FROM crawls WHERE project_id=?1 ORDER BY created_at DESC,id DESC "
      "LIMIT 1");
  if (!query.ok()) return fail(query.error());
  if (auto r = query->bind_text(1, project_id); !r.ok()) return fail(r.error());
  Result<bool> row = query->step();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return std::optional<NewestCrawl>();
  return std::optional<NewestCrawl>(NewestCrawl{query->column_int(0), query->column_int(1)});
}

// The newest crawl of the project other than crawl_id. Having no such crawl and any query error
// both give nullopt, so callers cannot tell them apart.
std::optional<std::int64_t> read_previous_crawl(Connection& db, const std::string& project_id,
                                                std::int64_t crawl_id) {
  Result<std::int64_t> id = single_int(
      db,
      "SELECT id FROM crawls WHERE project_id=?1 AND id<>?2 ORDER BY created_at DESC,id DESC "
      "LIMIT 1",
      [&](Statement& s) -> Result<void> {
        if (auto r = s.bind_text(1, project_id); !r.ok()) return r;
        return s.bind_int(2, crawl_id);
      });
  if (!id.ok()) return std::nullopt;
  return id.value();
}

// Every crawl, grouped by project and oldest first within each project.
Result<std::vector<CrawlOwner>> read_all_crawls(Connection& db) {
  Result<Statement> crawls =
      db.prepare("SELECT id,project_id FROM crawls ORDER BY project_id,created_at,id");
  if (!crawls.ok()) return fail(crawls.error());
  std::vector<CrawlOwner> list;
  Result<void> read = crawls->each_row([&] {
    list.push_back(CrawlOwner{crawls->column_int(0), crawls->column_text(1)});
  });
  if (!read.ok()) return fail(read.error());
  return list;
}

Result<std::int64_t> crawl_row_count(Connection& db, std::int64_t crawl_id) {
  return single_int(db, "SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=?1",
                    [&](Statement& s) { return s.bind_int(1, crawl_id); });
}

Result<std::int64_t> issue_group_count(Connection& db, std::int64_t crawl_id) {
  return single_int(db, "SELECT COUNT(*) FROM crawl_issue_groups WHERE crawl_id=?1",
                    [&](Statement& s) { return s.bind_int(1, crawl_id); });
}

Result<analysis::IssueIdSet> read_issue_id_set(Connection& db, std::int64_t crawl_id) {
  Result<Statement> query =
      db.prepare("SELECT issue_class,issue_type FROM crawl_issue_groups WHERE crawl_id=?1");
  if (!query.ok()) return fail(query.error());
  if (auto r = query->bind_int(1, crawl_id); !r.ok()) return fail(r.error());
  analysis::IssueIdSet ids;
  Result<void> read = query->each_row([&] {
    // Rows with a NULL class or a NULL type are skipped.
    auto issue_class = query->column_optional_text(0);
    auto issue_type = query->column_optional_text(1);
    if (issue_class && issue_type) ids.insert(analysis::issue_id(*issue_class, *issue_type));
  });
  if (!read.ok()) return fail(read.error());
  return ids;
}

// Scans rows in position order, and the first row whose URL matches once trailing slashes are
// ignored wins, so later duplicates are never returned. A row whose JSON does not read fails the
// whole search, unlike the page readers, which skip such rows.
Result<std::optional<StoredRowMatch>> find_stored_row(Connection& db, std::int64_t crawl_id,
                                                      const std::string& url) {
  Result<Statement> stmt =
      db.prepare("SELECT position,row_json FROM crawl_rows WHERE crawl_id=?1 ORDER BY position");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return fail(r.error());
  const std::string_view wanted = trim_slashes(url);
  std::optional<StoredRowMatch> found;
  Result<void> read = stmt->each_row([&]() -> Result<bool> {
    Result<records::CrawlRow> row = records::read_crawl_row(stmt->column_text(1));
    if (!row.ok()) return fail(row.error());
    if (trim_slashes(row->url) != wanted) return true;
    found = StoredRowMatch{stmt->column_int(0), std::move(row).value()};
    // Returning false ends the scan at the match.
    return false;
  });
  if (!read.ok()) return fail(read.error());
  return found;
}

// When no row has this (crawl_id, position), the UPDATE changes nothing and is not treated as an
// error here.
Result<void> update_stored_row(Connection& db, std::int64_t crawl_id, std::int64_t position,
                               const std::string& row_json) {
  Result<Statement> stmt =
      db.prepare("UPDATE crawl_rows SET row_json=?3 WHERE crawl_id=?1 AND position=?2");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return r;
  if (auto r = stmt->bind_int(2, position); !r.ok()) return r;
  if (auto r = stmt->bind_text(3, row_json); !r.ok()) return r;
  return stmt->run();
}

// Keeps the groups of the three listed classes. Groups with a NULL issue_class also survive, since
// NOT IN on NULL is not true in SQL.
Result<void> delete_derived_issue_groups(Connection& db, std::int64_t crawl_id) {
  Result<Statement> drop = db.prepare(
      "DELETE FROM crawl_issue_groups WHERE crawl_id=?1 AND issue_class NOT IN "
      "('Requirements','Performance','Agent Readiness')");
  if (!drop.ok()) return fail(drop.error());
  if (auto r = drop->bind_int(1, crawl_id); !r.ok()) return r;
  return drop->run();
}

}  // namespace quillon::store
