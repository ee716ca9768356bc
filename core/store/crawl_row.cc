/*
 * Converts crawl rows and their technical audits to and from JSON, either as text built by
 * appending or as Json values. Reading goes through templates (read_row_from, read_rows_from,
 * read_audit_into) that work the same on a text reader and on a value reader. read_struct hands
 * each field to a callback together with its position in a key table, and the switches map that
 * position to a member. The writers emit the keys in the same order as kRowKeys, so written text
 * reads back through the same shape. assign_inlinks fills each row's inlinks from the outgoing
 * links of the whole row list.
 */
#include "core/store/crawl_row.h"

#include <cmath>
#include <limits>
#include <string_view>
#include <utility>

#include "platform/json/record_reader.h"
#include "platform/json/record_shape.h"
#include "platform/json/text_reader.h"
#include "platform/json/value_reader.h"

namespace quillon::store {

namespace {

using json::Json;

// The position of each key here is the case number used in read_row_field and the bit used in
// kRowRequired, so inserting or reordering keys means changing all three together.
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
// Keeps the table in step with the "with 35 elements" text in kRowShape and the 35 cases (0 to 33
// plus default) of read_row_field.
static_assert(std::size(kRowKeys) == 35);

// url, status, contentType, title, description, h1, canonical, wordCount, depth,
// internalLinks, externalLinks, indexability.
constexpr std::uint64_t kRowRequired = (1ULL << 0) | (1ULL << 1) | (1ULL << 2) | (1ULL << 3) |
                                       (1ULL << 4) | (1ULL << 5) | (1ULL << 7) | (1ULL << 8) |
                                       (1ULL << 9) | (1ULL << 10) | (1ULL << 11) | (1ULL << 13);

// kRowRequired leaves out bit 6 (h2) and bit 12 (inlinks), so those two sit among the required
// keys without being required themselves. Indexability is position 13, which gives the count 14 in
// the last argument.
constexpr json::RecordShape kRowShape{
    "struct CrawlRow", "struct CrawlRow with 35 elements", kRowKeys, std::size(kRowKeys),
    kRowRequired,
    14,  // up to indexability, the last required field
};

// Positions 0 to 7 match the cases of read_audit_into, with grammarError, at position 7, taken by
// the default case.
constexpr std::string_view kAuditKeys[] = {
    "hreflangIssues", "structuredDataIssues", "accessibilityIssues", "crawlLimitIssues",
    "htmlIssues",     "ampIssues",            "grammarIssues",       "grammarError",
};

// The zero mask and zero count mark no audit key as required.
constexpr json::RecordShape kAuditShape{
    "struct TechnicalAudit", "struct TechnicalAudit with 8 elements", kAuditKeys,
    std::size(kAuditKeys), 0, 0,
};

// Is a template so the nested "audit" object of a row, a standalone audit text and a standalone
// audit value are all read by this one mapping. The first failing field's error is returned to
// read_struct.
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

// Case 31 reads the nested audit object through read_audit_into rather than read_field, and the
// default case takes position 34, "issues".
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

// Starts from a default CrawlRow, so any member whose field the reader never hands over keeps its
// default value. A read error is passed on unchanged.
template <class In>
Result<CrawlRow> read_row_from(In& in) {
  CrawlRow row;
  auto read = in.read_struct(kRowShape, [&](std::size_t index, auto& field) {
    return read_row_field(field, index, row);
  });
  if (!read.ok()) return fail(read.error());
  return row;
}

// The first element that fails to read fails the whole list, and none of the rows read before it
// are returned.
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

// Builds the Json object form of customExtractions, one string member for each map entry.
Json string_map_value(const std::unordered_map<std::string, std::string>& map) {
  Json object = Json::object();
  for (const auto& [key, value] : map) object[key] = value;
  return object;
}

Json audit_value(const TechnicalAudit& audit) {
  Json out = Json::object();
  out["hreflangIssues"] = audit.hreflang_issues;
  out["structuredDataIssues"] = audit.structured_data_issues;
  out["accessibilityIssues"] = audit.accessibility_issues;
  out["crawlLimitIssues"] = audit.crawl_limit_issues;
  out["htmlIssues"] = audit.html_issues;
  out["ampIssues"] = audit.amp_issues;
  out["grammarIssues"] = audit.grammar_issues;
  out["grammarError"] = audit.grammar_error;
  return out;
}

std::string_view trim_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

}  // namespace

// Writes the keys in kAuditKeys order: seven string lists, then the grammarError string. It
// appends to out without clearing it.
void write_technical_audit(const TechnicalAudit& audit, std::string& out) {
  out.append("{\"hreflangIssues\":");
  json::append_string_list(out, audit.hreflang_issues);
  out.append(",\"structuredDataIssues\":");
  json::append_string_list(out, audit.structured_data_issues);
  out.append(",\"accessibilityIssues\":");
  json::append_string_list(out, audit.accessibility_issues);
  out.append(",\"crawlLimitIssues\":");
  json::append_string_list(out, audit.crawl_limit_issues);
  out.append(",\"htmlIssues\":");
  json::append_string_list(out, audit.html_issues);
  out.append(",\"ampIssues\":");
  json::append_string_list(out, audit.amp_issues);
  out.append(",\"grammarIssues\":");
  json::append_string_list(out, audit.grammar_issues);
  out.append(",\"grammarError\":");
  json::append_string(out, audit.grammar_error);
  out.push_back('}');
}

std::string write_technical_audit(const TechnicalAudit& audit) {
  std::string out;
  write_technical_audit(audit, out);
  return out;
}

// Appends one row object to out without clearing it, which lets write_crawl_rows build an array in
// a single string. Counts go through append_u64, response time through append_u128 and the carbon
// estimate through append_f64.
void write_crawl_row(const CrawlRow& row, std::string& out) {
  using json::append_string;
  using json::append_string_list;
  using json::append_u64;
  out.append("{\"url\":");
  append_string(out, row.url);
  out.append(",\"status\":");
  append_u64(out, row.status);
  out.append(",\"contentType\":");
  append_string(out, row.content_type);
  out.append(",\"title\":");
  append_string(out, row.title);
  out.append(",\"description\":");
  append_string(out, row.description);
  out.append(",\"h1\":");
  append_string(out, row.h1);
  out.append(",\"h2\":");
  append_string(out, row.h2);
  out.append(",\"canonical\":");
  append_string(out, row.canonical);
  out.append(",\"wordCount\":");
  append_u64(out, row.word_count);
  out.append(",\"depth\":");
  append_u64(out, row.depth);
  out.append(",\"internalLinks\":");
  append_u64(out, row.internal_links);
  out.append(",\"externalLinks\":");
  append_u64(out, row.external_links);
  out.append(",\"inlinks\":");
  append_u64(out, row.inlinks);
  out.append(",\"indexability\":");
  append_string(out, row.indexability);
  out.append(",\"robots\":");
  append_string(out, row.robots);
  out.append(",\"xRobotsTag\":");
  append_string(out, row.x_robots_tag);
  out.append(",\"sizeBytes\":");
  append_u64(out, row.size_bytes);
  out.append(",\"responseTimeMs\":");
  json::append_u128(out, row.response_time_ms);
  out.append(",\"cdnProvider\":");
  append_string(out, row.cdn_provider);
  out.append(",\"carbonEstimateGrams\":");
  json::append_f64(out, row.carbon_estimate_grams);
  out.append(",\"finalUrl\":");
  append_string(out, row.final_url);
  out.append(",\"outgoingUrls\":");
  append_string_list(out, row.outgoing_urls);
  out.append(",\"externalOutgoingUrls\":");
  append_string_list(out, row.external_outgoing_urls);
  out.append(",\"contentHash\":");
  append_string(out, row.content_hash);
  out.append(",\"contentFingerprint\":");
  append_string(out, row.content_fingerprint);
  out.append(",\"hreflangCount\":");
  append_u64(out, row.hreflang_count);
  out.append(",\"structuredDataCount\":");
  append_u64(out, row.structured_data_count);
  out.append(",\"missingAltCount\":");
  append_u64(out, row.missing_alt_count);
  out.append(",\"language\":");
  append_string(out, row.language);
  out.append(",\"securityIssues\":");
  append_string_list(out, row.security_issues);
  out.append(",\"javascriptErrors\":");
  append_string_list(out, row.javascript_errors);
  out.append(",\"audit\":");
  write_technical_audit(row.audit, out);
  out.append(",\"customExtractions\":");
  json::append_string_map(out, row.custom_extractions);
  out.append(",\"tabs\":");
  append_string_list(out, row.tabs);
  out.append(",\"issues\":");
  json::append_list_map(out, row.issues);
  out.push_back('}');
}

std::string write_crawl_row(const CrawlRow& row) {
  std::string out;
  // 1024 bytes is only an initial capacity; longer rows grow the string as needed.
  out.reserve(1024);
  write_crawl_row(row, out);
  return out;
}

// An empty vector gives "[]"; a comma is written before every row except the first.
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
  // Reserves 1024 bytes for each row plus 2 for the brackets, so 3 rows reserve 3074 bytes.
  out.reserve(rows.size() * 1024 + 2);
  write_crawl_rows(rows, out);
  return out;
}

