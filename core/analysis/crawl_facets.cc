/*
 * Builds the crawl facets from classified rows in one pass and moves them to and from JSON.
 * build_crawl_facets tallies status classes, tab entries and issue labels with the row positions
 * behind them, then turns each issues key's label tallies into a sorted summary list. The writers
 * come in pairs with the same key order: the append_* helpers build compact text directly, while
 * object_value and the set_* helpers build a json::Json value with the same keys. The readers walk
 * stored text through a TextReader and dispatch each record field by its index in the shape's key
 * list to the read_* helpers, which clear their target before filling it.
 */
#include "core/analysis/crawl_facets.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "platform/json/record_reader.h"
#include "platform/json/record_shape.h"
#include "platform/json/text_reader.h"

namespace quillon::analysis {

namespace {

using json::Json;
using records::CrawlRow;

// ---- Building ----

bool has_any_issue(const CrawlRow& row) {
  // Only a non-empty label list counts, so a row whose issues map is empty or holds only empty
  // lists has no issue; build_crawl_facets skips empty lists by the same rule.
  for (const auto& [key, labels] : row.issues) {
    if (!labels.empty()) return true;
  }
  return false;
}

// Count descending, then label bytes ascending (a prefix before its extensions).
std::vector<CrawlFacetIssue> summarize(
    const std::unordered_map<std::string, std::uint64_t>& counts) {
  std::vector<CrawlFacetIssue> list;
  list.reserve(counts.size());
  for (const auto& [label, count] : counts) list.push_back({label, count});
  // Example: counts {b:2, a:2, c:5} sort to c(5), a(2), b(2). Ties on count fall to a byte
  // comparison of the labels, so the result does not depend on the map's iteration order.
  std::sort(list.begin(), list.end(), [](const CrawlFacetIssue& a, const CrawlFacetIssue& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.label < b.label;
  });
  return list;
}

// ---- Writing ----

void append_key(std::string& out, std::string_view key) {
  json::append_string(out, key);
  out += ':';
}

// A JSON object of the map's entries, each value written by `append_value(out, value)`.
template <class Map, class AppendValue>
void append_object(std::string& out, const Map& map, AppendValue append_value) {
  // Members follow the map's iteration order, so for unordered maps two equal facets can be
  // written with their members in different orders; an empty map gives {}.
  out += '{';
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ',';
    first = false;
    append_key(out, key);
    append_value(out, value);
  }
  out += '}';
}

// A named function so it can be handed to append_object as the value writer.
void append_count(std::string& out, std::uint64_t count) { json::append_u64(out, count); }

void append_positions(std::string& out, const PositionList& positions) {
  out += '[';
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) out += ',';
    json::append_u64(out, positions[i]);
  }
  out += ']';
}

void append_position_map(std::string& out,
                         const std::unordered_map<std::string, PositionList>& map) {
  // Writes one level of name to position array; write_crawl_facets nests it once more to write
  // issuePositions.
  append_object(out, map, append_positions);
}

void append_issues(std::string& out, const std::vector<CrawlFacetIssue>& issues) {
  out += '[';
  for (std::size_t i = 0; i < issues.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"label\":";
    json::append_string(out, issues[i].label);
    out += ",\"count\":";
    json::append_u64(out, issues[i].count);
    out += '}';
  }
  out += ']';
}

// The opening brace and the three maps that both records start with.
template <class Facets>
void append_leading_maps(std::string& out, const Facets& facets) {
  // Leaves the object open; append_counters must follow, with any extra keys written between the
  // two calls, to close valid JSON.
  out += "{\"tabCounts\":";
  append_object(out, facets.tab_counts, append_count);
  out += ",\"tabIssueCounts\":";
  append_object(out, facets.tab_issue_counts, append_count);
  out += ",\"issueSummaries\":";
  append_object(out, facets.issue_summaries, append_issues);
}

