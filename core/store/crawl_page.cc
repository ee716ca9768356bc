/*
 * Answers one page of a crawl's table. The request's filters are gathered into a Filter, and
 * load_crawl_page first asks the in-memory index for searched or sorted pages. It falls back to
 * SQL over crawl_row_facets (joined to crawl_row_index only when needed) when the index declines
 * or the page is in plain crawl order. Both paths produce just a list of positions and a total,
 * and rows_at then reads only those positions' JSON from crawl_rows. On the SQL path every
 * statement binds the same five filter parameters ?1..?5, so the count and the page see identical
 * rows.
 */
#include "core/store/crawl_page.h"

#include <array>
#include <limits>
#include <utility>

#include "core/store/crawl_page_index.h"
#include "core/store/crawl_storage.h"
#include "platform/base/white_space.h"

namespace quillon::store {

namespace {

using json::Json;

// The rows of one tab (label '') or one issue of it, narrowed by the search (?4, '' for none)
// and the quick filter (?5, '' for none). The search is found with instr() rather than LIKE, so
// that '%', '_' and every other character the user typed only ever match themselves; both sides
// are lower-cased already.
constexpr std::string_view kMatchingRows =
    " FROM crawl_row_facets facets JOIN crawl_row_index row_index ON "
    "row_index.crawl_id=facets.crawl_id AND row_index.position=facets.position WHERE "
    "facets.crawl_id=?1 AND facets.tab=?2 AND facets.label=?3 AND (?4='' OR "
    "instr(row_index.search_text,?4)>0) AND (?5='' OR EXISTS(SELECT 1 FROM "
    "crawl_row_facets segment_rows WHERE segment_rows.crawl_id=facets.crawl_id AND "
    "segment_rows.position=facets.position AND segment_rows.tab='__segment__' AND "
    "segment_rows.label=?5))";
// The same rows when neither the search nor the order needs the row index: the filter rows
// alone answer, without a lookup per row. Every position of the filter rows has its row-index
// row, as both are written for the whole crawl by the same store (and rewritten together by the
// back-fill), so the two forms match the same rows.
constexpr std::string_view kMatchingFilterRows =
    " FROM crawl_row_facets facets WHERE facets.crawl_id=?1 AND facets.tab=?2 AND "
    "facets.label=?3 AND ?4='' AND (?5='' OR EXISTS(SELECT 1 FROM crawl_row_facets segment_rows "
    "WHERE segment_rows.crawl_id=facets.crawl_id AND segment_rows.position=facets.position AND "
    "segment_rows.tab='__segment__' AND segment_rows.label=?5))";

// A whitelist entry: the sort key a request may name, and the only column text that is ever
// spliced into ORDER BY.
struct SortKey {
  std::string_view key;
  std::string_view column;
};
constexpr std::array<SortKey, 6> kSortKeys = {{
    {"address", "row_index.address"},
    {"status", "row_index.status"},
    {"indexability", "row_index.indexability"},
    {"words", "row_index.words"},
    {"depth", "row_index.depth"},
    {"inlinks", "row_index.inlinks"},
}};
// The sort column for crawl order; matching_rows and load_crawl_page also use it to decide that
// the row index is not needed.
constexpr std::string_view kCrawlOrder = "facets.position";

constexpr std::array<std::string_view, 4> kSegments = {"html", "indexable", "nonindexable",
                                                       "issues"};

// Returns the table's own string rather than the input. Anything not in kSegments, including "",
// gives "", which makes ?5 switch the quick filter off.
std::string_view quick_filter(std::string_view segment) {
  for (std::string_view label : kSegments) {
    if (segment == label) return label;
  }
  return "";
}

// SQLite binds signed 64-bit integers, so unsigned sizes and offsets saturate instead of wrapping:
// an offset of 2^64-1 is bound as 9223372036854775807, which only yields an empty page.
std::int64_t clamp_to_i64(std::uint64_t value) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  return static_cast<std::int64_t>(value < kMax ? value : kMax);
}

// The values bound to ?1..?5: label "" selects the whole tab, pattern "" means no search, segment
// "" means no quick filter.
struct Filter {
  std::int64_t crawl_id = 0;
  std::string tab;
  std::string label;
  std::string pattern;
  std::string segment;
};

// Binds in parameter order and stops at the first failing bind; page_positions binds ?6 and ?7
// after this.
Result<void> bind_filter(Statement& stmt, const Filter& filter) {
  if (auto r = stmt.bind_int(1, filter.crawl_id); !r.ok()) return r;
  if (auto r = stmt.bind_text(2, filter.tab); !r.ok()) return r;
  if (auto r = stmt.bind_text(3, filter.label); !r.ok()) return r;
  if (auto r = stmt.bind_text(4, filter.pattern); !r.ok()) return r;
  return stmt.bind_text(5, filter.segment);
}

// The join with crawl_row_index is needed only to search its search_text or to order by one of its
// columns; otherwise the cheaper filter-rows form is chosen. count_rows passes kCrawlOrder, so for
// the count only the search decides.
std::string_view matching_rows(const Filter& filter, std::string_view sort_column) {
  const bool needs_index = !filter.pattern.empty() || sort_column != kCrawlOrder;
  return needs_index ? kMatchingRows : kMatchingFilterRows;
}

// The total of matching rows regardless of offset and limit; a statement that yields no row fails
// with kNoRowsText rather than counting zero.
Result<std::uint64_t> count_rows(Connection& db, const Filter& filter) {
  Result<Statement> stmt =
      db.prepare(std::string("SELECT COUNT(*)") + std::string(matching_rows(filter, kCrawlOrder)));
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = bind_filter(*stmt, filter); !r.ok()) return fail(r.error());
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return fail(kNoRowsText);
  return static_cast<std::uint64_t>(stmt->column_int(0));
}

