// Removing everything the local database keeps for one project: its crawls with every table
// derived from them, its crawl job with its saved live rows, its monitors and rank trackers with
// their history, its Lighthouse reports, its saved objects (segments, extraction schemas,
// configuration profiles, authentication profiles), proxy statistics, ignored issues and its
// settings, the selected-project setting included when it names the project.
//
// Table names come from the fixed lists of project_data.cc only; the project id is always a bound
// parameter. A table that was never created is skipped.
//
// Thread rules: runs on the connection its caller holds (the shared one under LocalDb's lock).
#pragma once

#include <string_view>
#include <vector>

#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

// The tables the deletion touches, dependent ones first, in the order they are emptied.
std::vector<std::string_view> project_data_tables();

// Deletes the project's rows of every table of project_data_tables() that exists and its app_state
// settings, in one transaction that holds the write lock from its start, so that a background
// writer of the project either finishes before it or starts after it. The deleted bytes are
// overwritten (SQLite's secure_delete, on for this call only) and the write-ahead log is then
// checkpointed and emptied, so that no copy of the rows stays readable in the database's files.
// `project_id` is used as given (the caller trims it). Fails with SQLite's text; the transaction
// is then rolled back and nothing is deleted. Requires: no transaction is open on db.
Result<void> delete_project_rows(Connection& db, std::string_view project_id);

}  // namespace quillon::store