// The three counts that both records end with, and the closing brace.
template <class Facets>
void append_counters(std::string& out, const Facets& facets) {
  out += ",\"successCount\":";
  json::append_u64(out, facets.success_count);
  out += ",\"redirectCount\":";
  json::append_u64(out, facets.redirect_count);
  out += ",\"issueCount\":";
  json::append_u64(out, facets.issue_count);
  out += '}';
}

// A JSON object of the map's entries, each value made by `value_of(value)`.
template <class Map, class ValueOf>
Json object_value(const Map& map, ValueOf value_of) {
  Json out = Json::object();
  for (const auto& [key, value] : map) out[key] = value_of(value);
  return out;
}

// For counts and position lists, whose JSON form is the value itself.
constexpr auto as_json = [](const auto& value) { return Json(value); };

// Mirrors append_issues: an array of {label, count} objects in the summary's stored order.
Json issues_value(const std::vector<CrawlFacetIssue>& issues) {
  Json list = Json::array();
  for (const CrawlFacetIssue& issue : issues) {
    Json entry = Json::object();
    entry["label"] = issue.label;
    entry["count"] = issue.count;
    list.push_back(std::move(entry));
  }
  return list;
}

template <class Facets>
void set_leading_maps(Json& out, const Facets& facets) {
  out["tabCounts"] = object_value(facets.tab_counts, as_json);
  out["tabIssueCounts"] = object_value(facets.tab_issue_counts, as_json);
  out["issueSummaries"] = object_value(facets.issue_summaries, issues_value);
}

template <class Facets>
void set_counters(Json& out, const Facets& facets) {
  out["successCount"] = facets.success_count;
  out["redirectCount"] = facets.redirect_count;
  out["issueCount"] = facets.issue_count;
}

// ---- Reading ----

constexpr std::string_view kFacetKeys[] = {
    "tabCounts",      "tabIssueCounts", "issueSummaries", "tabPositions",
    "issuePositions", "successCount",   "redirectCount",  "issueCount",
};
// The read_struct callback receives each key's index in this list, so this order must match the
// dispatch in read_facets_from: 0 to 2 the leading maps, 3 and 4 the position maps, 5 to 7 the
// counters.
constexpr json::RecordShape kFacetShape{
    "struct CrawlFacets",
    "struct CrawlFacets with 8 elements",
    kFacetKeys,
    std::size(kFacetKeys),
    0,
    0,
};

// The same leading and trailing keys as kFacetKeys without the two position maps, so
// read_view_facets_from shifts the counter indexes by 3 instead of 5.
constexpr std::string_view kViewFacetKeys[] = {
    "tabCounts", "tabIssueCounts", "issueSummaries", "successCount", "redirectCount", "issueCount",
};
constexpr json::RecordShape kViewFacetShape{
    "struct CrawlViewFacets",
    "struct CrawlViewFacets with 6 elements",
    kViewFacetKeys,
    std::size(kViewFacetKeys),
    0x3F,
    6,
};

// read_issues reads index 0 as the label and any other index as the count.
constexpr std::string_view kIssueKeys[] = {"label", "count"};
constexpr json::RecordShape kIssueShape{
    "struct CrawlFacetIssue",
    "struct CrawlFacetIssue with 2 elements",
    kIssueKeys,
    std::size(kIssueKeys),
    0x3,
    2,
};

// Fills `out` from a JSON object, each value read by `read_value(entry, value)`; a repeated key
// keeps its last value.
template <class In, class Map, class ReadValue>
Result<void> read_object(In& in, Map& out, ReadValue read_value) {
  // Clearing first makes a read replace, not merge into, whatever the map held before.
  out.clear();
  return in.read_map("a map", [&](std::string key, auto& entry) -> Result<void> {
    typename Map::mapped_type value{};
    if (auto read = read_value(entry, value); !read.ok()) return read;
    out.insert_or_assign(std::move(key), std::move(value));
    return ok_result();
  });
}

