/*
 * Tests the per-project settings kept as key/value rows in the app_state table: the selected
 * project, the Google properties, the export folder and the export flag. Each test calls the
 * settings functions through the fixture's database handle. The fixture's exec and stored helpers
 * reach the same table directly under the database lock, so a test can plant raw rows or check
 * exactly what was written. Default export folders are built with default_folder and never stored,
 * so an absent row and a derived path are told apart.
 */
#include "core/app/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tests/app/home_db_test.h"

namespace quillon::app {
namespace {

namespace fs = std::filesystem;

// The fixture adds raw SQL access to the home and database setup it inherits, so tests can check
// the table behind the settings API.
class Settings : public testing::HomeDbTest {
 protected:
  // Fails the test if taking the lock or running the statement fails; the failing SQL is printed
  // with the failure.
  void exec(const std::string& sql) {
    auto held = db_->lock();
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE((*held)->exec(sql).ok()) << sql;
  }
  // The stored value of key, or nullopt.
  std::optional<std::string> stored(const std::string& key) {
    // EXPECT is used instead of ASSERT because gtest's ASSERT macros only work in functions that
    // return void. A failed step and a missing row both give nullopt.
    auto held = db_->lock();
    auto stmt = (*held)->prepare("SELECT value FROM app_state WHERE key=?1");
    EXPECT_TRUE(stmt.ok());
    EXPECT_TRUE(stmt->bind_text(1, key).ok());
    auto row = stmt->step();
    if (!row.ok() || !row.value()) return std::nullopt;
    return stmt->column_text(0);
  }
  // Gives the expected default path as a string, for comparing with what the loaders return.
  std::string default_dir(const std::string& folder) const {
    return default_folder(folder).string();
  }
};

// Nothing has been saved yet, so each loader must produce its documented default.
TEST_F(Settings, AFreshDatabaseGivesTheDefaults) {
  EXPECT_EQ(load_selected_project(*db_).value(), "");
  auto google = load_project_google_properties(*db_, "p1");
  ASSERT_TRUE(google.ok()) << google.error();
  // The keys come out in this order, with gscProperty first, and both are empty strings when
  // nothing has been saved.
  EXPECT_EQ(write_project_google_properties(google.value()).dump(),
            R"({"gscProperty":"","ga4Property":""})");
  auto exports = load_project_export_settings(*db_, "p1");
  ASSERT_TRUE(exports.ok()) << exports.error();
  // Without saved settings the flag is false, and the folder is the derived default for project
  // p1.
  EXPECT_EQ(write_project_export_settings(exports.value()),
            (json::Json{{"saveToDirectory", false}, {"directory", default_dir("project-p1")}}));
  // The default folder is neither stored nor created.
  EXPECT_FALSE(fs::exists(default_dir("project-p1")));
  EXPECT_EQ(stored("export_directory:p1"), std::nullopt);
}

// The project id is trimmed, and any byte outside the allowed name characters becomes one
// underscore. A blank result gives the folder named "default".
TEST_F(Settings, TheDefaultExportFolderIsNamedByTheTrimmedAndCleanedProjectId) {
  struct Case {
    std::string project_id;
    const char* stored_dir;  // null: no row
    std::string expected;
  };
  // Worked cases: "  p 2 " trims to "p 2", and its blank becomes "_". Each slash in the escape
  // case becomes "_" while the dots stay, so the result is one folder name. NUL and backslash both
  // become "_". A multi-byte sequence gives a single "_". A stored folder of blanks counts as no
  // row.
  const Case kCases[] = {
      {"  p 2 ", nullptr, default_dir("project-p_2")},
      // The id names one folder inside the export root, whatever it holds.
      {"x/../../../../escape", nullptr, default_dir("project-x_.._.._.._.._escape")},
      {"..", nullptr, default_dir("project-..")},
      {std::string("a\0b\\c", 5), nullptr, default_dir("project-a_b_c")},
      {"caf\xC3\xA9", nullptr, default_dir("project-caf_")},
      {"", nullptr, default_dir("default")},
      {" \t ", nullptr, default_dir("default")},
      {"p3", "   ", default_dir("project-p3")},  // blanks count as none
      {"p4", " /kept/as is ", " /kept/as is "},  // a stored folder comes back unchanged
  };
  // Every case has a different project id, so rows planted in earlier iterations never affect a
  // later one.
  for (const Case& c : kCases) {
    SCOPED_TRACE("[" + c.project_id + "]");
    if (c.stored_dir != nullptr) {
      auto held = db_->lock();
      auto stmt = (*held)->prepare("INSERT INTO app_state(key,value) VALUES(?1,?2)");
      // The key holds the raw, untrimmed id, which is the same form the loader looks up.
      ASSERT_TRUE(stmt->bind_text(1, "export_directory:" + c.project_id).ok());
      ASSERT_TRUE(stmt->bind_text(2, c.stored_dir).ok());
      ASSERT_TRUE(stmt->run().ok());
    }
    auto dir = load_export_directory(*db_, c.project_id);
    ASSERT_TRUE(dir.ok()) << dir.error();
    EXPECT_EQ(dir.value(), c.expected);
  }
}

// With HOME unset, any default folder fails with a fixed message. Loading the export settings
// fails too, because they include the folder.
TEST_F(Settings, WithoutHomeTheDefaultFolderCannotBeLocated) {
  unsetenv("HOME");
  auto dir = load_export_directory(*db_, "p");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "Cannot locate the user home directory");
  auto settings = load_project_export_settings(*db_, "p");
  ASSERT_FALSE(settings.ok());
  EXPECT_EQ(settings.error(), "Cannot locate the user home directory");
  // A stored folder needs no HOME.
  ASSERT_TRUE(save_export_directory(*db_, "p", (dir_ / "out").string()).ok());
  EXPECT_EQ(load_export_directory(*db_, "p").value(), (dir_ / "out").string());
}

// The byte appended to the home path is not well-formed UTF-8. The loader replaces it and keeps
// the rest of the path, so the result is valid text.
TEST_F(Settings, AHomeThatIsNotUtf8StillGivesValidText) {
  std::string home = home_.string() + "/caf\xE9";
  setenv("HOME", home.c_str(), 1);
  auto dir = load_export_directory(*db_, "p");
  ASSERT_TRUE(dir.ok());
  // The default folder sits under HOME as Downloads/Quillon/project-<id>.
  EXPECT_EQ(dir.value(), home_.string() + "/caf\xEF\xBF\xBD/Downloads/Quillon/project-p");
}

// Saving trims the path, requires it to be absolute, and creates the folder. Every refusal leaves
// the table without an export_directory row.
TEST_F(Settings, SavingTheExportFolderCreatesItOrStoresNothing) {
  // A regular file named "plain", so that a path below it can never be created as a directory.
  std::ofstream(dir_ / "plain") << "x";
  struct Case {
    std::string directory;
    const char* error;  // null: succeeds
    std::string stored;
  };
  // The first case is trimmed and its nested folders are created. An all-blank path trims to empty
  // and fails with the same text as a relative one. A path under a file fails with "Not a
  // directory".
  const Case kCases[] = {
      {"  " + (dir_ / "a" / "b").string() + " ", nullptr, (dir_ / "a" / "b").string()},
      {"relative/folder", "Export directory must be an absolute path", ""},
      {"   ", "Export directory must be an absolute path", ""},
      {(dir_ / "plain" / "sub").string(), "Not a directory", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.directory);
    // Clearing the table makes the nullopt check in failing cases show that this save wrote
    // nothing.
    exec("DELETE FROM app_state");
    auto saved = save_export_directory(*db_, "p", c.directory);
    if (c.error == nullptr) {
      ASSERT_TRUE(saved.ok()) << saved.error();
      // Saving creates the folder on disk, including its missing parent.
      EXPECT_TRUE(fs::is_directory(c.stored));
      EXPECT_EQ(stored("export_directory:p"), c.stored);
    } else {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), c.error);
      EXPECT_EQ(stored("export_directory:p"), std::nullopt);
    }
  }
}

