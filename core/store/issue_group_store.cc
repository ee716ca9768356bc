/*
 * Turns grouped crawl issues into crawl_issue_groups rows and reads them back. On the write path,
 * crawl rows go through group_crawl_issues, then write_built_issue_groups prepares one statement
 * and reuses it for every group, with bind_group deriving advice, priority and lifecycle from each
 * group's class and type. materialize_issue_groups chains that write with a rebuild of the crawl's
 * recommendations. list_issue_groups reads the crawl's groups in priority order, then checks each
 * id against the project's ignored_issue_groups to set its status.
 */
#include "core/store/issue_group_store.h"

#include <string_view>
#include <utility>

#include "core/store/crawl_queries.h"
#include "core/store/recommendation_store.h"
#include "platform/json/writer.h"

namespace quillon::store {

namespace {

using analysis::CrawlIssueGroup;
using analysis::IssueIdSet;
using analysis::StoredIssueGroup;
using records::CrawlRow;

// Confidence is the literal 'High' in the SQL, so every placeholder after ?6 sits one column
// later: ?7 is effort, not confidence. The two statements differ only in INSERT versus INSERT OR
// REPLACE, so bind_group serves both.
constexpr std::string_view kInsertGroupSql =
    "INSERT INTO crawl_issue_groups(crawl_id,issue_class,issue_type,title,detail,impact,"
    "confidence,effort,url_count,urls_json,priority,lifecycle,fixability) "
    "VALUES(?1,?2,?3,?4,?5,?6,'High',?7,?8,?9,?10,?11,?12)";
constexpr std::string_view kReplaceGroupSql =
    "INSERT OR REPLACE INTO crawl_issue_groups(crawl_id,issue_class,issue_type,title,detail,"
    "impact,confidence,effort,url_count,urls_json,priority,lifecycle,fixability) "
    "VALUES(?1,?2,?3,?4,?5,?6,'High',?7,?8,?9,?10,?11,?12)";

// JSON array text of the URLs in their given order, the form that read_url_list turns back into a
// list.
std::string urls_json(const std::vector<std::string>& urls) {
  std::string out;
  json::append_string_list(out, urls);
  return out;
}

// Binds all twelve placeholders. Once a bind fails, the later ones are skipped and that failure is
// returned.
Result<void> bind_group(Statement& stmt, std::int64_t crawl_id, const CrawlIssueGroup& group,
                        const IssueIdSet& previous_ids) {
  const analysis::IssueGroupAdvice advice = analysis::issue_group_advice(group.issue_class);
  // A group is Persistent when its class/type id was already in previous_ids. An empty set makes
  // every group New.
  const bool persistent =
      previous_ids.contains(analysis::issue_id(group.issue_class, group.issue_type));
  Result<void> bound = stmt.bind_int(1, crawl_id);
  if (bound.ok()) bound = stmt.bind_text(2, group.issue_class);
  if (bound.ok()) bound = stmt.bind_text(3, group.issue_type);
  // The issue type also fills the title column.
  if (bound.ok()) bound = stmt.bind_text(4, group.issue_type);
  if (bound.ok()) bound = stmt.bind_text(5, advice.detail);
  if (bound.ok()) bound = stmt.bind_text(6, advice.impact);
  if (bound.ok()) bound = stmt.bind_text(7, advice.effort);
  if (bound.ok()) bound = stmt.bind_int(8, static_cast<std::int64_t>(group.urls.size()));
  if (bound.ok()) bound = stmt.bind_text(9, urls_json(group.urls));
  if (bound.ok()) {
    // Priority depends only on the class advice's impact and effort, so every group of one class
    // gets the same priority.
    bound = stmt.bind_int(10, analysis::issue_group_priority(advice.impact, advice.effort));
  }
  if (bound.ok()) bound = stmt.bind_text(11, persistent ? "Persistent" : "New");
  if (bound.ok()) bound = stmt.bind_text(12, advice.fixability);
  return bound;
}

// Whether the project ignores the id; a failing question counts as not ignored.
bool is_ignored(Connection& db, const std::string& project_id, const std::string& id) {
  Result<Statement> stmt = db.prepare(
      "SELECT EXISTS(SELECT 1 FROM ignored_issue_groups WHERE project_id=?1 AND "
      "source_issue_id=?2)");
  if (!stmt.ok() || !stmt->bind_text(1, project_id).ok() || !stmt->bind_text(2, id).ok()) {
    return false;
  }
  Result<bool> row = stmt->step();
  // EXISTS yields 0 or 1, so a nonzero first column of a successful row is the only ignored case.
  return row.ok() && row.value() && stmt->column_int(0) != 0;
}

// Column positions follow the SELECT in list_issue_groups. The id is recomputed from class and
// type rather than read, and count comes from url_count.
StoredIssueGroup read_group(const Statement& stmt) {
  StoredIssueGroup group;
  group.issue_class = stmt.column_text(0);
  group.issue_type = stmt.column_text(1);
  group.id = analysis::issue_id(group.issue_class, group.issue_type);
  group.title = stmt.column_text(2);
  group.detail = stmt.column_text(3);
  group.impact = stmt.column_text(4);
  group.confidence = stmt.column_text(5);
  group.effort = stmt.column_text(6);
  group.count = stmt.column_int(7);
  group.urls = analysis::read_url_list(stmt.column_text(8));
  group.priority = stmt.column_int(9);
  group.lifecycle = stmt.column_text(10);
  group.fixability = stmt.column_text(11);
  return group;
}

}  // namespace

Result<void> write_crawl_issue_groups(Connection& db, std::int64_t crawl_id,
                                      const std::vector<CrawlRow>& rows,
                                      const IssueIdSet& previous_ids, GroupWrite mode) {
  // Wraps the vector as a row source so both overloads share one grouping path.
  return write_crawl_issue_groups(db, crawl_id, records::row_source(rows), previous_ids, mode);
}

Result<void> write_crawl_issue_groups(Connection& db, std::int64_t crawl_id,
                                      const records::CrawlRowSource& rows,
                                      const IssueIdSet& previous_ids, GroupWrite mode) {
  return write_built_issue_groups(db, crawl_id, analysis::group_crawl_issues(rows), previous_ids,
                                  mode);
}

Result<void> write_built_issue_groups(Connection& db, std::int64_t crawl_id,
                                      const std::vector<CrawlIssueGroup>& groups,
                                      const IssueIdSet& previous_ids, GroupWrite mode) {
  // With no groups nothing is prepared, so an empty grouping succeeds without touching the table.
  if (groups.empty()) return ok_result();
  Result<Statement> stmt =
      db.prepare(mode == GroupWrite::kInsert ? kInsertGroupSql : kReplaceGroupSql);
  if (!stmt.ok()) return fail(stmt.error());
  for (const CrawlIssueGroup& group : groups) {
    // Resets the reused statement so that it can be bound and run again for the next group.
    stmt->reset();
    if (Result<void> bound = bind_group(*stmt, crawl_id, group, previous_ids); !bound.ok()) {
      return bound;
    }
    // A failing run, for instance an existing key under kInsert, ends the loop. No transaction is
    // opened here, so groups written earlier stay.
    if (Result<void> ran = stmt->run(); !ran.ok()) return ran;
  }
  return ok_result();
}

Result<void> materialize_issue_groups(Connection& db, std::int64_t crawl_id,
                                      const std::vector<CrawlRow>& rows,
                                      const IssueIdSet& previous_ids) {
  Result<void> written =
      write_crawl_issue_groups(db, crawl_id, rows, previous_ids, GroupWrite::kInsertOrReplace);
  if (!written.ok()) return written;
  // Recommendations are rebuilt only after every group was written; a failed group write skips the
  // rebuild.
  return materialize_recommendations(db, crawl_id);
}

IssueIdSet load_issue_ids(Connection& db, std::int64_t crawl_id) {
  Result<IssueIdSet> ids = read_issue_id_set(db, crawl_id);
  // Any read failure collapses to an empty set, which makes every group of a write that uses it
  // New.
  return ids.ok() ? std::move(ids).value() : IssueIdSet{};
}

Result<std::vector<StoredIssueGroup>> list_issue_groups(Connection& db,
                                                        const std::string& project_id,
                                                        std::int64_t crawl_id) {
  Result<Statement> stmt = db.prepare(
      "SELECT issue_class,issue_type,title,detail,impact,confidence,effort,url_count,urls_json,"
      "priority,lifecycle,fixability FROM crawl_issue_groups WHERE crawl_id=?1 ORDER BY priority "
      "DESC,url_count DESC,issue_class,issue_type");
  if (!stmt.ok()) return fail(stmt.error());
  if (Result<void> bound = stmt->bind_int(1, crawl_id); !bound.ok()) return fail(bound.error());
  std::vector<StoredIssueGroup> groups;
  // each_row calls the lambda once per row, and read_group reads the current row through the same
  // statement.
  Result<void> read = stmt->each_row([&] { groups.push_back(read_group(*stmt)); });
  if (!read.ok()) return fail(read.error());
  // Asked after the listing statement is done, so that the two never interleave.
  for (StoredIssueGroup& group : groups) {
    // Each group costs one separate prepared query against ignored_issue_groups.
    group.status = is_ignored(db, project_id, group.id) ? "ignored" : "active";
  }
  return groups;
}

}  // namespace quillon::store
