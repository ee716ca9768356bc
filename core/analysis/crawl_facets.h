// Crawl facets: the per-crawl counts by result tab and issue label, with the positions of the
// rows behind them, that drive the saved crawl table's badges, issue filters and counters.
//
// Positions are the zero-based indexes of the rows in stored order, the numbers crawl_rows,
// crawl_row_index and crawl_row_facets use.
//
// JSON: compact text, keys in declaration order; the members of map-valued keys come in no
// defined order. Readers of stored text refuse a record key given twice and skip unknown keys.
// Thread rules: none; everything here is pure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/records/crawl_row.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::analysis {

// One issue label of a tab and the number of times rows list it there.
struct CrawlFacetIssue {
  std::string label;
  std::uint64_t count = 0;

  bool operator==(const CrawlFacetIssue&) const = default;
};

using CountMap = std::unordered_map<std::string, std::uint64_t>;
using PositionList = std::vector<std::uint64_t>;

struct CrawlFacets {
  CountMap tab_counts;        // tab -> entries of that name over all rows' tabs lists
  CountMap tab_issue_counts;  // issues key -> rows with a non-empty list under it
  // issues key -> each distinct label with its count; count descending, then label bytes
  std::unordered_map<std::string, std::vector<CrawlFacetIssue>> issue_summaries;
  std::unordered_map<std::string, PositionList> tab_positions;  // in row order
  std::unordered_map<std::string, std::unordered_map<std::string, PositionList>> issue_positions;
  std::uint64_t success_count = 0;   // status 200 to 299
  std::uint64_t redirect_count = 0;  // status 300 to 399
  std::uint64_t issue_count = 0;     // rows with at least one non-empty issue list

  bool operator==(const CrawlFacets&) const = default;
};

// The facets without the position maps, as stored per crawl view.
struct CrawlViewFacets {
  CountMap tab_counts;
  CountMap tab_issue_counts;
  std::unordered_map<std::string, std::vector<CrawlFacetIssue>> issue_summaries;
  std::uint64_t success_count = 0;
  std::uint64_t redirect_count = 0;
  std::uint64_t issue_count = 0;

  bool operator==(const CrawlViewFacets&) const = default;
};

// One pass over the rows (reading status, tabs and issues only). Cannot fail.
CrawlFacets build_crawl_facets(const std::vector<records::CrawlRow>& rows);
CrawlFacets build_crawl_facets(const records::CrawlRowSource& rows);

// Copies the six shared fields.
CrawlViewFacets make_crawl_view_facets(const CrawlFacets& facets);

// Writers: every key, compact.
void write_crawl_facets(const CrawlFacets& facets, std::string& out);
std::string write_crawl_facets(const CrawlFacets& facets);
json::Json write_crawl_facets_value(const CrawlFacets& facets);
void write_crawl_view_facets(const CrawlViewFacets& facets, std::string& out);
std::string write_crawl_view_facets(const CrawlViewFacets& facets);
json::Json write_crawl_view_facets_value(const CrawlViewFacets& facets);

// Readers of stored text. CrawlFacets: every key optional (missing: empty or 0).
// CrawlViewFacets: all six keys required ("missing field `tabCounts`"). A facet issue needs
// `label` and `count`. Messages carry the text position.
Result<CrawlFacets> read_crawl_facets(std::string_view text);
Result<CrawlViewFacets> read_crawl_view_facets(std::string_view text);

}  // namespace quillon::analysis
