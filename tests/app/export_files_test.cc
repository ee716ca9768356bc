/*
 * Tests exporting analysis files: cleaning file names, writing into a stored folder or a default
 * folder under HOME, and the save-file and folder dialogs through a fake shell installed for each
 * test. The fixture gets the database, `home_` and `dir_` from HomeDbTest. A DialogLog shared
 * through `shared_ptr` records every dialog request and every written path, and each dialog
 * returns `log_->answer`, which a test may preset. The last test runs the same functions through
 * the command table and a dispatcher with a runtime and checks the JSON replies.
 */
#include "core/app/export_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/app/command_table.h"
#include "core/app/dispatcher.h"
#include "core/app/settings.h"
#include "tests/app/home_db_test.h"

namespace quillon::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Reads the file in binary mode, so comparisons see the exact bytes, CR LF included.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(CleanExportFileName, KeepsLettersDigitsDashDotUnderscoreAndRefusesDotNames) {
  struct Case {
    std::string input;
    std::string cleaned;  // empty: refused
  };
  // Each character outside letters, digits, dash, dot and underscore becomes one "_". A multi-byte
  // UTF-8 character also counts as one character, so "é" (two bytes) gives one "_", and the
  // four-byte character followed by a blank gives "__". A byte that is not UTF-8 also gives one
  // "_". Slashes are replaced but dots are kept, so "../../etc/passwd" loses its separators. Only
  // "", "." and ".." are refused.
  const Case kCases[] = {
      {"Site audit 2024/05.csv", "Site_audit_2024_05.csv"},
      {"r\xC3\xA9sum\xC3\xA9.html", "r_sum_.html"},   // é is two bytes, one "_"
      {"\xF0\x9F\x93\x88 chart.svg", "__chart.svg"},  // a four-byte character
      {"a\\b:c*d?.json", "a_b_c_d_.json"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"bad\xFF"
       "byte.csv",
       "bad_byte.csv"},  // a byte that is not UTF-8
      {"...", "..."},
      {".env", ".env"},
      {"///", "___"},
      {"/", "_"},
      {"", ""},
      {".", ""},
      {"..", ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.input);
    Result<std::string> cleaned = clean_export_file_name(c.input);
    if (c.cleaned.empty()) {
      ASSERT_FALSE(cleaned.ok());
      EXPECT_EQ(cleaned.error(), "Invalid export file name");
    } else {
      ASSERT_TRUE(cleaned.ok()) << cleaned.error();
      EXPECT_EQ(cleaned.value(), c.cleaned);
    }
  }
}

// What the fake shell was asked, and what it answers.
struct DialogLog {
  // Guards `calls` and `written` against shell callbacks that run on another thread.
  std::mutex mutex;
  std::vector<std::string> calls;  // "save <folder> <name>" or "folder <start or -> "
  std::vector<std::string> written;
  // The default answer is a success holding no path, which the export code treats as a cancel.
  Result<std::optional<std::string>> answer = std::optional<std::string>();

  void record(std::string call) {
    std::lock_guard lock(mutex);
    calls.push_back(std::move(call));
  }
};

// The shared database and HOME, and a fake shell whose dialogs answer what the test sets.
class ExportFiles : public testing::HomeDbTest {
 protected:
  void SetUp() override {
    HomeDbTest::SetUp();
    // Each lambda copies the pointer, so the log stays alive for as long as the installed shell
    // holds it.
    auto log = log_;
    ExportShell shell;
    shell.save_file = [log](const std::string& folder, const std::string& name) {
      log->record("save " + folder + " " + name);
      return log->answer;
    };
    shell.choose_folder = [log](const std::optional<std::string>& folder) {
      log->record("folder " + folder.value_or("-"));
      return log->answer;
    };
    shell.written = [log](const std::string& path) {
      std::lock_guard lock(log->mutex);
      log->written.push_back(path);
    };
    set_export_shell(std::move(shell));
  }
  void TearDown() override {
    // Installing an empty shell leaves later tests with no dialogs, as in the "without a window"
    // case.
    set_export_shell({});
    HomeDbTest::TearDown();
  }

