// The desktop shell: hosts the front end and routes named commands and events between the page
// and the core. Two front doors over the same callbacks:
//   - window mode: GTK 3 + WebKitGTK 4.1, one window "main", assets from a custom URI scheme;
//   - serve mode: the same assets and commands over HTTP on 127.0.0.1 (POST /ipc/<name>,
//     GET /events as Server-Sent Events), guarded by Host/Origin checks, a per-launch key that
//     the printed URL carries and buys a session cookie, and a per-launch token in the page.
// The shell knows nothing of the core: the application hands it a context and callbacks.
//
// Thread rules: setup, dispatch and close_request run on the event-loop thread, one at a time.
// A Reply may be called from any thread, exactly once. emit_event may be called from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace quillon::shell {

// One embedded front-end asset, stored compressed.
struct Asset {
  std::string_view path;                 // "/index.html", "/assets/index-....js"
  std::string_view mime;                 // "text/html", "application/javascript", ...
  std::string_view encoding;             // "br" or "gzip"
  std::span<const unsigned char> bytes;  // compressed body
};

// What the packaged configuration gives the shell.
struct Context {
  std::string identifier;  // names the application data folder
  std::string product_name;
  std::string window_label;  // "main"
  std::string window_title;
  int width = 0, height = 0, min_width = 0, min_height = 0;
  bool resizable = true;
  std::string csp;  // the content security policy, script hash included
  std::vector<Asset> assets;
  // The window's icon: icon_size × icon_size pixels of 8-bit RGBA, rows top to bottom.
  std::span<const unsigned char> icon_rgba;
  int icon_size = 0;
  // The updater: the version this build is, the manifest's one address and the Base64 of the
  // minisign public key file that update packages must be signed with.
  std::string version;
  std::string update_endpoint;
  std::string update_public_key;
};

// Sends the one reply of a command: ok with the JSON result text, or !ok with the JSON string
// of the error message.
using Reply = std::function<void(bool ok, std::string json_text)>;

struct Callbacks {
  // Runs once on the event-loop thread before any command is dispatched. An error aborts
  // start-up with "Failed to setup app: error encountered during setup hook: <message>".
  std::function<Result<void>()> setup;
  // Returns false when the name is no command; the shell then replies
  // "Command <name> not found". Otherwise the reply is sent exactly once, maybe later.
  std::function<bool(const std::string& name, const std::string& payload, Reply reply)> dispatch;
  // Runs on the close request of the main window (and on SIGINT/SIGTERM in serve mode), before
  // the process ends.
  std::function<void()> close_request;
};

struct Options {
  enum class Mode {
    kAuto,
    kWindow,
    kServe
  } mode = Mode::kAuto;        // auto: window when a display exists
  std::uint16_t port = 18080;  // serve mode; 0 picks a free port
  int heartbeat_ms = 15000;    // serve mode: comment lines keep idle event streams open
  // The HTTP server (serve mode, and the window's asset server): a connection is closed when no
  // request starts within idle_timeout_ms, or when a started header is not complete within
  // header_timeout_ms. At most max_connections are open at once (0: half the process's
  // descriptor limit, at most 512); one more closes the one that has waited longest.
  int idle_timeout_ms = 30000;
  int header_timeout_ms = 10000;
  std::size_t max_connections = 0;
  bool print_version = false;  // "--version": print the name and version, then leave
};

// Parses "--serve", "--port N" and "--version"; anything else is an error text. A first element
// that is not an option is taken for the program name and skipped, so argv may be passed whole.
Result<Options> parse_options(std::span<char* const> args);

// Runs the shell until its event loop ends, then flushes standard output and error and ends the
// process with _exit and the exit code (0 after a close), so that no static destructor races
// the pool threads: it does not return. Start-up failures are written to standard error and
// give exit code 101. Serve mode runs the setup hook, then binds 127.0.0.1, then prints
// "Quillon serving at http://127.0.0.1:PORT/?key=KEY" as its first line of standard output; only
// a browser that opened that URL gets the page with the token (see serve.cc).
int run(const Context& context, Callbacks callbacks, const Options& options);

// Remembers the program's path (resolved now, through /proc/self/exe) and its arguments, which
// a restart runs again. Call once at start, before any thread.
void set_command_line(std::span<char* const> args);

// Delivers an event to every page listener (window) or event stream (serve mode).
void emit_event(std::string_view name, std::string payload_json);

// ---- Native file dialogs ----
// Window mode: GTK file choosers, opened on the GTK main thread and belonging to no window; the
// caller waits for the user's answer. Serve mode has no window to show them in, so they fail with
// kNoWindowSaveText / kNoWindowFolderText (never a silent cancel). When QUILLON_TEST_DIALOGS is
// set, its scripted answers replace both (see dialogs.cc).
// Result: the chosen path, nullopt when the user cancelled, or why no dialog could be shown.
// Thread rules: may be called from any thread except the event-loop thread, which must keep
// running for a window-mode dialog to answer.
inline constexpr const char* kNoWindowSaveText = "The save dialog needs the application window";
inline constexpr const char* kNoWindowFolderText = "The folder picker needs the application window";
using DialogAnswer = Result<std::optional<std::string>>;
// Asks where to save a file, starting in `folder` (when it exists) with `proposed_name` filled in.
DialogAnswer save_file_dialog(const std::string& folder, const std::string& proposed_name);
// Asks for a folder, starting in `folder` when given, else where the system chooses.
DialogAnswer choose_folder_dialog(const std::optional<std::string>& folder);

// Lets the page open `path` with "plugin:opener|open_path" from now until the process ends. The
// application calls it for each file its export commands wrote; no other file is opened. A data
// file (a table, a report) opens in the user's default application; anything executable, a
// launcher, a script or a link opens the folder that holds it instead. Any thread.
void allow_open_path(const std::string& path);

// The per-user application data folder: $QUILLON_DATA_DIR, else $XDG_DATA_HOME/<identifier>,
// else $HOME/.local/share/<identifier>.
Result<std::string> app_data_dir(std::string_view identifier);

}  // namespace quillon::shell
