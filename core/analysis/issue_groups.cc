#include "core/analysis/issue_groups.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/analysis/recommendations.h"
#include "core/store/schema.h"
#include "platform/json/writer.h"

namespace quillon::analysis {

namespace {

using records::CrawlRow;
using store::Connection;
using store::Statement;

constexpr std::string_view kGeneralAdvice =
    "Review the stored crawl evidence and correct the responsible source template or page.";

struct AdviceRow {
  std::string_view issue_class;
  std::string_view detail;
  std::string_view impact;
  std::string_view effort;
  std::string_view fixability;
};

constexpr AdviceRow kAdvice[] = {
    {"Canonicals",
     "Set one absolute canonical to the preferred indexable URL and keep internal links "
     "consistent with it.",
     "High", "Low", "Automatable"},
    {"Page Titles",
     "Create a unique title that accurately describes the page intent and avoids boilerplate "
     "duplication.",
     "Medium", "Low", "Automatable"},
    {"H1",
     "Add one visible primary heading aligned with the page title and dominant search intent.",
     "Medium", "Low", "Automatable"},
    {"Structured Data",
     "Add or repair JSON-LD using properties supported for the page type, then validate it.",
     "Medium", "Low", "Automatable"},
    {"Directives",
     "Verify that robots directives match the intended indexation state and remove conflicting "
     "directives.",
     "High", "Medium", "Assisted"},
    {"Response Codes",
     "Restore the URL, redirect it to the closest relevant page, and update internal links to "
     "the failing address.",
     "High", "High", "Manual"},
    {"Security",
     "Correct the reported transport or browser security weakness at the server or template "
     "level.",
     "High", "High", "Manual"},
    {"Content",
     "Add verifiable page-specific value or consolidate the URL when it does not satisfy a "
     "distinct intent.",
     "Medium", "Medium", "Assisted"},
    {"Links",
     "Add relevant contextual internal links and make important URLs reachable through the site "
     "hierarchy.",
     "Medium", "Medium", "Assisted"},
    {"Meta Description",
     "Write a page-specific search snippet that summarizes the answer and gives a concrete "
     "reason to click.",
     "Low", "Low", "Automatable"},
    {"H2",
     "Add descriptive section headings that expose the page structure and important subtopics.",
     "Low", "Low", "Automatable"},
    {"Delivery",
     "Reduce response latency or payload size using caching, compression, optimized assets and "
     "backend profiling.",
     "Low", "High", "Manual"},
    {"Accessibility",
     "Fix the reported accessibility rule in the shared component, then verify representative "
     "pages.",
     "Low", "High", "Manual"},
    {"JavaScript", kGeneralAdvice, "Low", "High", "Manual"},
};

constexpr AdviceRow kDefaultAdvice = {"", kGeneralAdvice, "Low", "Medium", "Assisted"};

constexpr std::string_view kInsertGroupSql =
    "INSERT INTO crawl_issue_groups(crawl_id,issue_class,issue_type,title,detail,impact,"
    "confidence,effort,url_count,urls_json,priority,lifecycle,fixability) "
    "VALUES(?1,?2,?3,?4,?5,?6,'High',?7,?8,?9,?10,?11,?12)";
constexpr std::string_view kReplaceGroupSql =
    "INSERT OR REPLACE INTO crawl_issue_groups(crawl_id,issue_class,issue_type,title,detail,"
    "impact,confidence,effort,url_count,urls_json,priority,lifecycle,fixability) "
    "VALUES(?1,?2,?3,?4,?5,?6,'High',?7,?8,?9,?10,?11,?12)";

std::string urls_json(const std::vector<std::string>& urls) {
  std::string out;
  json::append_string_list(out, urls);
  return out;
}

Result<void> bind_group(Statement& stmt, std::int64_t crawl_id, const CrawlIssueGroup& group,
                        const IssueIdSet& previous_ids) {
  const IssueGroupAdvice advice = issue_group_advice(group.issue_class);
  const bool persistent = previous_ids.contains(issue_id(group.issue_class, group.issue_type));
  Result<void> bound = stmt.bind_int(1, crawl_id);
  if (bound.ok()) bound = stmt.bind_text(2, group.issue_class);
  if (bound.ok()) bound = stmt.bind_text(3, group.issue_type);
  if (bound.ok()) bound = stmt.bind_text(4, group.issue_type);
  if (bound.ok()) bound = stmt.bind_text(5, advice.detail);
  if (bound.ok()) bound = stmt.bind_text(6, advice.impact);
  if (bound.ok()) bound = stmt.bind_text(7, advice.effort);
  if (bound.ok()) bound = stmt.bind_int(8, static_cast<std::int64_t>(group.urls.size()));
  if (bound.ok()) bound = stmt.bind_text(9, urls_json(group.urls));
  if (bound.ok()) bound = stmt.bind_int(10, issue_group_priority(advice.impact, advice.effort));
  if (bound.ok()) bound = stmt.bind_text(11, persistent ? "Persistent" : "New");
  if (bound.ok()) bound = stmt.bind_text(12, advice.fixability);
  return bound;
}

// The parsed address list, or empty when the text is not an array of strings.
std::vector<std::string> parse_urls(const std::string& text) {
  Result<json::Json> parsed = json::parse_arguments(text);
  if (!parsed.ok()) return {};
  Result<std::vector<std::string>> urls = json::read_string_list(parsed.value());
  return urls.ok() ? std::move(urls).value() : std::vector<std::string>{};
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
  return row.ok() && row.value() && stmt->column_int(0) != 0;
}

}  // namespace

Result<void> ensure_issue_groups_table(Connection& db) {
  if (Result<void> made = db.exec(store::kCrawlIssueGroupsTableSql); !made.ok()) return made;
  return db.exec(store::kCrawlIssueGroupsIndexSql);
}

IssueGroupAdvice issue_group_advice(std::string_view issue_class) {
  const AdviceRow* found = &kDefaultAdvice;
  for (const AdviceRow& row : kAdvice) {
    if (row.issue_class == issue_class) {
      found = &row;
      break;
    }
  }
  return {std::string(found->detail), found->impact, found->effort, found->fixability};
}

std::int64_t issue_group_priority(std::string_view impact, std::string_view effort) {
  const std::int64_t weight = impact == "High" ? 300 : impact == "Medium" ? 200 : 100;
  const std::int64_t divisor = effort == "Low" ? 1 : effort == "Medium" ? 2 : 3;
  return weight / divisor;
}

std::string issue_id(std::string_view issue_class, std::string_view issue_type) {
  std::string id;
  id.reserve(issue_class.size() + 2 + issue_type.size());
  id.append(issue_class).append("::").append(issue_type);
  return id;
}

std::vector<CrawlIssueGroup> group_crawl_issues(const std::vector<CrawlRow>& rows) {
  std::vector<CrawlIssueGroup> groups;
  // Keyed by the class's length, the class and the type, so that no two (class, type) pairs
  // share a key even when their texts hold "::".
  std::unordered_map<std::string, std::size_t> index;
  for (const CrawlRow& row : rows) {
    for (const auto& [tab, labels] : row.issues) {
      if (tab == "Issue Pages") continue;
      for (const std::string& label : labels) {
        std::string key = std::to_string(tab.size()) + ':' + tab + label;
        auto [at, fresh] = index.try_emplace(std::move(key), groups.size());
        if (fresh) groups.push_back({tab, label, {}});
        groups[at->second].urls.push_back(row.url);
      }
    }
  }
  return groups;
}

Result<void> write_crawl_issue_groups(Connection& db, std::int64_t crawl_id,
                                      const std::vector<CrawlRow>& rows,
                                      const IssueIdSet& previous_ids, GroupWrite mode) {
  const std::vector<CrawlIssueGroup> groups = group_crawl_issues(rows);
  if (groups.empty()) return ok_result();
  Result<Statement> stmt =
      db.prepare(mode == GroupWrite::kInsert ? kInsertGroupSql : kReplaceGroupSql);
  if (!stmt.ok()) return fail(stmt.error());
  for (const CrawlIssueGroup& group : groups) {
    stmt->reset();
    if (Result<void> bound = bind_group(*stmt, crawl_id, group, previous_ids); !bound.ok()) {
      return bound;
    }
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
  return materialize_recommendations(db, crawl_id);
}

IssueIdSet load_issue_ids(Connection& db, std::int64_t crawl_id) {
  IssueIdSet ids;
  Result<Statement> stmt =
      db.prepare("SELECT issue_class,issue_type FROM crawl_issue_groups WHERE crawl_id=?1");
  if (!stmt.ok() || !stmt->bind_int(1, crawl_id).ok()) return ids;
  for (;;) {
    Result<bool> row = stmt->step();
    if (!row.ok() || !row.value()) break;
    ids.insert(issue_id(stmt->column_text(0), stmt->column_text(1)));
  }
  return ids;
}

json::Json write_stored_issue_group(const StoredIssueGroup& group) {
  json::Json out = json::Json::object();
  out["id"] = group.id;
  out["title"] = group.title;
  out["detail"] = group.detail;
  out["impact"] = group.impact;
  out["confidence"] = group.confidence;
  out["effort"] = group.effort;
  out["count"] = group.count;
  out["urls"] = group.urls;
  out["priority"] = group.priority;
  out["lifecycle"] = group.lifecycle;
  out["issueClass"] = group.issue_class;
  out["issueType"] = group.issue_type;
  out["fixability"] = group.fixability;
  out["status"] = group.status;
  return out;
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
  for (;;) {
    Result<bool> row = stmt->step();
    if (!row.ok()) return fail(row.error());
    if (!row.value()) break;
    StoredIssueGroup group;
    group.issue_class = stmt->column_text(0);
    group.issue_type = stmt->column_text(1);
    group.id = issue_id(group.issue_class, group.issue_type);
    group.title = stmt->column_text(2);
    group.detail = stmt->column_text(3);
    group.impact = stmt->column_text(4);
    group.confidence = stmt->column_text(5);
    group.effort = stmt->column_text(6);
    group.count = stmt->column_int(7);
    group.urls = parse_urls(stmt->column_text(8));
    group.priority = stmt->column_int(9);
    group.lifecycle = stmt->column_text(10);
    group.fixability = stmt->column_text(11);
    groups.push_back(std::move(group));
  }
  // Asked after the listing statement is done, so that the two never interleave.
  for (StoredIssueGroup& group : groups) {
    group.status = is_ignored(db, project_id, group.id) ? "ignored" : "active";
  }
  return groups;
}

}  // namespace quillon::analysis
