/*
 * Validates, stores, lists, deletes and serialises a project's extraction schemas.
 * save_extraction_schema checks the trimmed name and expression, the mode and the sizes before it
 * takes LocalDb's lock. It then runs one upsert whose RETURNING clause yields the id, so creating
 * and updating share a single statement. Listing and deleting each hold the lock for their one
 * statement, and write_extraction_schema maps a loaded record to camel-case JSON keys.
 */
#include "core/store/extraction_schemas.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/store/sqlite.h"
#include "platform/base/white_space.h"

namespace quillon::store {
namespace {

// Matched with plain string equality, so "JavaScript" or " css" is rejected.
constexpr std::array<std::string_view, 4> kModes = {"css", "xpath", "regex", "javascript"};

}  // namespace

json::Json write_extraction_schema(const ExtractionSchema& schema) {
  json::Json out = json::Json::object();
  out["id"] = schema.id;
  out["projectId"] = schema.project_id;
  out["name"] = schema.name;
  out["mode"] = schema.mode;
  out["expression"] = schema.expression;
  out["updatedAt"] = schema.updated_at;
  return out;
}

Result<std::int64_t> save_extraction_schema(LocalDb& db, const std::string& project_id,
                                            const std::string& name, const std::string& mode,
                                            const std::string& expression) {
  // The views point into the caller's name and expression, which outlive this call, so they stay
  // valid through binding.
  const std::string_view trimmed_name = trim_white_space(name);
  const std::string_view trimmed_expression = trim_white_space(expression);
  // The project id is only tested for being blank and is never trimmed, so surrounding spaces are
  // stored as they were sent.
  if (is_blank(project_id) || trimmed_name.empty() || trimmed_expression.empty()) {
    return fail(kExtractionSchemaRequiredText);
  }
  if (std::find(kModes.begin(), kModes.end(), mode) == kModes.end()) {
    return fail(kExtractionModeText);
  }
  // Sizes are counted on the trimmed text: a 125-byte name with 7 bytes of surrounding spaces
  // trims to 118 bytes and passes.
  if (trimmed_expression.size() > kMaxExtractionExpressionBytes ||
      trimmed_name.size() > kMaxExtractionSchemaNameBytes) {
    return fail(kExtractionSchemaSizeText);
  }

  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  // The conflict target needs a unique key on (project_id, name). On update the row keeps its id,
  // and RETURNING yields that id in both cases.
  Result<Statement> upsert = (*held)->prepare(
      "INSERT INTO extraction_schemas(project_id,name,mode,expression) VALUES(?1,?2,?3,?4) ON "
      "CONFLICT(project_id,name) DO UPDATE SET mode=excluded.mode,expression=excluded.expression,"
      "updated_at=CURRENT_TIMESTAMP RETURNING id");
  if (!upsert.ok()) return fail(upsert.error());
  // All four binds run while the list is built, before any result is checked; the loop then
  // returns the first failure in bind order.
  for (auto r : {upsert->bind_text(1, project_id), upsert->bind_text(2, trimmed_name),
                 upsert->bind_text(3, mode), upsert->bind_text(4, trimmed_expression)}) {
    if (!r.ok()) return fail(r.error());
  }
  Result<bool> row = upsert->step();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return fail(kNoRowsText);
  return upsert->column_int(0);
}

Result<std::vector<ExtractionSchema>> list_extraction_schemas(LocalDb& db,
                                                              const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<Statement> stmt = (*held)->prepare(
      "SELECT id,project_id,name,mode,expression,updated_at FROM extraction_schemas WHERE "
      "project_id=?1 ORDER BY name COLLATE NOCASE");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  std::vector<ExtractionSchema> schemas;
  // Each row is read in SELECT column order, which has to match the member order of
  // ExtractionSchema for this aggregate initialisation.
  Result<void> read = stmt->each_row([&] {
    schemas.push_back({stmt->column_int(0), stmt->column_text(1), stmt->column_text(2),
                       stmt->column_text(3), stmt->column_text(4), stmt->column_text(5)});
  });
  if (!read.ok()) return fail(read.error());
  return schemas;
}

Result<void> delete_extraction_schema(LocalDb& db, std::int64_t schema_id,
                                      const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<Statement> stmt =
      (*held)->prepare("DELETE FROM extraction_schemas WHERE id=?1 AND project_id=?2");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_int(1, schema_id); !r.ok()) return fail(r.error());
  if (auto r = stmt->bind_text(2, project_id); !r.ok()) return fail(r.error());
  return stmt->run();
}

}  // namespace quillon::store
