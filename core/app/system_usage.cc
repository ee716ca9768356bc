/*
 * Measures a snapshot of this process and the Linux machine from /proc files, stat, statvfs and
 * sysconf. CPU use comes from two samples taken one sleep window apart; memory, the database file
 * sizes, the data folder's total size and the free space of the mount holding it are read once
 * after the second sample. get_system_usage hands the whole collection to the runtime's
 * spawn_blocking and waits for its result. Unreadable sources yield zeros rather than errors,
 * except the CPU samples, whose failure fails the command.
 */
#include "core/app/system_usage.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "core/app/system_usage_internal.h"
#include "core/store/database.h"
#include "platform/runtime/runtime.h"

namespace quillon::app {
namespace {

namespace fs = std::filesystem;

// The pause between the two CPU samples; collect_system_usage sleeps this long on the thread it
// runs on.
constexpr auto kSampleWindow = std::chrono::milliseconds(200);

// Reads to end of stream rather than by file size, which /proc files report as zero.
std::optional<std::string> read_text(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The first line of /proc/stat: CPU time of all logical CPUs together, in clock ticks. Guest
// time is already inside user and nice, so only the first eight fields are added.
struct CpuSample {
  std::uint64_t system_ticks = 0;
  // utime plus stime of this process, in the same clock ticks as system_ticks.
  std::uint64_t process_ticks = 0;
  // The number of cpuN lines, used to express the percentage in single-CPU units.
  std::uint32_t logical_cpus = 0;
};

std::optional<std::uint64_t> process_ticks() {
  std::optional<std::string> stat = read_text("/proc/self/stat");
  if (!stat) return std::nullopt;
  // The command name in parentheses may hold blanks and parentheses: fields follow the last ')'.
  const std::size_t close = stat->rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(stat->substr(close + 1));
  std::string field;
  std::uint64_t utime = 0, stime = 0;
  // After the name: state is field 3, utime field 14, stime field 15.
  for (int index = 3; index <= 15 && fields >> field; ++index) {
    // strtoull gives 0 for a field that is not a number.
    if (index == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (index == 15) stime = std::strtoull(field.c_str(), nullptr, 10);
  }
  // Fails when fewer than thirteen fields follow the name, so a short line never yields a partial
  // sum.
  if (!fields) return std::nullopt;
  return utime + stime;
}

std::optional<CpuSample> sample_cpu() {
  std::optional<std::uint64_t> own = process_ticks();
  std::optional<std::string> stat = read_text("/proc/stat");
  if (!own || !stat) return std::nullopt;
  CpuSample sample;
  sample.process_ticks = *own;
  std::istringstream lines(*stat);
  std::string line;
  while (std::getline(lines, line)) {
    // Only lines starting with "cpu" matter: "cpu0", "cpu1" and so on are counted as logical CPUs,
    // and the aggregate "cpu " line supplies the ticks.
    if (line.rfind("cpu", 0) != 0) continue;
    if (line.size() > 3 && line[3] != ' ') {
      ++sample.logical_cpus;
      continue;
    }
    std::istringstream fields(line.substr(3));
    std::uint64_t value = 0;
    // Adds at most eight numbers; a line with fewer simply gives a smaller sum.
    for (int i = 0; i < 8 && fields >> value; ++i) sample.system_ticks += value;
  }
  // With no cpuN lines the online count from sysconf is used, and 1 if that fails, so the
  // multiplier is never 0.
  if (sample.logical_cpus == 0) {
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    sample.logical_cpus = online > 0 ? static_cast<std::uint32_t>(online) : 1;
  }
  return sample;
}

float cpu_percent(const CpuSample& before, const CpuSample& after) {
  // Zero when the system counter did not advance, which also avoids a division by zero; a process
  // counter that went backwards counts as no use.
  if (after.system_ticks <= before.system_ticks) return 0;
  const double system = static_cast<double>(after.system_ticks - before.system_ticks);
  const double own = after.process_ticks >= before.process_ticks
                         ? static_cast<double>(after.process_ticks - before.process_ticks)
                         : 0.0;
  // Example: 100 system ticks on 4 CPUs with 25 own ticks give 25 / 100 * 100 * 4 = 100, one CPU
  // fully busy; on several CPUs the value can exceed 100.
  return static_cast<float>(own / system * 100.0 * after.logical_cpus);
}

std::uint64_t resident_bytes() {
  std::optional<std::string> statm = read_text("/proc/self/statm");
  if (!statm) return 0;
  std::istringstream fields(*statm);
  std::uint64_t size = 0, resident = 0;
  // statm gives sizes in pages; the second number, resident pages, is multiplied by the page size,
  // or by 4096 when sysconf fails.
  if (!(fields >> size >> resident)) return 0;
  const long page = ::sysconf(_SC_PAGESIZE);
  return resident * static_cast<std::uint64_t>(page > 0 ? page : 4096);
}

// MemTotal and MemAvailable of /proc/meminfo, in bytes.
std::pair<std::uint64_t, std::uint64_t> system_memory() {
  std::uint64_t total = 0, available = 0;
  std::optional<std::string> meminfo = read_text("/proc/meminfo");
  if (!meminfo) return {0, 0};
  std::istringstream lines(*meminfo);
  std::string key;
  std::uint64_t kib = 0;
  std::string unit;
  // Each line is a key, a number in KiB and a unit; getline drops the rest of the line so the next
  // read starts at a key. A line that does not parse ends the loop, keeping what was found.
  while (lines >> key >> kib) {
    std::getline(lines, unit);
    if (key == "MemTotal:") total = kib * 1024;
    if (key == "MemAvailable:") available = kib * 1024;
  }
  return {total, available};
}

// Follows symbolic links with stat, unlike path_size; a missing or non-regular file counts 0.
std::uint64_t followed_file_size(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::uint64_t>(info.st_size);
}

std::uint64_t database_bytes(const fs::path& data_dir) {
  // The main file plus its -wal and -shm companions, each counting 0 when absent.
  const std::string main = (data_dir / store::kDatabaseFileName).string();
  return followed_file_size(main) + followed_file_size(main + "-wal") +
         followed_file_size(main + "-shm");
}

// Available and total bytes of the disk holding data_dir, or zeros when no mount holds it.
std::pair<std::uint64_t, std::uint64_t> disk_space(const std::string& data_dir) {
  std::optional<std::string> mountinfo = read_text("/proc/self/mountinfo");
  if (!mountinfo) return {0, 0};
  const std::vector<std::string> mounts = internal::parse_mount_points(*mountinfo);
  std::optional<std::size_t> chosen = internal::choose_mount(mounts, data_dir);
  if (!chosen) return {0, 0};
  struct statvfs info {};
  // statvfs is taken on the chosen mount point, not on data_dir itself.
  if (::statvfs(mounts[*chosen].c_str(), &info) != 0) return {0, 0};
  // f_frsize is the unit of f_blocks and f_bavail, with f_bsize used when it is 0; f_bavail counts
  // only the blocks available to unprivileged users.
  const std::uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
  return {static_cast<std::uint64_t>(info.f_bavail) * unit,
          static_cast<std::uint64_t>(info.f_blocks) * unit};
}

// The path's components after lexical normalisation, without the empty one a trailing slash
// leaves.
std::vector<std::string> components(const std::string& text) {
  std::vector<std::string> out;
  // Example: "/a/b/../c/" gives "/", "a", "c"; the root is its own component, so a relative path
  // never matches a mount.
  for (const fs::path& part : fs::path(text).lexically_normal()) {
    if (!part.empty()) out.push_back(part.string());
  }
  return out;
}

std::string unescape_mount_field(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    // Turns three-digit octal escapes into bytes, e.g. "/mnt/my\040disk" becomes "/mnt/my disk"; a
    // backslash not followed by three octal digits is kept as is.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const auto digit = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
      if (digit(i + 1) && digit(i + 2) && digit(i + 3)) {
        out.push_back(static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                        (field[i + 3] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

}  // namespace

namespace internal {

std::vector<std::string> parse_mount_points(std::string_view mountinfo) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < mountinfo.size()) {
    // A final line without a newline is taken as well; start then passes the end and the loop
    // stops.
    std::size_t end = mountinfo.find('\n', start);
    if (end == std::string_view::npos) end = mountinfo.size();
    const std::string_view line = mountinfo.substr(start, end - start);
    start = end + 1;
    // mount id, parent id, major:minor, root, mount point, ...: blanks separate the fields.
    std::size_t field_start = 0;
    int index = 0;
    while (field_start < line.size() && index < 5) {
      std::size_t field_end = line.find(' ', field_start);
      if (field_end == std::string_view::npos) field_end = line.size();
      // Only the fifth field, the mount point, is kept; a line with fewer fields adds nothing.
      if (++index == 5) {
        out.push_back(unescape_mount_field(line.substr(field_start, field_end - field_start)));
      }
      field_start = field_end + 1;
    }
  }
  return out;
}

std::optional<std::size_t> choose_mount(const std::vector<std::string>& mount_points,
                                        const std::string& path) {
  // Picks the mount whose components are a prefix of the path's, the longest such: mounts "/",
  // "/home" and "/home/u/data" with path "/home/u/data/app" choose the last. Whole components are
  // compared, so "/home/us" is not under "/home/u".
  const std::vector<std::string> target = components(path);
  std::optional<std::size_t> best;
  std::size_t best_length = 0;
  for (std::size_t i = 0; i < mount_points.size(); ++i) {
    const std::vector<std::string> mount = components(mount_points[i]);
    // An empty mount point is skipped, as is one deeper than the path.
    if (mount.empty() || mount.size() > target.size()) continue;
    if (!std::equal(mount.begin(), mount.end(), target.begin())) continue;
    // The >= picks the later entry among equally long matches, so the last listed mount at a point
    // is chosen.
    if (!best || mount.size() >= best_length) {
      best = i;
      best_length = mount.size();
    }
  }
  return best;
}

}  // namespace internal

json::Json write_system_usage_snapshot(const SystemUsageSnapshot& s) {
  json::Json out = json::Json::object();
  out["processCpuPercent"] = s.process_cpu_percent;
  out["processMemoryBytes"] = s.process_memory_bytes;
  out["systemMemoryUsedBytes"] = s.system_memory_used_bytes;
  out["systemMemoryTotalBytes"] = s.system_memory_total_bytes;
  out["localDatabaseBytes"] = s.local_database_bytes;
  out["appDataBytes"] = s.app_data_bytes;
  out["diskAvailableBytes"] = s.disk_available_bytes;
  out["diskTotalBytes"] = s.disk_total_bytes;
  out["logicalCpuCount"] = s.logical_cpu_count;
  return out;
}

// Recursive total of st_size over every non-directory under path; symbolic links count 0 and are
// never followed, so a link loop or a link leaving the folder adds nothing. Entries that cannot be
// stat'ed or opened count 0.
std::uint64_t path_size(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  if (S_ISLNK(info.st_mode)) return 0;
  if (!S_ISDIR(info.st_mode)) return static_cast<std::uint64_t>(info.st_size);
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return 0;
  // Names are collected and the directory closed before recursing, so only one directory handle is
  // open at a time however deep the tree.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  std::uint64_t total = 0;
  for (const std::string& name : names) total += path_size(path / name);
  return total;
}

Result<SystemUsageSnapshot> collect_system_usage(const std::string& data_dir) {
  std::optional<CpuSample> before = sample_cpu();
  if (!before) return fail(kNoProcessUsageText);
  // Blocks the current thread for the whole window.
  std::this_thread::sleep_for(kSampleWindow);
  std::optional<CpuSample> after = sample_cpu();
  if (!after) return fail(kNoProcessUsageText);

  SystemUsageSnapshot snapshot;
  snapshot.process_cpu_percent = cpu_percent(*before, *after);
  snapshot.process_memory_bytes = resident_bytes();
  const auto [total, available] = system_memory();
  snapshot.system_memory_total_bytes = total;
  // Total minus available, or 0 when meminfo could not be read or available exceeds total.
  snapshot.system_memory_used_bytes = total > available ? total - available : 0;
  snapshot.local_database_bytes = database_bytes(data_dir);
  // Includes the database files already counted in local_database_bytes, since they sit in
  // data_dir.
  snapshot.app_data_bytes = path_size(data_dir);
  const auto [disk_available, disk_total] = disk_space(data_dir);
  snapshot.disk_available_bytes = disk_available;
  snapshot.disk_total_bytes = disk_total;
  // Taken from the second sample.
  snapshot.logical_cpu_count = after->logical_cpus;
  return snapshot;
}

Result<SystemUsageSnapshot> get_system_usage(const runtime::AppHandle& app) {
  // An empty data_dir function is refused before it is called.
  if (!app.data_dir) return fail("the application data folder is not known");
  Result<std::string> data_dir = app.data_dir();
  if (!data_dir.ok()) return fail(data_dir.error());
  // The folder text is copied into the task, so the task does not refer to data_dir.
  auto pending = runtime::runtime().spawn_blocking(
      [dir = data_dir.value()] { return collect_system_usage(dir); });
  try {
    // get waits for the result; an exception it throws becomes error text rather than leaving the
    // command.
    return pending.get();
  } catch (const std::exception& e) {
    return fail(std::string("the blocking task failed: ") + e.what());
  } catch (...) {
    return fail("the blocking task failed");
  }
}

}  // namespace quillon::app