// Ties in the sort column are broken by position ascending, which gives a total order, so
// consecutive pages neither repeat nor skip rows and match the in-memory index's order. Example:
// offset 500 and size 500 bind LIMIT 500 OFFSET 500, the 501st to 1000th rows of that order.
Result<std::vector<std::int64_t>> page_positions(Connection& db, const Filter& filter,
                                                 std::string_view column, bool descending,
                                                 std::uint64_t size, std::uint64_t offset) {
  std::string sql = "SELECT facets.position";
  sql += matching_rows(filter, column);
  sql += " ORDER BY ";
  sql += column;
  sql += descending ? " DESC" : " ASC";
  sql += ",facets.position ASC LIMIT ?6 OFFSET ?7";
  Result<Statement> stmt = db.prepare(sql);
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = bind_filter(*stmt, filter); !r.ok()) return fail(r.error());
  if (auto r = stmt->bind_int(6, clamp_to_i64(size)); !r.ok()) return fail(r.error());
  if (auto r = stmt->bind_int(7, clamp_to_i64(offset)); !r.ok()) return fail(r.error());
  std::vector<std::int64_t> positions;
  Result<void> read = stmt->each_row([&] { positions.push_back(stmt->column_int(0)); });
  if (!read.ok()) return fail(read.error());
  return positions;
}

// One statement serves every position, and positions keep their order, so the page stays sorted. A
// position without a stored row fails the whole page, while a row whose JSON does not read is
// dropped, so rows can be fewer than positions while total is unchanged.
Result<std::vector<records::CrawlRow>> rows_at(Connection& db, std::int64_t crawl_id,
                                               const std::vector<std::int64_t>& positions) {
  Result<Statement> stmt =
      db.prepare("SELECT row_json FROM crawl_rows WHERE crawl_id=?1 AND position=?2");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return fail(r.error());
  std::vector<records::CrawlRow> rows;
  rows.reserve(positions.size());
  for (std::int64_t position : positions) {
    // Rewinds the statement for the next position; ?1 is bound once before the loop and only ?2
    // changes.
    stmt->reset();
    if (auto r = stmt->bind_int(2, position); !r.ok()) return fail(r.error());
    Result<bool> row = stmt->step();
    if (!row.ok()) return fail(row.error());
    if (!row.value()) return fail(kNoRowsText);
    Result<records::CrawlRow> parsed = records::read_crawl_row(stmt->column_text(0));
    if (parsed.ok()) rows.push_back(std::move(parsed).value());
  }
  return rows;
}

}  // namespace

