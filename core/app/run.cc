/*
 * Starts the application: records the command line, parses options, answers the version flag,
 * builds the packaged context on a separate large-stack thread, then fills one shared Services
 * record and a Dispatcher and hands the setup, dispatch and close callbacks to shell::run. The
 * context must exist before Services, since its identifier names the data folder. The setup
 * callback and the dispatcher hold the same Services pointer, so the database that setup_hook
 * stores in it is reachable through the dispatcher.
 */
#include "core/app/run.h"

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "config/packaged.h"
#include "core/app/command_table.h"
#include "core/app/dispatcher.h"
#include "core/app/export_files.h"
#include "core/app/run_internal.h"
#include "core/app/startup.h"
#include "platform/runtime/runtime.h"
#include "platform/shell/shell.h"

namespace quillon::app {

namespace {

// Returned both for options that do not parse and for a context that cannot be built.
constexpr int kFailureExitCode = 101;

// The packaged context is large (the embedded asset table), so it is built on a thread of its own
// with a big stack rather than on the main thread's.
std::optional<shell::Context> build_context() {
  std::optional<shell::Context> context;
  std::string failure;
  // An exception cannot be carried back through the thread's start routine, so it is caught on the
  // worker thread and only its text crosses back in failure.
  Result<void> ran = run_on_thread_with_stack(kContextStackBytes, [&] {
    try {
      context = config::packaged_context();
    } catch (const std::exception& e) {
      failure = e.what();
    } catch (...) {
      failure = "unknown error";
    }
  });
  if (!ran.ok()) {
    std::fprintf(stderr, "%s\n", ran.error().c_str());
    return std::nullopt;
  }
  // The thread ran but the lambda threw, so context is still empty; the message is printed and the
  // empty optional returned.
  if (!context) {
    std::fprintf(stderr, "the generated context failed during creation: %s\n", failure.c_str());
  }
  return context;
}

}  // namespace

int run(int argc, char** argv) {
  shell::set_command_line(std::span<char* const>(argv, argc));
  Result<shell::Options> options = shell::parse_options(std::span<char* const>(argv, argc));
  if (!options.ok()) {
    std::fprintf(stderr, "error while running Quillon: %s\n", options.error().c_str());
    return kFailureExitCode;
  }
  if (options.value().print_version) {
    std::printf("%s %s\n", config::kProductName.data(), config::kVersion.data());
    return 0;
  }
  std::optional<shell::Context> context = build_context();
  if (!context) return kFailureExitCode;

  auto services = std::make_shared<Services>();
  services->app.identifier = context->identifier;
  // The folder is looked up on every call, from a copy of the identifier, so the lambda does not
  // depend on context staying alive.
  services->app.data_dir = [identifier = context->identifier] {
    return shell::app_data_dir(identifier);
  };
  services->app.emit = [](std::string_view name, std::string payload) {
    shell::emit_event(name, std::move(payload));
  };
  services->runtime = &runtime::runtime();
  set_export_shell(
      {&shell::save_file_dialog, &shell::choose_folder_dialog, &shell::allow_open_path});
  auto dispatcher = std::make_shared<Dispatcher>(command_table(), services);

  shell::Callbacks callbacks;
  // Callbacks capture the shared pointers by value, keeping Services and the Dispatcher alive as
  // long as the shell holds them.
  callbacks.setup = [services] { return setup_hook(*services); };
  callbacks.dispatch = [dispatcher](const std::string& name, const std::string& payload,
                                    shell::Reply reply) {
    return dispatcher->dispatch(name, payload, std::move(reply));
  };
  callbacks.close_request = [] { close_request(); };
  return shell::run(*context, std::move(callbacks), options.value());
}

}  // namespace quillon::app