// A refused folder keeps the flag from being written, and saving with the flag off leaves the
// stored folder untouched.
TEST_F(Settings, TheExportFlagIsStoredOnlyWhenItsFolderIsAccepted) {
  const std::string out = (dir_ / "exports").string();
  // With the flag on and an absolute folder, both the flag ("true") and the folder are stored.
  ASSERT_TRUE(save_project_export_settings(*db_, "p", true, out).ok());
  EXPECT_EQ(stored("export_to_directory:p"), "true");
  EXPECT_EQ(load_project_export_settings(*db_, "p").value().directory, out);

  // A relative folder with the flag on is refused, and the earlier "true" row stays as it was.
  auto refused = save_project_export_settings(*db_, "p", true, "relative");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Export directory must be an absolute path");
  EXPECT_EQ(stored("export_to_directory:p"), "true");

  // With the flag off the folder is ignored, even a relative one; the stored one stays.
  ASSERT_TRUE(save_project_export_settings(*db_, "p", false, "relative").ok());
  // The flag is stored as the text "false", and the folder row saved earlier still holds the first
  // value.
  EXPECT_EQ(stored("export_to_directory:p"), "false");
  EXPECT_EQ(stored("export_directory:p"), out);
}

// The flag counts as on only when the stored text is exactly "true". Case changes, leading blanks,
// "1" and empty text all read as off.
TEST_F(Settings, OnlyAnExactTrueFlagSendsExportsToTheFolder) {
  struct Case {
    const char* value;
    bool expected;
  };
  const Case kCases[] = {
      {"true", true}, {"TRUE", false}, {" true", false}, {"1", false}, {"", false}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.value);
    // INSERT OR REPLACE overwrites the one row on each pass. The values are pasted into the SQL
    // text, which works because none of them contains a quote.
    exec(std::string(
             "INSERT OR REPLACE INTO app_state(key,value) VALUES('export_to_directory:p','") +
         c.value + "')");
    EXPECT_EQ(load_project_export_settings(*db_, "p").value().save_to_directory, c.expected);
  }
}

