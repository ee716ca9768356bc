// Issue groups: for one crawl, every page that lists one issue label under one result tab,
// gathered with the tab's advice, impact, effort, fixability, a priority and a lifecycle that
// tells whether the issue is new since the project's previous crawl. Stored in
// crawl_issue_groups, one row per (crawl, class, type); an issue id is the class, "::" and the
// type, and identifies a group across the crawls of a project.
//
// Groups built from crawl rows have lifecycle "New" or "Persistent" and confidence "High";
// groups synced from the front end's findings share the table with lifecycle "Active". The store
// writes and lists them (core/store/issue_group_store.h).
//
// Thread rules: none; everything here is pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/records/crawl_row.h"
#include "platform/json/json.h"

namespace quillon::analysis {

// The fixed advice of an issue class (a result tab name), matched exactly and case-sensitively
// on the whole text; an unknown class gets the general advice. Impact and effort are "High",
// "Medium" or "Low"; fixability "Automatable", "Assisted" or "Manual". The words view static
// text.
struct IssueGroupAdvice {
  std::string detail;
  std::string_view impact;
  std::string_view effort;
  std::string_view fixability;
};
IssueGroupAdvice issue_group_advice(std::string_view issue_class);

// The priority of a crawl issue group: 300 for impact "High", 200 for "Medium", 100 otherwise,
// divided (integer division) by 1 for effort "Low", 2 for "Medium", 3 otherwise.
std::int64_t issue_group_priority(std::string_view impact, std::string_view effort);

// class + "::" + type.
std::string issue_id(std::string_view issue_class, std::string_view issue_type);

using IssueIdSet = std::unordered_set<std::string>;

// One group of a crawl before it is written: the rows' addresses in row order, one entry per
// listing (a row listing a label twice under one tab contributes its address twice).
struct CrawlIssueGroup {
  std::string issue_class;
  std::string issue_type;
  std::vector<std::string> urls;
};

// Groups the rows' issues by (tab, label), skipping the "Issue Pages" summary entries, in the
// order each group is first seen. Pure.
std::vector<CrawlIssueGroup> group_crawl_issues(const std::vector<records::CrawlRow>& rows);
std::vector<CrawlIssueGroup> group_crawl_issues(const records::CrawlRowSource& rows);

// One stored group as listed to the front end.
struct StoredIssueGroup {
  std::string id;  // issue_id(issue_class, issue_type)
  std::string title;
  std::string detail;
  std::string impact;
  std::string confidence;
  std::string effort;
  std::int64_t count = 0;         // url_count
  std::vector<std::string> urls;  // empty when urls_json is not an array of strings
  std::int64_t priority = 0;
  std::string lifecycle;
  std::string issue_class;
  std::string issue_type;
  std::string fixability;
  std::string status;  // "ignored" or "active" for the listing's project

  bool operator==(const StoredIssueGroup&) const = default;
};

// {"id","title","detail","impact","confidence","effort","count","urls","priority","lifecycle",
//  "issueClass","issueType","fixability","status"} in this order.
json::Json write_stored_issue_group(const StoredIssueGroup& group);

// A stored address list: the parsed array, or empty when the text is not an array of strings.
std::vector<std::string> read_url_list(const std::string& text);

}  // namespace quillon::analysis
