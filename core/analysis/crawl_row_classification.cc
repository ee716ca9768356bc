/*
 * Derives a crawl row's result tabs and issue lists from its other fields. classify_crawl_row
 * starts every row in the Internal and Response Codes tabs, adds a status issue, applies the HTML
 * checks only when the content type contains text/html, and then applies the checks that hold for
 * every content type. summarise then lists each issue key as a tab and gathers every issue into an
 * Issue Pages list of "tab: label" entries, after which the tabs and each label list are sorted
 * and stripped of duplicates. The result replaces whatever tabs and issues the row held before.
 */
#include "core/analysis/crawl_row_classification.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace quillon::analysis {

namespace {

using records::CrawlRow;
using IssueMap = std::unordered_map<std::string, std::vector<std::string>>;

// Both limits are strict: a response of exactly 2000 ms or exactly 2,000,000 bytes is not flagged.
constexpr std::uint64_t kSlowResponseMs = 2000;
constexpr std::uint64_t kLargeResponseBytes = 2'000'000;

// Counts code points: every byte that does not continue a UTF-8 sequence starts one.
std::size_t character_count(std::string_view text) {
  // Example: é is the bytes C3 A9 and only C3 is counted, so "café" counts 4 characters from 5
  // bytes.
  return static_cast<std::size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

void sort_unique(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

void add_issue(IssueMap& issues, std::string_view tab, std::string label) {
  // Issue keys are created only here and always together with a label, so every key in the map
  // holds a non-empty list.
  issues[std::string(tab)].push_back(std::move(label));
}

void add_all(IssueMap& issues, std::string_view tab, const std::vector<std::string>& labels) {
  for (const std::string& label : labels) add_issue(issues, tab, label);
}

void add_length_issue(IssueMap& issues, std::string_view tab, std::string_view text,
                      std::size_t too_short, std::size_t too_long) {
  // An empty text gets only Missing, never Too short as well.
  if (text.empty()) return add_issue(issues, tab, "Missing");
  const std::size_t length = character_count(text);
  // Both bounds are inclusive: for page titles (29, 61) a 29-character title is Too short, 30 to
  // 60 pass, and 61 is Too long.
  if (length <= too_short) add_issue(issues, tab, "Too short");
  if (length >= too_long) add_issue(issues, tab, "Too long");
}

void classify_status(std::uint16_t status, IssueMap& issues) {
  // The tests run in order, so status 1 to 299 matches none of them and adds no issue.
  const char* label = status == 0                      ? "Connection error"
                      : status >= 300 && status <= 399 ? "Redirect"
                      : status >= 400 && status <= 499 ? "4xx client error"
                      : status >= 500                  ? "5xx server error"
                                                       : nullptr;
  if (label != nullptr) add_issue(issues, "Response Codes", label);
}

void classify_html(const CrawlRow& row, std::vector<std::string>& tabs, IssueMap& issues) {
  // These tabs are added to every HTML row even when they get no issue; tabs such as Page Titles
  // or H1 appear only through their issues in summarise.
  tabs.insert(tabs.end(),
              {"Content", "Canonicals", "Hreflang", "Structured Data", "Delivery", "Links"});
  add_length_issue(issues, "Page Titles", row.title, 29, 61);
  add_length_issue(issues, "Meta Description", row.description, 69, 161);
  if (row.h1.empty()) add_issue(issues, "H1", "Missing H1");
  if (row.h2.empty()) add_issue(issues, "H2", "Missing H2");
  // Example: 0 words is Empty content, 150 is Thin content, and 200 or more adds nothing.
  if (row.word_count == 0) {
    add_issue(issues, "Content", "Empty content");
  } else if (row.word_count < 200) {
    add_issue(issues, "Content", "Thin content");
  }
  if (row.canonical.empty()) {
    add_issue(issues, "Canonicals", "Missing canonical");
  } else if (without_trailing_slashes(row.canonical) != without_trailing_slashes(row.url)) {
    add_issue(issues, "Canonicals", "Non-self canonical");
  }
  if (row.structured_data_count == 0) {
    add_issue(issues, "Structured Data", "Missing structured data");
  }
  if (row.internal_links == 0) add_issue(issues, "Links", "No internal outlinks");
  if (row.inlinks == 0) add_issue(issues, "Links", "Orphan candidate");
}

void classify_any(const CrawlRow& row, std::vector<std::string>& tabs, IssueMap& issues) {
  // The label is the indexability text itself, so each distinct non-Indexable value becomes its
  // own label.
  if (row.indexability != "Indexable") add_issue(issues, "Directives", row.indexability);
  // Plain substring tests, so they are case-sensitive and also match a longer word that contains
  // nofollow.
  if (contains(row.robots, "nofollow") || contains(row.x_robots_tag, "nofollow")) {
    add_issue(issues, "Directives", "Nofollow");
  }
  add_all(issues, "Hreflang", row.audit.hreflang_issues);
  add_all(issues, "Structured Data", row.audit.structured_data_issues);
  add_all(issues, "Security", row.security_issues);
  if (row.response_time_ms > kSlowResponseMs) add_issue(issues, "Delivery", "Slow response");
  if (row.size_bytes > kLargeResponseBytes) add_issue(issues, "Delivery", "Large response");
  add_all(issues, "Accessibility", row.audit.accessibility_issues);
  add_all(issues, "HTML Validation", row.audit.html_issues);
  add_all(issues, "AMP", row.audit.amp_issues);
  add_all(issues, "Spelling & Grammar", row.audit.grammar_issues);
  if (!row.audit.grammar_error.empty()) {
    add_issue(issues, "Spelling & Grammar", "Grammar service error");
  }
  add_all(issues, "JavaScript", row.javascript_errors);
  add_all(issues, "Limits", row.audit.crawl_limit_issues);
  if (row.content_type.starts_with("image/")) {
    tabs.emplace_back("Images");
    if (row.missing_alt_count > 0) add_issue(issues, "Images", "Missing alt text");
  }
  if (!row.custom_extractions.empty()) tabs.emplace_back("Custom Extraction");
}

// Adds the "Issue Pages" summary and the tab of every issue key.
void summarise(std::vector<std::string>& tabs, IssueMap& issues) {
  // A row with no issues gets no Issue Pages tab.
  if (issues.empty()) return;
  std::vector<std::string> summary;
  for (const auto& [tab, labels] : issues) {
    // This can repeat tabs already added, such as Content or Canonicals; the sort_unique in
    // classify_crawl_row removes them afterwards.
    tabs.push_back(tab);
    for (const std::string& label : labels) summary.push_back(tab + ": " + label);
  }
  tabs.emplace_back("Issue Pages");
  // The summary is built before this insert, so it never lists its own entries.
  issues.insert_or_assign("Issue Pages", std::move(summary));
}

}  // namespace

bool is_html_content_type(std::string_view content_type) {
  return contains(content_type, "text/html");
}

CrawlRow classify_crawl_row(CrawlRow row) {
  std::vector<std::string> tabs = {"Internal", "Response Codes"};
  IssueMap issues;
  classify_status(row.status, issues);
  if (is_html_content_type(row.content_type)) classify_html(row, tabs, issues);
  classify_any(row, tabs, issues);
  summarise(tabs, issues);
  // Sorting gives one fixed order whatever the map's iteration order in summarise, and removes
  // labels or tabs that were added more than once.
  sort_unique(tabs);
  for (auto& [tab, labels] : issues) sort_unique(labels);
  row.tabs = std::move(tabs);
  row.issues = std::move(issues);
  return row;
}

}  // namespace quillon::analysis