// Ids are not trimmed in keys, so " p " and "p" are separate projects. An empty property is stored
// as a row holding an empty string.
TEST_F(Settings, KeysHoldTheProjectIdAsSent) {
  ASSERT_TRUE(save_project_google_properties(*db_, " p ", "sc-domain:example.com", "").ok());
  EXPECT_EQ(stored("google_property: p :gsc"), "sc-domain:example.com");
  EXPECT_EQ(stored("google_property: p :ga4"), "");
  EXPECT_EQ(stored("google_property:p:gsc"), std::nullopt);
  auto google = load_project_google_properties(*db_, " p ");
  ASSERT_TRUE(google.ok());
  EXPECT_EQ(google->gsc_property, "sc-domain:example.com");
  EXPECT_EQ(google->ga4_property, "");
}

// Each save replaces the one selected_project row. The id comes back with its blanks kept.
TEST_F(Settings, TheSelectedProjectIsOneRowWithTheLastId) {
  ASSERT_TRUE(save_selected_project(*db_, "first").ok());
  ASSERT_TRUE(save_selected_project(*db_, " second ").ok());
  EXPECT_EQ(load_selected_project(*db_).value(), " second ");
  // The lock is held until the end of the test, once the settings calls are done.
  auto held = db_->lock();
  auto count = (*held)->prepare("SELECT COUNT(*) FROM app_state WHERE key='selected_project'");
  ASSERT_TRUE(count->step().value());
  EXPECT_EQ(count->column_int(0), 1);
}

// After the table is dropped, only load_selected_project falls back, to an empty id. The other
// loaders and every save pass the SQLite error text through.
TEST_F(Settings, ABrokenTableFallsBackOnlyWhereAFallbackIsDefined) {
  ASSERT_TRUE(save_selected_project(*db_, "p").ok());
  exec("DROP TABLE app_state");
  EXPECT_EQ(load_selected_project(*db_).value(), "");
  auto google = load_project_google_properties(*db_, "p");
  ASSERT_FALSE(google.ok());
  EXPECT_EQ(google.error(), "no such table: app_state");
  auto saved = save_selected_project(*db_, "p");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "no such table: app_state");
  auto dir = load_export_directory(*db_, "p");
  ASSERT_FALSE(dir.ok());
  EXPECT_EQ(dir.error(), "no such table: app_state");
}

}  // namespace
}  // namespace quillon::app
