// A crawl row as a running crawl and the live-row store hold it: one immutable row, shared by
// the crawl's own list, the crawl job's list and LIVE_CRAWL_ROWS, so that each row of a running
// crawl is in memory once however many of them look at it.
//
// Thread rules: a shared row is never changed once published, so any thread may read it; the
// lists holding the pointers have their own rules (a crawl's lists are its own, the store's
// entries are behind its lock).
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include "core/records/crawl_row.h"

namespace quillon::crawl {

using SharedRow = std::shared_ptr<const records::CrawlRow>;
using SharedRows = std::vector<SharedRow>;

// Wraps each row, moved in, in order.
SharedRows share_rows(std::vector<records::CrawlRow> rows);
// Copies of the rows from position `from` to the end (none when from is past the end).
std::vector<records::CrawlRow> copy_rows(const SharedRows& rows, std::size_t from = 0);

}  // namespace quillon::crawl