// Gives the same keys as write_crawl_row, as a Json value instead of text.
Json write_crawl_row_value(const CrawlRow& row) {
  Json out = Json::object();
  out["url"] = row.url;
  out["status"] = row.status;
  out["contentType"] = row.content_type;
  out["title"] = row.title;
  out["description"] = row.description;
  out["h1"] = row.h1;
  out["h2"] = row.h2;
  out["canonical"] = row.canonical;
  out["wordCount"] = row.word_count;
  out["depth"] = row.depth;
  out["internalLinks"] = row.internal_links;
  out["externalLinks"] = row.external_links;
  out["inlinks"] = row.inlinks;
  out["indexability"] = row.indexability;
  out["robots"] = row.robots;
  out["xRobotsTag"] = row.x_robots_tag;
  out["sizeBytes"] = row.size_bytes;
  // Response time is wider than 64 bits. Values up to the uint64 maximum stay exact integers, and
  // larger ones are stored as a double, which rounds them.
  if (row.response_time_ms <= std::numeric_limits<std::uint64_t>::max()) {
    out["responseTimeMs"] = static_cast<std::uint64_t>(row.response_time_ms);
  } else {
    out["responseTimeMs"] = static_cast<double>(row.response_time_ms);
  }
  out["cdnProvider"] = row.cdn_provider;
  // NaN and infinities have no JSON number form, so they become null.
  out["carbonEstimateGrams"] =
      std::isfinite(row.carbon_estimate_grams) ? Json(row.carbon_estimate_grams) : Json(nullptr);
  out["finalUrl"] = row.final_url;
  out["outgoingUrls"] = row.outgoing_urls;
  out["externalOutgoingUrls"] = row.external_outgoing_urls;
  out["contentHash"] = row.content_hash;
  out["contentFingerprint"] = row.content_fingerprint;
  out["hreflangCount"] = row.hreflang_count;
  out["structuredDataCount"] = row.structured_data_count;
  out["missingAltCount"] = row.missing_alt_count;
  out["language"] = row.language;
  out["securityIssues"] = row.security_issues;
  out["javascriptErrors"] = row.javascript_errors;
  out["audit"] = audit_value(row.audit);
  out["customExtractions"] = string_map_value(row.custom_extractions);
  out["tabs"] = row.tabs;
  // Builds an object with one member per tab, each holding that tab's list of issue labels.
  Json issues = Json::object();
  for (const auto& [tab, labels] : row.issues) issues[tab] = labels;
  out["issues"] = std::move(issues);
  return out;
}

// Gives an array in the order of the input rows; an empty vector gives an empty array.
Json write_crawl_rows_value(const std::vector<CrawlRow>& rows) {
  Json out = Json::array();
  for (const CrawlRow& row : rows) out.push_back(write_crawl_row_value(row));
  return out;
}

// read_text runs the TextReader over the whole string and calls the same read_row_from used for
// Json values.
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

// Wraps the value in a ValueReader so the reading templates used for text apply unchanged.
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

// Works in two passes. The first counts every outgoing link by its target with trailing slashes
// removed, so duplicate links and self-links each add one. The second sets every row's inlinks to
// the count for its own trimmed URL, or to 0, replacing any earlier value. For example, row A
// linking to "b/" and to "b" gives row "b" an inlinks of 2. The map keys are views into the
// outgoing_urls strings, which the second pass does not modify.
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

}  // namespace quillon::store
