// Serve mode through the stand-in application: a real process on 127.0.0.1, a real HTTP client.
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/shell_internal.h"

extern char** environ;

namespace quillon::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Headers = std::map<std::string, std::string>;

struct Launched {
  pid_t pid = -1;
  int out = -1;  // child's stdout
  int err = -1;  // child's stderr
};

Launched launch(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, err[0]);
  std::vector<std::string> all_env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("DISPLAY=", 0) != 0) all_env.push_back(*e);
  }
  all_env.insert(all_env.end(), env.begin(), env.end());
  std::vector<char*> argv{const_cast<char*>(QUILLON_FAKE_APP)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : all_env) envp.push_back(e.data());
  envp.push_back(nullptr);
  Launched launched;
  posix_spawn(&launched.pid, QUILLON_FAKE_APP, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  launched.out = out[0];
  launched.err = err[0];
  return launched;
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  return text;
}

int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

http::response<http::string_body> send(std::uint16_t port, http::verb method,
                                       const std::string& target, Headers headers,
                                       const std::string& body = "") {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  http::request<http::string_body> request(method, target, 11);
  if (!headers.contains("Host")) headers["Host"] = "127.0.0.1:" + std::to_string(port);
  for (const auto& [name, value] : headers) {
    if (!value.empty()) request.set(name, value);
  }
  request.body() = body;
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 << 20);
  http::read(stream, buffer, parser);
  return parser.release();
}

// The text between `before` and the next `after` in `text`, or "" when absent.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
  const size_t start = text.find(before);
  if (start == std::string::npos) return "";
  const size_t end = text.find(after, start + before.size());
  return end == std::string::npos ? "" : text.substr(start + before.size(), end - start - before.size());
}

std::string sha256_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char base64[64] = {};
  EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64)) + "'";
}

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string decoded(const http::response<http::string_body>& response) {
  const std::string encoding(response[http::field::content_encoding]);
  const Asset asset{"/served", "", encoding,
                    {reinterpret_cast<const unsigned char*>(response.body().data()),
                     response.body().size()}};
  Result<std::string> body = internal::decode_asset(asset);
  return body.ok() ? body.value() : "undecodable: " + body.error();
}

// One stand-in application in serve mode on a free port, shared by the tests of a suite.
class Serve : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("quillon-shell-" + std::to_string(getpid())));
    fs::create_directories(*dir_);
    std::ofstream(*dir_ / "opener.sh") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.calls\"\n";
    fs::permissions(*dir_ / "opener.sh", fs::perms::owner_all);
    app_ = launch({"--serve", "--port", "0"},
                  {"FAKE_HEARTBEAT_MS=100", "FAKE_CLOSE_MARKER=" + (*dir_ / "closed").string(),
                   "QUILLON_OPENER=" + (*dir_ / "opener.sh").string()});
    const std::string line = read_line(app_.out);
    const std::string prefix = "Quillon serving at http://127.0.0.1:";
    ASSERT_EQ(line.rfind(prefix, 0), 0u) << line;
    ASSERT_EQ(line.back(), '/') << line;
    port_ = static_cast<std::uint16_t>(std::stoi(line.substr(prefix.size())));
    ASSERT_EQ(line, prefix + std::to_string(port_) + "/");
    const std::string page = decoded(send(port_, http::verb::get, "/", {}));
    token_ = between(page, "<meta name=\"quillon-ipc-token\" content=\"", "\">");
    ASSERT_EQ(token_.size(), 64u) << page;
    ASSERT_EQ(token_.find_first_not_of("0123456789abcdef"), std::string::npos) << token_;
  }

  static void TearDownTestSuite() {
    if (app_.pid > 0) {
      kill(app_.pid, SIGTERM);
      wait_exit(app_.pid);
    }
    fs::remove_all(*dir_);
  }

  static http::response<http::string_body> command(const std::string& name,
                                                   const std::string& body, Headers headers = {}) {
    if (!headers.contains("X-Quillon-Token")) headers["X-Quillon-Token"] = token_;
    headers["Content-Type"] = "application/json";
    return send(port_, http::verb::post, "/ipc/" + name, headers, body);
  }

  static int calls() { return std::stoi(command("calls", "{}").body()); }

  static inline Launched app_;
  static inline std::uint16_t port_ = 0;
  static inline std::string token_;
  static inline fs::path* dir_ = nullptr;
};

