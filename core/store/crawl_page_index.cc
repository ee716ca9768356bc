/*
 * Keeps one crawl's crawl_row_index columns in a process-wide CrawlIndex guarded by g_lock, so
 * that searched and sorted pages become in-memory work. indexed_crawl_page gets the cache from
 * current_index, which reloads it when it is stale. It then takes the tab's member list, and
 * optionally a segment's, from member_list, intersects them, filters by substring, and orders only
 * the requested slice with order_page. Positions serve as indices into CrawlIndex::rows
 * throughout, so any sign that they are not dense 0..n-1 returns nullopt and the caller uses SQL
 * instead.
 */
#include "core/store/crawl_page_index.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <utility>

namespace quillon::store {
namespace {

// One crawl_row_index row, kept at rows[position]: the sort columns plus the lower-cased search
// text.
struct IndexedRow {
  std::string address;
  std::string indexability;
  std::string search_text;
  std::int64_t status = 0;
  std::int64_t words = 0;
  std::int64_t depth = 0;
  std::int64_t inlinks = 0;
};

// The positions of one (tab, label) pair, ascending.
struct MemberList {
  std::string tab;
  std::string label;
  std::vector<std::int64_t> positions;
};

// The cap on kept member lists; a page with a quick filter uses two of them, the tab's and the
// segment's.
constexpr std::size_t kKeptLists = 6;

// The cache's identity. The connection serial and crawl_id name its owner, total_changes catches
// writes on that connection, and data_version catches commits by other connections; all four must
// match for reuse.
struct CrawlIndex {
  std::uint64_t connection = 0;
  std::int64_t crawl_id = 0;
  std::int64_t total_changes = 0;
  std::int64_t data_version = 0;
  std::vector<IndexedRow> rows;
  std::vector<MemberList> lists;  // most recently used last
};

// g_lock guards g_index. Both are shared by every connection in the process, and only one crawl's
// index exists at a time.
std::mutex g_lock;
std::unique_ptr<CrawlIndex> g_index;

Result<std::int64_t> data_version(Connection& db) {
  Result<Statement> stmt = db.prepare("PRAGMA data_version");
  if (!stmt.ok()) return fail(stmt.error());
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  return row.value() ? stmt->column_int(0) : 0;
}

// The crawl's index rows by position; nullopt when the positions are not 0..n-1.
Result<std::optional<std::vector<IndexedRow>>> read_rows(Connection& db, std::int64_t crawl_id) {
  Result<Statement> stmt = db.prepare(
      "SELECT position,address,status,indexability,words,depth,inlinks,search_text FROM "
      "crawl_row_index WHERE crawl_id=?1 ORDER BY position");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return fail(r.error());
  std::vector<IndexedRow> rows;
  bool in_order = true;
  Result<void> read = stmt->each_row([&] {
    // Dense positions equal the number of rows read so far; the first gap or duplicate, e.g.
    // 0,1,3, ends the scan and makes the whole crawl fall back to SQL.
    in_order = stmt->column_int(0) == static_cast<std::int64_t>(rows.size());
    if (!in_order) return false;
    // Columns are taken out of select order to match IndexedRow's field order, text fields first.
    rows.push_back({stmt->column_text(1), stmt->column_text(3), stmt->column_text(7),
                    stmt->column_int(2), stmt->column_int(4), stmt->column_int(5),
                    stmt->column_int(6)});
    return true;
  });
  if (!read.ok()) return fail(read.error());
  if (!in_order) return std::optional<std::vector<IndexedRow>>();
  return std::optional(std::move(rows));
}

// The positions of (tab, label), read once and kept; nullopt when one lies outside the rows.
Result<const std::vector<std::int64_t>*> member_list(Connection& db, CrawlIndex& index,
                                                     std::string_view tab, std::string_view label) {
  // On a hit, rotate moves the found list to the back, marking it most recently used, and leaves
  // the others' order unchanged.
  auto kept = std::find_if(index.lists.begin(), index.lists.end(), [&](const MemberList& list) {
    return list.tab == tab && list.label == label;
  });
  if (kept != index.lists.end()) {
    std::rotate(kept, kept + 1, index.lists.end());
    return &index.lists.back().positions;
  }
  Result<Statement> stmt = db.prepare(
      "SELECT position FROM crawl_row_facets WHERE crawl_id=?1 AND tab=?2 AND label=?3 ORDER BY "
      "position");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, index.crawl_id); !r.ok()) return fail(r.error());
  if (auto r = stmt->bind_text(2, tab); !r.ok()) return fail(r.error());
  if (auto r = stmt->bind_text(3, label); !r.ok()) return fail(r.error());
  MemberList list{std::string(tab), std::string(label), {}};
  bool inside = true;
  Result<void> read = stmt->each_row([&] {
    const std::int64_t position = stmt->column_int(0);
    // Each position must index rows. One outside them, e.g. 120 in a crawl of 100 rows, ends the
    // read; that list is not kept, and the caller falls back to SQL.
    inside = position >= 0 && position < static_cast<std::int64_t>(index.rows.size());
    if (inside) list.positions.push_back(position);
    return inside;
  });
  if (!read.ok()) return fail(read.error());
  if (!inside) return static_cast<const std::vector<std::int64_t>*>(nullptr);
  // Drops the front entry, the least recently used, so that at most kKeptLists remain.
  if (index.lists.size() == kKeptLists) index.lists.erase(index.lists.begin());
  index.lists.push_back(std::move(list));
  // The pointer stays valid only until the next member_list call on this index, which may rotate,
  // erase or reallocate lists.
  return &index.lists.back().positions;
}

