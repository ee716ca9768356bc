// Commands the shell itself answers for the page, behind the main window's permissions: opening
// links and exported files in the system's handler, the updater and the process restart.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string_view>
#include <thread>

#include "platform/shell/minisign.h"
#include "platform/shell/permissions.h"
#include "platform/shell/shell_internal.h"
#include "platform/shell/updater.h"

extern char** environ;

namespace quillon::shell::internal {
namespace {

std::string json_string(const std::string& text) { return nlohmann::json(text).dump(); }

// Starts the opener with the URL or path as its one argument, without a shell. QUILLON_OPENER
// names another program (tests record the call with it).
Result<void> spawn_opener(const std::string& target, const char* what) {
  const char* configured = std::getenv("QUILLON_OPENER");
  const std::string program = configured != nullptr && *configured ? configured : "xdg-open";
  char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
  if (error != 0) {
    return fail("Failed to open " + std::string(what) + " " + target + ": " + std::strerror(error));
  }
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return ok_result();
}

void open_url(const Grant& grant, const std::string& payload, const Reply& reply) {
  nlohmann::json args = nlohmann::json::parse(payload, nullptr, false);
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
    reply(false, json_string("invalid args `url` for command `open_url`: command open_url "
                             "missing required key url"));
    return;
  }
  const std::string url = args["url"].get<std::string>();
  std::string program;
  if (args.contains("with") && args["with"].is_string()) program = args["with"].get<std::string>();
  // Only what the grant's URL scope admits leaves the application, and only to the default
  // handler: the scope names no program.
  if (!grant.url_scope || !glob_match(*grant.url_scope, url) || !program.empty()) {
    reply(false, json_string("Not allowed to open url " + url +
                             (program.empty() ? "" : " with " + program)));
    return;
  }
  Result<void> opened = spawn_opener(url, "url");
  if (!opened.ok()) {
    reply(false, json_string(opened.error()));
    return;
  }
  reply(true, "null");
}

// The kinds of file the exports write, which the user's default application may open. Anything
// else (a launcher such as a .desktop file, a script, a program, a name without a type) opens in
// its folder instead, so that "Open" on an export never runs it.
// clang-format off
constexpr std::string_view kDataExtensions[] = {
    ".csv", ".tsv", ".txt",  ".json", ".jsonl", ".xml", ".html", ".htm", ".md",   ".svg",
    ".pdf", ".png", ".jpg",  ".jpeg", ".webp",  ".gif", ".gexf", ".graphml", ".dot", ".xlsx",
    ".ods", ".log", ".yaml", ".yml"};
// clang-format on

bool is_data_name(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return std::find(std::begin(kDataExtensions), std::end(kDataExtensions), extension) !=
         std::end(kDataExtensions);
}

// What the opener is handed for an exported file: the file itself when it is a plain data file
// that nobody may execute, else the folder that holds it.
std::string what_to_open(const std::string& path, const struct stat& info) {
  const size_t slash = path.rfind('/');
  const std::string name = path.substr(slash + 1);
  const bool executable = (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
  if (S_ISREG(info.st_mode) && !executable && is_data_name(name)) return path;
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Opens a file an export command wrote in this run, and nothing else: the page must not be able
// to hand the system's opener an arbitrary file. Even an exported file opens only as data.
void open_path(const std::string& payload, const Reply& reply) {
  nlohmann::json args = nlohmann::json::parse(payload, nullptr, false);
  if (!args.is_object() || !args.contains("path") || !args["path"].is_string()) {
    reply(false, json_string("invalid args `path` for command `open_path`: command open_path "
                             "missing required key path"));
    return;
  }
  const std::string path = args["path"].get<std::string>();
  // Only a file an export wrote in this run, named by its absolute path.
  if (path.empty() || path.front() != '/' || !open_path_allowed(path)) {
    reply(false, json_string("Not allowed to open path " + path));
    return;
  }
  struct stat info {};
  // lstat: a link put in the file's place opens its folder, never what it points to.
  if (::lstat(path.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) {
    reply(false, json_string("Cannot open " + path + ": the file no longer exists"));
    return;
  }
  Result<void> opened = spawn_opener(what_to_open(path, info), "path");
  if (!opened.ok()) {
    reply(false, json_string(opened.error()));
    return;
  }
  reply(true, "null");
}

// ---- The updater ----

struct Updates {
  std::mutex mutex;
  UpdateChannel channel;
  std::map<std::uint64_t, UpdateOffer> offers;  // by resource id, until installed
  std::uint64_t next_id = 1;
  bool installing = false;
};

Updates& updates() {
  static auto* state = new Updates;  // never destroyed: pool threads may still use it at exit
  return *state;
}

UpdateChannel current_channel() {
  Updates& state = updates();
  std::lock_guard lock(state.mutex);
  UpdateChannel channel = state.channel;
  channel.executable = executable_path();
  return channel;
}

constexpr std::chrono::milliseconds kDefaultCheckTimeout{10000};

// {"timeout": ms} -> null, or the offer under a new resource id.
void updater_check(const std::string& payload, const Reply& reply) {
  const nlohmann::json args = nlohmann::json::parse(payload, nullptr, false);
  std::chrono::milliseconds timeout = kDefaultCheckTimeout;
  if (args.is_object() && args.contains("timeout") && args["timeout"].is_number_unsigned()) {
    timeout = std::chrono::milliseconds(
        std::min<std::uint64_t>(args["timeout"].get<std::uint64_t>(), 600000));
  }
  std::thread([timeout, reply] {
    const UpdateChannel channel = current_channel();
    Result<std::optional<UpdateOffer>> offer = check_for_update(channel, timeout);
    if (!offer.ok()) return reply(false, json_string(offer.error()));
    if (!offer.value()) return reply(true, "null");
    Updates& state = updates();
    std::uint64_t rid = 0;
    {
      std::lock_guard lock(state.mutex);
      rid = state.next_id++;
      state.offers[rid] = *offer.value();
    }
    const UpdateOffer& found = *offer.value();
    nlohmann::json raw = nlohmann::json::parse(found.raw_json, nullptr, false);
    reply(true, nlohmann::json{{"rid", rid},
                               {"currentVersion", channel.current_version},
                               {"version", found.version},
                               {"date", found.date},
                               {"body", found.notes},
                               {"rawJson", raw}}
                    .dump());
  }).detach();
}

void emit_progress(std::uint64_t rid, const char* event, nlohmann::json data) {
  emit_event(kUpdateProgressEvent,
             nlohmann::json{{"rid", rid}, {"event", event}, {"data", std::move(data)}}.dump());
}

// {"rid": id} -> null once the verified package is in place; progress goes out as events.
void updater_download_and_install(const std::string& payload, const Reply& reply) {
  const nlohmann::json args = nlohmann::json::parse(payload, nullptr, false);
  if (!args.is_object() || !args.contains("rid") || !args["rid"].is_number_unsigned()) {
    return reply(false, json_string("invalid args `rid` for command `download_and_install`: "
                                    "command download_and_install missing required key rid"));
  }
  const std::uint64_t rid = args["rid"];
  Updates& state = updates();
  UpdateOffer offer;
  {
    std::lock_guard lock(state.mutex);
    const auto found = state.offers.find(rid);
    if (found == state.offers.end()) {
      return reply(false, json_string("No update with the resource id " + std::to_string(rid)));
    }
    if (state.installing) return reply(false, json_string("An update is already being installed"));
    state.installing = true;
    offer = found->second;
  }
  std::thread([rid, offer = std::move(offer), reply] {
    UpdateProgress progress;
    progress.started = [rid](std::optional<std::uint64_t> length) {
      emit_progress(rid, "Started",
                    {{"contentLength", length ? nlohmann::json(*length) : nlohmann::json()}});
    };
    progress.progress = [rid](std::uint64_t chunk) {
      emit_progress(rid, "Progress", {{"chunkLength", chunk}});
    };
    progress.finished = [rid] { emit_progress(rid, "Finished", nlohmann::json::object()); };
    Result<void> installed = download_and_install(current_channel(), offer, progress);
    Updates& state = updates();
    {
      std::lock_guard lock(state.mutex);
      state.installing = false;
      state.offers.erase(rid);
    }
    if (!installed.ok()) return reply(false, json_string(installed.error()));
    reply(true, "null");
  }).detach();
}

// The page hears that the restart is under way before the process is replaced: an answer never
// sent would read as a failure there.
constexpr auto kRestartDelay = std::chrono::milliseconds(200);

void process_restart(const Reply& reply) {
  const std::string executable = executable_path();
  if (executable.empty() || ::access(executable.c_str(), X_OK) != 0) {
    return reply(false,
                 json_string("cannot restart: " + executable + " is not an executable file"));
  }
  reply(true, "null");
  std::thread([] {
    std::this_thread::sleep_for(kRestartDelay);
    Result<void> restarted = restart_process();
    // Only a failed exec comes back here; the page was already answered.
    std::fprintf(stderr, "%s\n", restarted.error().c_str());
  }).detach();
}

// The built-in commands this shell provides; every other granted name is answered with a text
// saying so.
bool run_builtin(const Grant& grant, const std::string& name, const std::string& payload,
                 const Reply& reply) {
  if (name == "plugin:opener|open_url") return open_url(grant, payload, reply), true;
  if (name == "plugin:opener|open_path") return open_path(payload, reply), true;
  if (name == "plugin:updater|check") return updater_check(payload, reply), true;
  if (name == "plugin:updater|download_and_install") {
    return updater_download_and_install(payload, reply), true;
  }
  if (name == "plugin:process|restart") return process_restart(reply), true;
  return false;
}

}  // namespace

void set_update_context(const Context& context) {
  Updates& state = updates();
  std::lock_guard lock(state.mutex);
  state.channel.endpoint = context.update_endpoint;
  // A build whose channel is the local stand-in lets tests name their own stand-in; a build
  // with an https channel contacts that one address only.
  const char* local = std::getenv("QUILLON_UPDATE_ENDPOINT");
  if (local != nullptr && *local != '\0' && context.update_endpoint.rfind("http://", 0) == 0 &&
      update_address_allowed(context.update_endpoint) && update_address_allowed(local)) {
    state.channel.endpoint = local;
  }
  state.channel.current_version = context.version;
  Result<std::string> key = decode_base64(context.update_public_key);
  state.channel.public_key_text = key.ok() ? key.value() : std::string();
}

void route_command(const Callbacks& callbacks, const std::string& window_label, bool own_page,
                   const std::string& name, const std::string& payload, const Reply& reply) {
  Result<Grant> grant = check_command(name, window_label, own_page);
  if (!grant.ok()) return reply(false, json_string(grant.error()));
  if (name.rfind("plugin:", 0) == 0) {
    if (!run_builtin(grant.value(), name, payload, reply)) {
      reply(false,
            json_string("Command " + name + " is allowed but this shell does not provide it"));
    }
    return;
  }
  if (!callbacks.dispatch || !callbacks.dispatch(name, payload, reply)) {
    reply(false, json_string("Command " + name + " not found"));
  }
}

}  // namespace quillon::shell::internal