TEST_F(Serve, CommandsAnswerTheirResultOrTheirErrorText) {
  struct Case {
    std::string name;
    std::string body;
    unsigned status;
    std::string reply;
  };
  const Case kCases[] = {
      {"echo", R"({"projectId":"p1","extra":[1,2]})", 200, R"({"projectId":"p1","extra":[1,2]})"},
      {"echo", "", 200, "{}"},
      {"fail", "{}", 400, "\"it failed\""},
      {"later", "{}", 200, R"({"late":true})"},
      {"nope", "{}", 400, "\"Command nope not found\""},
      {"Echo", "{}", 400, "\"Command Echo not found\""},
      {"plugin%3Aopener%7Copen_url", R"({"url":"http://example.com/"})", 400,
       "\"Not allowed to open url http://example.com/\""},
      {"plugin:opener|open_url", R"({"url":"HTTPS://example.com/"})", 400,
       "\"Not allowed to open url HTTPS://example.com/\""},
      {"plugin:opener|open_url", R"({"url":"https://example.com/","with":"firefox"})", 400,
       "\"Not allowed to open url https://example.com/ with firefox\""},
      {"plugin:opener|open_path", R"({"path":"exports/pages.csv"})", 400,
       "\"Not allowed to open path exports/pages.csv: the path is not absolute\""},
      {"plugin:opener|open_path", R"({"path":"/etc/passwd"})", 400,
       "\"Not allowed to open path /etc/passwd: only files exported in this session can be "
       "opened\""},
      {"plugin:opener|open_path", R"({"file":"/etc/passwd"})", 400,
       "\"invalid args `path` for command `open_path`: command open_path missing required key "
       "path\""},
      // Serve mode has no window to show a native dialog in: a clear error, never a cancel.
      {"save_dialog", R"({"folder":"/tmp","name":"pages.csv"})", 400,
       "\"The save dialog needs the application window\""},
      {"folder_dialog", "{}", 400, "\"The folder picker needs the application window\""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name + " " + c.body);
    const auto response = command(c.name, c.body);
    EXPECT_EQ(response.result_int(), c.status);
    EXPECT_EQ(response.body(), c.reply);
    EXPECT_EQ(response[http::field::content_type], "application/json");
  }
}

