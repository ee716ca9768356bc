#include "core/analysis/requirements.h"

#include <functional>
#include <utility>

#include "core/store/crawl_storage.h"
#include "platform/json/record_reader.h"
#include "platform/json/text_reader.h"

namespace quillon::analysis {

namespace {

using records::CrawlRow;
using store::Connection;
using store::Statement;

bool is_html(const CrawlRow& row) {
  return row.content_type.find("text/html") != std::string::npos;
}

// Byte lengths, not characters.
bool outside(const std::string& text, std::size_t low, std::size_t high) {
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
static_assert(std::size(kChecks) == kRequirementNames.size());

constexpr std::string_view kResultKeys[] = {"name", "urls"};
constexpr json::RecordShape kResultShape{
    "struct RequirementResult", "struct RequirementResult with 2 elements", kResultKeys, 2, 0b11, 2,
};

// The newest crawl's id and url_count, or nullopt when the project has none.
struct NewestCrawl {
  std::int64_t id = 0;
  std::int64_t url_count = 0;
};
Result<std::optional<NewestCrawl>> newest_crawl(Connection& db, const std::string& project_id) {
  Result<Statement> stmt = db.prepare(
      "SELECT id,url_count FROM crawls WHERE project_id=?1 ORDER BY created_at DESC,id DESC "
      "LIMIT 1");
  if (!stmt.ok()) return fail(stmt.error());
  if (Result<void> bound = stmt->bind_text(1, project_id); !bound.ok()) {
    return fail(bound.error());
  }
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return std::optional<NewestCrawl>();
  return std::optional<NewestCrawl>(NewestCrawl{stmt->column_int(0), stmt->column_int(1)});
}

// The stored text of the crawl's results, nullopt when it has no row (or a null value).
Result<std::optional<std::string>> cached_results(Connection& db, std::int64_t crawl_id) {
  Result<Statement> stmt =
      db.prepare("SELECT results_json FROM crawl_requirement_cache WHERE crawl_id=?1");
  if (!stmt.ok()) return fail(stmt.error());
  if (Result<void> bound = stmt->bind_int(1, crawl_id); !bound.ok()) return fail(bound.error());
  Result<bool> row = stmt->step();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return std::optional<std::string>();
  return stmt->column_optional_text(0);
}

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
        Result<void> read = in.read_seq("a sequence", [&](json::TextReader& element) {
          RequirementResult result;
          Result<void> one = element.read_struct(
              kResultShape, [&](std::size_t index, json::TextReader& field) -> Result<void> {
                return index == 0 ? json::read_field(field, result.name)
                                  : json::read_field(field, result.urls);
              });
          if (one.ok()) results.push_back(std::move(result));
          return one;
        });
        if (!read.ok()) return fail(read.error());
        return results;
      });
}

std::vector<RequirementResult> build_requirement_results(const std::vector<CrawlRow>& rows) {
  std::vector<RequirementResult> results;
  results.reserve(kRequirementNames.size());
  for (std::size_t i = 0; i < kRequirementNames.size(); ++i) {
    RequirementResult result{std::string(kRequirementNames[i]), {}};
    for (const CrawlRow& row : rows) {
      if (kChecks[i](row)) result.urls.push_back(row.url);
    }
    results.push_back(std::move(result));
  }
  return results;
}

Result<void> store_requirement_results(Connection& db, std::int64_t crawl_id,
                                       const std::vector<CrawlRow>& rows) {
  if (Result<void> made = store::ensure_crawl_view_tables(db); !made.ok()) return made;
  const std::string text = write_requirement_results(build_requirement_results(rows));
  Result<Statement> stmt = db.prepare(
      "INSERT OR REPLACE INTO crawl_requirement_cache(crawl_id,results_json) VALUES(?1,?2)");
  if (!stmt.ok()) return fail(stmt.error());
  Result<void> bound = stmt->bind_int(1, crawl_id);
  if (bound.ok()) bound = stmt->bind_text(2, text);
  if (!bound.ok()) return bound;
  return stmt->run();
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

Result<RequirementSummary> load_requirements_summary(store::LocalDb& db,
                                                     const std::string& project_id) {
  auto lock = db.lock();
  if (!lock.ok()) return fail(lock.error());
  Connection& conn = **lock;
  if (Result<void> made = store::ensure_crawl_view_tables(conn); !made.ok()) {
    return fail(made.error());
  }
  // A failing read is an error, never an empty list that would read as "every check passed".
  Result<std::optional<NewestCrawl>> crawl = newest_crawl(conn, project_id);
  if (!crawl.ok()) return fail(crawl.error());
  if (!crawl.value()) return RequirementSummary{};
  RequirementSummary summary;
  summary.url_count = static_cast<std::uint64_t>(std::max<std::int64_t>(0, (*crawl)->url_count));
  Result<std::optional<std::string>> text = cached_results(conn, (*crawl)->id);
  if (!text.ok()) return fail(text.error());
  if (!text.value()) return summary;
  Result<std::vector<RequirementResult>> results = read_requirement_results(**text);
  if (!results.ok()) return fail(results.error());
  summary.results = std::move(results).value();
  return summary;
}

}  // namespace quillon::analysis
