// Extraction schemas: a project's named custom extractions (a mode and an expression of the kinds
// a crawl's extraction rules use) kept in the extraction_schemas table. The core validates,
// stores, lists and deletes them; no crawl reads them.
//
// Thread rules: the commands run on the event-loop thread and hold LocalDb's lock from their
// first statement to their last, so that a save's upsert and its id lookup see no other writer
// between them; a poisoned lock fails them with kPoisonedLockText. Every check runs before the
// lock is taken.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::store {

inline constexpr const char* kExtractionSchemaRequiredText =
    "Project, schema name and expression are required";
inline constexpr const char* kExtractionModeText = "Unsupported extraction mode";
inline constexpr const char* kExtractionSchemaSizeText =
    "Extraction schema exceeds the allowed size";

// UTF-8 byte limits of the trimmed name and the trimmed expression.
inline constexpr std::size_t kMaxExtractionSchemaNameBytes = 120;
inline constexpr std::size_t kMaxExtractionExpressionBytes = 20000;

struct ExtractionSchema {
  std::int64_t id = 0;
  std::string project_id;
  std::string name;
  std::string mode;  // "css", "xpath", "regex" or "javascript"
  std::string expression;
  std::string updated_at;  // SQLite's CURRENT_TIMESTAMP text of the last save (UTC)
  bool operator==(const ExtractionSchema&) const = default;
};
// {"id","projectId","name","mode","expression","updatedAt"}.
json::Json write_extraction_schema(const ExtractionSchema& schema);

// The save_extraction_schema command. Trims name and expression by the Unicode White_Space
// property; fails, in this order, with kExtractionSchemaRequiredText (blank project id, name or
// expression), kExtractionModeText (mode not exactly one of the four, letter case and blanks
// counting) or kExtractionSchemaSizeText (trimmed expression over 20,000 bytes or trimmed name
// over 120 bytes), writing nothing. Otherwise creates the project's schema of the trimmed name, or
// gives the existing one the new mode and expression and a fresh updated_at (its id kept), and
// returns the id. The project id is stored as sent.
Result<std::int64_t> save_extraction_schema(LocalDb& db, const std::string& project_id,
                                            const std::string& name, const std::string& mode,
                                            const std::string& expression);
// The list_extraction_schemas command: every schema of the project (id as sent, unchecked) by
// name, ASCII letter case ignored. A row that does not read fails the whole list.
Result<std::vector<ExtractionSchema>> list_extraction_schemas(LocalDb& db,
                                                              const std::string& project_id);
// The delete_extraction_schema command: deletes the project's schema of that id; another
// project's id, or none, deletes nothing and succeeds.
Result<void> delete_extraction_schema(LocalDb& db, std::int64_t schema_id,
                                      const std::string& project_id);

}  // namespace quillon::store