  std::shared_ptr<DialogLog> log_ = std::make_shared<DialogLog>();
};

TEST_F(ExportFiles, WritesIntoTheDefaultFolderCreatedOnFirstUseAndReplacesOnTheSecondExport) {
  // The folder does not exist beforehand, so this test also shows that the default folder is
  // created on first use.
  ASSERT_FALSE(fs::exists(home_ / "Downloads"));
  // The bytes go out unchanged: no byte-order mark, no line-ending conversion.
  const std::string first = "url,title\r\nhttps://a.test/,\"Caf\xC3\xA9\"\n";
  // The blanks around " p1 " are trimmed, since the file lands in the folder "project-p1". The
  // content mixes CR LF and LF and carries UTF-8, and must be written back unchanged.
  Result<std::string> path = export_analysis_file(*db_, " p1 ", "Site audit 2024/05.csv", first);
  ASSERT_TRUE(path.ok()) << path.error();
  const fs::path expected = default_folder("project-p1") / "Site_audit_2024_05.csv";
  EXPECT_EQ(path.value(), expected.string());
  EXPECT_EQ(file_text(expected), first);

  // The same name again overwrites the file, so it now holds only "x", and each export reports its
  // path to the shell's `written` callback.
  Result<std::string> again = export_analysis_file(*db_, " p1 ", "Site audit 2024/05.csv", "x");
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again.value(), expected.string());
  EXPECT_EQ(file_text(expected), "x");
  EXPECT_EQ(log_->written, (std::vector<std::string>{expected.string(), expected.string()}));
}

TEST_F(ExportFiles, AProjectIdThatLooksLikeAPathStillWritesInsideTheExportRoot) {
  // The id gets the same cleaning as file names, so "/" becomes "_" and the folder
  // "project-x_.._.._.._.._escape" stays under HOME/Downloads/Quillon.
  Result<std::string> path =
      export_analysis_file(*db_, "x/../../../../escape", "pages.csv", "url\n");
  ASSERT_TRUE(path.ok()) << path.error();
  const fs::path root = home_ / "Downloads" / "Quillon";
  const fs::path expected = root / "project-x_.._.._.._.._escape" / "pages.csv";
  EXPECT_EQ(path.value(), expected.string());
  EXPECT_EQ(file_text(expected), "url\n");
  // The id read as a path would have led to the test's own folder: nothing is there.
  EXPECT_FALSE(fs::exists(dir_ / "escape"));
  std::vector<fs::path> written;
  // A search of the whole test folder proves exactly one pages.csv was written.
  for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
    if (entry.path().filename() == "pages.csv") written.push_back(entry.path());
  }
  EXPECT_EQ(written, std::vector<fs::path>{expected});
}

TEST_F(ExportFiles, UsesTheStoredFolderAndRecreatesItWhenItWasRemoved) {
  const fs::path folder = dir_ / "exports" / "acme";
  // The stored folder is removed and HOME is unset, so the export must recreate the folder and
  // must not consult HOME.
  ASSERT_TRUE(save_export_directory(*db_, "p1", folder.string()).ok());
  fs::remove_all(dir_ / "exports");
  unsetenv("HOME");  // not needed when a folder is stored

  Result<std::string> path = export_analysis_file(*db_, "p1", "r\xC3\xA9sum\xC3\xA9.html", "<p>");
  ASSERT_TRUE(path.ok()) << path.error();
  EXPECT_EQ(path.value(), (folder / "r_sum_.html").string());
  EXPECT_EQ(file_text(folder / "r_sum_.html"), "<p>");
}

