// A fresh database file opened by the start-up code, for the network tests whose commands record
// rows: the schema is the real one. The folder is removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/store/database.h"

namespace quillon::testing {

class LocalDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("quillon-net-" + std::to_string(::getpid()) + "-" + info->test_suite_name() + "-" +
            info->name());
    std::filesystem::remove_all(dir_);
    store::StartupSteps steps;
    steps.data_dir = [dir = dir_]() -> Result<std::string> { return dir.string(); };
    Result<std::unique_ptr<store::LocalDb>> db = store::setup_local_db(steps);
    ASSERT_TRUE(db.ok()) << db.error();
    db_ = std::move(db).value();
  }
  void TearDown() override {
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  store::LocalDb& db() { return *db_; }

  // Every byte of the database's files (the main file and its write-ahead log), as written so far.
  std::string database_bytes() const {
    std::string bytes;
    for (const auto& entry : std::filesystem::directory_iterator(dir_)) {
      std::ifstream in(entry.path(), std::ios::binary);
      bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    return bytes;
  }

 private:
  std::filesystem::path dir_;
  std::unique_ptr<store::LocalDb> db_;
};

}  // namespace quillon::testing