// The kept index of the crawl, read again when it is missing, of another connection or crawl,
// or older than a write.
Result<CrawlIndex*> current_index(Connection& db, std::int64_t crawl_id) {
  // Reuse requires the same connection, crawl, change count and data version; otherwise the index
  // is read again.
  Result<std::int64_t> version = data_version(db);
  if (!version.ok()) return fail(version.error());
  if (g_index && g_index->connection == db.serial() && g_index->crawl_id == crawl_id &&
      g_index->total_changes == db.total_changes() && g_index->data_version == version.value()) {
    return g_index.get();
  }
  // Dropped before reading, so a failed or non-dense read leaves no stale index behind.
  g_index.reset();
  Result<std::optional<std::vector<IndexedRow>>> rows = read_rows(db, crawl_id);
  if (!rows.ok()) return fail(rows.error());
  // Non-dense positions: nothing is cached, and nullptr tells the caller to fall back to SQL.
  if (!rows.value()) return static_cast<CrawlIndex*>(nullptr);
  g_index = std::make_unique<CrawlIndex>();
  g_index->connection = db.serial();
  g_index->crawl_id = crawl_id;
  g_index->total_changes = db.total_changes();
  g_index->data_version = version.value();
  g_index->rows = std::move(*rows.value());
  return g_index.get();
}

// Orders positions by one column, then by position ascending.
template <class Key>
void order_page(std::vector<std::int64_t>& positions, bool descending, std::uint64_t offset,
                std::uint64_t size, Key key) {
  // Ties are broken by position ascending, matching SQL's ORDER BY column, position ASC; this
  // strict total order makes the selected slice deterministic.
  auto before = [&](std::int64_t a, std::int64_t b) {
    const auto& ka = key(a);
    const auto& kb = key(b);
    if (ka == kb) return a < b;
    return descending ? kb < ka : ka < kb;
  };
  const auto first = positions.begin() + static_cast<std::ptrdiff_t>(offset);
  const auto last = positions.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(
                                            offset + size, positions.size()));
  // nth_element puts the element that belongs at offset in place, with everything that sorts
  // before it in front; partial_sort then orders only [offset, offset+size). Example: with 10,000
  // matches, offset 1000 and size 50, only 50 elements end up fully sorted. The caller ensures
  // that offset is less than positions.size().
  std::nth_element(positions.begin(), first, positions.end(), before);
  std::partial_sort(first, last, positions.end(), before);
}

