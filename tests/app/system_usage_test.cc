/*
 * Tests collect_system_usage, which measures the process's CPU and memory, system memory, and disk
 * space. It also adds up the file sizes under the data folder. The get_system_usage command is
 * checked both directly and through the dispatcher, and the JSON writer is checked for key order.
 * The mountinfo helpers are tested on their own. parse_mount_points turns mountinfo text into
 * unescaped mount points, and choose_mount picks from them the mount that holds a path, which is
 * presumably how disk space is found.
 */
#include "core/app/system_usage.h"

#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/app/command_table.h"
#include "core/app/dispatcher.h"
#include "core/app/system_usage_internal.h"

namespace quillon::app {
namespace {

namespace fs = std::filesystem;

// Each test gets its own folder named by process id and test name, so tests never share files.
class SystemUsageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("quillon-usage-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "data");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Writes a file of exactly the given number of 'x' bytes.
  static void write(const fs::path& path, std::size_t bytes) {
    std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
  }
  fs::path data() const { return dir_ / "data"; }

  fs::path dir_;
};

// This process's CPU time in seconds, all threads together.
double process_cpu_seconds() {
  timespec t{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  // Converts seconds and nanoseconds into one floating-point number of seconds.
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// A spinning thread keeps the process busy. The reported CPU percent must match what the process
// clock measured over the same window.
TEST_F(SystemUsageTest, OneSpinningThreadReadsAboutOneBusyCpu) {
  std::atomic<bool> stop{false};
  // volatile keeps the loop from being optimised away. Relaxed ordering is enough because only the
  // stop flag is shared.
  std::thread spinner([&] {
    volatile std::uint64_t n = 0;
    while (!stop.load(std::memory_order_relaxed)) n = n + 1;
  });
  // The CPU and wall clocks are read right before and after the collection, so measured covers the
  // same interval the snapshot samples.
  const double cpu_before = process_cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  auto snapshot = collect_system_usage(data().string());
  const double cpu = process_cpu_seconds() - cpu_before;
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  stop = true;
  spinner.join();
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  // What the process used by its own clock, in percent of one CPU: about 100 on an idle machine,
  // less when other work shares the CPUs. A figure divided by the CPU count would read 1/n of it.
  const double measured = cpu / wall * 100.0;
  // If the spinner barely ran, the ratio bounds below would say nothing, so the test stops here.
  ASSERT_GT(measured, 5.0) << "the spinning thread did not run";
  // The bounds allow for noise. For example, a measured value of 100 accepts readings above 60 and
  // below 160.
  EXPECT_GT(snapshot.value().process_cpu_percent, measured * 0.6);
  EXPECT_LT(snapshot.value().process_cpu_percent, measured * 1.5 + 10.0);
  EXPECT_LT(snapshot.value().process_cpu_percent, 250.0f);
  EXPECT_GE(snapshot.value().logical_cpu_count, 1u);
  EXPECT_GT(snapshot.value().process_memory_bytes, 0u);
  EXPECT_GT(snapshot.value().system_memory_total_bytes, 0u);
  EXPECT_LE(snapshot.value().system_memory_used_bytes, snapshot.value().system_memory_total_bytes);
  EXPECT_GT(snapshot.value().disk_total_bytes, 0u);
  EXPECT_LE(snapshot.value().disk_available_bytes, snapshot.value().disk_total_bytes);
}

// The database bytes are the main file plus its -wal and -shm files. The app data bytes add every
// other regular file. Neither total follows the symlinks to the 1 MiB blob or its folder.
TEST_F(SystemUsageTest, SumsTheDatabaseFilesAndSkipsLinks) {
  write(data() / "quillon.sqlite3", 4096);
  write(data() / "quillon.sqlite3-wal", 1000);
  write(data() / "quillon.sqlite3-shm", 32768);
  write(data() / "other.txt", 10);
  fs::create_directories(dir_ / "large");
  write(dir_ / "large" / "blob", 1 << 20);
  fs::create_directory_symlink(dir_ / "large", data() / "linked-folder");
  fs::create_symlink(dir_ / "large" / "blob", data() / "linked-file");

  auto snapshot = collect_system_usage(data().string());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  // 4096 + 1000 + 32768 = 37864 bytes, and the app data total adds other.txt for 37874.
  EXPECT_EQ(snapshot.value().local_database_bytes, 4096u + 1000u + 32768u);
  EXPECT_EQ(snapshot.value().app_data_bytes, 4096u + 1000u + 32768u + 10u);

  // After a checkpoint removed the -wal file the sum is the remaining two.
  fs::remove(data() / "quillon.sqlite3-wal");
  snapshot = collect_system_usage(data().string());
  ASSERT_TRUE(snapshot.ok()) << snapshot.error();
  // Without the -wal file the total is 4096 + 32768 = 36864.
  EXPECT_EQ(snapshot.value().local_database_bytes, 4096u + 32768u);
}

// The test waits on the promise until the reply callback has run, whatever thread it runs on.
TEST_F(SystemUsageTest, TheCommandAnswersThroughTheDispatcher) {
  auto services = std::make_shared<Services>();
  services->app.data_dir = [dir = data()]() -> Result<std::string> { return dir.string(); };
  Dispatcher dispatcher(command_table(), services);
  std::promise<std::pair<bool, std::string>> replied;
  ASSERT_TRUE(dispatcher.dispatch("get_system_usage", "{}", [&](bool ok, std::string text) {
    replied.set_value({ok, std::move(text)});
  }));
  auto [ok, text] = replied.get_future().get();
  ASSERT_TRUE(ok) << text;
  const json::Json snapshot = json::Json::parse(text);
  // The first key of the reply is processCpuPercent, which shows the dispatcher passes the
  // writer's key order through.
  EXPECT_EQ(snapshot.begin().key(), "processCpuPercent");
  EXPECT_GE(snapshot.at("logicalCpuCount").get<int>(), 1);
}

// When data_dir fails, its text comes back unchanged as the command's error.
TEST(SystemUsageCommand, AnUnknownDataFolderFailsWithTheShellsText) {
  runtime::AppHandle app;
  app.data_dir = []() -> Result<std::string> { return fail("Cannot locate the data folder"); };
  auto snapshot = get_system_usage(app);
  ASSERT_FALSE(snapshot.ok());
  EXPECT_EQ(snapshot.error(), "Cannot locate the data folder");
}

TEST(SystemUsageCommand, WritesTheSnapshotKeysInOrder) {
  // The aggregate fills the fields in declaration order, and the writer must give them in that
  // same order as camelCase keys.
  SystemUsageSnapshot s{150.5f, 1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(write_system_usage_snapshot(s).dump(),
            R"({"processCpuPercent":150.5,"processMemoryBytes":1,"systemMemoryUsedBytes":2,)"
            R"("systemMemoryTotalBytes":3,"localDatabaseBytes":4,"appDataBytes":5,)"
            R"("diskAvailableBytes":6,"diskTotalBytes":7,"logicalCpuCount":8})");
}

// A mountinfo line with the given (already escaped) mount point.
std::string mount_line(int id, const std::string& mount_point) {
  return std::to_string(id) + " 1 8:1 / " + mount_point +
         " rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
}

// A mount holds the path only if it matches whole path components. Among those, the longest wins,
// and of equal mounts the later one. Escapes are undone before comparing.
TEST(MountChoice, TakesTheLongestComponentWisePrefixLaterWinningTies) {
  struct Case {
    const char* name;
    std::vector<std::string> mounts;  // escaped, as mountinfo lists them
    std::string path;
    int expected;  // index into mounts, -1: none
  };
  const Case kCases[] = {
      {"root only", {"/"}, "/home/u/.local/share/q", 0},
      {"nested mount wins", {"/", "/home", "/home/u/.local"}, "/home/u/.local/share/q", 2},
      {"listed order does not matter", {"/home/u", "/", "/home"}, "/home/u/q", 0},
      {"text prefix is no path prefix", {"/", "/home/us"}, "/home/user/q", 0},
      {"the folder itself is a mount", {"/", "/data/q"}, "/data/q", 1},
      {"trailing slash", {"/", "/data/"}, "/data/q/", 1},
      {"tie: the later mount wins", {"/", "/mnt/x", "/mnt/x"}, "/mnt/x/q", 2},
      {"escaped blank", {"/", "/media/My\\040Disk"}, "/media/My Disk/q", 1},
      {"escaped blank is not the raw text", {"/", "/media/My\\040Disk"}, "/media/My\\040Disk/q", 0},
      {"escaped backslash", {"/", "/mnt/a\\134b"}, "/mnt/a\\b/q", 1},
      {"no match", {"/srv"}, "/home/u/q", -1},
      {"empty list", {}, "/home/u/q", -1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::string mountinfo;
    for (std::size_t i = 0; i < c.mounts.size(); ++i) {
      // Mount ids start at 20 and rise, one line per mount point.
      mountinfo += mount_line(static_cast<int>(20 + i), c.mounts[i]);
    }
    const std::vector<std::string> points = internal::parse_mount_points(mountinfo);
    // Each well-formed line gives exactly one point, in the order listed.
    ASSERT_EQ(points.size(), c.mounts.size());
    const auto chosen = internal::choose_mount(points, c.path);
    if (c.expected < 0) {
      EXPECT_FALSE(chosen.has_value());
    } else {
      ASSERT_TRUE(chosen.has_value());
      EXPECT_EQ(*chosen, static_cast<std::size_t>(c.expected));
    }
  }
}

// The four octal escapes come back as the characters in the expected text. The line too short to
// hold a mount point is dropped.
TEST(MountChoice, UndoesEveryMountinfoEscape) {
  const auto points = internal::parse_mount_points(
      "36 35 98:0 / /a\\040b\\011c\\012d\\134e rw - ext3 /dev/root rw\nshort line\n");
  ASSERT_EQ(points.size(), 1u);
  EXPECT_EQ(points[0], "/a b\tc\nd\\e");
}

}  // namespace
}  // namespace quillon::app
