// A stand-in application for the shell tests: the packaged context with fake callbacks.
//   FAKE_SETUP_ERROR   the setup hook fails with this text
//   FAKE_CLOSE_MARKER  the close request writes "closed" to this file
//   FAKE_HEARTBEAT_MS  heartbeat interval of the event stream
//   FAKE_IDLE_MS, FAKE_HEADER_MS, FAKE_MAX_CONNECTIONS  the HTTP server's deadlines and cap
// Commands: "echo" (replies its payload), "fail" (fails with "it failed"), "later" (replies from
// another thread), "sleep" (replies after the payload's "ms"), "emit" (emits "crawl-job-finished"
// with its payload from another thread), "calls" (the number of commands dispatched before it),
// "export" (writes "exported" to the payload's "path" and lets the page open it), "save_dialog" and
// "folder_dialog" (the native dialogs with the payload's "folder" and "name", asked from another
// thread).
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "config/packaged.h"
#include "platform/shell/shell.h"

namespace {

int g_calls = 0;

bool dispatch(const std::string& name, const std::string& payload, quillon::shell::Reply reply) {
  if (name == "calls") {
    reply(true, std::to_string(g_calls));
    return true;
  }
  ++g_calls;
  if (name == "echo") {
    reply(true, payload);
  } else if (name == "fail") {
    reply(false, "\"it failed\"");
  } else if (name == "later") {
    std::thread([reply] {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      reply(true, R"({"late":true})");
    }).detach();
  } else if (name == "sleep") {
    const int ms = nlohmann::json::parse(payload).value("ms", 0);
    std::thread([reply, ms] {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      reply(true, "null");
    }).detach();
  } else if (name == "export") {
    const std::string path = nlohmann::json::parse(payload).value("path", "");
    std::ofstream(path) << "exported";
    quillon::shell::allow_open_path(path);
    reply(true, "null");
  } else if (name == "save_dialog" || name == "folder_dialog") {
    std::thread([name, payload, reply] {
      const nlohmann::json args = nlohmann::json::parse(payload);
      std::optional<std::string> folder;
      if (args.contains("folder")) folder = args["folder"].get<std::string>();
      const quillon::shell::DialogAnswer answer =
          name == "save_dialog"
              ? quillon::shell::save_file_dialog(folder.value_or(""), args.value("name", ""))
              : quillon::shell::choose_folder_dialog(folder);
      if (!answer.ok()) {
        reply(false, nlohmann::json(answer.error()).dump());
      } else {
        reply(true, answer.value() ? nlohmann::json(*answer.value()).dump() : "null");
      }
    }).detach();
  } else if (name == "emit") {
    std::thread([payload] { quillon::shell::emit_event("crawl-job-finished", payload); }).detach();
    reply(true, "null");
  } else {
    --g_calls;
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  auto options = quillon::shell::parse_options({argv, static_cast<size_t>(argc)});
  if (!options.ok()) {
    std::cerr << options.error() << "\n";
    return 2;
  }
  if (const char* heartbeat = std::getenv("FAKE_HEARTBEAT_MS")) {
    options.value().heartbeat_ms = std::atoi(heartbeat);
  }
  if (const char* idle = std::getenv("FAKE_IDLE_MS"))
    options.value().idle_timeout_ms = std::atoi(idle);
  if (const char* header = std::getenv("FAKE_HEADER_MS")) {
    options.value().header_timeout_ms = std::atoi(header);
  }
  if (const char* cap = std::getenv("FAKE_MAX_CONNECTIONS")) {
    options.value().max_connections = std::strtoul(cap, nullptr, 10);
  }
  quillon::shell::Callbacks callbacks;
  callbacks.setup = []() -> quillon::Result<void> {
    if (const char* error = std::getenv("FAKE_SETUP_ERROR")) return quillon::fail(error);
    return quillon::ok_result();
  };
  callbacks.dispatch = dispatch;
  callbacks.close_request = [] {
    if (const char* marker = std::getenv("FAKE_CLOSE_MARKER")) std::ofstream(marker) << "closed";
  };
  return quillon::shell::run(quillon::config::packaged_context(), callbacks, options.value());
}
