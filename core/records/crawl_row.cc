/*
 * Converts CrawlRow, its nested TechnicalAudit and row lists to and from JSON, and counts inbound
 * links across rows. The readers are templates shared by the text reader and the value reader;
 * read_row_field maps each key's position in kRowKeys to a field, and the audit goes through its
 * own shape. put_row_fields is written once against a generic writer, so RecordText (text) and
 * RecordValue (a Json value) emit the same keys in the same order. assign_inlinks and InlinkCounts
 * both match a row's url against outgoing_urls after trailing slashes are removed.
 */
#include "core/records/crawl_row.h"

#include <string_view>
#include <utility>

#include "core/records/record_writer.h"
#include "platform/json/record_reader.h"
#include "platform/json/record_shape.h"
#include "platform/json/text_reader.h"
#include "platform/json/value_reader.h"

namespace quillon::records {

namespace {

using json::Json;

// clang-format off
constexpr std::string_view kRowKeys[] = {
    "url",           "status",          "contentType",         "title",
    "description",   "h1",              "h2",                  "canonical",
    "wordCount",     "depth",           "internalLinks",       "externalLinks",
    "inlinks",       "indexability",    "robots",              "xRobotsTag",
    "sizeBytes",     "responseTimeMs",  "cdnProvider",         "carbonEstimateGrams",
    "finalUrl",      "outgoingUrls",    "externalOutgoingUrls", "contentHash",
    "contentFingerprint", "hreflangCount", "structuredDataCount", "missingAltCount",
    "language",      "securityIssues",  "javascriptErrors",    "audit",
    "customExtractions", "tabs",        "issues",
};
// clang-format on
static_assert(std::size(kRowKeys) == 35);

// url, status, contentType, title, description, h1, canonical, wordCount, depth,
// internalLinks, externalLinks, indexability.
constexpr std::uint64_t kRowRequired = (1ULL << 0) | (1ULL << 1) | (1ULL << 2) | (1ULL << 3) |
                                       (1ULL << 4) | (1ULL << 5) | (1ULL << 7) | (1ULL << 8) |
                                       (1ULL << 9) | (1ULL << 10) | (1ULL << 11) | (1ULL << 13);

constexpr json::RecordShape kRowShape{
    "struct CrawlRow",
    "struct CrawlRow with 35 elements",
    kRowKeys,
    std::size(kRowKeys),
    kRowRequired,
    14,  // up to indexability, the last required field
};

// clang-format off
constexpr std::string_view kAuditKeys[] = {
    "hreflangIssues", "structuredDataIssues", "accessibilityIssues", "crawlLimitIssues",
    "htmlIssues",     "ampIssues",            "grammarIssues",       "grammarError",
};
// clang-format on

constexpr json::RecordShape kAuditShape{
    "struct TechnicalAudit",
    "struct TechnicalAudit with 8 elements",
    kAuditKeys,
    std::size(kAuditKeys),
    0,
    0,
};

// The audit shape has no required keys. Index 7, grammarError, falls to the default case.
template <class In>
Result<void> read_audit_into(In& in, TechnicalAudit& audit) {
  return in.read_struct(kAuditShape, [&](std::size_t index, auto& field) -> Result<void> {
    switch (index) {
      case 0: return json::read_field(field, audit.hreflang_issues);
      case 1: return json::read_field(field, audit.structured_data_issues);
      case 2: return json::read_field(field, audit.accessibility_issues);
      case 3: return json::read_field(field, audit.crawl_limit_issues);
      case 4: return json::read_field(field, audit.html_issues);
      case 5: return json::read_field(field, audit.amp_issues);
      case 6: return json::read_field(field, audit.grammar_issues);
      default: return json::read_field(field, audit.grammar_error);
    }
  });
}

// The case numbers follow kRowKeys positions. Case 31 reads audit as a nested object through its
// own shape instead of read_field. The default case is index 34, issues.
template <class In>
Result<void> read_row_field(In& in, std::size_t index, CrawlRow& row) {
  switch (index) {
    case 0: return json::read_field(in, row.url);
    case 1: return json::read_field(in, row.status);
    case 2: return json::read_field(in, row.content_type);
    case 3: return json::read_field(in, row.title);
    case 4: return json::read_field(in, row.description);
    case 5: return json::read_field(in, row.h1);
    case 6: return json::read_field(in, row.h2);
    case 7: return json::read_field(in, row.canonical);
    case 8: return json::read_field(in, row.word_count);
    case 9: return json::read_field(in, row.depth);
    case 10: return json::read_field(in, row.internal_links);
    case 11: return json::read_field(in, row.external_links);
    case 12: return json::read_field(in, row.inlinks);
    case 13: return json::read_field(in, row.indexability);
    case 14: return json::read_field(in, row.robots);
    case 15: return json::read_field(in, row.x_robots_tag);
    case 16: return json::read_field(in, row.size_bytes);
    case 17: return json::read_field(in, row.response_time_ms);
    case 18: return json::read_field(in, row.cdn_provider);
    case 19: return json::read_field(in, row.carbon_estimate_grams);
    case 20: return json::read_field(in, row.final_url);
    case 21: return json::read_field(in, row.outgoing_urls);
    case 22: return json::read_field(in, row.external_outgoing_urls);
    case 23: return json::read_field(in, row.content_hash);
    case 24: return json::read_field(in, row.content_fingerprint);
    case 25: return json::read_field(in, row.hreflang_count);
    case 26: return json::read_field(in, row.structured_data_count);
    case 27: return json::read_field(in, row.missing_alt_count);
    case 28: return json::read_field(in, row.language);
    case 29: return json::read_field(in, row.security_issues);
    case 30: return json::read_field(in, row.javascript_errors);
    case 31: return read_audit_into(in, row.audit);
    case 32: return json::read_field(in, row.custom_extractions);
    case 33: return json::read_field(in, row.tabs);
    default: return json::read_field(in, row.issues);
  }
}

template <class In>
Result<CrawlRow> read_row_from(In& in) {
  CrawlRow row;
  auto read = in.read_struct(
      kRowShape, [&](std::size_t index, auto& field) { return read_row_field(field, index, row); });
  if (!read.ok()) return fail(read.error());
  return row;
}

// The first row that fails stops the sequence. Its error is returned and the rows read before it
// are dropped.
template <class In>
Result<std::vector<CrawlRow>> read_rows_from(In& in) {
  std::vector<CrawlRow> rows;
  auto read = in.read_seq("a sequence", [&](auto& element) -> Result<void> {
    auto row = read_row_from(element);
    if (!row.ok()) return fail(row.error());
    rows.push_back(std::move(row).value());
    return ok_result();
  });
  if (!read.ok()) return fail(read.error());
  return rows;
}

// These keys are spelled out here rather than taken from kAuditKeys, so a renamed key must change
// in both places for written audits to read back.
template <class Writer>
void put_audit_fields(const TechnicalAudit& audit, Writer& w) {
  w.field("hreflangIssues", audit.hreflang_issues);
  w.field("structuredDataIssues", audit.structured_data_issues);
  w.field("accessibilityIssues", audit.accessibility_issues);
  w.field("crawlLimitIssues", audit.crawl_limit_issues);
  w.field("htmlIssues", audit.html_issues);
  w.field("ampIssues", audit.amp_issues);
  w.field("grammarIssues", audit.grammar_issues);
  w.field("grammarError", audit.grammar_error);
}

// Every field in declaration order; the text and the value form are written from this list.
template <class Writer>
void put_row_fields(const CrawlRow& row, Writer& w) {
  w.field("url", row.url);
  w.field("status", row.status);
  w.field("contentType", row.content_type);
  w.field("title", row.title);
  w.field("description", row.description);
  w.field("h1", row.h1);
  w.field("h2", row.h2);
  w.field("canonical", row.canonical);
  w.field("wordCount", row.word_count);
  w.field("depth", row.depth);
  w.field("internalLinks", row.internal_links);
  w.field("externalLinks", row.external_links);
  w.field("inlinks", row.inlinks);
  w.field("indexability", row.indexability);
  w.field("robots", row.robots);
  w.field("xRobotsTag", row.x_robots_tag);
  w.field("sizeBytes", row.size_bytes);
  w.field("responseTimeMs", row.response_time_ms);
  w.field("cdnProvider", row.cdn_provider);
  w.field("carbonEstimateGrams", row.carbon_estimate_grams);
  w.field("finalUrl", row.final_url);
  w.field("outgoingUrls", row.outgoing_urls);
  w.field("externalOutgoingUrls", row.external_outgoing_urls);
  w.field("contentHash", row.content_hash);
  w.field("contentFingerprint", row.content_fingerprint);
  w.field("hreflangCount", row.hreflang_count);
  w.field("structuredDataCount", row.structured_data_count);
  w.field("missingAltCount", row.missing_alt_count);
  w.field("language", row.language);
  w.field("securityIssues", row.security_issues);
  w.field("javascriptErrors", row.javascript_errors);
  // The audit is emitted as a nested record through the same writer, so it appears as an object in
  // both the text and the value form.
  w.record("audit", [&](auto& inner) { put_audit_fields(row.audit, inner); });
  w.field("customExtractions", row.custom_extractions);
  w.field("tabs", row.tabs);
  w.field("issues", row.issues);
}

std::string_view trim_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

}  // namespace

void write_technical_audit(const TechnicalAudit& audit, std::string& out) {
  RecordText w(out);
  put_audit_fields(audit, w);
  w.close();
}

std::string write_technical_audit(const TechnicalAudit& audit) {
  std::string out;
  write_technical_audit(audit, out);
  return out;
}

void write_crawl_row(const CrawlRow& row, std::string& out) {
  RecordText w(out);
  put_row_fields(row, w);
  w.close();
}

std::string write_crawl_row(const CrawlRow& row) {
  std::string out;
  // 1024 bytes is only a starting capacity; longer rows grow the string as usual.
  out.reserve(1024);
  write_crawl_row(row, out);
  return out;
}

// Appends to out and keeps what is already there. An empty list gives "[]".
void write_crawl_rows(const std::vector<CrawlRow>& rows, std::string& out) {
  out.push_back('[');
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) out.push_back(',');
    write_crawl_row(rows[i], out);
  }
  out.push_back(']');
}

