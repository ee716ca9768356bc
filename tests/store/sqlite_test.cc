/*
 * Exercises the SQLite wrapper on a real file. The tests cover binding numbered parameters and
 * reading each column type back, and passing SQLite's own error text out of prepare, bind, run and
 * exec. They also cover transactions that roll back unless committed, a busy timeout between two
 * connections, a read-only open, and the callback forms each_row accepts. The SqliteFile fixture
 * gives every test a fresh folder and file. Statements are used in the order prepare, bind, then
 * step or run, with reset before running again.
 */
#include "core/store/sqlite.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace quillon::store {
namespace {

namespace fs = std::filesystem;

// A fresh database file in its own temporary folder, removed afterwards.
class SqliteFile : public ::testing::Test {
 protected:
  void SetUp() override {
    // The folder name joins gtest's random seed with the test's name, and any leftover folder of
    // that name is removed before it is created again.
    dir_ = fs::temp_directory_path() /
           ("quillon-sqlite-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    path_ = (dir_ / "test.sqlite3").string();
  }
  void TearDown() override { fs::remove_all(dir_); }

  Connection open() {
    auto connection = Connection::open(path_);
    EXPECT_TRUE(connection.ok()) << connection.error();
    return std::move(connection).value();
  }

  fs::path dir_;
  std::string path_;
};

std::int64_t count_rows(Connection& db, const std::string& table) {
  auto stmt = db.prepare("SELECT COUNT(*) FROM " + table);
  EXPECT_TRUE(stmt.ok()) << stmt.error();
  auto row = stmt->step();
  EXPECT_TRUE(row.ok() && row.value());
  return stmt->column_int(0);
}

TEST_F(SqliteFile, BindsNumberedParametersAndReadsColumnsBack) {
  Connection db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t(a INTEGER, b TEXT, c REAL, d BLOB, e TEXT)").ok());
  auto insert = db.prepare("INSERT INTO t(a,b,c,d,e) VALUES(?1,?2,?3,?4,?5)");
  ASSERT_TRUE(insert.ok()) << insert.error();
  // Eight bytes with a NUL in the middle: the text must come back at full length, not stop at the
  // NUL.
  const std::string text("with\0nul", 8);
  const unsigned char bytes[] = {0, 1, 255};
  ASSERT_TRUE(insert->bind_int(1, INT64_MIN).ok());
  ASSERT_TRUE(insert->bind_text(2, text).ok());
  ASSERT_TRUE(insert->bind_double(3, 1.5).ok());
  ASSERT_TRUE(insert->bind_blob(4, bytes, sizeof bytes).ok());
  // nullopt binds SQL NULL, which is read back below both as null and as nullopt.
  ASSERT_TRUE(insert->bind_optional_text(5, std::nullopt).ok());
  ASSERT_TRUE(insert->run().ok());
  // The first row in a new table gets rowid 1, and changes() counts the single insert.
  EXPECT_EQ(db.last_insert_rowid(), 1);
  EXPECT_EQ(db.changes(), 1);

  auto select = db.prepare("SELECT a,b,c,d,e FROM t");
  ASSERT_TRUE(select.ok());
  auto row = select->step();
  ASSERT_TRUE(row.ok() && row.value());
  EXPECT_EQ(select->column_int(0), INT64_MIN);
  EXPECT_EQ(select->column_text(1), text);
  EXPECT_EQ(select->column_double(2), 1.5);
  EXPECT_EQ(select->column_blob(3), std::vector<unsigned char>(bytes, bytes + 3));
  EXPECT_TRUE(select->column_is_null(4));
  EXPECT_EQ(select->column_optional_text(4), std::nullopt);
  EXPECT_EQ(select->column_name(1), "b");
  // A step after the last row returns ok with false, which is how a caller tells the end apart
  // from an error.
  auto done = select->step();
  ASSERT_TRUE(done.ok());
  EXPECT_FALSE(done.value());
}

TEST_F(SqliteFile, FailuresCarrySqliteText) {
  Connection db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t(k TEXT PRIMARY KEY)").ok());
  struct Case {
    const char* sql;
    const char* message;
  };
  // prepare takes exactly one statement; a second statement after it is an error rather than being
  // ignored.
  const Case kCases[] = {
      {"SELECT * FROM missing", "no such table: missing"},
      {"SELEC 1", "near \"SELEC\": syntax error"},
      {"SELECT 1; SELECT 2", "more than one statement given to prepare"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.sql);
    auto stmt = db.prepare(c.sql);
    ASSERT_FALSE(stmt.ok());
    EXPECT_EQ(stmt.error(), c.message);
  }
  auto insert = db.prepare("INSERT INTO t(k) VALUES(?1)");
  ASSERT_TRUE(insert.ok());
  ASSERT_TRUE(insert->bind_text(1, "a").ok());
  ASSERT_TRUE(insert->run().ok());
  // reset lets the statement run again with its binding kept, so the second run inserts "a" again
  // and hits the primary key.
  insert->reset();
  auto again = insert->run();
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), "UNIQUE constraint failed: t.k");
  // The statement has only the parameter ?1, so index 2 is rejected at bind time.
  auto out_of_range = insert->bind_text(2, "b");
  ASSERT_FALSE(out_of_range.ok());
  EXPECT_EQ(out_of_range.error(), "column index out of range");
}

TEST_F(SqliteFile, ExecStopsAtTheFirstFailingStatementKeepingEarlierOnes) {
  Connection db = open();
  // exec does not wrap the batch in a transaction: table a, created before the failure, remains,
  // and b, after it, is never created.
  auto batch = db.exec("CREATE TABLE a(x);INSERT INTO nope VALUES(1);CREATE TABLE b(x)");
  ASSERT_FALSE(batch.ok());
  EXPECT_EQ(batch.error(), "no such table: nope");
  EXPECT_TRUE(db.prepare("SELECT x FROM a").ok());
  EXPECT_FALSE(db.prepare("SELECT x FROM b").ok());
}