TEST_F(Serve, OpenUrlHandsHttpsLinksToTheOpenerWithoutAShell) {
  const std::string url = "https://example.com/a b;$(touch x)";
  const auto response = command("plugin:opener|open_url", nlohmann::json{{"url", url}}.dump());
  EXPECT_EQ(response.result_int(), 200u);
  const fs::path calls = *dir_ / "opener.sh.calls";
  for (int i = 0; i < 100 && !fs::exists(calls); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(file_text(calls), url + "\n");
}

TEST_F(Serve, OpenPathHandsAnExportedFileToTheOpenerWhileItExists) {
  const fs::path exported = *dir_ / "site audit;$(touch x).csv";
  ASSERT_EQ(command("export", nlohmann::json{{"path", exported.string()}}.dump()).result_int(),
            200u);
  const fs::path calls = *dir_ / "opener.sh.calls";
  fs::remove(calls);
  const auto response =
      command("plugin:opener|open_path", nlohmann::json{{"path", exported.string()}}.dump());
  EXPECT_EQ(response.result_int(), 200u) << response.body();
  for (int i = 0; i < 100 && !fs::exists(calls); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(file_text(calls), exported.string() + "\n");
  fs::remove(calls);

  fs::remove(exported);
  const auto gone =
      command("plugin:opener|open_path", nlohmann::json{{"path", exported.string()}}.dump());
  EXPECT_EQ(gone.result_int(), 400u);
  EXPECT_EQ(gone.body(),
            nlohmann::json("Cannot open " + exported.string() + ": the file no longer exists")
                .dump());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(calls));
}

TEST_F(Serve, ForeignPeersAndMissingTokensAreRefusedAndRunNothing) {
  struct Case {
    std::string what;
    Headers headers;
  };
  const std::string own = "127.0.0.1:" + std::to_string(port_);
  const Case kCases[] = {
      {"no token", {{"X-Quillon-Token", ""}}},
      {"wrong token", {{"X-Quillon-Token", std::string(64, '0')}}},
      {"token with a suffix", {{"X-Quillon-Token", token_ + "0"}}},
      {"foreign Host", {{"Host", "evil.example:" + std::to_string(port_)}}},
      {"own host on another port", {{"Host", "127.0.0.1:1"}}},
      {"no Host", {{"Host", " "}}},
      {"foreign Origin", {{"Origin", "http://evil.example"}}},
      {"Origin of another local port", {{"Origin", "http://127.0.0.1:1"}}},
  };
  const int before = calls();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto response = command("echo", "{}", c.headers);
    EXPECT_EQ(response.result_int(), 403u);
    EXPECT_EQ(response.body(), "\"Forbidden\"");
    Headers events = c.headers;
    if (!events.contains("X-Quillon-Token")) events["X-Quillon-Token"] = token_;
    EXPECT_EQ(send(port_, http::verb::get, "/events", events).result_int(), 403u);
  }
  EXPECT_EQ(calls(), before);
  // The server's own origins pass, under either loopback name.
  EXPECT_EQ(command("echo", "{}", {{"Origin", "http://" + own}}).result_int(), 200u);
  EXPECT_EQ(command("echo", "{}",
                    {{"Host", "localhost:" + std::to_string(port_)},
                     {"Origin", "http://localhost:" + std::to_string(port_)}})
                .result_int(),
            200u);
  EXPECT_EQ(send(port_, http::verb::get, "/", {{"Host", "evil.example"}}).result_int(), 403u);
}

TEST_F(Serve, IndexCarriesThePolicyWithTheBundleHashAndTheServerOrigin) {
  const auto index = send(port_, http::verb::get, "/index.html", {{"Accept-Encoding", "br"}});
  ASSERT_EQ(index.result_int(), 200u);
  EXPECT_EQ(index[http::field::content_encoding], "br");
  EXPECT_EQ(index[http::field::cache_control], "no-store");
  const std::string csp(index["Content-Security-Policy"]);
  const std::string page = decoded(index);
  const std::string bundle_path = between(page, " src=\"", "\"");
  ASSERT_EQ(bundle_path.rfind("/assets/", 0), 0u) << page;
  const auto bundle = send(port_, http::verb::get, bundle_path, {{"Accept-Encoding", "br"}});
  ASSERT_EQ(bundle.result_int(), 200u);
  EXPECT_NE(csp.find("script-src 'self' " + sha256_source(decoded(bundle))), std::string::npos)
      << csp;
  EXPECT_NE(csp.find("http://127.0.0.1:" + std::to_string(port_)), std::string::npos) << csp;
  EXPECT_EQ(decoded(bundle), file_text(fs::path(QUILLON_UI_DIST) / bundle_path.substr(1)));
}

TEST_F(Serve, AssetsAreCompressedAsTheClientAcceptsWithTheirTypes) {
  struct Case {
    std::string accept;
    std::string encoding;
  };
  const Case kCases[] = {
      {"gzip, deflate, br", "br"}, {"gzip, deflate", "gzip"}, {"", ""},
      {"br;q=0, gzip", "gzip"},    {"identity", ""},
  };
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(QUILLON_UI_DIST)) {
    if (entry.is_regular_file() && entry.path().filename() != "index.html") files.push_back(entry);
  }
  ASSERT_FALSE(files.empty());
  const std::map<std::string, std::string> kTypes = {
      {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".ttf", "font/ttf"}, {".svg", "image/svg+xml"}};
  for (const fs::path& file : files) {
    const std::string path = "/" + fs::relative(file, QUILLON_UI_DIST).generic_string();
    for (const Case& c : kCases) {
      SCOPED_TRACE(path + " accepting " + c.accept);
      const auto response = send(port_, http::verb::get, path, {{"Accept-Encoding", c.accept}});
      ASSERT_EQ(response.result_int(), 200u);
      EXPECT_EQ(response[http::field::content_encoding], c.encoding);
      if (kTypes.contains(file.extension().string())) {
        EXPECT_EQ(response[http::field::content_type], kTypes.at(file.extension().string()));
      }
      EXPECT_EQ(decoded(response), file_text(file));
    }
  }
}

