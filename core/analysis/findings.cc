#include "core/analysis/findings.h"

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/analysis/recommendations.h"
#include "core/store/schema.h"
#include "platform/json/record_reader.h"
#include "platform/json/writer.h"

namespace quillon::analysis {

namespace {

using store::Connection;
using store::Statement;

// The database layer's text for a single-row query that found no row.
constexpr const char* kNoRowsText = "Query returned no rows";

constexpr std::string_view kFindingKeys[] = {
    "source", "name", "severity", "fix", "urls", "confidence", "effort", "fixability",
};
constexpr json::RecordShape kFindingShape{
    "struct RequirementFindingInput",
    "struct RequirementFindingInput with 8 elements",
    kFindingKeys,
    std::size(kFindingKeys),
    0b11111,
    5,
};

constexpr std::string_view kInsertFindingSql =
    "INSERT INTO crawl_issue_groups(crawl_id,issue_class,issue_type,title,detail,impact,"
    "confidence,effort,url_count,urls_json,priority,lifecycle,fixability) "
    "VALUES(?1,?2,?3,?3,?4,?5,?6,?7,?8,?9,?10,'Active',?11)";

// What a severity word stands for; an unknown word (case-sensitive) takes the last row.
struct SeverityRow {
  std::string_view severity;
  std::string_view impact;
  std::int64_t priority;
  std::string_view effort;
  std::string_view fixability;
};
constexpr SeverityRow kSeverities[] = {
    {"Critical", "High", 150, "Medium", "Assisted"},
    {"High", "High", 100, "Medium", "Assisted"},
    {"Medium", "Medium", 67, "Medium", "Assisted"},
};
constexpr SeverityRow kOtherSeverity = {"", "Low", 100, "Low", "Automatable"};

const SeverityRow& severity_row(std::string_view severity) {
  for (const SeverityRow& row : kSeverities) {
    if (row.severity == severity) return row;
  }
  return kOtherSeverity;
}

// The findings that become groups: those with URLs, one per (source, name) in order of first
// sight, later ones of the same pair adding their URLs to the first.
std::vector<RequirementFindingInput> merge_findings(
    const std::vector<RequirementFindingInput>& findings) {
  std::vector<RequirementFindingInput> merged;
  std::unordered_map<std::string, std::size_t> index;
  for (const RequirementFindingInput& finding : findings) {
    if (finding.urls.empty()) continue;
    std::string key = std::to_string(finding.source.size()) + ':' + finding.source + finding.name;
    auto [at, fresh] = index.try_emplace(std::move(key), merged.size());
    if (fresh) {
      merged.push_back(finding);
    } else {
      std::vector<std::string>& urls = merged[at->second].urls;
      urls.insert(urls.end(), finding.urls.begin(), finding.urls.end());
    }
  }
  return merged;
}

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
  const SeverityRow& severity = severity_row(finding.severity);
  std::string urls;
  json::append_string_list(urls, finding.urls);
  stmt.reset();
  Result<void> bound = stmt.bind_int(1, crawl_id);
  if (bound.ok()) bound = stmt.bind_text(2, finding.source);
  if (bound.ok()) bound = stmt.bind_text(3, finding.name);
  if (bound.ok()) bound = stmt.bind_text(4, finding.fix);
  if (bound.ok()) bound = stmt.bind_text(5, severity.impact);
  if (bound.ok()) bound = stmt.bind_text(6, finding.confidence.value_or("High"));
  if (bound.ok()) bound = stmt.bind_text(7, finding.effort.value_or(std::string(severity.effort)));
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
  std::unordered_set<std::string> sources;
  for (const RequirementFindingInput& finding : findings) {
    if (!sources.insert(finding.source).second) continue;
    if (Result<void> erased = delete_source(db, crawl_id, finding.source); !erased.ok()) {
      return erased;
    }
  }
  const std::vector<RequirementFindingInput> merged = merge_findings(findings);
  if (!merged.empty()) {
    Result<Statement> stmt = db.prepare(kInsertFindingSql);
    if (!stmt.ok()) return fail(stmt.error());
    for (const RequirementFindingInput& finding : merged) {
      if (Result<void> put = insert_finding(*stmt, crawl_id, finding); !put.ok()) return put;
    }
  }
  return materialize_recommendations(db, crawl_id);
}

Result<void> run_ignore_statement(Connection& db, const std::string& project_id,
                                  const std::string& issue_id, bool ignored) {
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

Result<void> ensure_ignored_issues_table(Connection& db) {
  return db.exec(store::kIgnoredIssueGroupsTableSql);
}

Result<RequirementFindingInput> read_requirement_finding_input(const json::Json& value) {
  json::ValueReader in(value);
  RequirementFindingInput finding;
  Result<void> read =
      in.read_struct(kFindingShape, [&](std::size_t index, auto& field) -> Result<void> {
        switch (index) {
          case 0:
            return json::read_field(field, finding.source);
          case 1:
            return json::read_field(field, finding.name);
          case 2:
            return json::read_field(field, finding.severity);
          case 3:
            return json::read_field(field, finding.fix);
          case 4:
            return json::read_field(field, finding.urls);
          case 5:
            return json::read_field(field, finding.confidence);
          case 6:
            return json::read_field(field, finding.effort);
          default:
            return json::read_field(field, finding.fixability);
        }
      });
  if (!read.ok()) return fail(read.error());
  return finding;
}

Result<void> sync_analysis_findings(store::LocalDb& db, const std::string& project_id,
                                    const std::vector<RequirementFindingInput>& findings) {
  auto lock = db.lock();
  if (!lock.ok()) return fail(lock.error());
  Connection& conn = **lock;
  Result<std::optional<std::int64_t>> crawl = newest_crawl_id(conn, project_id);
  if (!crawl.ok()) return fail(crawl.error());
  if (!crawl.value()) return fail(kNoRowsText);
  // One transaction, so that a failing sync leaves the earlier findings in place.
  Result<store::Transaction> transaction = store::Transaction::begin(conn);
  if (!transaction.ok()) return fail(transaction.error());
  if (Result<void> done = replace_findings(conn, **crawl, findings); !done.ok()) return done;
  return transaction->commit();
}

Result<void> set_issue_ignored(store::LocalDb& db, const std::string& project_id,
                               const std::string& issue_id, bool ignored) {
  auto lock = db.lock();
  if (!lock.ok()) return fail(lock.error());
  Connection& conn = **lock;
  if (Result<void> made = ensure_ignored_issues_table(conn); !made.ok()) return made;
  if (Result<void> ran = run_ignore_statement(conn, project_id, issue_id, ignored); !ran.ok()) {
    return ran;
  }
  Result<std::optional<std::int64_t>> crawl = newest_crawl_id(conn, project_id);
  if (!crawl.ok() || !crawl.value()) return ok_result();
  return materialize_recommendations(conn, **crawl);
}

}  // namespace quillon::analysis