TEST_F(SqliteFile, TransactionRollsBackUnlessCommitted) {
  Connection db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t(x)").ok());
  {
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx.ok()) << tx.error();
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES(1)").ok());
  }  // dropped without commit
  EXPECT_EQ(count_rows(db, "t"), 0);
  {
    // A begin statement can be passed in; BEGIN IMMEDIATE takes the write lock at once.
    auto tx = Transaction::begin(db, "BEGIN IMMEDIATE");
    ASSERT_TRUE(tx.ok()) << tx.error();
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES(2)").ok());
    ASSERT_TRUE(tx->commit().ok());
  }
  EXPECT_EQ(count_rows(db, "t"), 1);
  // A moved transaction rolls back once, from its new owner.
  {
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx.ok());
    // Only moved, not the emptied tx, ends the transaction when this scope closes, so insert 3 is
    // undone and the count stays 1.
    Transaction moved(std::move(tx).value());
    ASSERT_TRUE(db.exec("INSERT INTO t VALUES(3)").ok());
  }
  EXPECT_EQ(count_rows(db, "t"), 1);
  // The connection is usable again: no transaction was left open.
  EXPECT_TRUE(Transaction::begin(db).ok());
}

TEST_F(SqliteFile, BusyTimeoutWaitsThenReportsTheLock) {
  Connection writer = open();
  Connection reader = open();
  ASSERT_TRUE(writer.exec("CREATE TABLE t(x)").ok());
  ASSERT_TRUE(reader.set_busy_timeout(std::chrono::milliseconds(50)).ok());
  // held stays in scope until the test ends, so the exclusive lock is still held while the reader
  // tries to write.
  auto held = Transaction::begin(writer, "BEGIN EXCLUSIVE");
  ASSERT_TRUE(held.ok());
  // The reader waits up to 50 ms for the lock, then fails with SQLite's busy text.
  auto blocked = reader.exec("INSERT INTO t VALUES(1)");
  ASSERT_FALSE(blocked.ok());
  EXPECT_EQ(blocked.error(), "database is locked");
}

TEST(SqliteOpen, ReadOnlyOpenOfAMissingFileFails) {
  // The parent folder is never created, and a read-only open does not create the file, so the open
  // fails.
  auto path = (fs::temp_directory_path() / "quillon-sqlite-missing" / "none.sqlite3").string();
  auto db = Connection::open(path, kOpenReadOnly);
  ASSERT_FALSE(db.ok());
  EXPECT_EQ(db.error(), "unable to open database file");
}

// Rows 1 to 5; the query fails with "integer overflow" when it reaches `fail_at`.
TEST_F(SqliteFile, EachRowStopsWhereItsCallbackOrTheStepSays) {
  Connection db = open();
  ASSERT_TRUE(db.exec("CREATE TABLE t(x INTEGER);"
                      "INSERT INTO t VALUES(1),(2),(3),(4),(5)")
                  .ok());
  struct Case {
    const char* name;
    int fail_at;  // 0: the query never fails
    std::function<Result<void>(Statement&, std::vector<std::int64_t>&)> run;
    std::vector<std::int64_t> handled;
    std::string error;  // empty: succeeds
  };
  const Case cases[] = {
      {"void visits every row",
       0,
       [](Statement& s, auto& seen) {
         return s.each_row([&] { seen.push_back(s.column_int(0)); });
       },
       {1, 2, 3, 4, 5},
       ""},
      {"false stops without a failure",
       0,
       [](Statement& s, auto& seen) {
         return s.each_row([&] {
           seen.push_back(s.column_int(0));
           // Returns true for row 1 and false for row 2, so the loop stops after handling row 2.
           return s.column_int(0) < 2;
         });
       },
       {1, 2},
       ""},
      {"a failure of the callback is returned",
       0,
       [](Statement& s, auto& seen) {
         return s.each_row([&]() -> Result<void> {
           seen.push_back(s.column_int(0));
           if (s.column_int(0) == 2) return fail("refused 2");
           return ok_result();
         });
       },
       {1, 2},
       "refused 2"},
      {"Result<bool> false stops",
       0,
       [](Statement& s, auto& seen) {
         return s.each_row([&]() -> Result<bool> {
           seen.push_back(s.column_int(0));
           return s.column_int(0) < 3;
         });
       },
       {1, 2, 3},
       ""},
      {"a failing step keeps the rows before it",
       3,
       [](Statement& s, auto& seen) {
         return s.each_row([&] { seen.push_back(s.column_int(0)); });
       },
       {1, 2},
       "integer overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // abs of the lowest 64-bit integer has no positive result, so SQLite raises "integer overflow"
    // on the row where x equals fail_at. A fail_at of 0 matches none of the rows 1 to 5.
    auto stmt =
        db.prepare("SELECT CASE WHEN x=?1 THEN abs(-9223372036854775807-1) ELSE x END FROM t");
    ASSERT_TRUE(stmt.ok()) << stmt.error();
    ASSERT_TRUE(stmt->bind_int(1, c.fail_at).ok());
    std::vector<std::int64_t> seen;
    Result<void> done = c.run(*stmt, seen);
    EXPECT_EQ(seen, c.handled);
    if (c.error.empty()) {
      EXPECT_TRUE(done.ok()) << done.error();
    } else {
      ASSERT_FALSE(done.ok());
      EXPECT_EQ(done.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace quillon::store
