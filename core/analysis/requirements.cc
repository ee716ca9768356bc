/*
 * Works out which crawl rows fail each named requirement, and converts the results to and from
 * JSON. build_requirement_results first adds one empty result per name in kRequirementNames. It
 * then runs each row through kChecks by the same index, so both arrays must stay in the same
 * order. write_requirement_results writes the compact cache text by hand, and
 * read_requirement_results reads that text back through kResultShape. write_requirement_result and
 * write_requirement_summary build Json objects instead.
 */
#include "core/analysis/requirements.h"

#include <utility>

#include "platform/json/record_reader.h"
#include "platform/json/text_reader.h"
#include "platform/json/writer.h"

namespace quillon::analysis {

namespace {

using records::CrawlRow;

// This is a substring test, so a type with parameters such as "text/html; charset=utf-8" still
// counts as HTML. Rows that are not HTML pass every HTML-only check.
bool is_html(const CrawlRow& row) {
  return row.content_type.find("text/html") != std::string::npos;
}

// Byte lengths, not characters.
bool outside(const std::string& text, std::size_t low, std::size_t high) {
  // Both bounds pass. With the title range 20..65, a 20-byte or 65-byte title passes, and a
  // 66-byte title fails.
  return text.size() < low || text.size() > high;
}

using Check = bool (*)(const CrawlRow&);

// The failing condition of each requirement, in the order of kRequirementNames.
constexpr Check kChecks[] = {
    [](const CrawlRow& r) { return r.status != 200 || r.indexability != "Indexable"; },
    [](const CrawlRow& r) { return is_html(r) && r.canonical.empty(); },
    [](const CrawlRow& r) { return is_html(r) && outside(r.title, 20, 65); },
    [](const CrawlRow& r) { return is_html(r) && r.h1.empty(); },
    [](const CrawlRow& r) { return is_html(r) && outside(r.description, 50, 170); },
    [](const CrawlRow& r) { return !r.security_issues.empty(); },
    [](const CrawlRow& r) { return !r.audit.structured_data_issues.empty(); },
    [](const CrawlRow& r) { return !r.audit.accessibility_issues.empty(); },
    [](const CrawlRow& r) { return !r.audit.html_issues.empty(); },
    [](const CrawlRow& r) { return !r.audit.amp_issues.empty(); },
    [](const CrawlRow& r) {
      return !r.audit.grammar_issues.empty() || !r.audit.grammar_error.empty();
    },
    [](const CrawlRow& r) { return r.depth > 3; },
};
// This only checks the count. Reordering one array without the other compiles, but it files URLs
// under the wrong names.
static_assert(std::size(kChecks) == kRequirementNames.size());

constexpr std::string_view kResultKeys[] = {"name", "urls"};
// This is the shape read_struct checks each element against. Field indexes 0 and 1 follow
// kResultKeys, and the field callback in read_requirement_results relies on that order.
constexpr json::RecordShape kResultShape{
    "struct RequirementResult", "struct RequirementResult with 2 elements", kResultKeys, 2, 0b11, 2,
};

}  // namespace

json::Json write_requirement_result(const RequirementResult& result) {
  json::Json out = json::Json::object();
  out["name"] = result.name;
  out["urls"] = result.urls;
  return out;
}

std::string write_requirement_results(const std::vector<RequirementResult>& results) {
  std::string out = "[";
  for (const RequirementResult& result : results) {
    // Before the first element the text is just "[", so only later elements get a leading comma.
    // After one element the text is "[{...}" and its size exceeds 1.
    if (out.size() > 1) out += ',';
    out += "{\"name\":";
    json::append_string(out, result.name);
    out += ",\"urls\":";
    json::append_string_list(out, result.urls);
    out += '}';
  }
  out += ']';
  return out;
}

Result<std::vector<RequirementResult>> read_requirement_results(std::string_view text) {
  return json::read_text<std::vector<RequirementResult>>(
      text, [](json::TextReader& in) -> Result<std::vector<RequirementResult>> {
        std::vector<RequirementResult> results;
        // Each element is read into a fresh RequirementResult, so a failed element leaves nothing
        // half-filled in results.
        Result<void> read = in.read_seq("a sequence", [&](json::TextReader& element) {
          RequirementResult result;
          Result<void> one = element.read_struct(
              kResultShape, [&](std::size_t index, json::TextReader& field) -> Result<void> {
                return index == 0 ? json::read_field(field, result.name)
                                  : json::read_field(field, result.urls);
              });
          // A failed element is not kept, and its error is passed back to read_seq.
          if (one.ok()) results.push_back(std::move(result));
          return one;
        });
        // On failure, results read so far are dropped and only the error is returned.
        if (!read.ok()) return fail(read.error());
        return results;
      });
}

// This adapts the vector through records::row_source, so both overloads share one implementation.
std::vector<RequirementResult> build_requirement_results(const std::vector<CrawlRow>& rows) {
  return build_requirement_results(records::row_source(rows));
}

std::vector<RequirementResult> build_requirement_results(const records::CrawlRowSource& rows) {
  std::vector<RequirementResult> results;
  // Every name is added before any row is seen, so a requirement that no row fails still appears,
  // with an empty list.
  results.reserve(kRequirementNames.size());
  for (std::size_t i = 0; i < kRequirementNames.size(); ++i) {
    results.push_back(RequirementResult{std::string(kRequirementNames[i]), {}});
  }
  // One pass over the rows, each checked against every requirement.
  rows.each([&results](std::size_t, const CrawlRow& row) {
    for (std::size_t i = 0; i < results.size(); ++i) {
      // A row can land in several lists. For example, a row with status 404 and depth 5 fails
      // checks 0 and 11. Each row is visited once, so every list keeps row order.
      if (kChecks[i](row)) results[i].urls.push_back(row.url);
    }
  });
  return results;
}

json::Json write_requirement_summary(const RequirementSummary& summary) {
  json::Json out = json::Json::object();
  out["urlCount"] = summary.url_count;
  json::Json results = json::Json::array();
  for (const RequirementResult& result : summary.results) {
    results.push_back(write_requirement_result(result));
  }
  out["results"] = std::move(results);
  return out;
}

}  // namespace quillon::analysis
