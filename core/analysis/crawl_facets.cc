#include "core/analysis/crawl_facets.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "core/analysis/requirements.h"
#include "core/store/crawl_loading.h"
#include "core/store/crawl_storage.h"
#include "platform/json/record_reader.h"
#include "platform/json/record_shape.h"
#include "platform/json/text_reader.h"

namespace quillon::analysis {

namespace {

using json::Json;
using store::CrawlRow;

// ---- Building ----

bool has_any_issue(const CrawlRow& row) {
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

void append_count_map(std::string& out, const CountMap& map) {
  out += '{';
  bool first = true;
  for (const auto& [key, count] : map) {
    if (!first) out += ',';
    first = false;
    append_key(out, key);
    json::append_u64(out, count);
  }
  out += '}';
}

void append_positions(std::string& out, const PositionList& positions) {
  out += '[';
  for (std::size_t i = 0; i < positions.size(); ++i) {
    if (i > 0) out += ',';
    json::append_u64(out, positions[i]);
  }
  out += ']';
}

void append_summaries(std::string& out,
                      const std::unordered_map<std::string, std::vector<CrawlFacetIssue>>& map) {
  out += '{';
  bool first_key = true;
  for (const auto& [key, issues] : map) {
    if (!first_key) out += ',';
    first_key = false;
    append_key(out, key);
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
  out += '}';
}

void append_position_map(std::string& out,
                         const std::unordered_map<std::string, PositionList>& map) {
  out += '{';
  bool first = true;
  for (const auto& [key, positions] : map) {
    if (!first) out += ',';
    first = false;
    append_key(out, key);
    append_positions(out, positions);
  }
  out += '}';
}

// The counts and summaries that both records share, between their position maps.
template <class Facets>
void append_counters(std::string& out, const Facets& facets) {
  out += ",\"successCount\":";
  json::append_u64(out, facets.success_count);
  out += ",\"redirectCount\":";
  json::append_u64(out, facets.redirect_count);
  out += ",\"issueCount\":";
  json::append_u64(out, facets.issue_count);
}

Json count_map_value(const CountMap& map) {
  Json out = Json::object();
  for (const auto& [key, count] : map) out[key] = count;
  return out;
}

Json summaries_value(const std::unordered_map<std::string, std::vector<CrawlFacetIssue>>& map) {
  Json out = Json::object();
  for (const auto& [key, issues] : map) {
    Json list = Json::array();
    for (const CrawlFacetIssue& issue : issues) {
      Json entry = Json::object();
      entry["label"] = issue.label;
      entry["count"] = issue.count;
      list.push_back(std::move(entry));
    }
    out[key] = std::move(list);
  }
  return out;
}

// ---- Reading ----

constexpr std::string_view kFacetKeys[] = {
    "tabCounts",      "tabIssueCounts", "issueSummaries", "tabPositions",
    "issuePositions", "successCount",   "redirectCount",  "issueCount",
};
constexpr json::RecordShape kFacetShape{
    "struct CrawlFacets",
    "struct CrawlFacets with 8 elements",
    kFacetKeys,
    std::size(kFacetKeys),
    0,
    0,
};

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

constexpr std::string_view kIssueKeys[] = {"label", "count"};
constexpr json::RecordShape kIssueShape{
    "struct CrawlFacetIssue",
    "struct CrawlFacetIssue with 2 elements",
    kIssueKeys,
    std::size(kIssueKeys),
    0x3,
    2,
};

template <class In>
Result<void> read_count(In& in, std::uint64_t& out) {
  return json::read_field(in, out);
}

template <class In>
Result<void> read_count_map(In& in, CountMap& out) {
  out.clear();
  return in.read_map("a map", [&](std::string key, auto& entry) -> Result<void> {
    std::uint64_t count = 0;
    if (auto read = read_count(entry, count); !read.ok()) return read;
    out.insert_or_assign(std::move(key), count);
    return ok_result();
  });
}

template <class In>
Result<void> read_positions(In& in, PositionList& out) {
  out.clear();
  return in.read_seq("a sequence", [&](auto& element) -> Result<void> {
    std::uint64_t position = 0;
    if (auto read = read_count(element, position); !read.ok()) return read;
    out.push_back(position);
    return ok_result();
  });
}

template <class In>
Result<void> read_position_map(In& in, std::unordered_map<std::string, PositionList>& out) {
  out.clear();
  return in.read_map("a map", [&](std::string key, auto& entry) -> Result<void> {
    PositionList positions;
    if (auto read = read_positions(entry, positions); !read.ok()) return read;
    out.insert_or_assign(std::move(key), std::move(positions));
    return ok_result();
  });
}

template <class In>
Result<void> read_issue(In& in, CrawlFacetIssue& out) {
  return in.read_struct(kIssueShape, [&](std::size_t index, auto& field) -> Result<void> {
    if (index == 0) return json::read_field(field, out.label);
    return read_count(field, out.count);
  });
}

template <class In>
Result<void> read_summaries(In& in,
                            std::unordered_map<std::string, std::vector<CrawlFacetIssue>>& out) {
  out.clear();
  return in.read_map("a map", [&](std::string key, auto& entry) -> Result<void> {
    std::vector<CrawlFacetIssue> issues;
    auto read = entry.read_seq("a sequence", [&](auto& element) -> Result<void> {
      CrawlFacetIssue issue;
      if (auto one = read_issue(element, issue); !one.ok()) return one;
      issues.push_back(std::move(issue));
      return ok_result();
    });
    if (!read.ok()) return read;
    out.insert_or_assign(std::move(key), std::move(issues));
    return ok_result();
  });
}

template <class In>
Result<void> read_facets_from(In& in, CrawlFacets& f) {
  return in.read_struct(kFacetShape, [&](std::size_t index, auto& field) -> Result<void> {
    switch (index) {
      case 0:
        return read_count_map(field, f.tab_counts);
      case 1:
        return read_count_map(field, f.tab_issue_counts);
      case 2:
        return read_summaries(field, f.issue_summaries);
      case 3:
        return read_position_map(field, f.tab_positions);
      case 4:
        f.issue_positions.clear();
        return field.read_map("a map", [&](std::string key, auto& entry) -> Result<void> {
          std::unordered_map<std::string, PositionList> labels;
          if (auto read = read_position_map(entry, labels); !read.ok()) return read;
          f.issue_positions.insert_or_assign(std::move(key), std::move(labels));
          return ok_result();
        });
      case 5:
        return read_count(field, f.success_count);
      case 6:
        return read_count(field, f.redirect_count);
      default:
        return read_count(field, f.issue_count);
    }
  });
}

template <class In>
Result<void> read_view_facets_from(In& in, CrawlViewFacets& f) {
  return in.read_struct(kViewFacetShape, [&](std::size_t index, auto& field) -> Result<void> {
    switch (index) {
      case 0:
        return read_count_map(field, f.tab_counts);
      case 1:
        return read_count_map(field, f.tab_issue_counts);
      case 2:
        return read_summaries(field, f.issue_summaries);
      case 3:
        return read_count(field, f.success_count);
      case 4:
        return read_count(field, f.redirect_count);
      default:
        return read_count(field, f.issue_count);
    }
  });
}

// ---- Back-fill ----

// Every crawl lacking some derived data; all ids are read before the first one is handled.
constexpr std::string_view kIncompleteCrawlsSql =
    "SELECT crawls.id FROM crawls LEFT JOIN crawl_facets ON crawl_facets.crawl_id=crawls.id LEFT "
    "JOIN crawl_view_facets ON crawl_view_facets.crawl_id=crawls.id LEFT JOIN "
    "crawl_requirement_cache ON crawl_requirement_cache.crawl_id=crawls.id WHERE "
    "crawl_facets.crawl_id IS NULL OR crawl_view_facets.crawl_id IS NULL OR "
    "crawl_requirement_cache.crawl_id IS NULL OR NOT EXISTS(SELECT 1 FROM crawl_row_index WHERE "
    "crawl_row_index.crawl_id=crawls.id LIMIT 1) OR (crawls.url_count>0 AND NOT EXISTS(SELECT 1 "
    "FROM crawl_row_facets WHERE crawl_row_facets.crawl_id=crawls.id AND "
    "crawl_row_facets.tab='__segment__' LIMIT 1)) ORDER BY crawls.id";

Result<std::vector<std::int64_t>> incomplete_crawls(store::Connection& db) {
  Result<store::Statement> stmt = db.prepare(kIncompleteCrawlsSql);
  if (!stmt.ok()) return fail(stmt.error());
  std::vector<std::int64_t> ids;
  for (;;) {
    Result<bool> row = stmt->step();
    if (!row.ok()) return fail(row.error());
    if (!row.value()) return ids;
    ids.push_back(stmt->column_int(0));
  }
}

// The crawl's stored facets when they are there and read; nullopt otherwise.
std::optional<CrawlFacets> stored_facets(store::Connection& db, std::int64_t crawl_id) {
  Result<store::Statement> stmt =
      db.prepare("SELECT facets_json FROM crawl_facets WHERE crawl_id=?1");
  if (!stmt.ok() || !stmt->bind_int(1, crawl_id).ok()) return std::nullopt;
  Result<bool> row = stmt->step();
  if (!row.ok() || !row.value()) return std::nullopt;
  Result<CrawlFacets> facets = read_crawl_facets(stmt->column_text(0));
  if (!facets.ok()) return std::nullopt;
  return std::move(facets).value();
}

Result<void> write_facets_row(store::Connection& db, std::int64_t crawl_id,
                              const CrawlFacets& facets) {
  Result<store::Statement> stmt =
      db.prepare("INSERT OR REPLACE INTO crawl_facets(crawl_id,facets_json) VALUES(?1,?2)");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, crawl_id); !r.ok()) return r;
  if (auto r = stmt->bind_text(2, write_crawl_facets(facets)); !r.ok()) return r;
  return stmt->run();
}

// One crawl, all or nothing: a failure part-way rolls its writes back.
Result<void> backfill_crawl(store::Connection& db, std::int64_t crawl_id) {
  Result<store::Transaction> tx = store::Transaction::begin(db, "BEGIN DEFERRED");
  if (!tx.ok()) return fail(tx.error());
  Result<std::vector<CrawlRow>> rows = store::load_stored_crawl(db, crawl_id);
  if (!rows.ok()) return fail(rows.error());
  std::optional<CrawlFacets> facets = stored_facets(db, crawl_id);
  if (!facets) facets = build_crawl_facets(rows.value());
  if (auto r = write_facets_row(db, crawl_id, *facets); !r.ok()) return r;
  if (auto r = store::store_crawl_view_indexes(db, crawl_id, *facets); !r.ok()) return r;
  if (auto r = store::store_crawl_row_index(db, crawl_id, rows.value()); !r.ok()) return r;
  if (auto r = store_requirement_results(db, crawl_id, rows.value()); !r.ok()) return r;
  return tx->commit();
}

}  // namespace

CrawlFacets build_crawl_facets(const std::vector<CrawlRow>& rows) {
  CrawlFacets facets;
  std::unordered_map<std::string, std::unordered_map<std::string, std::uint64_t>> label_counts;
  for (std::size_t index = 0; index < rows.size(); ++index) {
    const CrawlRow& row = rows[index];
    const std::uint64_t position = index;
    if (row.status >= 200 && row.status <= 299) {
      ++facets.success_count;
    } else if (row.status >= 300 && row.status <= 399) {
      ++facets.redirect_count;
    }
    if (has_any_issue(row)) ++facets.issue_count;
    for (const std::string& tab : row.tabs) {
      ++facets.tab_counts[tab];
      facets.tab_positions[tab].push_back(position);
    }
    for (const auto& [key, labels] : row.issues) {
      if (labels.empty()) continue;  // leaves no member behind
      ++facets.tab_issue_counts[key];
      auto& counts = label_counts[key];
      auto& positions = facets.issue_positions[key];
      for (const std::string& label : labels) {
        ++counts[label];
        positions[label].push_back(position);
      }
    }
  }
  for (const auto& [key, counts] : label_counts) facets.issue_summaries[key] = summarize(counts);
  return facets;
}

CrawlViewFacets make_crawl_view_facets(const CrawlFacets& facets) {
  return CrawlViewFacets{facets.tab_counts,    facets.tab_issue_counts, facets.issue_summaries,
                         facets.success_count, facets.redirect_count,   facets.issue_count};
}

void write_crawl_facets(const CrawlFacets& facets, std::string& out) {
  out += "{\"tabCounts\":";
  append_count_map(out, facets.tab_counts);
  out += ",\"tabIssueCounts\":";
  append_count_map(out, facets.tab_issue_counts);
  out += ",\"issueSummaries\":";
  append_summaries(out, facets.issue_summaries);
  out += ",\"tabPositions\":";
  append_position_map(out, facets.tab_positions);
  out += ",\"issuePositions\":{";
  bool first = true;
  for (const auto& [key, labels] : facets.issue_positions) {
    if (!first) out += ',';
    first = false;
    append_key(out, key);
    append_position_map(out, labels);
  }
  out += '}';
  append_counters(out, facets);
  out += '}';
}

std::string write_crawl_facets(const CrawlFacets& facets) {
  std::string out;
  write_crawl_facets(facets, out);
  return out;
}

Json write_crawl_facets_value(const CrawlFacets& facets) {
  Json out = Json::object();
  out["tabCounts"] = count_map_value(facets.tab_counts);
  out["tabIssueCounts"] = count_map_value(facets.tab_issue_counts);
  out["issueSummaries"] = summaries_value(facets.issue_summaries);
  Json tab_positions = Json::object();
  for (const auto& [tab, positions] : facets.tab_positions) tab_positions[tab] = positions;
  out["tabPositions"] = std::move(tab_positions);
  Json issue_positions = Json::object();
  for (const auto& [key, labels] : facets.issue_positions) {
    Json by_label = Json::object();
    for (const auto& [label, positions] : labels) by_label[label] = positions;
    issue_positions[key] = std::move(by_label);
  }
  out["issuePositions"] = std::move(issue_positions);
  out["successCount"] = facets.success_count;
  out["redirectCount"] = facets.redirect_count;
  out["issueCount"] = facets.issue_count;
  return out;
}

void write_crawl_view_facets(const CrawlViewFacets& facets, std::string& out) {
  out += "{\"tabCounts\":";
  append_count_map(out, facets.tab_counts);
  out += ",\"tabIssueCounts\":";
  append_count_map(out, facets.tab_issue_counts);
  out += ",\"issueSummaries\":";
  append_summaries(out, facets.issue_summaries);
  append_counters(out, facets);
  out += '}';
}

std::string write_crawl_view_facets(const CrawlViewFacets& facets) {
  std::string out;
  write_crawl_view_facets(facets, out);
  return out;
}

Json write_crawl_view_facets_value(const CrawlViewFacets& facets) {
  Json out = Json::object();
  out["tabCounts"] = count_map_value(facets.tab_counts);
  out["tabIssueCounts"] = count_map_value(facets.tab_issue_counts);
  out["issueSummaries"] = summaries_value(facets.issue_summaries);
  out["successCount"] = facets.success_count;
  out["redirectCount"] = facets.redirect_count;
  out["issueCount"] = facets.issue_count;
  return out;
}

Result<CrawlFacets> read_crawl_facets(std::string_view text) {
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
        if (auto read = read_view_facets_from(in, facets); !read.ok()) {
          return fail(read.error());
        }
        return facets;
      });
}

Result<void> backfill_crawl_facets(store::Connection& db) {
  if (auto r = store::ensure_crawl_view_tables(db); !r.ok()) return r;
  Result<std::vector<std::int64_t>> ids = incomplete_crawls(db);
  if (!ids.ok()) return fail(ids.error());
  for (std::int64_t crawl_id : ids.value()) {
    if (auto r = backfill_crawl(db, crawl_id); !r.ok()) return r;
  }
  return ok_result();
}

}  // namespace quillon::analysis
