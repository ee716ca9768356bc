// The dialog front without a window: the no-window texts, and the scripted answers that
// QUILLON_TEST_DIALOGS gives tests of the whole application.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/shell/shell_internal.h"

namespace quillon::shell {
namespace {

namespace fs = std::filesystem;

// Sets QUILLON_TEST_DIALOGS for one test and puts back what was there.
class Dialogs : public ::testing::Test {
 protected:
  // Any QUILLON_TEST_DIALOGS the run started with is kept in saved_ for TearDown, then cleared
  // along with the dialog provider, so each test starts with no script and no window.
  void SetUp() override {
    if (const char* script = std::getenv("QUILLON_TEST_DIALOGS")) saved_ = script;
    unsetenv("QUILLON_TEST_DIALOGS");
    internal::set_dialog_provider(nullptr);
    // The log name carries the process id, and any file left under it is removed, so the log test
    // reads only the lines its own dialogs wrote.
    log_ = fs::temp_directory_path() / ("quillon-dialogs-" + std::to_string(getpid()) + ".jsonl");
    fs::remove(log_);
  }
  // Puts the variable back exactly as SetUp found it: set again when it existed, unset when it did
  // not.
  void TearDown() override {
    if (saved_) {
      setenv("QUILLON_TEST_DIALOGS", saved_->c_str(), 1);
    } else {
      unsetenv("QUILLON_TEST_DIALOGS");
    }
    fs::remove(log_);
  }

  // "null", the path, or "error: <text>".
  static std::string shown(const DialogAnswer& answer) {
    if (!answer.ok()) return "error: " + answer.error();
    return answer.value() ? *answer.value() : "null";
  }

  std::optional<std::string> saved_;
  fs::path log_;
};

// With no script and a null provider, both dialogs fail with their own text rather than answering
// a cancel; the folder picker is asked with no starting folder.
TEST_F(Dialogs, WithoutAWindowBothDialogsFailWithTheirText) {
  EXPECT_EQ(shown(save_file_dialog("/tmp", "pages.csv")),
            "error: The save dialog needs the application window");
  EXPECT_EQ(shown(choose_folder_dialog(std::nullopt)),
            "error: The folder picker needs the application window");
}

TEST_F(Dialogs, AScriptAnswersEachDialogWithAPathOrACancel) {
  struct Case {
    std::string script;
    std::string save;
    std::string folder;
  };
  // An empty object leaves both dialogs unanswered, so they fall back to the no-window texts. A
  // script that is not an object, or one bad key, fails both dialogs with the same text, even the
  // one whose own key is fine.
  const Case kCases[] = {
      {R"({"save":"/tmp/out/pages.csv","folder":"/tmp/out"})", "/tmp/out/pages.csv", "/tmp/out"},
      {R"({"save":null,"folder":null})", "null", "null"},
      {R"({})", "error: The save dialog needs the application window",
       "error: The folder picker needs the application window"},
      {R"([])", "error: QUILLON_TEST_DIALOGS is not a JSON object",
       "error: QUILLON_TEST_DIALOGS is not a JSON object"},
      {R"({"save":1})", "error: QUILLON_TEST_DIALOGS: \"save\" must be a path or null",
       "error: QUILLON_TEST_DIALOGS: \"save\" must be a path or null"},
      {R"({"log":null})", "error: QUILLON_TEST_DIALOGS: \"log\" must be a path",
       "error: QUILLON_TEST_DIALOGS: \"log\" must be a path"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.script);
    // The script is set afresh for each case, and each dialog is asked once under it.
    setenv("QUILLON_TEST_DIALOGS", c.script.c_str(), 1);
    EXPECT_EQ(shown(save_file_dialog("/tmp", "pages.csv")), c.save);
    EXPECT_EQ(shown(choose_folder_dialog("/srv")), c.folder);
  }
}

// One JSON line per dialog, in call order: the folder it was asked with (null for nullopt) and,
// for save, the proposed name. The answers come from the script whatever folder was asked.
TEST_F(Dialogs, AScriptLogsWhatEachDialogWasAsked) {
  const std::string script =
      R"({"save":null,"folder":"/srv/picked","log":")" + log_.string() + R"("})";
  setenv("QUILLON_TEST_DIALOGS", script.c_str(), 1);
  EXPECT_EQ(shown(save_file_dialog("/home/u/Downloads", "acme-pages.csv")), "null");
  EXPECT_EQ(shown(choose_folder_dialog(std::nullopt)), "/srv/picked");
  EXPECT_EQ(shown(choose_folder_dialog("/srv/exports")), "/srv/picked");
  std::ifstream in(log_);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text,
            "{\"dialog\":\"save\",\"folder\":\"/home/u/Downloads\",\"name\":\"acme-pages.csv\"}\n"
            "{\"dialog\":\"folder\",\"folder\":null}\n"
            "{\"dialog\":\"folder\",\"folder\":\"/srv/exports\"}\n");
}

}  // namespace
}  // namespace quillon::shell
