// The process service: restarting the application in place, as after an update.
#include <fcntl.h>
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/shell/shell_internal.h"

namespace quillon::shell {
namespace {

struct CommandLine {
  std::mutex mutex;
  std::string executable;
  std::vector<std::string> arguments;
  std::vector<int> listeners;
  std::function<void()> before_restart;
};

CommandLine& command_line() {
  static auto* line = new CommandLine;  // never destroyed: read until the process ends
  return *line;
}

// Marks every descriptor above standard error close-on-exec, so that the new program inherits
// no socket, database or pipe of this one.
void close_on_exec_above_stderr() {
  if (::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC) == 0) return;
  const long limit = ::sysconf(_SC_OPEN_MAX);
  for (int fd = 3; fd < (limit > 0 ? limit : 1024); ++fd) {
    const int flags = ::fcntl(fd, F_GETFD);
    if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
  }
}

}  // namespace

void set_command_line(std::span<char* const> args) {
  CommandLine& line = command_line();
  std::lock_guard lock(line.mutex);
  // Resolved now: once an update has renamed a new file over it, /proc/self/exe names the
  // replaced (deleted) file.
  char path[4096];
  const ssize_t length = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
  line.executable = length > 0 ? std::string(path, size_t(length)) : std::string();
  line.arguments.clear();
  for (char* arg : args) line.arguments.emplace_back(arg == nullptr ? "" : arg);
}

namespace internal {

std::string executable_path() {
  CommandLine& line = command_line();
  std::lock_guard lock(line.mutex);
  return line.executable;
}

void add_listener(int fd) {
  CommandLine& line = command_line();
  std::lock_guard lock(line.mutex);
  line.listeners.push_back(fd);
}

void set_before_restart(std::function<void()> hook) {
  CommandLine& line = command_line();
  std::lock_guard lock(line.mutex);
  line.before_restart = std::move(hook);
}

Result<void> restart_process() {
  CommandLine& line = command_line();
  std::function<void()> before;
  std::string executable;
  std::vector<std::string> arguments;
  std::vector<int> listeners;
  {
    std::lock_guard lock(line.mutex);
    before = line.before_restart;
    executable = line.executable;
    arguments = line.arguments;
    listeners = line.listeners;
  }
  if (executable.empty()) return fail("cannot restart: the program's path is not known");
  // The live crawl rows are saved as a close saves them, so the new process resumes from them.
  if (before) before();
  // The new process binds the same port at once.
  for (int fd : listeners) ::close(fd);
  std::vector<char*> argv;
  if (arguments.empty()) arguments.push_back(executable);
  for (std::string& arg : arguments) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::fflush(stdout);
  std::fflush(stderr);
  close_on_exec_above_stderr();
  ::execv(executable.c_str(), argv.data());
  return fail("cannot restart " + executable + ": " + std::strerror(errno));
}

}  // namespace internal
}  // namespace quillon::shell
