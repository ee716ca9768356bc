// A real database file per test, with the start-up schema, shared as LocalDb as the commands
// receive it, and small helpers to put crawls and issue groups into it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "core/store/schema.h"
#include "core/store/sqlite.h"

namespace quillon::store::testing {

class FindingsDb : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("quillon-findings-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
            std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(dir_);
    auto conn = store::Connection::open((dir_ / store::kDatabaseFileName).string());
    ASSERT_TRUE(conn.ok()) << conn.error();
    ASSERT_TRUE(store::apply_schema(*conn).ok());
    db_ = std::make_unique<store::LocalDb>(std::move(conn).value());
  }
  void TearDown() override {
    db_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
  }

  // Runs f with the shared connection, outside any command.
  template <class F>
  auto with_conn(F&& f) {
    auto lock = db_->lock();
    EXPECT_TRUE(lock.ok());
    return f(**lock);
  }

  void exec(const std::string& sql) {
    with_conn([&](store::Connection& c) {
      auto ran = c.exec(sql);
      EXPECT_TRUE(ran.ok()) << ran.error() << " in " << sql;
    });
  }

  // A crawl of the project created at the given SQLite time text.
  std::int64_t add_crawl(const std::string& project, const std::string& created_at,
                         std::int64_t url_count = 0) {
    return with_conn([&](store::Connection& c) -> std::int64_t {
      auto stmt = c.prepare(
          "INSERT INTO crawls(project_id,start_url,url_count,results_json,created_at) "
          "VALUES(?1,'https://example.com/',?2,'[]',?3)");
      EXPECT_TRUE(stmt.ok());
      EXPECT_TRUE(stmt->bind_text(1, project).ok());
      EXPECT_TRUE(stmt->bind_int(2, url_count).ok());
      EXPECT_TRUE(stmt->bind_text(3, created_at).ok());
      EXPECT_TRUE(stmt->run().ok());
      return c.last_insert_rowid();
    });
  }

  // The first column of every row of a query, as text.
  std::vector<std::string> column(const std::string& sql) {
    return with_conn([&](store::Connection& c) {
      std::vector<std::string> out;
      auto stmt = c.prepare(sql);
      EXPECT_TRUE(stmt.ok()) << (stmt.ok() ? "" : stmt.error());
      if (!stmt.ok()) return out;
      while (true) {
        auto row = stmt->step();
        EXPECT_TRUE(row.ok());
        if (!row.ok() || !*row) break;
        out.push_back(stmt->column_text(0));
      }
      return out;
    });
  }

  store::LocalDb& db() { return *db_; }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<store::LocalDb> db_;
};

}  // namespace quillon::store::testing
