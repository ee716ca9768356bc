#include "tests/net/renderer_process.h"

#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

extern char** environ;

namespace quillon::testing {
namespace {

struct Service {
  pid_t pid = -1;
  std::string url;
  std::string error;
};

void stop_services();

// What a started service is given for ALLOW_PRIVATE_OUTBOUND.
enum class Outbound { kInherited, kAllowed, kUnset };

Service* start_service(Outbound outbound) {
  auto* s = new Service();
  int out[2];
  if (pipe(out) != 0) {
    s->error = "pipe failed";
    return s;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "PORT=", 5) == 0 || std::strncmp(*e, "RENDERER_API_TOKEN=", 19) == 0) {
      continue;
    }
    if (outbound != Outbound::kInherited && std::strncmp(*e, "ALLOW_PRIVATE_OUTBOUND=", 23) == 0) {
      continue;
    }
    env_text.emplace_back(*e);
  }
  env_text.emplace_back("PORT=0");
  if (outbound == Outbound::kAllowed) env_text.emplace_back("ALLOW_PRIVATE_OUTBOUND=true");
  std::vector<char*> envp;
  for (std::string& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string node = "node";
  std::string main = QUILLON_RENDERER_MAIN;
  char* argv[] = {node.data(), main.data(), nullptr};
  const int spawned = posix_spawnp(&s->pid, "node", &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    s->error = "cannot start node";
    close(out[0]);
    return s;
  }
  std::string line;
  char c = 0;
  while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  close(out[0]);
  const std::string prefix = "renderer listening at ";
  if (line.rfind(prefix, 0) != 0) {
    s->error = "renderer did not start: " + line;
    return s;
  }
  s->url = line.substr(prefix.size()) + "/render";
  static const bool registered = [] { return std::atexit(stop_services) == 0; }();
  (void)registered;
  return s;
}

Service*& slot(Outbound outbound) {
  static Service* services[3] = {nullptr, nullptr, nullptr};
  return services[static_cast<int>(outbound)];
}

Service& service(Outbound outbound = Outbound::kInherited) {
  static std::mutex mutex;
  std::lock_guard<std::mutex> hold(mutex);
  Service*& s = slot(outbound);
  if (s == nullptr) s = start_service(outbound);
  return *s;
}

void stop_services() {
  for (Outbound outbound : {Outbound::kInherited, Outbound::kAllowed, Outbound::kUnset}) {
    Service* s = slot(outbound);
    if (s == nullptr || s->pid <= 0) continue;
    kill(s->pid, SIGTERM);
    int status = 0;
    waitpid(s->pid, &status, 0);
    s->pid = -1;
  }
}

}  // namespace

const std::string& renderer_render_url() { return service().url; }
const std::string& renderer_start_error() { return service().error; }

const std::string& renderer_render_url(bool private_outbound) {
  return service(private_outbound ? Outbound::kAllowed : Outbound::kUnset).url;
}
const std::string& renderer_start_error(bool private_outbound) {
  return service(private_outbound ? Outbound::kAllowed : Outbound::kUnset).error;
}

std::string closed_render_url() {
  // Binds a port and closes it again: nothing listens there afterwards.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  socklen_t size = sizeof(address);
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  const int port = ntohs(address.sin_port);
  close(fd);
  return "http://127.0.0.1:" + std::to_string(port) + "/render";
}

ScopedPrivateOutbound::ScopedPrivateOutbound(std::optional<std::string> value) {
  if (const char* old = std::getenv("ALLOW_PRIVATE_OUTBOUND")) old_ = old;
  if (value) {
    setenv("ALLOW_PRIVATE_OUTBOUND", value->c_str(), 1);
  } else {
    unsetenv("ALLOW_PRIVATE_OUTBOUND");
  }
}

ScopedPrivateOutbound::~ScopedPrivateOutbound() {
  if (old_) {
    setenv("ALLOW_PRIVATE_OUTBOUND", old_->c_str(), 1);
  } else {
    unsetenv("ALLOW_PRIVATE_OUTBOUND");
  }
}

}  // namespace quillon::testing
