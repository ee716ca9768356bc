/*
 * Implements start-up of the local database and the helpers that open further connections to the
 * same file. setup_local_db runs its steps in a fixed order and returns at the first failure. It
 * records the file path in LOCAL_DB_PATH before the crawl jobs are restored, and
 * open_background_connection later reads that path to open a connection of its own. Every
 * connection from open_connection gets the busy timeout and synchronous=NORMAL. The
 * deferred-checkpoint variant adds a cache size and turns automatic checkpoints off, leaving
 * checkpoint_wal to copy the WAL back passively.
 */
#include "core/store/database.h"

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>

#include "core/store/schema.h"

namespace quillon::store {

// Holds no value until record_db_path runs during setup_local_db; background work reads it through
// local_db_path.
Guarded<std::optional<std::string>> LOCAL_DB_PATH;

Result<std::optional<std::string>> local_db_path() {
  auto held = LOCAL_DB_PATH.lock();
  if (!held.ok()) return fail(held.error());
  // Copies the held optional out, so the lock is released when the function returns and the caller
  // gets its own copy.
  return **held;
}

namespace {

Result<void> create_data_dir(const std::string& dir) {
  std::error_code ec;
  // The error_code overload throws no exception, and a folder that already exists sets no error,
  // so a second start-up passes this step.
  std::filesystem::create_directories(dir, ec);
  if (ec) return fail(ec.message());
  return ok_result();
}

Result<void> record_db_path(const std::string& path) {
  auto held = LOCAL_DB_PATH.lock();
  if (!held.ok()) return fail(held.error());
  **held = path;
  return ok_result();
}

}  // namespace

Result<std::unique_ptr<LocalDb>> setup_local_db(const StartupSteps& steps) {
  Result<std::string> dir = steps.data_dir();
  if (!dir.ok()) return fail(dir.error());
  if (Result<void> made = create_data_dir(dir.value()); !made.ok()) return fail(made.error());
  // For example, a data folder "/data/app" gives "/data/app/quillon.sqlite3".
  const std::string path = (std::filesystem::path(dir.value()) / kDatabaseFileName).string();

  Result<Connection> opened = Connection::open(path, kOpenDefault);
  if (!opened.ok()) return fail(opened.error());
  Connection db = std::move(opened).value();
  if (Result<void> r = db.set_busy_timeout(kBusyTimeout); !r.ok()) return fail(r.error());
  // Runs before the back-fill, so that the back-fill works on the tables the schema batch has
  // created or updated.
  if (Result<void> r = apply_schema(db); !r.ok()) return fail(r.error());
  // An empty step (a default std::function) is skipped rather than called.
  if (steps.backfill_crawl_facets) {
    if (Result<void> r = steps.backfill_crawl_facets(db); !r.ok()) return fail(r.error());
  }
  // Recorded before the restore, whose crawl tasks open the file by this path.
  if (Result<void> r = record_db_path(path); !r.ok()) return fail(r.error());
  if (steps.restore_crawl_jobs) {
    if (Result<void> r = steps.restore_crawl_jobs(path); !r.ok()) return fail(r.error());
  }
  return std::make_unique<LocalDb>(std::move(db));
}

Result<Connection> open_connection(const std::string& path, int flags) {
  Result<Connection> opened = Connection::open(path, flags);
  if (!opened.ok()) return fail(opened.error());
  if (Result<void> r = opened->set_busy_timeout(kBusyTimeout); !r.ok()) return fail(r.error());
  // Synchronous is kept per connection. Under WAL, NORMAL loses no commit when the process dies;
  // FULL would pay a disk sync for every save a crawl job makes.
  if (Result<void> r = opened->exec("PRAGMA synchronous=NORMAL"); !r.ok()) return fail(r.error());
  return opened;
}

Result<Connection> open_deferred_checkpoint_connection(const std::string& path, int flags,
                                                       std::size_t cache_kib) {
  Result<Connection> opened = open_connection(path, flags);
  if (!opened.ok()) return fail(opened.error());
  // A negative size is in KiB.
  const std::string cache = "PRAGMA cache_size=-" + std::to_string(cache_kib);
  if (Result<void> r = opened->exec(cache); !r.ok()) return fail(r.error());
  // Turns off automatic checkpoints only for this connection; other connections to the file keep
  // theirs.
  if (Result<void> r = opened->exec("PRAGMA wal_autocheckpoint=0"); !r.ok()) return fail(r.error());
  return opened;
}

Result<void> checkpoint_wal(const std::string& path) {
  Result<Connection> opened = open_connection(path, kOpenReadWrite);
  if (!opened.ok()) return fail(opened.error());
  return checkpoint_wal(opened.value());
}

// PASSIVE copies as many WAL frames as it can without waiting for readers or writers, so it can
// return having copied only part of the WAL.
Result<void> checkpoint_wal(Connection& db) { return db.exec("PRAGMA wal_checkpoint(PASSIVE)"); }

Result<Connection> open_background_connection() {
  Result<std::optional<std::string>> path = local_db_path();
  if (!path.ok()) return fail(path.error());
  // A lock that opens but holds no path means setup_local_db has not reached record_db_path yet.
  if (!path.value()) return fail("the local database is not open yet");
  return open_connection(*path.value(), kOpenDefault);
}

}  // namespace quillon::store
