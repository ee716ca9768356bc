// The one check that compares the rows of a crawl with each other: rows whose non-empty content
// hashes are equal are exact duplicates.
// Thread rules: none; works on the caller's rows only.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/records/crawl_row.h"

namespace quillon::analysis {

// Marks every row whose non-empty contentHash occurs in more than one row (the first one
// included): adds the tabs "Duplicates" and "Issue Pages", the issue "Exact duplicate" under
// "Duplicates" and "Duplicates: Exact duplicate" under "Issue Pages", then sorts that row's tabs
// and each of its issue lists with more than one entry in byte order, dropping repeats. Other
// rows are left exactly as they are. Running it again over marked rows changes nothing, and it
// never removes a mark. Cannot fail.
void materialize_cross_row_issues(std::vector<records::CrawlRow>& rows);

// The same check for rows seen one at a time: add() every row, then mark() each row as
// materialize_cross_row_issues() would.
class DuplicateContent {
 public:
  void add(const records::CrawlRow& row);
  void mark(records::CrawlRow& row) const;

 private:
  std::unordered_map<std::string, std::size_t> counts_;
};

}  // namespace quillon::analysis
