// The application's own resource figures for the settings view: CPU and memory of this process,
// system memory, the size of the local database and of the whole data folder, and the free space
// of the disk that holds it. Each call takes a fresh snapshot; nothing is cached or stored.
//
// Thread rules: get_system_usage runs as a runtime task and waits on the blocking pool, where
// collect_system_usage does the measuring (a 200 ms sampling window and a walk of the data
// folder). No shared state, no lock: several calls may run at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "platform/base/result.h"
#include "platform/json/json.h"
#include "platform/runtime/app_handle.h"

namespace quillon::app {

inline constexpr const char* kNoProcessUsageText = "Could not read application process usage";

struct SystemUsageSnapshot {
  float process_cpu_percent = 0;               // 100 = one logical CPU fully busy over the window
  std::uint64_t process_memory_bytes = 0;      // resident set
  std::uint64_t system_memory_used_bytes = 0;  // total minus available
  std::uint64_t system_memory_total_bytes = 0;
  std::uint64_t local_database_bytes = 0;  // the database file and its -wal and -shm files
  std::uint64_t app_data_bytes = 0;        // the data folder, symbolic links not followed
  std::uint64_t disk_available_bytes = 0;  // 0 when no mount holds the data folder
  std::uint64_t disk_total_bytes = 0;
  std::uint32_t logical_cpu_count = 0;
};
json::Json write_system_usage_snapshot(const SystemUsageSnapshot& snapshot);

// Resolves the data folder through the handle (its error text on failure) and runs
// collect_system_usage on the blocking pool; a task that threw fails with its description.
Result<SystemUsageSnapshot> get_system_usage(const runtime::AppHandle& app);

// Samples this process's CPU time and the system's over 200 ms, then reads memory, the database
// and data-folder sizes and the disk of data_dir. Fails with kNoProcessUsageText when /proc does
// not describe this process; unreadable files and folders count 0 and never fail it.
Result<SystemUsageSnapshot> collect_system_usage(const std::string& data_dir);

// The size of a file, or the recursive size of a folder. A symbolic link counts 0 and is not
// followed; what cannot be read counts 0.
std::uint64_t path_size(const std::filesystem::path& path);

}  // namespace quillon::app
