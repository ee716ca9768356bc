// Window mode's native dialogs under xvfb-run: a pool thread asks, as the export commands do; the
// test, on the GTK main thread, finds the real file chooser on the screen, checks where it opened
// and what it proposes, and answers it as a user would.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>

#include "platform/shell/shell_internal.h"

namespace quillon::shell {
namespace {

namespace fs = std::filesystem;

// Spins the GTK main loop until `done` holds or `seconds` pass.
bool spin_until(const std::function<bool()>& done, double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    g_main_context_iteration(nullptr, FALSE);
    g_usleep(2000);
  }
  return true;
}

// The file chooser on the screen, or null.
GtkFileChooserDialog* visible_chooser() {
  GList* windows = gtk_window_list_toplevels();
  GtkFileChooserDialog* found = nullptr;
  for (GList* w = windows; w != nullptr; w = w->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(w->data) && gtk_widget_get_visible(GTK_WIDGET(w->data))) {
      found = GTK_FILE_CHOOSER_DIALOG(w->data);
    }
  }
  g_list_free(windows);
  return found;
}

std::string owned(char* text) {
  std::string out = text != nullptr ? text : "";
  g_free(text);
  return out;
}

// "null", the path, or "error: <text>".
std::string shown(const DialogAnswer& answer) {
  if (!answer.ok()) return "error: " + answer.error();
  return answer.value() ? *answer.value() : "null";
}

class GtkDialogs : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "no display: run under xvfb-run";
    internal::set_dialog_provider(internal::gtk_dialog_provider());
  }
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillon-dialog-smoke-" + std::to_string(getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "exports" / "acme");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Asks from another thread, waits for the chooser, lets `answer` act on it, and returns what
  // the asking thread got.
  std::string ask(std::function<DialogAnswer()> dialog,
                  const std::function<void(GtkFileChooserDialog*)>& answer) {
    std::future<DialogAnswer> pending = std::async(std::launch::async, std::move(dialog));
    GtkFileChooserDialog* chooser = nullptr;
    if (!spin_until([&] { return (chooser = visible_chooser()) != nullptr; }, 10)) {
      return "no chooser on the screen";
    }
    // The chooser loads its folder after it shows.
    spin_until([] { return false; }, 0.5);
    answer(chooser);
    if (!spin_until(
            [&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            10)) {
      return "no answer";
    }
    return shown(pending.get());
  }

  fs::path dir_;
};

TEST_F(GtkDialogs, SaveOpensInTheFolderWithTheNameAndAnswersThePathOrACancel) {
  const std::string folder = (dir_ / "exports").string();
  struct Case {
    gint response;
    std::string answer;
  };
  const Case kCases[] = {
      {GTK_RESPONSE_ACCEPT, (dir_ / "exports" / "acme-pages.csv").string()},
      {GTK_RESPONSE_CANCEL, "null"},
      {GTK_RESPONSE_DELETE_EVENT, "null"},  // the window closed
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.response);
    const std::string got =
        ask([&] { return save_file_dialog(folder, "acme-pages.csv"); },
            [&](GtkFileChooserDialog* chooser) {
              GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
              EXPECT_EQ(gtk_file_chooser_get_action(files), GTK_FILE_CHOOSER_ACTION_SAVE);
              EXPECT_EQ(owned(gtk_file_chooser_get_current_folder(files)), folder);
              EXPECT_EQ(owned(gtk_file_chooser_get_current_name(files)), "acme-pages.csv");
              gtk_dialog_response(GTK_DIALOG(chooser), c.response);
            });
    EXPECT_EQ(got, c.answer);
    spin_until([] { return visible_chooser() == nullptr; }, 5);
  }
  EXPECT_FALSE(fs::exists(dir_ / "exports" / "acme-pages.csv"));  // the dialog writes nothing
}

TEST_F(GtkDialogs, FolderPickerOpensInTheGivenFolderAndAnswersThePickedOne) {
  const std::string start = (dir_ / "exports").string();
  const std::string picked = (dir_ / "exports" / "acme").string();
  const std::string got =
      ask([&] { return choose_folder_dialog(start); },
          [&](GtkFileChooserDialog* chooser) {
            GtkFileChooser* files = GTK_FILE_CHOOSER(chooser);
            EXPECT_EQ(gtk_file_chooser_get_action(files), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
            EXPECT_EQ(owned(gtk_file_chooser_get_current_folder(files)), start);
            gtk_file_chooser_set_current_folder(files, picked.c_str());
            spin_until([] { return false; }, 0.3);
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT);
          });
  EXPECT_EQ(got, picked);
}

TEST_F(GtkDialogs, AStartingFolderThatIsNotThereStillOpensTheChooser) {
  const std::string got = ask(
      [&] { return save_file_dialog((dir_ / "missing").string(), "pages.csv"); },
      [&](GtkFileChooserDialog* chooser) {
        EXPECT_EQ(owned(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(chooser))), "pages.csv");
        gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
      });
  EXPECT_EQ(got, "null");
}

}  // namespace
}  // namespace quillon::shell
