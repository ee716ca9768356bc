/*
 * Validates, stores, lists and deletes a project's saved segments in the crawl_segments table.
 * Each command takes LocalDb's lock just for its statements, and save checks all of its input
 * before taking it. Saving is one upsert keyed on project and name, followed by a select of the id
 * by that same pair. This way one path serves both creating a segment and replacing one.
 */
#include "core/store/crawl_segments.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "platform/base/white_space.h"
#include "platform/regex/regex.h"

namespace quillon::store {
namespace {

// Any field outside this list fails save_crawl_segment with kSegmentFieldText; the comparison is
// exact and case-sensitive.
constexpr std::array<std::string_view, 5> kFields = {"url", "title", "status", "contentType",
                                                     "indexability"};
constexpr std::array<std::string_view, 5> kOperators = {"contains", "equals", "startsWith", "regex",
                                                        "range"};

// Linear search for an exact match of text among the names.
bool listed(const auto& names, std::string_view text) {
  return std::find(names.begin(), names.end(), text) != names.end();
}

// Binds the project id and the name as ?1 and ?2.
Result<Statement> prepare_for(Connection& db, std::string_view sql, const std::string& project_id,
                              std::string_view name) {
  Result<Statement> stmt = db.prepare(sql);
  if (!stmt.ok()) return stmt;
  // If either bind fails, the prepared statement is dropped and only the bind error is returned.
  if (Result<void> r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  if (Result<void> r = stmt->bind_text(2, name); !r.ok()) return fail(r.error());
  return stmt;
}

}  // namespace

json::Json write_crawl_segment(const CrawlSegment& segment) {
  json::Json out = json::Json::object();
  out["id"] = segment.id;
  out["projectId"] = segment.project_id;
  out["name"] = segment.name;
  out["field"] = segment.field;
  out["operator"] = segment.op;
  out["value"] = segment.value;
  out["position"] = segment.position;
  return out;
}

Result<std::int64_t> save_crawl_segment(LocalDb& db, const std::string& project_id,
                                        const std::string& name, const std::string& field,
                                        const std::string& op, const std::string& value) {
  // Name and value are trimmed before the emptiness check, so a name of only spaces counts as
  // missing. The project id is only checked with is_blank and is stored untrimmed.
  const std::string_view trimmed_name = trim_white_space(name);
  const std::string_view trimmed_value = trim_white_space(value);
  if (is_blank(project_id) || trimmed_name.empty() || trimmed_value.empty()) {
    return fail(kSegmentRequiredText);
  }
  if (!listed(kFields, field)) return fail(kSegmentFieldText);
  if (!listed(kOperators, op)) return fail(kSegmentOperatorText);
  // The regex is compiled only to check it; the compiled object is discarded and the trimmed text
  // is what gets stored.
  if (op == "regex") {
    Result<regex::Regex> compiled = regex::compile(trimmed_value);
    if (!compiled.ok()) return fail(kSegmentRegexPrefix + compiled.error());
  }

  // The lock is taken only after validation, so input that is refused never waits on the database.
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Connection& connection = **held;
  // The position subquery gives one more than the project's highest position, or 0 for its first
  // segment; for example, positions 0, 1 and 4 give 5. On a name conflict only field, operator and
  // value are replaced, so the existing id and position stay.
  Result<Statement> insert = prepare_for(
      connection,
      "INSERT INTO crawl_segments(project_id,name,field,operator,value,position) "
      "VALUES(?1,?2,?3,?4,?5,COALESCE((SELECT MAX(position)+1 FROM crawl_segments WHERE "
      "project_id=?1),0)) ON CONFLICT(project_id,name) DO UPDATE SET field=excluded.field,"
      "operator=excluded.operator,value=excluded.value",
      project_id, trimmed_name);
  if (!insert.ok()) return fail(insert.error());
  // Binds ?3 to ?5, the parameters that prepare_for does not cover.
  for (auto [index, text] :
       {std::pair<int, std::string_view>{3, field}, {4, op}, {5, trimmed_value}}) {
    if (Result<void> r = insert->bind_text(index, text); !r.ok()) return fail(r.error());
  }
  if (Result<void> r = insert->run(); !r.ok()) return fail(r.error());

  // Selecting by project and name finds the row whether the insert created it or the conflict
  // clause updated it.
  Result<Statement> select =
      prepare_for(connection, "SELECT id FROM crawl_segments WHERE project_id=?1 AND name=?2",
                  project_id, trimmed_name);
  if (!select.ok()) return fail(select.error());
  Result<bool> row = select->step();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return fail("The saved segment could not be read back");
  return select->column_int(0);
}

Result<std::vector<CrawlSegment>> list_crawl_segments(LocalDb& db, const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<Statement> stmt = (*held)->prepare(
      "SELECT id,project_id,name,field,operator,value,position FROM crawl_segments WHERE "
      "project_id=?1 ORDER BY position,id");
  if (!stmt.ok()) return fail(stmt.error());
  if (Result<void> r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  std::vector<CrawlSegment> segments;
  // The members are filled in CrawlSegment's declaration order, which matches the column order of
  // the SELECT.
  Result<void> read = stmt->each_row([&] {
    segments.push_back({stmt->column_int(0), stmt->column_text(1), stmt->column_text(2),
                        stmt->column_text(3), stmt->column_text(4), stmt->column_text(5),
                        stmt->column_int(6)});
  });
  if (!read.ok()) return fail(read.error());
  return segments;
}

Result<void> delete_crawl_segment(LocalDb& db, const std::string& project_id,
                                  std::int64_t segment_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<Statement> stmt =
      (*held)->prepare("DELETE FROM crawl_segments WHERE project_id=?1 AND id=?2");
  if (!stmt.ok()) return fail(stmt.error());
  if (Result<void> r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  if (Result<void> r = stmt->bind_int(2, segment_id); !r.ok()) return fail(r.error());
  // An id belonging to no segment of the project matches nothing, and the run still succeeds.
  return stmt->run();
}

}  // namespace quillon::store