// Fills `out` from a JSON array, each element read by `read_element(element, value)`.
template <class In, class List, class ReadElement>
Result<void> read_list(In& in, List& out, ReadElement read_element) {
  // As in read_object, the list is cleared first; elements are appended in the order the text
  // gives them.
  out.clear();
  return in.read_seq("a sequence", [&](auto& element) -> Result<void> {
    typename List::value_type value{};
    if (auto read = read_element(element, value); !read.ok()) return read;
    out.push_back(std::move(value));
    return ok_result();
  });
}

// Counts, positions and issue counts are all unsigned 64-bit values, so one reader serves them
// all.
constexpr auto read_count = [](auto& in, std::uint64_t& out) { return json::read_field(in, out); };

constexpr auto read_positions = [](auto& in, PositionList& out) {
  return read_list(in, out, read_count);
};

constexpr auto read_position_map = [](auto& in,
                                      std::unordered_map<std::string, PositionList>& out) {
  return read_object(in, out, read_positions);
};

constexpr auto read_issues = [](auto& in, std::vector<CrawlFacetIssue>& out) {
  return read_list(in, out, [](auto& element, CrawlFacetIssue& issue) {
    return element.read_struct(kIssueShape, [&](std::size_t index, auto& field) -> Result<void> {
      if (index == 0) return json::read_field(field, issue.label);
      return read_count(field, issue.count);
    });
  });
};

// Field `index` of the three maps that both records start with.
template <class Field, class Facets>
Result<void> read_leading_map(Field& field, std::size_t index, Facets& f) {
  // The default case serves index 2, issueSummaries; both callers pass only 0 to 2.
  switch (index) {
    case 0: return read_object(field, f.tab_counts, read_count);
    case 1: return read_object(field, f.tab_issue_counts, read_count);
    default: return read_object(field, f.issue_summaries, read_issues);
  }
}

// Field `index` of the three counts that both records end with.
template <class Field, class Facets>
Result<void> read_counter(Field& field, std::size_t index, Facets& f) {
  // Callers subtract the index of successCount (5 in the full record, 3 in the view), so 0 to 2
  // land on the three counters.
  switch (index) {
    case 0: return read_count(field, f.success_count);
    case 1: return read_count(field, f.redirect_count);
    default: return read_count(field, f.issue_count);
  }
}

template <class In>
Result<void> read_facets_from(In& in, CrawlFacets& f) {
  return in.read_struct(kFacetShape, [&](std::size_t index, auto& field) -> Result<void> {
    if (index < 3) return read_leading_map(field, index, f);
    if (index == 3) return read_position_map(field, f.tab_positions);
    // issuePositions nests two maps, issues key to label to positions, so each of its entries is
    // itself read as a position map.
    if (index == 4) return read_object(field, f.issue_positions, read_position_map);
    return read_counter(field, index - 5, f);
  });
}

template <class In>
Result<void> read_view_facets_from(In& in, CrawlViewFacets& f) {
  return in.read_struct(kViewFacetShape, [&](std::size_t index, auto& field) -> Result<void> {
    if (index < 3) return read_leading_map(field, index, f);
    return read_counter(field, index - 3, f);
  });
}

}  // namespace

CrawlFacets build_crawl_facets(const std::vector<CrawlRow>& rows) {
  return build_crawl_facets(records::row_source(rows));
}

