/*
 * Supplies the fixed per-class advice and the priority formula for issue groups, builds crawl
 * groups from the rows' per-tab issue labels, and converts stored groups and URL lists to and from
 * JSON. group_crawl_issues walks the rows once. It keeps groups in first-seen order through a map
 * from a length-prefixed key to each group's position in the output vector.
 */
#include "core/analysis/issue_groups.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "platform/json/writer.h"

namespace quillon::analysis {

namespace {

using records::CrawlRow;

// Used as the detail both for "JavaScript" and for any class without its own row.
constexpr std::string_view kGeneralAdvice =
    "Review the stored crawl evidence and correct the responsible source template or page.";

struct AdviceRow {
  std::string_view issue_class;
  std::string_view detail;
  std::string_view impact;
  std::string_view effort;
  std::string_view fixability;
};

// Searched linearly with whole-text, case-sensitive comparison; every class appears once, so the
// first match is the only match.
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

// Its empty class is never compared; this row is returned when no table row matches, including for
// an empty class.
constexpr AdviceRow kDefaultAdvice = {"", kGeneralAdvice, "Low", "Medium", "Assisted"};

}  // namespace

IssueGroupAdvice issue_group_advice(std::string_view issue_class) {
  const AdviceRow* found = &kDefaultAdvice;
  for (const AdviceRow& row : kAdvice) {
    if (row.issue_class == issue_class) {
      found = &row;
      break;
    }
  }
  // The detail is copied into the result's string; the three words keep viewing the constant
  // table.
  return {std::string(found->detail), found->impact, found->effort, found->fixability};
}

std::int64_t issue_group_priority(std::string_view impact, std::string_view effort) {
  // High/Low gives 300/1 = 300, Medium/Medium gives 200/2 = 100 and Low/High gives 100/3 = 33. An
  // unknown word takes the lowest weight or the largest divisor.
  const std::int64_t weight = impact == "High" ? 300 : impact == "Medium" ? 200 : 100;
  const std::int64_t divisor = effort == "Low" ? 1 : effort == "Medium" ? 2 : 3;
  return weight / divisor;
}

std::string issue_id(std::string_view issue_class, std::string_view issue_type) {
  std::string id;
  // Reserving the exact length avoids reallocation during the appends; the id is plain
  // concatenation, e.g. ("H1", "Missing") gives "H1::Missing".
  id.reserve(issue_class.size() + 2 + issue_type.size());
  id.append(issue_class).append("::").append(issue_type);
  return id;
}

std::vector<CrawlIssueGroup> group_crawl_issues(const std::vector<CrawlRow>& rows) {
  // Adapts the vector to a CrawlRowSource so that both overloads share one grouping path.
  return group_crawl_issues(records::row_source(rows));
}

std::vector<CrawlIssueGroup> group_crawl_issues(const records::CrawlRowSource& rows) {
  std::vector<CrawlIssueGroup> groups;
  // Keyed by the class's length, the class and the type, so that no two (class, type) pairs
  // share a key even when their texts hold "::".
  std::unordered_map<std::string, std::size_t> index;
  rows.each([&](std::size_t, const CrawlRow& row) {
    for (const auto& [tab, labels] : row.issues) {
      // Issue Pages entries restate the other tabs' labels (e.g. "Duplicates: Exact duplicate"),
      // so counting them would group the same issue twice.
      if (tab == "Issue Pages") continue;
      for (const std::string& label : labels) {
        std::string key = std::to_string(tab.size()) + ':' + tab + label;
        auto [at, fresh] = index.try_emplace(std::move(key), groups.size());
        if (fresh) groups.push_back({tab, label, {}});
        // Every listing appends the row's URL, including a second listing of the same label by the
        // same row. Group order follows first sight across rows and the iteration order of each
        // row's issues.
        groups[at->second].urls.push_back(row.url);
      }
    }
  });
  return groups;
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

std::vector<std::string> read_url_list(const std::string& text) {
  Result<json::Json> parsed = json::parse_arguments(text);
  // A parse failure and content that is not an array of strings both give an empty list, so
  // callers cannot tell a bad value from an empty array.
  if (!parsed.ok()) return {};
  Result<std::vector<std::string>> urls = json::read_string_list(parsed.value());
  return urls.ok() ? std::move(urls).value() : std::vector<std::string>{};
}

}  // namespace quillon::analysis
