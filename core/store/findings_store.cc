/*
 * Replaces a crawl's requirement findings in crawl_issue_groups and maintains the ignored issues,
 * rebuilding recommendations after either change. sync_analysis_findings takes the project's
 * newest crawl and works inside one transaction. There it deletes the stored groups of each source
 * the findings name, inserts the merged findings and rematerialises the recommendations.
 * set_issue_ignored adds or removes an ignore row, then rematerialises for the newest crawl when
 * one exists. Both hold LocalDb's lock for their whole body.
 */
#include "core/store/findings_store.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include "core/store/crawl_queries.h"
#include "core/store/recommendation_store.h"
#include "core/store/schema.h"
#include "platform/json/writer.h"

namespace quillon::store {

namespace {

using analysis::RequirementFindingInput;

// ?3 fills both issue_type and title with the finding's name, and lifecycle is always 'Active'.
constexpr std::string_view kInsertFindingSql =
    "INSERT INTO crawl_issue_groups(crawl_id,issue_class,issue_type,title,detail,impact,"
    "confidence,effort,url_count,urls_json,priority,lifecycle,fixability) "
    "VALUES(?1,?2,?3,?3,?4,?5,?6,?7,?8,?9,?10,'Active',?11)";

// Removes every group of the crawl whose issue_class equals the source, whether or not the new
// findings still contain it.
Result<void> delete_source(Connection& db, std::int64_t crawl_id, const std::string& source) {
  Result<Statement> stmt =
      db.prepare("DELETE FROM crawl_issue_groups WHERE crawl_id=?1 AND issue_class=?2");
  if (!stmt.ok()) return fail(stmt.error());
  Result<void> bound = stmt->bind_int(1, crawl_id);
  if (bound.ok()) bound = stmt->bind_text(2, source);
  if (!bound.ok()) return bound;
  return stmt->run();
}

Result<void> insert_finding(Statement& stmt, std::int64_t crawl_id,
                            const RequirementFindingInput& finding) {
  // The severity gives impact and priority outright, and the defaults for effort and fixability
  // when the finding leaves them empty.
  const analysis::SeverityWords severity = analysis::severity_words(finding.severity);
  std::string urls;
  json::append_string_list(urls, finding.urls);
  // Reset lets one prepared statement serve every finding; all eleven parameters are bound again
  // each time.
  stmt.reset();
  Result<void> bound = stmt.bind_int(1, crawl_id);
  if (bound.ok()) bound = stmt.bind_text(2, finding.source);
  if (bound.ok()) bound = stmt.bind_text(3, finding.name);
  if (bound.ok()) bound = stmt.bind_text(4, finding.fix);
  if (bound.ok()) bound = stmt.bind_text(5, severity.impact);
  if (bound.ok()) bound = stmt.bind_text(6, finding.confidence.value_or("High"));
  if (bound.ok()) bound = stmt.bind_text(7, finding.effort.value_or(std::string(severity.effort)));
  // url_count is the length of the finding's url list, the same list written as JSON into
  // urls_json.
  if (bound.ok()) bound = stmt.bind_int(8, static_cast<std::int64_t>(finding.urls.size()));
  if (bound.ok()) bound = stmt.bind_text(9, urls);
  if (bound.ok()) bound = stmt.bind_int(10, severity.priority);
  if (bound.ok()) {
    bound = stmt.bind_text(11, finding.fixability.value_or(std::string(severity.fixability)));
  }
  if (!bound.ok()) return bound;
  return stmt.run();
}

Result<void> replace_findings(Connection& db, std::int64_t crawl_id,
                              const std::vector<RequirementFindingInput>& findings) {
  // Sources come from the unmerged input and each is deleted once. An empty findings list deletes
  // nothing but still rebuilds the recommendations.
  std::unordered_set<std::string> sources;
  for (const RequirementFindingInput& finding : findings) {
    if (!sources.insert(finding.source).second) continue;
    if (Result<void> erased = delete_source(db, crawl_id, finding.source); !erased.ok()) {
      return erased;
    }
  }
  // Merging happens after the deletions, so the merged groups replace every stored group of the
  // sources named.
  const std::vector<RequirementFindingInput> merged = analysis::merge_findings(findings);
  // The insert is prepared only when there is something to insert.
  if (!merged.empty()) {
    Result<Statement> stmt = db.prepare(kInsertFindingSql);
    if (!stmt.ok()) return fail(stmt.error());
    for (const RequirementFindingInput& finding : merged) {
      if (Result<void> put = insert_finding(*stmt, crawl_id, finding); !put.ok()) return put;
    }
  }
  // Runs on the same connection, and so inside the caller's transaction, reading the groups just
  // written.
  return materialize_recommendations(db, crawl_id);
}

Result<void> run_ignore_statement(Connection& db, const std::string& project_id,
                                  const std::string& issue_id, bool ignored) {
  // INSERT OR IGNORE makes ignoring an already-ignored issue succeed; deleting one that is not
  // ignored changes nothing and succeeds.
  Result<Statement> stmt = db.prepare(
      ignored ? "INSERT OR IGNORE INTO ignored_issue_groups(project_id,source_issue_id) "
                "VALUES(?1,?2)"
              : "DELETE FROM ignored_issue_groups WHERE project_id=?1 AND source_issue_id=?2");
  if (!stmt.ok()) return fail(stmt.error());
  Result<void> bound = stmt->bind_text(1, project_id);
  if (bound.ok()) bound = stmt->bind_text(2, issue_id);
  if (!bound.ok()) return bound;
  return stmt->run();
}

}  // namespace

Result<void> sync_analysis_findings(LocalDb& db, const std::string& project_id,
                                    const std::vector<RequirementFindingInput>& findings) {
  auto lock = db.lock();
  if (!lock.ok()) return fail(lock.error());
  Connection& conn = **lock;
  Result<std::optional<NewestCrawl>> crawl = read_newest_crawl(conn, project_id);
  if (!crawl.ok()) return fail(crawl.error());
  // A project without a crawl fails with kNoRowsText before anything is written.
  if (!crawl.value()) return fail(kNoRowsText);
  // One transaction, so that a failing sync leaves the earlier findings in place.
  Result<Transaction> transaction = Transaction::begin(conn);
  if (!transaction.ok()) return fail(transaction.error());
  if (Result<void> done = replace_findings(conn, (*crawl)->id, findings); !done.ok()) return done;
  return transaction->commit();
}

Result<void> set_issue_ignored(LocalDb& db, const std::string& project_id,
                               const std::string& issue_id, bool ignored) {
  auto lock = db.lock();
  if (!lock.ok()) return fail(lock.error());
  Connection& conn = **lock;
  // The table is ensured first because the insert and delete below need it to exist.
  if (Result<void> made = ensure_ignored_issues_table(conn); !made.ok()) return made;
  if (Result<void> ran = run_ignore_statement(conn, project_id, issue_id, ignored); !ran.ok()) {
    return ran;
  }
  Result<std::optional<NewestCrawl>> crawl = read_newest_crawl(conn, project_id);
  // Once the ignore row is written, a failed read or a missing crawl still returns success, and
  // the recommendations are not rebuilt.
  if (!crawl.ok() || !crawl.value()) return ok_result();
  return materialize_recommendations(conn, (*crawl)->id);
}

}  // namespace quillon::store
