// The start-up schema of the local database: the connection PRAGMAs and every table and index
// that must exist before the first command runs. Tables that one feature alone uses are created
// by that feature's code when first needed.
#pragma once

#include <string_view>

#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

// One batch of semicolon-separated statements without line breaks: four PRAGMAs (WAL journal,
// synchronous NORMAL, temporary store in memory, foreign keys on), then 15 tables and 9 indexes,
// each "IF NOT EXISTS", so that running it again on an existing file changes nothing.
std::string_view schema_batch();

// Runs schema_batch() on the connection. Fails with SQLite's text of the first failing
// statement; the statements before it stay applied (each is idempotent).
Result<void> apply_schema(Connection& db);

}  // namespace quillon::store