CrawlFacets build_crawl_facets(const records::CrawlRowSource& rows) {
  CrawlFacets facets;
  std::unordered_map<std::string, std::unordered_map<std::string, std::uint64_t>> label_counts;
  rows.each([&](std::size_t index, const CrawlRow& row) {
    // The row source's index is the row's stored position, the number that goes into every
    // position list.
    const std::uint64_t position = index;
    // Both ranges are inclusive; any other status, such as 0, 1xx, 4xx or 5xx, raises neither
    // counter.
    if (row.status >= 200 && row.status <= 299) {
      ++facets.success_count;
    } else if (row.status >= 300 && row.status <= 399) {
      ++facets.redirect_count;
    }
    if (has_any_issue(row)) ++facets.issue_count;
    // Every entry counts, so a tab listed twice in one row adds 2 to its count and puts the row's
    // position in its list twice.
    for (const std::string& tab : row.tabs) {
      ++facets.tab_counts[tab];
      facets.tab_positions[tab].push_back(position);
    }
    for (const auto& [key, labels] : row.issues) {
      if (labels.empty()) continue;  // leaves no member behind
      // Counted once per key for each row with a non-empty list, while each label below is counted
      // once per listing.
      ++facets.tab_issue_counts[key];
      // label_counts holds the raw tallies per key; they are turned into sorted summaries only
      // after the pass.
      auto& counts = label_counts[key];
      auto& positions = facets.issue_positions[key];
      for (const std::string& label : labels) {
        ++counts[label];
        positions[label].push_back(position);
      }
    }
  });
  // Only keys with at least one label reach label_counts, so issue_summaries never holds an empty
  // list.
  for (const auto& [key, counts] : label_counts) facets.issue_summaries[key] = summarize(counts);
  return facets;
}

CrawlViewFacets make_crawl_view_facets(const CrawlFacets& facets) {
  return CrawlViewFacets{facets.tab_counts,    facets.tab_issue_counts, facets.issue_summaries,
                         facets.success_count, facets.redirect_count,   facets.issue_count};
}

// Appends to out without clearing it, so the record can be written after text already in the
// buffer.
void write_crawl_facets(const CrawlFacets& facets, std::string& out) {
  append_leading_maps(out, facets);
  out += ",\"tabPositions\":";
  append_position_map(out, facets.tab_positions);
  out += ",\"issuePositions\":";
  append_object(out, facets.issue_positions, append_position_map);
  append_counters(out, facets);
}

std::string write_crawl_facets(const CrawlFacets& facets) {
  std::string out;
  write_crawl_facets(facets, out);
  return out;
}

// The same keys as the text writer, built as a Json value; issuePositions applies object_value
// twice, once per map level.
Json write_crawl_facets_value(const CrawlFacets& facets) {
  Json out = Json::object();
  set_leading_maps(out, facets);
  out["tabPositions"] = object_value(facets.tab_positions, as_json);
  out["issuePositions"] = object_value(
      facets.issue_positions, [](const auto& labels) { return object_value(labels, as_json); });
  set_counters(out, facets);
  return out;
}

// The same layout as write_crawl_facets without the tabPositions and issuePositions keys.
void write_crawl_view_facets(const CrawlViewFacets& facets, std::string& out) {
  append_leading_maps(out, facets);
  append_counters(out, facets);
}

std::string write_crawl_view_facets(const CrawlViewFacets& facets) {
  std::string out;
  write_crawl_view_facets(facets, out);
  return out;
}

Json write_crawl_view_facets_value(const CrawlViewFacets& facets) {
  Json out = Json::object();
  set_leading_maps(out, facets);
  set_counters(out, facets);
  return out;
}

Result<CrawlFacets> read_crawl_facets(std::string_view text) {
  // Reading starts from a default CrawlFacets, so any key the text omits keeps its empty or zero
  // value.
  return json::read_text<CrawlFacets>(text, [](json::TextReader& in) -> Result<CrawlFacets> {
    CrawlFacets facets;
    if (auto read = read_facets_from(in, facets); !read.ok()) return fail(read.error());
    return facets;
  });
}

Result<CrawlViewFacets> read_crawl_view_facets(std::string_view text) {
  return json::read_text<CrawlViewFacets>(
      text, [](json::TextReader& in) -> Result<CrawlViewFacets> {
        CrawlViewFacets facets;
        // Unlike read_crawl_facets, the view shape makes a missing key an error, so a successful
        // read has set all six fields.
        if (auto read = read_view_facets_from(in, facets); !read.ok()) {
          return fail(read.error());
        }
        return facets;
      });
}

}  // namespace quillon::analysis
