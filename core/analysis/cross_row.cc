/*
 * Finds rows that share a non-empty content hash and marks each of them as an exact duplicate. It
 * can do this over a whole vector in two passes, or one row at a time through DuplicateContent.
 * There, add() must see every row before any mark() call, or a row can miss a later copy of its
 * hash.
 */
#include "core/analysis/cross_row.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quillon::analysis {

namespace {

void sort_unique(std::vector<std::string>& list) {
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
}

// Appends the marks, then sorts and removes repeats, so a row that is already marked keeps one
// copy of each entry. Lists with a single entry need no sort.
void mark_duplicate(records::CrawlRow& row) {
  row.tabs.emplace_back("Duplicates");
  row.tabs.emplace_back("Issue Pages");
  row.issues["Duplicates"].emplace_back("Exact duplicate");
  row.issues["Issue Pages"].emplace_back("Duplicates: Exact duplicate");
  sort_unique(row.tabs);
  for (auto& [tab, labels] : row.issues) {
    if (labels.size() > 1) sort_unique(labels);
  }
}

}  // namespace

void materialize_cross_row_issues(std::vector<records::CrawlRow>& rows) {
  // Views into the rows' own hashes: marking changes tabs and issues only.
  std::unordered_map<std::string_view, std::size_t> counts;
  for (const records::CrawlRow& row : rows) {
    if (!row.content_hash.empty()) ++counts[row.content_hash];
  }
  for (records::CrawlRow& row : rows) {
    // counts[] always finds the key here, since the first pass inserted every non-empty hash; a
    // hash seen once (count 1) leaves the row untouched.
    if (row.content_hash.empty() || counts[row.content_hash] < 2) continue;
    mark_duplicate(row);
  }
}

void DuplicateContent::add(const records::CrawlRow& row) {
  if (!row.content_hash.empty()) ++counts_[row.content_hash];
}

void DuplicateContent::mark(records::CrawlRow& row) const {
  if (row.content_hash.empty()) return;
  const auto found = counts_.find(row.content_hash);
  if (found != counts_.end() && found->second >= 2) mark_duplicate(row);
}

}  // namespace quillon::analysis
