#include "core/app/export_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "core/app/settings.h"
#include "platform/base/utf8.h"
#include "platform/runtime/runtime.h"

namespace quillon::app {

namespace {

namespace fs = std::filesystem;

// The texts of a process without a window, used until the shell installs its dialogs.
constexpr const char* kNoSaveDialogText = "The save dialog needs the application window";
constexpr const char* kNoFolderDialogText = "The folder picker needs the application window";

std::mutex& shell_mutex() {
  static std::mutex mutex;
  return mutex;
}

// Shared so that a dialog still open keeps the shell it started with when another is installed.
std::shared_ptr<const ExportShell>& installed_shell() {
  static std::shared_ptr<const ExportShell> shell;
  return shell;
}

std::shared_ptr<const ExportShell> current_shell() {
  std::lock_guard lock(shell_mutex());
  return installed_shell();
}

// The path as JSON can carry it: bytes that are not UTF-8 become U+FFFD.
std::string path_text(const fs::path& path) { return replace_invalid_utf8(path.native()); }

// Writes the bytes as they are, replacing any file of that name. Fails with the system's text.
Result<void> write_file(const fs::path& path, const std::string& content) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return fail(std::strerror(errno));
  std::size_t done = 0;
  while (done < content.size()) {
    const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(fd);
      return fail(std::strerror(error));
    }
    done += static_cast<std::size_t>(n);
  }
  // A full disk may only show when the data leaves the cache.
  if (::close(fd) != 0) return fail(std::strerror(errno));
  return ok_result();
}

// Writes the file and tells the shell of it; returns the path as text.
Result<std::string> write_and_report(const fs::path& path, const std::string& content) {
  if (Result<void> written = write_file(path, content); !written.ok()) {
    return fail(written.error());
  }
  std::string text = path_text(path);
  if (std::shared_ptr<const ExportShell> shell = current_shell(); shell && shell->written) {
    shell->written(text);
  }
  return text;
}

// Runs fn on the blocking pool and waits for it; a task that threw is reported as failed.
template <class F>
Result<std::optional<std::string>> on_blocking_pool(F fn) {
  auto pending = runtime::runtime().spawn_blocking(std::move(fn));
  try {
    return pending.get();
  } catch (const std::exception& e) {
    return fail(std::string("the blocking task failed: ") + e.what());
  } catch (...) {
    return fail("the blocking task failed");
  }
}

}  // namespace

void set_export_shell(ExportShell shell) {
  auto next = std::make_shared<const ExportShell>(std::move(shell));
  std::lock_guard lock(shell_mutex());
  installed_shell() = std::move(next);
}

Result<std::string> export_analysis_file(store::LocalDb& db, const std::string& project_id,
                                         const std::string& file_name, const std::string& content) {
  Result<std::string> name = clean_export_file_name(file_name);
  if (!name.ok()) return fail(name.error());
  // Takes and releases the connection's lock; the write below runs without it.
  Result<std::string> folder = load_export_directory(db, project_id);
  if (!folder.ok()) return fail(folder.error());
  std::error_code ec;
  fs::create_directories(folder.value(), ec);
  if (ec) return fail(ec.message());
  return write_and_report(fs::path(folder.value()) / name.value(), content);
}

Result<std::optional<std::string>> save_export_file(const std::string& file_name,
                                                    const std::string& content) {
  Result<std::string> name = clean_export_file_name(file_name);
  if (!name.ok()) return fail(name.error());
  const char* home = std::getenv("HOME");
  if (home == nullptr) return fail(kNoHomeText);
  const std::string downloads = (fs::path(home) / "Downloads").string();
  // The content is borrowed, not copied: this thread waits until the task has finished.
  return on_blocking_pool([&downloads, &name, &content]() -> Result<std::optional<std::string>> {
    std::shared_ptr<const ExportShell> shell = current_shell();
    if (!shell || !shell->save_file) return fail(kNoSaveDialogText);
    Result<std::optional<std::string>> chosen = shell->save_file(downloads, name.value());
    if (!chosen.ok()) return fail(chosen.error());
    if (!chosen.value()) return std::optional<std::string>();
    Result<std::string> path = write_and_report(*chosen.value(), content);
    if (!path.ok()) return fail(path.error());
    return std::optional<std::string>(std::move(path).value());
  });
}

Result<std::optional<std::string>> choose_export_directory(const std::string& current) {
  std::optional<std::string> start;
  if (fs::path(current).is_absolute()) start = current;
  return on_blocking_pool([start = std::move(start)]() -> Result<std::optional<std::string>> {
    std::shared_ptr<const ExportShell> shell = current_shell();
    if (!shell || !shell->choose_folder) return fail(kNoFolderDialogText);
    Result<std::optional<std::string>> chosen = shell->choose_folder(start);
    if (!chosen.ok()) return fail(chosen.error());
    if (!chosen.value()) return std::optional<std::string>();
    return std::optional<std::string>(path_text(*chosen.value()));
  });
}

}  // namespace quillon::app
