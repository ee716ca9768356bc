// What the settings and export tests share: a real database file with the start-up schema in a
// folder of its own, and HOME pointed at a "home" folder inside it, restored afterwards.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/store/database.h"
#include "core/store/schema.h"

namespace quillon::app::testing {

class HomeDbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    dir_ = fs::temp_directory_path() /
           ("quillon-home-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "home");
    auto conn = store::Connection::open((dir_ / "quillon.sqlite3").string());
    ASSERT_TRUE(conn.ok()) << conn.error();
    ASSERT_TRUE(store::apply_schema(conn.value()).ok());
    db_ = std::make_unique<store::LocalDb>(std::move(conn).value());
    if (const char* home = std::getenv("HOME")) saved_home_ = home;
    home_ = dir_ / "home";
    setenv("HOME", home_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_home_) {
      setenv("HOME", saved_home_->c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    db_.reset();
    std::filesystem::remove_all(dir_);
  }

  // The default export folder of a project, under the test's HOME.
  std::filesystem::path default_folder(const std::string& folder) const {
    return home_ / "Downloads" / "Quillon" / folder;
  }

  std::filesystem::path dir_;
  std::filesystem::path home_;
  std::optional<std::string> saved_home_;
  std::unique_ptr<store::LocalDb> db_;
};

}  // namespace quillon::app::testing