// Maps the whitelisted column text to an IndexedRow member; these strings must match
// crawl_page_sort_column's columns, and any other text means crawl order.
void order_by_column(std::vector<std::int64_t>& positions, const std::vector<IndexedRow>& rows,
                     std::string_view column, bool descending, std::uint64_t offset,
                     std::uint64_t size) {
  auto by = [&](auto member) {
    order_page(
        positions, descending, offset, size, [&](std::int64_t p) -> const auto& {
          return rows[static_cast<std::size_t>(p)].*member;
        });
  };
  if (column == "row_index.address") return by(&IndexedRow::address);
  if (column == "row_index.status") return by(&IndexedRow::status);
  if (column == "row_index.indexability") return by(&IndexedRow::indexability);
  if (column == "row_index.words") return by(&IndexedRow::words);
  if (column == "row_index.depth") return by(&IndexedRow::depth);
  if (column == "row_index.inlinks") return by(&IndexedRow::inlinks);
  // Crawl order: the positions are ascending already, ties cannot occur.
  if (descending) std::reverse(positions.begin(), positions.end());
}

}  // namespace

Result<std::optional<IndexedPage>> indexed_crawl_page(Connection& db,
                                                      const IndexedPageQuery& query) {
  // Taken after the caller's LocalDb lock and held throughout, so g_index and the pointers into
  // its lists stay valid.
  std::lock_guard<std::mutex> guard(g_lock);
  Result<CrawlIndex*> index = current_index(db, query.crawl_id);
  if (!index.ok()) return fail(index.error());
  if (index.value() == nullptr) return std::optional<IndexedPage>();
  CrawlIndex& crawl = *index.value();

  Result<const std::vector<std::int64_t>*> members = member_list(db, crawl, query.tab, query.label);
  if (!members.ok()) return fail(members.error());
  if (members.value() == nullptr) return std::optional<IndexedPage>();
  // Copied rather than referenced, because the segment lookup below may rotate or evict lists and
  // invalidate this pointer, and the filters below change the vector.
  std::vector<std::int64_t> matching = *members.value();
  if (!query.segment.empty()) {
    Result<const std::vector<std::int64_t>*> segment =
        member_list(db, crawl, "__segment__", query.segment);
    if (!segment.ok()) return fail(segment.error());
    if (segment.value() == nullptr) return std::optional<IndexedPage>();
    std::vector<std::int64_t> both;
    // Both lists are ascending from ORDER BY position, as set_intersection requires.
    std::set_intersection(matching.begin(), matching.end(), segment.value()->begin(),
                          segment.value()->end(), std::back_inserter(both));
    matching = std::move(both);
  }
  if (!query.pattern.empty()) {
    // The same test as SQL's instr(search_text, pattern)>0: a plain substring match on two already
    // lower-case strings.
    std::erase_if(matching, [&](std::int64_t p) {
      return crawl.rows[static_cast<std::size_t>(p)].search_text.find(query.pattern) ==
             std::string::npos;
    });
  }

  IndexedPage page;
  // total counts every match, before paging.
  page.total = matching.size();
  // An offset at or past the end gives an empty page with the true total; this check also keeps
  // order_page's offset within the vector.
  if (query.offset >= matching.size() || query.size == 0) return std::optional(std::move(page));
  order_by_column(matching, crawl.rows, query.column, query.descending, query.offset, query.size);
  const std::uint64_t end = std::min<std::uint64_t>(query.offset + query.size, matching.size());
  page.positions.assign(matching.begin() + static_cast<std::ptrdiff_t>(query.offset),
                        matching.begin() + static_cast<std::ptrdiff_t>(end));
  return std::optional(std::move(page));
}

}  // namespace quillon::store
