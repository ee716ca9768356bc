// The key/value table app_state: the small settings the application keeps between runs (the
// selected project, export folders, linked properties).
//
// Thread rules: the functions run on whatever connection the caller holds.
#pragma once

#include <optional>
#include <string>

#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

// The stored value of key, or nullopt when there is no row. SQLite's text on failure.
Result<std::optional<std::string>> read_app_state(Connection& db, const std::string& key);

// Stores value under key, replacing the value stored before. SQLite's text on failure.
Result<void> write_app_state(Connection& db, const std::string& key, const std::string& value);

}  // namespace quillon::store