std::string write_crawl_rows(const std::vector<CrawlRow>& rows) {
  std::string out;
  // Reserves 1024 bytes per row plus 2 for the brackets, as a sizing hint only.
  out.reserve(rows.size() * 1024 + 2);
  write_crawl_rows(rows, out);
  return out;
}

Json write_crawl_row_value(const CrawlRow& row) {
  RecordValue w;
  put_row_fields(row, w);
  return std::move(w).take();
}

Json write_crawl_rows_value(const std::vector<CrawlRow>& rows) {
  Json out = Json::array();
  for (const CrawlRow& row : rows) out.push_back(write_crawl_row_value(row));
  return out;
}

Result<CrawlRow> read_crawl_row(std::string_view text) {
  return json::read_text<CrawlRow>(text, [](json::TextReader& in) { return read_row_from(in); });
}

Result<std::vector<CrawlRow>> read_crawl_rows(std::string_view text) {
  return json::read_text<std::vector<CrawlRow>>(
      text, [](json::TextReader& in) { return read_rows_from(in); });
}

Result<TechnicalAudit> read_technical_audit(std::string_view text) {
  return json::read_text<TechnicalAudit>(text, [](json::TextReader& in) -> Result<TechnicalAudit> {
    TechnicalAudit audit;
    if (auto read = read_audit_into(in, audit); !read.ok()) return fail(read.error());
    return audit;
  });
}

