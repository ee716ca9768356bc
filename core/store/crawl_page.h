// One page of a stored crawl's table: the rows of one result tab, optionally narrowed to one issue
// of that tab, to rows whose search text contains a query and to one quick filter, sorted by a
// column, at most kMaxCrawlPageRows at a time.
//
// Filtering, counting and sorting run on the derived tables (crawl_row_facets, crawl_row_index);
// searched and sorted pages on a copy of them kept in memory for the crawl last asked about
// (crawl_page_index.h). Only the rows of the page are read from crawl_rows. Only fixed column names
// enter SQL text: the sort key is looked up in a whitelist, and the query is a bound parameter
// searched as plain text (no pattern characters of its own).
//
// Thread rules: load_crawl_page holds LocalDb's lock for the whole request and only reads
// (apart from the idempotent table creation).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/records/crawl_row.h"
#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::store {

inline constexpr std::uint64_t kMaxCrawlPageRows = 500;

// One page of rows and the number of rows matching the filters, whatever offset and limit.
struct CrawlPage {
  std::vector<records::CrawlRow> rows;
  std::uint64_t total = 0;
};
json::Json write_crawl_page(const CrawlPage& page);
// The same JSON as text, appended without building a value.
void write_crawl_page(const CrawlPage& page, std::string& out);

// The column a sort key orders by ("address", "status", "indexability", "words", "depth",
// "inlinks"; anything else: crawl order), and whether direction asks for "desc" (exactly).
std::string_view crawl_page_sort_column(std::string_view sort);
bool crawl_page_sort_descending(std::string_view direction);
// The page size for a requested limit: 1 for 0, at most kMaxCrawlPageRows.
std::uint64_t crawl_page_size(std::uint64_t limit);

// The load_crawl_page command. issue_filter "all" means the whole tab; query is trimmed and
// lower-cased; segment is "html", "indexable", "nonindexable" or "issues", anything else meaning
// no quick filter. Rows are returned exactly as stored; a row whose JSON does not read is left
// out; a position without a stored row fails with "Query returned no rows".
Result<CrawlPage> load_crawl_page(LocalDb& db, std::int64_t crawl_id, const std::string& tab,
                                  const std::string& issue_filter, const std::string& query,
                                  const std::string& sort, const std::string& direction,
                                  const std::string& segment, std::uint64_t offset,
                                  std::uint64_t limit);

}  // namespace quillon::store
