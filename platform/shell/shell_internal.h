// Pieces shared by the two front doors of the shell (serve.cc, window.cc) and run.cc. Callers
// outside platform/shell use shell.h only; tests use these to check the pieces directly.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell/shell.h"

namespace quillon::shell::internal {

// Decompresses an asset's stored body ("br", "gzip" or "" for identity). Fails with a text
// naming the path when the stored bytes do not decode.
Result<std::string> decode_asset(const Asset& asset);

// gzip (RFC 1952) and Brotli forms of `bytes`, for bodies built at run time.
std::string gzip_compress(std::string_view bytes);
std::string brotli_compress(std::string_view bytes);

// Returns the asset stored under exactly `path`, or nullptr.
const Asset* find_asset(const Context& context, std::string_view path);

// The policy with `sources` appended to its "connect-src" directive (each one only if absent);
// adds the directive when the policy has none.
std::string extend_connect_src(std::string_view csp, const std::vector<std::string>& sources);

// The index page with `<meta name="quillon-ipc-token" content="token">` as the first child of
// its head.
std::string inject_token_meta(std::string_view html, std::string_view token);

// 32 random bytes from the kernel as lowercase hex.
std::string random_token();

// Equal texts compared in time independent of where they differ.
bool constant_time_equal(std::string_view a, std::string_view b);

// Where emit_event delivers while a front door runs; none before and after.
using EventSink = std::function<void(std::string name, std::string payload_json)>;
void set_event_sink(EventSink sink);

// Routes one command a page sent through the window `window_label` (`own_page`: the page is the
// application's own): the permission check, then the shell's own command ("plugin:" names) or
// the application's dispatcher. Replies exactly once, maybe later and from another thread.
void route_command(const Callbacks& callbacks, const std::string& window_label, bool own_page,
                   const std::string& name, const std::string& payload, const Reply& reply);

// The updater's settings and the version, from the packaged context; set once by run().
void set_update_context(const Context& context);

// The event that carries an update's download progress to the page: {"rid": id, "event":
// "Started" | "Progress" | "Finished", "data": {"contentLength": n} | {"chunkLength": n} | {}}.
inline constexpr const char* kUpdateProgressEvent = "quillon-update-progress";

// The process service. The program's path as resolved at start; a listening socket to close
// before a restart; the flush a restart runs first. restart_process returns only on failure.
std::string executable_path();
void add_listener(int fd);
void set_before_restart(std::function<void()> hook);
Result<void> restart_process();

// A payload of the window's command channel may nest this many arrays or objects, as a
// command's argument text may in serve mode.
inline constexpr int kMaxPayloadDepth = 128;

// One message the page posts to the window's command channel: {"id": text, "name": text,
// "payload": any JSON, "{}" when absent}.
struct PageMessage {
  std::string id;
  std::string name;
  std::string payload = "{}";
  std::optional<std::string> error;  // "recursion limit exceeded": answered, never dispatched
};
// nullopt when `raw` is not such a message (it is then dropped: there is no id to answer).
std::optional<PageMessage> read_page_message(std::string_view raw);

// What shows the native dialogs of the front door that runs (see save_file_dialog).
class DialogProvider {
 public:
  virtual ~DialogProvider() = default;
  virtual DialogAnswer save_file(const std::string& folder, const std::string& proposed_name) = 0;
  virtual DialogAnswer choose_folder(const std::optional<std::string>& folder) = 0;
};
// Installs the provider the dialogs use (null: none, the no-window texts). Any thread.
void set_dialog_provider(std::shared_ptr<DialogProvider> provider);
// GTK file choosers run on the GTK main thread. Requires: gtk_init has succeeded and the GTK
// main loop runs while a dialog is open.
std::shared_ptr<DialogProvider> gtk_dialog_provider();
// Answers from a script: a JSON object {"save": path or null, "folder": path or null, "log":
// file}. null is a cancel; a missing answer fails with the no-window text; each request is
// appended to the log file as one JSON line. Fails with a text naming the fault when the script
// is not such an object.
Result<std::shared_ptr<DialogProvider>> scripted_dialog_provider(std::string_view script);

// True when allow_open_path was called with exactly `path`.
bool open_path_allowed(const std::string& path);

// The shell's start-up failure texts, written to standard error with exit code 101.
inline constexpr std::string_view kSetupFailurePrefix =
    "Failed to setup app: error encountered during setup hook: ";
inline constexpr std::string_view kRunFailurePrefix = "error while running Quillon: ";

// The two front doors. Each runs callbacks.setup on its loop thread, then the loop, and returns
// the exit code once the loop has ended.
int run_serve(const Context& context, Callbacks& callbacks, const Options& options);
int run_window(const Context& context, Callbacks& callbacks, const Options& options);

// Serves the embedded assets, without the command channel and without the token, on
// 127.0.0.1:`options.port` (a free port when that one is taken) from a thread of its own, for
// the window's view. Returns the port.
Result<std::uint16_t> start_asset_server(const Context& context, const Options& options);

// True when a display can be opened for window mode.
bool display_available();

}  // namespace quillon::shell::internal