TEST_F(Serve, UnknownPathsAndWrongMethodsAreRefused) {
  struct Case {
    http::verb method;
    std::string target;
    unsigned status;
  };
  const Case kCases[] = {
      {http::verb::get, "/nope.js", 404},
      {http::verb::get, "/assets/", 404},
      {http::verb::get, "/INDEX.HTML", 404},
      {http::verb::get, "/ipc/echo", 405},
      {http::verb::post, "/index.html", 405},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(send(port_, c.method, c.target, {{"X-Quillon-Token", token_}}).result_int(),
              c.status);
  }
}

TEST_F(Serve, EventStreamDeliversEmittedEventsAndHeartbeats) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nX-Quillon-Token: " + token_ + "\r\n\r\n";
  asio::write(socket, asio::buffer(request));
  std::string received;
  auto read_until = [&](const std::string& needle) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (received.find(needle) == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
      char buffer[1024];
      const size_t got = socket.read_some(asio::buffer(buffer));
      received.append(buffer, got);
    }
    return received.find(needle) != std::string::npos;
  };
  ASSERT_TRUE(read_until(": connected\n\n")) << received;
  EXPECT_NE(received.find("Content-Type: text/event-stream"), std::string::npos);
  ASSERT_EQ(command("emit", R"({"jobId":"j1","success":true})").result_int(), 200u);
  EXPECT_TRUE(read_until("event: crawl-job-finished\ndata: {\"jobId\":\"j1\",\"success\":true}\n\n"))
      << received;
  EXPECT_TRUE(read_until(": heartbeat\n\n")) << received;
}

TEST(ServeStartUp, SetupFailureStopsStartUpBeforeBinding) {
  Launched app = launch({"--serve", "--port", "0"}, {"FAKE_SETUP_ERROR=Permission denied (os error 13)"});
  const std::string out = read_all(app.out);
  const std::string err = read_all(app.err);
  EXPECT_EQ(wait_exit(app.pid), 101);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err,
            "Failed to setup app: error encountered during setup hook: Permission denied (os error "
            "13)\n");
}

TEST(ServeStartUp, APortInUseEndsWithTheRunFailureText) {
  asio::io_context io;
  tcp::acceptor taken(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::string port = std::to_string(taken.local_endpoint().port());
  Launched app = launch({"--serve", "--port", port}, {});
  const std::string err = read_all(app.err);
  EXPECT_EQ(wait_exit(app.pid), 101);
  EXPECT_EQ(err.rfind("error while running Quillon: cannot listen on 127.0.0.1:" + port + ": ", 0),
            0u)
      << err;
}

TEST(ServeStartUp, SigtermRunsTheCloseRequestAndExitsCleanly) {
  const fs::path marker = fs::temp_directory_path() / ("quillon-close-" + std::to_string(getpid()));
  fs::remove(marker);
  Launched app = launch({"--serve", "--port", "0"}, {"FAKE_CLOSE_MARKER=" + marker.string()});
  ASSERT_EQ(read_line(app.out).rfind("Quillon serving at http://127.0.0.1:", 0), 0u);
  EXPECT_FALSE(fs::exists(marker));
  kill(app.pid, SIGTERM);
  EXPECT_EQ(wait_exit(app.pid), 0);
  EXPECT_EQ(file_text(marker), "closed");
  fs::remove(marker);
}

}  // namespace
}  // namespace quillon::shell
