// The searched and sorted pages of a stored crawl's table, answered from memory.
//
// Searching (a substring test per row) and sorting a whole tab cost SQLite a step and a lookup
// per row, which on a crawl of 100,000 rows is a few hundred milliseconds per page. Here the
// crawl's row index (the columns of crawl_row_index) is read once and kept for the crawl last
// asked about, together with the member lists of the few tabs and issues looked at last; a page
// is then a filter and a partial sort in memory. The answers are those of the SQL form: the same
// rows, ordered by the column and then by position ascending.
//
// The kept index belongs to one connection and is dropped as soon as that connection has written
// anything, or another connection has committed, since it was read (PRAGMA data_version), so it
// never outlives the tables it was read from.
//
// Thread rules: the caller holds the connection's lock (LocalDb) for the call; the kept index has
// a lock of its own, taken after it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

struct IndexedPageQuery {
  std::int64_t crawl_id = 0;
  std::string_view tab;
  std::string_view label;    // '' for the whole tab
  std::string_view pattern;  // lower-cased search text, '' for none
  std::string_view segment;  // a quick-filter label, '' for none
  std::string_view column;   // a sort column of crawl_page_sort_column()
  bool descending = false;
  std::uint64_t size = 0;
  std::uint64_t offset = 0;
};

struct IndexedPage {
  std::uint64_t total = 0;
  std::vector<std::int64_t> positions;
};

// The page's positions and the number of matching rows; nullopt when the crawl's positions are
// not the dense 0..n-1 the store writes, so that the caller answers with SQL instead.
Result<std::optional<IndexedPage>> indexed_crawl_page(Connection& db,
                                                      const IndexedPageQuery& query);

}  // namespace quillon::store