Result<CrawlRow> read_crawl_row(const Json& value) {
  json::ValueReader in(value);
  return read_row_from(in);
}

Result<std::vector<CrawlRow>> read_crawl_rows(const Json& value) {
  json::ValueReader in(value);
  return read_rows_from(in);
}

Result<TechnicalAudit> read_technical_audit(const Json& value) {
  json::ValueReader in(value);
  TechnicalAudit audit;
  if (auto read = read_audit_into(in, audit); !read.ok()) return fail(read.error());
  return audit;
}

void assign_inlinks(std::vector<CrawlRow>& rows) {
  std::unordered_map<std::string_view, std::uint64_t> counts;
  for (const CrawlRow& row : rows) {
    for (const std::string& target : row.outgoing_urls) ++counts[trim_trailing_slashes(target)];
  }
  for (CrawlRow& row : rows) {
    const auto found = counts.find(trim_trailing_slashes(row.url));
    row.inlinks = found == counts.end() ? 0 : found->second;
  }
}

// Unlike assign_inlinks, the keys are owned copies, so rows can be added one at a time and
// discarded after add.
void InlinkCounts::add(const CrawlRow& row) {
  for (const std::string& target : row.outgoing_urls) {
    const std::string_view key = trim_trailing_slashes(target);
    auto found = counts_.find(std::string(key));
    if (found == counts_.end()) {
      counts_.emplace(std::string(key), 1);
    } else {
      ++found->second;
    }
  }
}

// Counts only the rows added so far. A url no added row points to gives 0.
std::uint64_t InlinkCounts::of(const CrawlRow& row) const {
  const auto found = counts_.find(std::string(trim_trailing_slashes(row.url)));
  return found == counts_.end() ? 0 : found->second;
}

CrawlRowSource row_source(const std::vector<CrawlRow>& rows) {
  // The lambda captures rows by reference, so the source must not outlive that vector. visit is
  // called with each index and row, in order.
  return CrawlRowSource{rows.size(), [&rows](const CrawlRowSource::Visit& visit) {
                          for (std::size_t i = 0; i < rows.size(); ++i) visit(i, rows[i]);
                        }};
}

}  // namespace quillon::records