// Builds {"rows": [...], "total": n} as a value; the overload below writes the same keys in the
// same order straight into text.
Json write_crawl_page(const CrawlPage& page) {
  Json out = Json::object();
  out["rows"] = records::write_crawl_rows_value(page.rows);
  out["total"] = page.total;
  return out;
}

// Appends to out without clearing it, so the page can be written into a larger buffer.
void write_crawl_page(const CrawlPage& page, std::string& out) {
  out += "{\"rows\":";
  records::write_crawl_rows(page.rows, out);
  out += ",\"total\":";
  json::append_u64(out, page.total);
  out += '}';
}

// An unknown or empty key sorts in crawl order instead of failing.
std::string_view crawl_page_sort_column(std::string_view sort) {
  for (const SortKey& key : kSortKeys) {
    if (sort == key.key) return key.column;
  }
  return kCrawlOrder;
}

// Only the exact lower-case "desc" sorts descending; "DESC" or any other text is ascending.
bool crawl_page_sort_descending(std::string_view direction) { return direction == "desc"; }

// Example: a limit of 0 gives 1, 20 gives 20, and 1000 gives 500.
std::uint64_t crawl_page_size(std::uint64_t limit) {
  if (limit == 0) return 1;
  return limit < kMaxCrawlPageRows ? limit : kMaxCrawlPageRows;
}

Result<CrawlPage> load_crawl_page(LocalDb& db, std::int64_t crawl_id, const std::string& tab,
                                  const std::string& issue_filter, const std::string& query,
                                  const std::string& sort, const std::string& direction,
                                  const std::string& segment, std::uint64_t offset,
                                  std::uint64_t limit) {
  // The lock stays held until the function returns, so the total and the page are read from the
  // same state of the tables.
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Connection& conn = **held;
  // Ensures the derived tables exist before any statement below is prepared against them.
  if (auto r = ensure_crawl_view_tables(conn); !r.ok()) return fail(r.error());

  Filter filter;
  filter.crawl_id = crawl_id;
  filter.tab = tab;
  // "all" selects the label '' rows, which stand for the whole tab.
  filter.label = issue_filter == "all" ? std::string() : issue_filter;
  // Lower-casing here matches the already lower-cased search_text on both the indexed and the SQL
  // path.
  filter.pattern = lower_case(trim_white_space(query));
  filter.segment = std::string(quick_filter(segment));

  const std::string_view column = crawl_page_sort_column(sort);
  const bool descending = crawl_page_sort_descending(direction);
  const std::uint64_t size = crawl_page_size(limit);
  // A page in crawl order without a search is a range of the filter rows, which SQLite answers
  // at once; searching and sorting go through the kept index.
  if (!filter.pattern.empty() || column != kCrawlOrder) {
    // A nullopt answer means the crawl's positions are not dense, and control falls through to the
    // SQL path, which answers the same page.
    Result<std::optional<IndexedPage>> indexed =
        indexed_crawl_page(conn, {crawl_id, filter.tab, filter.label, filter.pattern,
                                  filter.segment, column, descending, size, offset});
    if (!indexed.ok()) return fail(indexed.error());
    if (indexed.value()) {
      Result<std::vector<records::CrawlRow>> rows =
          rows_at(conn, crawl_id, indexed.value()->positions);
      if (!rows.ok()) return fail(rows.error());
      return CrawlPage{std::move(rows).value(), indexed.value()->total};
    }
  }
  // The count and the page positions are separate statements, both under the lock taken above.
  Result<std::uint64_t> total = count_rows(conn, filter);
  if (!total.ok()) return fail(total.error());
  Result<std::vector<std::int64_t>> positions =
      page_positions(conn, filter, column, descending, size, offset);
  if (!positions.ok()) return fail(positions.error());
  Result<std::vector<records::CrawlRow>> rows = rows_at(conn, crawl_id, positions.value());
  if (!rows.ok()) return fail(rows.error());
  return CrawlPage{std::move(rows).value(), total.value()};
}

}  // namespace quillon::store
