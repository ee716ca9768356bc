// Opening the local database at start-up, and the shared state that commands and background work
// use to reach it.
//
// The file is "quillon.sqlite3" in the application data folder. The setup hook opens it once,
// runs the start-up schema, lets other subsystems bring older data up to date, records its path in
// LOCAL_DB_PATH and hands the connection over as LocalDb.
//
// Thread rules: LocalDb's lock serialises every use of the shared connection; a command holds it
// for its database work. LOCAL_DB_PATH is written once, by the setup hook, and read by background
// work that opens short-lived connections of its own; it is held for one short step only.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/store/sqlite.h"
#include "platform/base/guarded.h"
#include "platform/base/result.h"

namespace quillon::store {

inline constexpr const char* kDatabaseFileName = "quillon.sqlite3";
inline constexpr std::chrono::milliseconds kBusyTimeout{5000};

// The shared connection behind its poisoning lock.
using LocalDb = Guarded<Connection>;

// The database file's path once the setup hook has recorded it; empty before.
extern Guarded<std::optional<std::string>> LOCAL_DB_PATH;

// A copy of LOCAL_DB_PATH, or kPoisonedLockText.
Result<std::optional<std::string>> local_db_path();

// The steps of start-up that belong to other layers, given by the application.
struct StartupSteps {
  // Resolves the application data folder; its error text ends start-up unchanged.
  std::function<Result<std::string>()> data_dir;
  // Rebuilds derived tables of older crawls on the new connection.
  std::function<Result<void>(Connection& db)> backfill_crawl_facets;
  // Restarts the crawl jobs left running or paused, given the database file path.
  std::function<Result<void>(const std::string& db_path)> restore_crawl_jobs;
};

// Runs start-up in order: resolve and create the data folder (with its parents), open the file
// read-write/create/URI/no-mutex, set the 5 s busy timeout, run the schema batch, back-fill,
// record LOCAL_DB_PATH, restore the jobs. Each step runs only when the one before succeeded; the
// first failure's text is returned (the folder's OS error text, SQLite's text, or the step's
// message) and the connection, if open, is closed. Returns the connection ready to be shared.
Result<std::unique_ptr<LocalDb>> setup_local_db(const StartupSteps& steps);

// Opens the database file at path with the flags and the 5 s busy timeout; it runs no PRAGMAs.
// SQLite's text on failure, no connection left open then.
Result<Connection> open_connection(const std::string& path, int flags);

// Opens a further connection to the recorded database file for background work, with the same
// busy timeout; it runs no PRAGMAs. Fails when no path is recorded yet.
Result<Connection> open_background_connection();

// A connection of open_connection() whose commits run no WAL checkpoint, so that a commit only
// appends to the WAL and its owner copies the WAL into the file when nobody waits for it
// (checkpoint_wal()): the store of a finished crawl (one large transaction) and a job's row
// saves. A page cache of `cache_kib` KiB keeps a transaction's pages in memory up to that size.
// The other connections keep their automatic checkpoints, so the WAL is copied back by them all
// the same when the owner's call never comes.
Result<Connection> open_deferred_checkpoint_connection(const std::string& path, int flags,
                                                       std::size_t cache_kib);
// SQLite's own page cache size, for a connection that needs no larger one.
inline constexpr std::size_t kDefaultCacheKib = 2000;

// Copies what the database file's WAL holds into the file, as far as no reader still needs it
// (a passive checkpoint: it never waits for another connection); on a connection of its own, or
// on the given one. SQLite's text on failure.
Result<void> checkpoint_wal(const std::string& path);
Result<void> checkpoint_wal(Connection& db);

}  // namespace quillon::store