TEST_F(ExportFiles, FailuresBeforeTheWriteLeaveNothingBehind) {
  struct Case {
    std::string name;
    bool home;
    std::string error;
  };
  // Checks run in this order: the name first (".." fails even without HOME), then HOME. Neither
  // failure creates a folder or reports a written path.
  const Case kCases[] = {
      {"..", false, "Invalid export file name"},  // the name is checked first
      {"", true, "Invalid export file name"},
      {"pages.csv", false, "Cannot locate the user home directory"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    if (c.home) {
      setenv("HOME", home_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    Result<std::string> path = export_analysis_file(*db_, "p1", c.name, "x");
    ASSERT_FALSE(path.ok());
    EXPECT_EQ(path.error(), c.error);
  }
  EXPECT_FALSE(fs::exists(home_ / "Downloads"));
  EXPECT_TRUE(log_->written.empty());
}

TEST_F(ExportFiles, AFolderThatCannotBeCreatedFailsWithTheSystemText) {
  // A regular file is created, and the stored folder is then pointed below it by direct SQL on the
  // `export_directory:p1` row, bypassing `save_export_directory`. Creating the folder then fails,
  // and the system's "Not a directory" text is returned as is.
  std::ofstream(dir_ / "plain-file") << "x";
  ASSERT_TRUE(save_export_directory(*db_, "p1", (dir_ / "stored").string()).ok());
  {
    auto held = db_->lock();
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE((*held)
                    ->exec("UPDATE app_state SET value='" + (dir_ / "plain-file" / "sub").string() +
                           "' WHERE key='export_directory:p1'")
                    .ok());
  }
  Result<std::string> path = export_analysis_file(*db_, "p1", "pages.csv", "x");
  ASSERT_FALSE(path.ok());
  EXPECT_EQ(path.error(), "Not a directory");
}

TEST_F(ExportFiles, SaveDialogOpensInDownloadsWithTheCleanedNameAndWritesTheChosenPath) {
  const fs::path chosen = dir_ / "chosen.csv";
  // The chosen file already holds longer text. Afterwards it holds only "a,b\n", so the file is
  // replaced, not partly overwritten.
  std::ofstream(chosen) << "an older and longer file";
  log_->answer = std::optional<std::string>(chosen.string());

  Result<std::optional<std::string>> saved = save_export_file("Site audit 2024/05.csv", "a,b\n");
  ASSERT_TRUE(saved.ok()) << saved.error();
  EXPECT_EQ(saved.value(), std::optional<std::string>(chosen.string()));
  EXPECT_EQ(file_text(chosen), "a,b\n");
  // The dialog is offered HOME/Downloads and the cleaned name, exactly once.
  EXPECT_EQ(log_->calls, (std::vector<std::string>{"save " + (home_ / "Downloads").string() +
                                                   " Site_audit_2024_05.csv"}));
  EXPECT_EQ(log_->written, (std::vector<std::string>{chosen.string()}));
  // The starting folder is only proposed, never created.
  EXPECT_FALSE(fs::exists(home_ / "Downloads"));
}

TEST_F(ExportFiles, SaveDialogFailuresAndCancelWriteNothing) {
  struct Case {
    std::string what;
    std::string name;
    bool home;
    Result<std::optional<std::string>> answer;
    bool asked;
    std::string error;  // empty: succeeds with null
  };
  // A cancel succeeds with null and a dialog error passes through unchanged, both after the dialog
  // was asked. A missing HOME or a bad name fails before any dialog opens. `/x` is never written.
  const Case kCases[] = {
      {"cancel", "pages.csv", true, std::optional<std::string>(), true, ""},
      {"dialog failure", "pages.csv", true, fail("no display"), true, "no display"},
      {"no HOME", "pages.csv", false, std::optional<std::string>("/x"), false,
       "Cannot locate the user home directory"},
      {"bad name", ".", true, std::optional<std::string>("/x"), false, "Invalid export file name"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    log_->calls.clear();
    log_->answer = c.answer;
    if (c.home) {
      setenv("HOME", home_.c_str(), 1);
    } else {
      unsetenv("HOME");
    }
    Result<std::optional<std::string>> saved = save_export_file(c.name, "x");
    if (c.error.empty()) {
      ASSERT_TRUE(saved.ok()) << saved.error();
      EXPECT_EQ(saved.value(), std::nullopt);
    } else {
      ASSERT_FALSE(saved.ok());
      EXPECT_EQ(saved.error(), c.error);
    }
    EXPECT_EQ(log_->calls.size(), c.asked ? 1u : 0u);
  }
  EXPECT_TRUE(log_->written.empty());
  EXPECT_FALSE(fs::exists("/x"));
}

TEST_F(ExportFiles, FolderPickerStartsAtAnAbsoluteCurrentFolderOnly) {
  struct Case {
    std::string current;
    std::string asked;
  };
  // Only an absolute current folder is offered as the start. Empty or relative values open the
  // picker with no start, logged as "-".
  const Case kCases[] = {
      {"", "folder -"},
      {"exports", "folder -"},
      {"./exports", "folder -"},
      {"/srv/exports", "folder /srv/exports"},
  };
  log_->answer = std::optional<std::string>("/srv/picked");
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.current);
    log_->calls.clear();
    Result<std::optional<std::string>> picked = choose_export_directory(c.current);
    ASSERT_TRUE(picked.ok()) << picked.error();
    EXPECT_EQ(picked.value(), std::optional<std::string>("/srv/picked"));
    EXPECT_EQ(log_->calls, std::vector<std::string>{c.asked});
  }
  // The picked path is only returned: nothing is created there or stored.
  EXPECT_FALSE(fs::exists("/srv/picked"));  // neither created nor stored
}

TEST_F(ExportFiles, WithoutAWindowTheDialogsFailWithAClearTextInsteadOfACancel) {
  // With no shell, both dialogs return an error text instead of a cancel, so callers can tell a
  // missing window from a user cancel.
  set_export_shell({});
  Result<std::optional<std::string>> saved = save_export_file("pages.csv", "x");
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "The save dialog needs the application window");
  Result<std::optional<std::string>> picked = choose_export_directory("");
  ASSERT_FALSE(picked.ok());
  EXPECT_EQ(picked.error(), "The folder picker needs the application window");
}

// Through the command table: names, keys and the JSON replies the front end reads.
TEST_F(ExportFiles, CommandsReplyWithThePathNullOrTheMessage) {
  auto services = std::make_shared<Services>();
  // The database moves into Services, so after this line the fixture no longer holds it.
  services->db = std::move(db_);
  runtime::Runtime runtime{runtime::RuntimeOptions{2, 1}};
  services->runtime = &runtime;
  Dispatcher dispatcher(command_table(), services);
  // Replies go through a promise, so the lambda works whether a command replies before `dispatch`
  // returns or later on the runtime. After five seconds it reports "no reply".
  auto call = [&](const std::string& name, const std::string& payload) {
    auto promise = std::make_shared<std::promise<std::string>>();
    EXPECT_TRUE(dispatcher.dispatch(name, payload, [promise](bool ok, std::string text) {
      promise->set_value((ok ? "ok " : "error ") + text);
    }));
    auto future = promise->get_future();
    if (future.wait_for(5s) != std::future_status::ready) return std::string("no reply");
    return future.get();
  };
  const std::string written = (default_folder("project-p1") / "pages.csv").string();
  struct Case {
    std::string name;
    std::string payload;
    std::string reply;
  };
  // With the default dialog answer both dialog commands reply "ok null". A successful export
  // replies with the written path as a JSON string, and decoding errors name the missing key and
  // the command.
  const std::vector<Case> kCases = {
      {"export_analysis_file", R"({"projectId":"p1","fileName":"pages.csv","content":"a"})",
       "ok " + json::Json(written).dump()},
      {"export_analysis_file", R"({"projectId":"p1","fileName":"..","content":"a"})",
       R"(error "Invalid export file name")"},
      {"export_analysis_file", R"({"projectId":"p1","content":"a"})",
       "error \"invalid args `fileName` for command `export_analysis_file`: command "
       "export_analysis_file missing required key fileName\""},
      {"save_export_file", R"({"fileName":"pages.csv","content":"a"})", "ok null"},
      {"choose_export_directory", R"({"current":""})", "ok null"},
      {"choose_export_directory", R"({})",
       "error \"invalid args `current` for command `choose_export_directory`: command "
       "choose_export_directory missing required key current\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name + " " + c.payload);
    EXPECT_EQ(call(c.name, c.payload), c.reply);
  }
  // The runtime is shut down before it leaves scope, while the dispatcher and services that point
  // to it still exist.
  runtime.shutdown();
}

}  // namespace
}  // namespace quillon::app
