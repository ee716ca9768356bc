// The one check that compares the rows of a crawl with each other: rows whose non-empty content
// hashes are equal are exact duplicates.
// Thread rules: none; works on the caller's rows only.
#pragma once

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

}  // namespace quillon::analysis
