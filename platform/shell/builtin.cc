// Commands the shell itself answers for the page: opening links and exported files in the
// system's handler.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string_view>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/shell/shell_internal.h"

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

void open_url(const std::string& payload, const Reply& reply) {
  nlohmann::json args = nlohmann::json::parse(payload, nullptr, false);
  if (!args.is_object() || !args.contains("url") || !args["url"].is_string()) {
    reply(false, json_string("invalid args `url` for command `open_url`: command open_url "
                             "missing required key url"));
    return;
  }
  const std::string url = args["url"].get<std::string>();
  std::string program;
  if (args.contains("with") && args["with"].is_string()) program = args["with"].get<std::string>();
  // Only https links leave the application, and only to the default handler.
  if (url.rfind("https://", 0) != 0 || !program.empty()) {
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
constexpr std::string_view kDataExtensions[] = {
    ".csv", ".tsv", ".txt",  ".json", ".jsonl", ".xml", ".html", ".htm", ".md",   ".svg",
    ".pdf", ".png", ".jpg",  ".jpeg", ".webp",  ".gif", ".gexf", ".graphml", ".dot", ".xlsx",
    ".ods", ".log", ".yaml", ".yml"};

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
  if (path.empty() || path.front() != '/') {
    reply(false, json_string("Not allowed to open path " + path + ": the path is not absolute"));
    return;
  }
  if (!open_path_allowed(path)) {
    reply(false, json_string("Not allowed to open path " + path +
                             ": only files exported in this session can be opened"));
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

}  // namespace

bool dispatch_builtin(const std::string& name, const std::string& payload, const Reply& reply) {
  if (name == "plugin:opener|open_url") {
    open_url(payload, reply);
    return true;
  }
  if (name == "plugin:opener|open_path") {
    open_path(payload, reply);
    return true;
  }
  return false;
}

}  // namespace quillon::shell::internal
