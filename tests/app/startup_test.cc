/*
 * Tests application startup. setup_hook opens the database in the folder given by the data_dir
 * callback and registers it in Services, so that commands sent through a Dispatcher can use it. A
 * failed setup leaves no database registered. Other tests check the helper that runs work on a
 * thread with a requested stack size. The last test checks how the shell finds the app data folder
 * from QUILLON_DATA_DIR, XDG_DATA_HOME and HOME, with ScopedEnv restoring those variables
 * afterwards.
 */
#include "core/app/startup.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "core/app/command_table.h"
#include "core/app/run_internal.h"
#include "platform/shell/shell.h"

namespace quillon::app {
namespace {

namespace fs = std::filesystem;

// The temporary folder is named by process id and removed both before and after the test, so
// leftovers from an earlier run cannot affect it.
TEST(SetupHook, RegistersTheDatabaseSoThatCommandsReachIt) {
  const fs::path dir = fs::temp_directory_path() / ("quillon-setup-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  auto services = std::make_shared<Services>();
  services->app.data_dir = [dir]() -> Result<std::string> { return (dir / "data").string(); };
  // The dispatcher is built before setup_hook runs and still reaches the database, because both
  // share the same Services object.
  Dispatcher dispatcher(command_table(), services);

  ASSERT_TRUE(setup_hook(*services).ok());
  ASSERT_NE(services->db, nullptr);
  std::string reply;
  // A save returns the JSON null, and the load afterwards returns the id as a JSON string.
  ASSERT_TRUE(dispatcher.dispatch("save_selected_project", R"({"projectId":"p7"})",
                                  [&](bool, std::string text) { reply = text; }));
  EXPECT_EQ(reply, "null");
  ASSERT_TRUE(dispatcher.dispatch("load_selected_project", "{}",
                                  [&](bool, std::string text) { reply = text; }));
  EXPECT_EQ(reply, R"("p7")");
  // The database file is created under the data folder with the name quillon.sqlite3.
  EXPECT_TRUE(fs::is_regular_file(dir / "data" / "quillon.sqlite3"));
  fs::remove_all(dir);
}

// The error text from data_dir comes back unchanged, and db stays null.
TEST(SetupHook, AFailureLeavesNoDatabaseRegistered) {
  Services services;
  services.app.data_dir = []() -> Result<std::string> { return fail("no data folder"); };
  auto result = setup_hook(services);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "no data folder");
  EXPECT_EQ(services.db, nullptr);
}

// The callback reads its own thread's stack size, which must be at least 8 MiB.
TEST(ContextThread, RunsWithTheRequestedStack) {
  std::size_t stack = 0;
  auto ran = run_on_thread_with_stack(kContextStackBytes, [&] {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_getattr_np(pthread_self(), &attr), 0);
    ASSERT_EQ(pthread_attr_getstacksize(&attr, &stack), 0);
    pthread_attr_destroy(&attr);
  });
  ASSERT_TRUE(ran.ok());
  EXPECT_GE(stack, std::size_t{8 * 1024 * 1024});
}

TEST(ContextThread, AnImpossibleStackIsReportedWithTheFixedText) {
  bool ran = false;
  // The failure message is fixed text mentioning 8MiB even when a different size was asked for,
  // and the callback never runs.
  auto result = run_on_thread_with_stack(1, [&] { ran = true; });  // below PTHREAD_STACK_MIN
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error(), "unable to create thread with 8MiB stack");
  EXPECT_FALSE(ran);
}

// Restores the environment variables a test changes.
class ScopedEnv {
 public:
  // Records each variable's value, or nullopt if it is unset, so the destructor can restore it or
  // unset it again.
  explicit ScopedEnv(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
  }
  ~ScopedEnv() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        setenv(name.c_str(), value->c_str(), 1);
      } else {
        unsetenv(name.c_str());
      }
    }
  }
  // A null value unsets the variable instead of setting it to empty text.
  static void set(const char* name, const char* value) {
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// A non-empty override is used exactly as given. An empty override is ignored. A relative
// XDG_DATA_HOME is skipped in favour of HOME/.local/share. With neither XDG_DATA_HOME nor HOME
// set, the lookup fails.
TEST(AppDataDir, ResolvesTheOverrideThenXdgThenHome) {
  ScopedEnv restore({"QUILLON_DATA_DIR", "XDG_DATA_HOME", "HOME"});
  struct Case {
    const char* override_dir;
    const char* xdg;
    const char* home;
    const char* expected;  // null: fails
  };
  const Case kCases[] = {
      {"/tmp/q", "/x", "/h", "/tmp/q"},
      {"", "/x", "/h", "/x/com.example.app"},
      {nullptr, "/x", "/h", "/x/com.example.app"},
      {nullptr, "relative", "/h", "/h/.local/share/com.example.app"},
      {nullptr, nullptr, "/h", "/h/.local/share/com.example.app"},
      {nullptr, nullptr, nullptr, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.override_dir ? c.override_dir : "-") + " " + (c.xdg ? c.xdg : "-") +
                 " " + (c.home ? c.home : "-"));
    // Every pass sets or unsets all three variables, so no value carries over from the previous
    // case.
    ScopedEnv::set("QUILLON_DATA_DIR", c.override_dir);
    ScopedEnv::set("XDG_DATA_HOME", c.xdg);
    ScopedEnv::set("HOME", c.home);
    auto dir = shell::app_data_dir("com.example.app");
    if (c.expected == nullptr) {
      ASSERT_FALSE(dir.ok());
      EXPECT_EQ(dir.error(),
                "Cannot locate the application data directory: neither XDG_DATA_HOME nor HOME "
                "is set");
    } else {
      ASSERT_TRUE(dir.ok()) << dir.error();
      EXPECT_EQ(dir.value(), c.expected);
    }
  }
}

}  // namespace
}  // namespace quillon::app
