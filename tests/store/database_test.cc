/*
 * Checks local database start-up: setup_local_db resolves the data folder, creates it and the
 * database file, applies the schema batch, runs the facet back-fill on that connection, records
 * the file path and then runs the job restore. Each test gets a fresh temporary folder and builds
 * StartupSteps with only the data folder set, then overrides the back-fill or restore callbacks to
 * record their order or inject failures. Later tests check repeated starts, an existing older
 * table, the error text of each failing step, foreign-key cascades and background connections
 * opened from the recorded path.
 */
#include "core/store/database.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/store/schema.h"

namespace quillon::store {
namespace {

namespace fs = std::filesystem;

// A temporary folder per test; the data folder of the start-up lies below it.
class DatabaseStart : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep the folders of parallel runs and of different tests apart.
    // Any folder left from an earlier run is removed first.
    root_ = fs::temp_directory_path() /
            ("quillon-db-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  StartupSteps steps_for(const fs::path& data_dir) {
    StartupSteps steps;
    // Only data_dir is set. Tests that care about the back-fill or restore add those callbacks
    // themselves.
    steps.data_dir = [data_dir]() -> Result<std::string> { return data_dir.string(); };
    return steps;
  }

  fs::path root_;
};

// Collects the first column of every result row as text. A prepare or step error records a failed
// expectation and ends the list early.
std::vector<std::string> column(Connection& db, const std::string& sql) {
  std::vector<std::string> out;
  auto stmt = db.prepare(sql);
  EXPECT_TRUE(stmt.ok()) << stmt.error();
  if (!stmt.ok()) return out;
  for (;;) {
    auto row = stmt->step();
    EXPECT_TRUE(row.ok()) << row.error();
    if (!row.ok() || !row.value()) break;
    out.push_back(stmt->column_text(0));
  }
  return out;
}

// Leaves out SQLite's internal sqlite_ tables, so the counts cover only the application schema.
const char* kTablesSql =
    "SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name";
const char* kIndexesSql =
    "SELECT name FROM sqlite_master WHERE type='index' AND name NOT LIKE 'sqlite_%' ORDER BY name";

TEST_F(DatabaseStart, FirstStartCreatesTheFolderAndTheWholeSchemaInWalMode) {
  // Two missing parent folders show that start-up creates the whole chain.
  const fs::path data_dir = root_ / "missing" / "parents" / "app";
  StartupSteps steps = steps_for(data_dir);
  std::vector<std::string> order;
  steps.backfill_crawl_facets = [&](Connection& db) -> Result<void> {
    // The batch has run on the connection the back-fill receives.
    EXPECT_EQ(column(db, kTablesSql).size(), 15u);
    order.push_back("backfill");
    return ok_result();
  };
  steps.restore_crawl_jobs = [&](const std::string& path) -> Result<void> {
    auto recorded = local_db_path();
    EXPECT_TRUE(recorded.ok());
    // The path is already readable from local_db_path() inside the restore, so it is recorded
    // before the restore starts.
    EXPECT_EQ(recorded.value(), path);  // recorded before the restore runs
    order.push_back("restore");
    return ok_result();
  };
  auto db = setup_local_db(steps);
  ASSERT_TRUE(db.ok()) << db.error();
  EXPECT_EQ(order, (std::vector<std::string>{"backfill", "restore"}));
  const std::string path = (data_dir / "quillon.sqlite3").string();
  EXPECT_TRUE(fs::is_regular_file(path));
  EXPECT_EQ(local_db_path().value(), path);

  auto held = db.value()->lock();
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(column(**held, kTablesSql),
            (std::vector<std::string>{
                "app_state", "auth_profiles", "crawl_facets", "crawl_job_rows", "crawl_jobs",
                "crawl_rows", "crawl_segments", "crawls", "extraction_schemas", "help_center_cache",
                "local_monitor_rules", "local_monitor_snapshots", "local_rank_snapshots",
                "local_rank_trackers", "proxy_health"}));
  EXPECT_EQ(column(**held, kIndexesSql),
            (std::vector<std::string>{
                "idx_crawl_job_rows_job", "idx_crawl_rows_crawl", "idx_crawl_segments_project",
                "idx_crawls_project", "idx_extraction_schemas_project",
                "idx_local_monitor_rules_project", "idx_local_monitor_snapshots_monitor",
                "idx_local_rank_snapshots_tracker", "idx_local_rank_trackers_project"}));

  // WAL is a property of the file: a connection of its own sees it without any PRAGMA.
  auto other = Connection::open(path);
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(column(other.value(), "PRAGMA journal_mode"), std::vector<std::string>{"wal"});
  // Foreign keys are enabled on the held connection, and the cascade test below depends on this.
  EXPECT_EQ(column(**held, "PRAGMA foreign_keys"), std::vector<std::string>{"1"});
}

TEST_F(DatabaseStart, SecondStartChangesNothing) {
  const fs::path data_dir = root_ / "app";
  std::vector<std::string> schema_before;
  {
    auto db = setup_local_db(steps_for(data_dir));
    ASSERT_TRUE(db.ok()) << db.error();
    auto held = db.value()->lock();
    ASSERT_TRUE((*held)->exec("INSERT INTO app_state(key,value) VALUES('k','v')").ok());
    // The schema text is captured after a row has been written, so the second start is compared
    // against a database in use.
    schema_before = column(**held, "SELECT sql FROM sqlite_master ORDER BY name");
  }
  auto db = setup_local_db(steps_for(data_dir));
  ASSERT_TRUE(db.ok()) << db.error();
  auto held = db.value()->lock();
  // Identical schema text and the surviving row show that a second start neither re-creates nor
  // alters anything.
  EXPECT_EQ(column(**held, "SELECT sql FROM sqlite_master ORDER BY name"), schema_before);
  EXPECT_EQ(column(**held, "SELECT value FROM app_state WHERE key='k'"),
            std::vector<std::string>{"v"});
}

TEST_F(DatabaseStart, AnOlderJobTableIsLeftAsItIs) {
  const fs::path data_dir = root_ / "app";
  fs::create_directories(data_dir);
  {
    auto old = Connection::open((data_dir / "quillon.sqlite3").string());
    ASSERT_TRUE(old.ok());
    // A crawl_jobs table created before start-up without a url_limit column.
    ASSERT_TRUE(old->exec("CREATE TABLE crawl_jobs(project_id TEXT PRIMARY KEY,job_id TEXT NOT "
                          "NULL,start_url TEXT NOT NULL,state TEXT NOT NULL,started_at INTEGER "
                          "NOT NULL,url_count INTEGER NOT NULL DEFAULT 0,crawl_id INTEGER,error "
                          "TEXT,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP)")
                    .ok());
  }
  auto db = setup_local_db(steps_for(data_dir));
  ASSERT_TRUE(db.ok()) << db.error();
  auto held = db.value()->lock();
  auto columns = column(**held, "SELECT name FROM pragma_table_info('crawl_jobs')");
  // Start-up adds no column to the existing table, and still creates every other table around it.
  EXPECT_EQ(std::count(columns.begin(), columns.end(), "url_limit"), 0);
  EXPECT_EQ(column(**held, kTablesSql).size(), 15u);
}

TEST_F(DatabaseStart, FailuresStopStartUpWithTheStepsText) {
  // A regular file where a folder is needed, and a folder where the database file is needed.
  std::ofstream(root_ / "plain") << "x";
  fs::create_directories(root_ / "dir-db" / "quillon.sqlite3");
  struct Case {
    const char* name;
    fs::path data_dir;
    const char* data_dir_error;  // non-null: resolving the folder fails with this
    const char* backfill_error;
    const char* restore_error;
    const char* message;
    bool tables_created;
  };
  // Each case gives the exact text the failing step produced: the folder callback's message, the
  // file system's error, SQLite's open error, or the back-fill or restore message.
  const Case kCases[] = {
      {"unresolvable folder", root_ / "a", "no home folder", nullptr, nullptr, "no home folder",
       false},
      {"folder below a file", root_ / "plain" / "data", nullptr, nullptr, nullptr,
       "Not a directory", false},
      {"database is a folder", root_ / "dir-db", nullptr, nullptr, nullptr,
       "unable to open database file", false},
      {"back-fill fails", root_ / "b", nullptr, "no such column: facets", nullptr,
       "no such column: facets", true},
      {"restore fails", root_ / "c", nullptr, nullptr, "job restore failed", "job restore failed",
       true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    StartupSteps steps = steps_for(c.data_dir);
    if (c.data_dir_error != nullptr) {
      // Replaces the folder callback, so start-up fails before it creates anything.
      steps.data_dir = [&c]() -> Result<std::string> { return fail(c.data_dir_error); };
    }
    bool restored = false;
    steps.backfill_crawl_facets = [&c](Connection&) -> Result<void> {
      if (c.backfill_error != nullptr) return fail(c.backfill_error);
      return ok_result();
    };
    steps.restore_crawl_jobs = [&](const std::string&) -> Result<void> {
      restored = true;
      if (c.restore_error != nullptr) return fail(c.restore_error);
      return ok_result();
    };
    auto db = setup_local_db(steps);
    ASSERT_FALSE(db.ok());
    EXPECT_EQ(db.error(), c.message);
    // The restore runs only in the case where it is the step that fails, so every earlier failure
    // stops start-up before the restore.
    EXPECT_EQ(restored, c.restore_error != nullptr);
    if (c.tables_created) {
      // The batch stays applied: the next start finds the tables.
      auto again = Connection::open((c.data_dir / "quillon.sqlite3").string());
      ASSERT_TRUE(again.ok());
      EXPECT_EQ(column(again.value(), kTablesSql).size(), 15u);
    }
  }
}

TEST_F(DatabaseStart, APoisonedPathLockStopsStartUpBeforeTheRestore) {
  const fs::path data_dir = root_ / "app";
  // In a child process: the poisoned global must not leak into the other tests.
  EXPECT_EXIT(
      {
        LOCAL_DB_PATH.poison_for_test();
        StartupSteps steps = steps_for(data_dir);
        steps.restore_crawl_jobs = [](const std::string&) -> Result<void> {
          std::fprintf(stderr, "restore ran\n");
          // Exit code 3 does not match the expected 0, so the test fails if the restore runs.
          std::exit(3);
        };
        auto db = setup_local_db(steps);
        std::fprintf(stderr, "%s\n", db.ok() ? "ok" : db.error().c_str());
        std::exit(db.ok() ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "poisoned lock: another task failed inside");
}

TEST_F(DatabaseStart, DeletingAParentThroughLocalDbCascadesToItsSnapshots) {
  auto db = setup_local_db(steps_for(root_ / "app"));
  ASSERT_TRUE(db.ok()) << db.error();
  auto held = db.value()->lock();
  Connection& conn = **held;
  // The parents get ids 1 on this empty database, which is why the snapshots can refer to monitor
  // 1 and tracker 1.
  ASSERT_TRUE(conn.exec("INSERT INTO local_monitor_rules(project_id,name,url) VALUES('p','m','u');"
                        "INSERT INTO local_monitor_snapshots(monitor_id) VALUES(1);"
                        "INSERT INTO local_monitor_snapshots(monitor_id) VALUES(1);"
                        "INSERT INTO local_rank_trackers(project_id,keyword,domain) "
                        "VALUES('p','k','d');"
                        "INSERT INTO local_rank_snapshots(tracker_id) VALUES(1);")
                  .ok());
  // Deleting the parents also removes their snapshots, through ON DELETE CASCADE on the held
  // connection.
  ASSERT_TRUE(conn.exec("DELETE FROM local_monitor_rules;DELETE FROM local_rank_trackers").ok());
  EXPECT_EQ(column(conn, "SELECT COUNT(*) FROM local_monitor_snapshots"),
            std::vector<std::string>{"0"});
  EXPECT_EQ(column(conn, "SELECT COUNT(*) FROM local_rank_snapshots"),
            std::vector<std::string>{"0"});
  // A snapshot of a monitor that does not exist is refused.
  auto orphan = conn.exec("INSERT INTO local_monitor_snapshots(monitor_id) VALUES(99)");
  ASSERT_FALSE(orphan.ok());
  EXPECT_EQ(orphan.error(), "FOREIGN KEY constraint failed");
}

TEST_F(DatabaseStart, BackgroundConnectionsOpenTheRecordedFile) {
  auto db = setup_local_db(steps_for(root_ / "app"));
  ASSERT_TRUE(db.ok()) << db.error();
  {
    auto held = db.value()->lock();
    ASSERT_TRUE((*held)->exec("INSERT INTO app_state(key,value) VALUES('k','shared')").ok());
  }
  auto background = open_background_connection();
  ASSERT_TRUE(background.ok()) << background.error();
  // The background connection opens the path recorded at start-up and sees the row written through
  // the held connection.
  EXPECT_EQ(background->path(), (root_ / "app" / "quillon.sqlite3").string());
  EXPECT_EQ(column(background.value(), "SELECT value FROM app_state"),
            std::vector<std::string>{"shared"});
}

}  // namespace
}  // namespace quillon::store
