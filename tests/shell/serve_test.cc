// Serve mode through the stand-in application: a real process on 127.0.0.1, a real HTTP client.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/sha.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast.hpp>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/shell_internal.h"

// launch copies this process's environment for the child from environ.
extern char** environ;

namespace quillon::shell {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;
using Headers = std::map<std::string, std::string>;

// A launch whose pipes fail returns these defaults, pid -1.
struct Launched {
  pid_t pid = -1;
  int out = -1;  // child's stdout
  int err = -1;  // child's stderr
};

// Starts the stand-in application with `env` over this process's environment (without DISPLAY).
// A `descriptors` above zero is the child's limit on open files.
Launched launch(const std::vector<std::string>& args, const std::vector<std::string>& env,
                rlim_t descriptors = 0) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) return {};
  // Argument and environment arrays are built before fork, so the child does nothing but
  // descriptor calls and exec. The filter drops only entries whose name is exactly DISPLAY, since
  // it tests the prefix "DISPLAY=".
  std::vector<std::string> all_env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::string_view(*e).rfind("DISPLAY=", 0) != 0) all_env.push_back(*e);
  }
  all_env.insert(all_env.end(), env.begin(), env.end());
  // argv[0] is the fake application's path; the strings behind both arrays live in this frame
  // until after fork.
  std::vector<char*> argv{const_cast<char*>(QUILLON_FAKE_APP)};
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : all_env) envp.push_back(e.data());
  envp.push_back(nullptr);
  Launched launched;
  launched.pid = fork();
  if (launched.pid == 0) {
    // Only async-signal-safe calls from here to exec.
    dup2(out[1], 1);
    dup2(err[1], 2);
    // Closes every descriptor from 3 up, the original pipe ends among them, so the only write ends
    // left in the child are its 1 and 2.
    close_range(3, ~0U, 0);
    // Soft and hard limits are both set, so the child cannot raise them; the load tests use 256
    // and 64.
    if (descriptors > 0) {
      const rlimit limit{descriptors, descriptors};
      setrlimit(RLIMIT_NOFILE, &limit);
    }
    execve(QUILLON_FAKE_APP, argv.data(), envp.data());
    // 127 reports a failed exec.
    _exit(127);
  }
  // The parent closes its write ends; with them open, reads would never see end of file after the
  // child exits.
  close(out[1]);
  close(err[1]);
  launched.out = out[0];
  launched.err = err[0];
  return launched;
}

// Reads a byte at a time so nothing past the newline is taken from the pipe; the newline is
// dropped, and end of file returns what was read.
std::string read_line(int fd) {
  std::string line;
  char c;
  while (read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

// Reads until end of file, that is until every write end closes, so callers use it only on a child
// that exits by itself.
std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof(buffer))) > 0) text.append(buffer, got);
  return text;
}

// Gives the exit code, or the negated signal number, for example -15 for a process ended by
// SIGTERM.
int wait_exit(pid_t pid) {
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

// One request per connection, HTTP/1.1 (version 11).
http::response<http::string_body> send(std::uint16_t port, http::verb method,
                                       const std::string& target, Headers headers,
                                       const std::string& body = "") {
  asio::io_context io;
  beast::tcp_stream stream(io);
  stream.expires_after(std::chrono::seconds(20));  // a server that never answers fails the test
  stream.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
  http::request<http::string_body> request(method, target, 11);
  // Host defaults to the server's own loopback address; a Host the caller gives is kept.
  if (!headers.contains("Host")) headers["Host"] = "127.0.0.1:" + std::to_string(port);
  for (const auto& [name, value] : headers) {
    // An empty value leaves the field out. With authorised, {"X-Quillon-Token", ""} is present, so
    // it is not filled in, and is then skipped here: the request goes without a token.
    if (!value.empty()) request.set(name, value);
  }
  request.body() = body;
  request.prepare_payload();
  http::write(stream, request);
  beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  // 64 << 20 allows bodies up to 67,108,864 bytes.
  parser.body_limit(64 << 20);
  // A connection error or the 20 s expiry throws, which gtest reports as a failure of the test.
  http::read(stream, buffer, parser);
  return parser.release();
}

// The text between `before` and the next `after` in `text`, or "" when absent.
std::string between(const std::string& text, const std::string& before, const std::string& after) {
  // The search for `after` starts past the end of `before`, so between("a=1;b", "a=", ";") gives
  // "1".
  const size_t start = text.find(before);
  if (start == std::string::npos) return "";
  const size_t end = text.find(after, start + before.size());
  return end == std::string::npos ? ""
                                  : text.substr(start + before.size(), end - start - before.size());
}

// A raw loopback connection, for requests no HTTP client would send. -1 when it fails.
int connect_raw(std::uint16_t port) {
  // SOCK_CLOEXEC keeps the socket out of any program this process execs.
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // fd < 0 is tested first, so connect is never called on a failed socket.
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return fd;
}

bool send_raw(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with EPIPE instead of raising SIGPIPE; the
    // loop carries on after partial sends.
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<size_t>(sent));
  }
  return true;
}

// What the peer sends until it closes, an error, or `timeout` passes (or, when `until` is given,
// until the text holds it); `closed` tells whether the peer closed.
struct Received {
  std::string text;
  bool closed = false;
};
Received receive_raw(int fd, std::chrono::milliseconds timeout, std::string_view until = {}) {
  Received received;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // `until` is checked before each wait, so the call returns once the text holds it instead of
    // waiting out the timeout.
    if (!until.empty() && received.text.find(until) != std::string::npos) return received;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return received;
    pollfd ready{fd, POLLIN, 0};
    // A poll timeout or error goes round the loop again, where the deadline ends it.
    if (poll(&ready, 1, static_cast<int>(left.count())) <= 0) continue;
    char buffer[4096];
    const ssize_t got = recv(fd, buffer, sizeof(buffer), 0);
    // 0 is an orderly close; a negative result, such as a reset, also counts as closed.
    if (got <= 0) {
      received.closed = true;
      return received;
    }
    received.text.append(buffer, static_cast<size_t>(got));
  }
}

// A stand-in application in serve mode on a free port, let in through its printed URL.
struct Served {
  Launched app;
  std::uint16_t port = 0;
  std::string url;  // the printed one
  std::string key;
  std::string cookie;  // "name=value", as a browser sends it back
  std::string token;

  // Adds the token and cookie only where the caller gave neither, so a case can replace either, or
  // drop it with "".
  Headers authorised(Headers headers = {}) const {
    if (!headers.contains("X-Quillon-Token")) headers["X-Quillon-Token"] = token;
    if (!headers.contains("Cookie")) headers["Cookie"] = cookie;
    return headers;
  }

  // SIGTERM, then a wait for the exit; pid is reset, so a second stop does nothing.
  void stop() {
    if (app.pid <= 0) return;
    kill(app.pid, SIGTERM);
    wait_exit(app.pid);
    close(app.out);
    close(app.err);
    app.pid = -1;
  }
};

// Declared here because serve decodes the page before decoded is defined.
std::string decoded(const http::response<http::string_body>& response);

// Launches, reads the printed URL, exchanges its key for the cookie and reads the page's token.
// Fails the calling test (and returns what it has) when any step goes wrong.
Served serve(const std::vector<std::string>& env, rlim_t descriptors = 0) {
  Served served;
  served.app = launch({"--serve", "--port", "0"}, env, descriptors);
  const std::string line = read_line(served.app.out);
  const std::string lead = "Quillon serving at ";
  const std::string origin = "http://127.0.0.1:";
  EXPECT_EQ(line.rfind(lead + origin, 0), 0u) << line;
  // A wrong line returns with port 0 and an empty token, which callers check.
  if (line.rfind(lead + origin, 0) != 0) return served;
  served.url = line.substr(lead.size());
  // stoi stops at the first non-digit, so "41234/?key=..." gives 41234.
  served.port = static_cast<std::uint16_t>(std::stoi(served.url.substr(origin.size())));
  // The appended "\n" ends the search, so the key runs to the end of the URL.
  served.key = between(served.url + "\n", "/?key=", "\n");
  EXPECT_EQ(served.url, "http://127.0.0.1:" + std::to_string(served.port) + "/?key=" + served.key);
  EXPECT_EQ(served.key.size(), 64u) << served.url;
  // The key is sent with no cookie; Set-Cookie up to its first ';' is the "name=value" a browser
  // sends back.
  const auto exchange = send(served.port, http::verb::get, "/?key=" + served.key, {});
  const std::string set_cookie(exchange[http::field::set_cookie]);
  served.cookie = set_cookie.substr(0, set_cookie.find(';'));
  // The page may come compressed, so it is decoded before the token's meta tag is searched.
  const std::string page =
      decoded(send(served.port, http::verb::get, "/", {{"Cookie", served.cookie}}));
  served.token = between(page, "<meta name=\"quillon-ipc-token\" content=\"", "\">");
  EXPECT_EQ(served.token.size(), 64u) << page;
  // The token is lowercase hexadecimal only.
  EXPECT_EQ(served.token.find_first_not_of("0123456789abcdef"), std::string::npos);
  return served;
}

// Builds a CSP hash source: the 32-byte digest base64-encoded is 44 characters, and
// EVP_EncodeBlock ends it with a NUL inside the 64-byte buffer.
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
  // Only the encoding and the bytes come from the response; decode_asset decodes them, and a
  // failure comes back as text so the assertions show it.
  const Asset asset{
      "/served",
      "",
      encoding,
      {reinterpret_cast<const unsigned char*>(response.body().data()), response.body().size()}};
  Result<std::string> body = internal::decode_asset(asset);
  return body.ok() ? body.value() : "undecodable: " + body.error();
}

// One stand-in application in serve mode on a free port, shared by the tests of a suite.
class Serve : public ::testing::Test {
 protected:
  // One server for the whole suite, with a working folder named after the process id.
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("quillon-shell-" + std::to_string(getpid())));
    fs::create_directories(*dir_);
    // The opener appends each argument on its own line to "<script>.calls" ($0 is the script's
    // path), so a test reads exactly what the opener was given.
    std::ofstream(*dir_ / "opener.sh") << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"$0.calls\"\n";
    // owner_all makes the script executable by its owner.
    fs::permissions(*dir_ / "opener.sh", fs::perms::owner_all);
    // A 100 ms heartbeat lets the event stream test see one within its 5 s read.
    served_ = new Served(
        serve({"FAKE_HEARTBEAT_MS=100", "FAKE_CLOSE_MARKER=" + (*dir_ / "closed").string(),
               "QUILLON_OPENER=" + (*dir_ / "opener.sh").string()}));
    port_ = served_->port;
    token_ = served_->token;
    cookie_ = served_->cookie;
  }

  static void TearDownTestSuite() {
    served_->stop();
    fs::remove_all(*dir_);
  }

  // Every command goes as an authorised JSON POST to /ipc/<name>.
  static http::response<http::string_body> command(const std::string& name, const std::string& body,
                                                   Headers headers = {}) {
    headers = served_->authorised(std::move(headers));
    headers["Content-Type"] = "application/json";
    return send(port_, http::verb::post, "/ipc/" + name, headers, body);
  }

  // In the fake application "calls" does not count itself, so two calls with nothing between give
  // the same number.
  static int calls() { return std::stoi(command("calls", "{}").body()); }

  // Hands `path` to open_path; its reply, and what the opener was started with (one line per
  // argument; "" when it was not started).
  static std::pair<http::response<http::string_body>, std::string> open_path(const fs::path& path) {
    // A leftover calls file is removed first. The reply can come before the opener has written, so
    // the file is polled for up to 100 × 20 ms = 2 s.
    const fs::path calls = *dir_ / "opener.sh.calls";
    fs::remove(calls);
    auto response =
        command("plugin:opener|open_path", nlohmann::json{{"path", path.string()}}.dump());
    for (int i = 0; i < 100 && !fs::exists(calls); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The file may exist before all its lines are written, hence the further 50 ms.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::string opened = file_text(calls);
    fs::remove(calls);
    return {std::move(response), std::move(opened)};
  }

  static inline Served* served_ = nullptr;
  static inline std::uint16_t port_ = 0;
  static inline std::string token_;
  static inline std::string cookie_;
  static inline fs::path* dir_ = nullptr;
};

// Success is 200 with the reply; any failure is 400 with the error as a JSON string. An empty body
// echoes as "{}". The percent-encoded name is decoded before the checks, as its open_url refusal
// shows. Names outside the grant are refused before their arguments are read; a granted name the
// shell lacks has its own text, and argument errors name the missing key.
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
       "\"Not allowed to open path exports/pages.csv\""},
      {"plugin:opener|open_path", R"({"path":"/etc/passwd"})", 400,
       "\"Not allowed to open path /etc/passwd\""},
      // The main window's permissions: names outside the grant are refused before anything runs.
      {"plugin:process|exit", "{}", 400, "\"Command plugin:process|exit not allowed by ACL\""},
      {"plugin:window|close", "{}", 400, "\"Command plugin:window|close not allowed by ACL\""},
      {"plugin:window|set_title", R"({"title":"x"})", 400,
       "\"Command plugin:window|set_title not allowed by ACL\""},
      {"plugin:opener|reveal_item_in_dir", R"({"path":"/tmp"})", 400,
       "\"Command plugin:opener|reveal_item_in_dir not allowed by ACL\""},
      {"plugin:menu|new", "{}", 400,
       "\"Command plugin:menu|new is allowed but this shell does not provide it\""},
      {"plugin:updater|download_and_install", "{}", 400,
       "\"invalid args `rid` for command `download_and_install`: command download_and_install "
       "missing required key rid\""},
      {"plugin:updater|download_and_install", R"({"rid":99})", 400,
       "\"No update with the resource id 99\""},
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
    // Every reply, error or not, is typed application/json.
    EXPECT_EQ(response.result_int(), c.status);
    EXPECT_EQ(response.body(), c.reply);
    EXPECT_EQ(response[http::field::content_type], "application/json");
  }
}

TEST_F(Serve, OpenUrlHandsHttpsLinksToTheOpenerWithoutAShell) {
  // The space, semicolon and $(...) must reach the opener as one argument, unchanged; a shell
  // would split the text or run touch.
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

// "export" makes the file openable, and the opener gets its path as is. Once the file is deleted,
// the same path is refused with "no longer exists", and no calls file appears within 100 ms.
TEST_F(Serve, OpenPathHandsAnExportedFileToTheOpenerWhileItExists) {
  const fs::path exported = *dir_ / "site audit;$(touch x).csv";
  ASSERT_EQ(command("export", nlohmann::json{{"path", exported.string()}}.dump()).result_int(),
            200u);
  const fs::path calls = *dir_ / "opener.sh.calls";
  const auto [response, opened] = open_path(exported);
  EXPECT_EQ(response.result_int(), 200u) << response.body();
  EXPECT_EQ(opened, exported.string() + "\n");

  fs::remove(exported);
  const auto gone =
      command("plugin:opener|open_path", nlohmann::json{{"path", exported.string()}}.dump());
  EXPECT_EQ(gone.result_int(), 400u);
  EXPECT_EQ(
      gone.body(),
      nlohmann::json("Cannot open " + exported.string() + ": the file no longer exists").dump());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(fs::exists(calls));
}

TEST_F(Serve, OpenPathOpensDataFilesAndTheFolderOfAnythingThatCouldRun) {
  struct Case {
    std::string name;
    fs::perms perms;
    bool opens_file;  // else its folder
  };
  // Cases: a .csv, .html (in any case) or .json name with no execute bit opens the file itself. A
  // .desktop or .sh file, a dotfile, a name without a type, one ending in .exe, or any execute bit
  // opens the folder instead.
  const fs::perms data = fs::perms::owner_read | fs::perms::owner_write;
  const Case kCases[] = {
      {"pages.csv", data, true},
      {"Report 2024.HTML", data, true},
      {"links.json", data, true},
      {"Quillon.desktop", data, false},
      {"run.sh", data, false},
      {".bashrc", data, false},
      {"no-type", data, false},
      {"pages.csv.exe", data, false},
      {"audit.csv", data | fs::perms::owner_exec, false},
      {"shared.csv", data | fs::perms::others_exec, false},
  };
  const fs::path folder = *dir_ / "exports";
  fs::create_directories(folder);
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const fs::path exported = folder / c.name;
    ASSERT_EQ(command("export", nlohmann::json{{"path", exported.string()}}.dump()).result_int(),
              200u);
    // The mode is set after the export, which writes the file with default permissions.
    fs::permissions(exported, c.perms);
    const auto [response, opened] = open_path(exported);
    EXPECT_EQ(response.result_int(), 200u) << response.body();
    EXPECT_EQ(opened, (c.opens_file ? exported : folder).string() + "\n");
  }
  // A link put in place of an exported file opens the folder, not what it points to.
  const fs::path linked = folder / "linked.csv";
  // The exported name is then replaced by a link to a .desktop file in the same folder.
  ASSERT_EQ(command("export", nlohmann::json{{"path", linked.string()}}.dump()).result_int(), 200u);
  fs::remove(linked);
  fs::create_symlink(folder / "Quillon.desktop", linked);
  const auto [response, opened] = open_path(linked);
  EXPECT_EQ(response.result_int(), 200u) << response.body();
  EXPECT_EQ(opened, folder.string() + "\n");
}

// Each case changes one thing in an otherwise valid request. Both the command and the event stream
// must answer 403 "Forbidden", and the unchanged call count shows that echo was never dispatched.
// The cookie cases keep either the name or the value: the name carries the port, and token and
// cookie are not interchangeable.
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
      {"no cookie", {{"Cookie", ""}}},
      {"wrong cookie",
       {{"Cookie", cookie_.substr(0, cookie_.find('=') + 1) + std::string(64, '0')}}},
      {"the cookie under another port's name",
       {{"Cookie", "quillon-session-1" + cookie_.substr(cookie_.find('='))}}},
      {"the token as the cookie", {{"Cookie", cookie_.substr(0, cookie_.find('=') + 1) + token_}}},
  };
  const int before = calls();
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const auto response = command("echo", "{}", c.headers);
    EXPECT_EQ(response.result_int(), 403u);
    EXPECT_EQ(response.body(), "\"Forbidden\"");
    // authorised(c.headers) keeps the case's change on the stream request too.
    EXPECT_EQ(send(port_, http::verb::get, "/events", served_->authorised(c.headers)).result_int(),
              403u);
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

// The key buys a 303 to "/" and a cookie limited by Path=/, HttpOnly and SameSite=Strict; the
// token is not in that response.
TEST_F(Serve, ThePrintedKeyBuysAStrictHttpOnlyCookieAndOnlyTheCookieBuysTheToken) {
  const std::string port = std::to_string(port_);
  // For port 41234 the cookie begins "quillon-session-41234=".
  const std::string name = "quillon-session-" + port + "=";
  ASSERT_EQ(cookie_.rfind(name, 0), 0u) << cookie_;
  const auto exchange = send(port_, http::verb::get, "/?key=" + served_->key, {});
  EXPECT_EQ(exchange.result_int(), 303u);
  EXPECT_EQ(exchange[http::field::location], "/");
  EXPECT_EQ(exchange[http::field::set_cookie], cookie_ + "; Path=/; HttpOnly; SameSite=Strict");
  EXPECT_EQ(exchange.body().find(token_), std::string::npos);

  struct Case {
    std::string what;
    std::string target;
    Headers headers;
  };
  // clang-format off
  const Case kCases[] = {
      {"no key and no cookie", "/", {}},
      {"the index by its name", "/index.html", {}},
      {"a wrong key", "/?key=" + std::string(64, '0'), {}},
      {"the key with a suffix", "/?key=" + served_->key + "0", {}},
      {"an empty key", "/?key=", {}},
      {"the token for the key", "/?key=" + token_, {}},
      {"a wrong cookie", "/", {{"Cookie", name + std::string(64, '0')}}},
      {"the key for the cookie", "/", {{"Cookie", name + served_->key}}},
      {"the cookie under another port's name",
       "/", {{"Cookie", "quillon-session-1=" + cookie_.substr(name.size())}}},
      {"a wrong key through the other loopback name",
       "/?key=" + std::string(64, '1'), {{"Host", "localhost:" + port}}},
  };
  // clang-format on
  for (const Case& c : kCases) {
    // Each refusal sets no cookie, is not cached, carries neither token nor key, and names the
    // serving URL up to "?key=" so the user is shown where to get in.
    SCOPED_TRACE(c.what);
    const auto response = send(port_, http::verb::get, c.target, c.headers);
    EXPECT_EQ(response.result_int(), 403u);
    EXPECT_EQ(response[http::field::set_cookie], "");
    EXPECT_EQ(response[http::field::cache_control], "no-store");
    const std::string page = decoded(response);
    EXPECT_EQ(page.find("quillon-ipc-token"), std::string::npos) << page;
    EXPECT_EQ(page.find(token_), std::string::npos);
    EXPECT_EQ(page.find(served_->key), std::string::npos);
    EXPECT_NE(page.find("Quillon serving at http://127.0.0.1:" + port + "/?key="),
              std::string::npos)
        << page;
  }
  // With the cookie (among others a browser keeps for loopback), both names of the page carry
  // the token.
  for (const std::string target : {"/", "/index.html"}) {
    // The server finds its cookie among others in one Cookie field, under both names of the page.
    SCOPED_TRACE(target);
    const auto response =
        send(port_, http::verb::get, target, {{"Cookie", "theme=dark; " + cookie_ + "; b=2"}});
    EXPECT_EQ(response.result_int(), 200u);
    EXPECT_NE(
        decoded(response).find("<meta name=\"quillon-ipc-token\" content=\"" + token_ + "\">"),
        std::string::npos);
  }
}

// Raw bytes go where an HTTP client would refuse to send them. The first 12 characters are
// "HTTP/1.1 " plus the 3-digit status, and each connection must then be closed.
TEST_F(Serve, MalformedRequestsAreAnsweredWithAnErrorAndClosed) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string authorised =
      host + "X-Quillon-Token: " + token_ + "\r\nCookie: " + cookie_ + "\r\n";
  struct Case {
    std::string what;
    std::string bytes;
    std::string status;
  };
  const Case kCases[] = {
      {"not HTTP", "HELLO THERE\r\n\r\n", "400"},
      {"a field without a colon", "GET / HTTP/1.1\r\n" + host + "Broken field\r\n\r\n", "400"},
      {"a length that is no number", "GET / HTTP/1.1\r\n" + host + "Content-Length: ten\r\n\r\n",
       "400"},
      {"two lengths",
       "GET / HTTP/1.1\r\n" + host + "Content-Length: 1\r\nContent-Length: 2\r\n\r\n", "400"},
      {"an absolute target",
       "GET http://127.0.0.1:" + std::to_string(port_) + "/ HTTP/1.1\r\n" + host + "\r\n", "400"},
      {"a broken chunk of a command",
       "POST /ipc/echo HTTP/1.1\r\n" + authorised + "Transfer-Encoding: chunked\r\n\r\nzz\r\n",
       "400"},
      {"a header over its limit",
       "GET / HTTP/1.1\r\n" + host + "X-Big: " + std::string(40 << 10, 'a') + "\r\n\r\n", "431"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const int fd = connect_raw(port_);
    ASSERT_GE(fd, 0);
    send_raw(fd, c.bytes);
    const Received received = receive_raw(fd, std::chrono::seconds(5));
    close(fd);
    EXPECT_EQ(received.text.substr(0, 12), "HTTP/1.1 " + c.status) << received.text;
    EXPECT_TRUE(received.closed);
  }
  // A valid command still works, so no malformed request took the server down.
  EXPECT_EQ(command("echo", "{}").result_int(), 200u);
}

TEST_F(Serve, ARequestIsJudgedFromItsHeaderAndAnUnwantedBodyIsNotRead) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string cookie = "Cookie: " + cookie_ + "\r\n";
  const std::string token = "X-Quillon-Token: " + token_ + "\r\n";
  // 64 << 20 declares 67,108,864 bytes; the last case declares 256 MiB + 1.
  constexpr std::uint64_t kDeclared = 64 << 20;
  struct Case {
    std::string what;
    std::string head;  // request line and fields, without the length
    std::uint64_t length;
    std::string status;
  };
  // Each case sends only the head with a declared length; the server must answer from the head
  // alone, with Connection: close, and close the connection.
  const Case kCases[] = {
      {"a command without the token", "POST /ipc/echo HTTP/1.1\r\n" + host + cookie, kDeclared,
       "403"},
      {"a command without the cookie", "POST /ipc/echo HTTP/1.1\r\n" + host + token, kDeclared,
       "403"},
      {"a command from another origin",
       "POST /ipc/echo HTTP/1.1\r\n" + host + token + cookie + "Origin: http://evil.example\r\n",
       kDeclared, "403"},
      {"a page request with a body", "GET /index.html HTTP/1.1\r\n" + host + cookie, kDeclared,
       "413"},
      {"a command over the command limit", "POST /ipc/echo HTTP/1.1\r\n" + host + token + cookie,
       (256ull << 20) + 1, "413"},
  };
  const std::string chunk(1 << 20, '{');
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const int fd = connect_raw(port_);
    ASSERT_GE(fd, 0);
    // A 5 s send timeout makes a blocked send return instead of hanging.
    const timeval send_timeout{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof(send_timeout));
    send_raw(fd, c.head + "Content-Length: " + std::to_string(c.length) + "\r\n\r\n");
    // The answer comes before a byte of the body is sent.
    const Received received = receive_raw(fd, std::chrono::seconds(5));
    EXPECT_EQ(received.text.substr(0, 12), "HTTP/1.1 " + c.status) << received.text;
    EXPECT_NE(received.text.find("Connection: close"), std::string::npos) << received.text;
    EXPECT_TRUE(received.closed);
    // The server drops the rest: the body cannot be sent in full.
    std::uint64_t sent = 0;
    // After the close, sends fail; socket buffers let some bytes through, but fewer than 32 MiB
    // show that the server did not drain the body.
    while (sent < c.length) {
      const ssize_t n = ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::uint64_t>(n);
    }
    // errno is read straight after the failed send, before close can change it.
    const int error = errno;
    close(fd);
    EXPECT_LT(sent, 32u << 20);
    EXPECT_TRUE(error == EPIPE || error == ECONNRESET) << std::strerror(error);
  }
  EXPECT_EQ(command("echo", "{}").result_int(), 200u);
}

// The index comes compressed as asked and is not cached. Its policy allows 'self' plus the hash of
// the decoded bundle, and names the server's origin. The bundle path is the page's first src
// attribute, and the served bundle equals the file in QUILLON_UI_DIST.
TEST_F(Serve, IndexCarriesThePolicyWithTheBundleHashAndTheServerOrigin) {
  const auto index =
      send(port_, http::verb::get, "/index.html", {{"Accept-Encoding", "br"}, {"Cookie", cookie_}});
  ASSERT_EQ(index.result_int(), 200u);
  EXPECT_EQ(index[http::field::content_encoding], "br");
  EXPECT_EQ(index[http::field::cache_control], "no-store");
  const std::string csp(index["Content-Security-Policy"]);
  const std::string page = decoded(index);
  const std::string bundle_path = between(page, " src=\"", "\"");
  ASSERT_EQ(bundle_path.rfind("/assets/", 0), 0u) << page;
  // The bundle is requested without a cookie and still served.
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
  // br wins over gzip when both are offered, "br;q=0" rules br out, and an empty or identity
  // accept gets no encoding.
  const Case kCases[] = {
      {"gzip, deflate, br", "br"}, {"gzip, deflate", "gzip"}, {"", ""},
      {"br;q=0, gzip", "gzip"},    {"identity", ""},
  };
  std::vector<fs::path> files;
  for (const auto& entry : fs::recursive_directory_iterator(QUILLON_UI_DIST)) {
    if (entry.is_regular_file() && entry.path().filename() != "index.html") files.push_back(entry);
  }
  ASSERT_FALSE(files.empty());
  // clang-format off
  const std::map<std::string, std::string> kTypes = {
      {".js", "text/javascript; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
      {".ttf", "font/ttf"}, {".svg", "image/svg+xml"}};
  // clang-format on
  for (const fs::path& file : files) {
    const std::string path = "/" + fs::relative(file, QUILLON_UI_DIST).generic_string();
    for (const Case& c : kCases) {
      SCOPED_TRACE(path + " accepting " + c.accept);
      const auto response = send(port_, http::verb::get, path, {{"Accept-Encoding", c.accept}});
      ASSERT_EQ(response.result_int(), 200u);
      EXPECT_EQ(response[http::field::content_encoding], c.encoding);
      // Types are checked only for the four listed extensions; every file's content is checked.
      if (kTypes.contains(file.extension().string())) {
        EXPECT_EQ(response[http::field::content_type], kTypes.at(file.extension().string()));
      }
      EXPECT_EQ(decoded(response), file_text(file));
    }
  }
}

// Paths match case-sensitively, a folder is no asset, and a known path with the wrong method gets
// 405.
TEST_F(Serve, UnknownPathsAndWrongMethodsAreRefused) {
  struct Case {
    http::verb method;
    std::string target;
    unsigned status;
  };
  const Case kCases[] = {
      {http::verb::get, "/nope.js", 404},     {http::verb::get, "/assets/", 404},
      {http::verb::get, "/INDEX.HTML", 404},  {http::verb::get, "/ipc/echo", 405},
      {http::verb::post, "/index.html", 405},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    EXPECT_EQ(send(port_, c.method, c.target, served_->authorised()).result_int(), c.status);
  }
}

TEST_F(Serve, EventStreamDeliversEmittedEventsAndHeartbeats) {
  asio::io_context io;
  tcp::socket socket(io);
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port_));
  const std::string request = "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) +
                              "\r\nX-Quillon-Token: " + token_ + "\r\nCookie: " + cookie_ +
                              "\r\n\r\n";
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
  // The stream opens with a ": connected" comment line; each event is an event line, a data line
  // and a blank line.
  ASSERT_TRUE(read_until(": connected\n\n")) << received;
  EXPECT_NE(received.find("Content-Type: text/event-stream"), std::string::npos);
  // The fake application emits from another thread, so the event reaches the stream from outside
  // the request.
  ASSERT_EQ(command("emit", R"({"jobId":"j1","success":true})").result_int(), 200u);
  EXPECT_TRUE(
      read_until("event: crawl-job-finished\ndata: {\"jobId\":\"j1\",\"success\":true}\n\n"))
      << received;
  EXPECT_TRUE(read_until(": heartbeat\n\n")) << received;
}

// The hook's error ends the run with 101 before the URL is printed; stderr wraps the hook's text.
TEST(ServeStartUp, SetupFailureStopsStartUpBeforeBinding) {
  Launched app =
      launch({"--serve", "--port", "0"}, {"FAKE_SETUP_ERROR=Permission denied (os error 13)"});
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
  // The acceptor stays open through the test, so the port stays taken.
  tcp::acceptor taken(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  const std::string port = std::to_string(taken.local_endpoint().port());
  Launched app = launch({"--serve", "--port", port}, {});
  const std::string err = read_all(app.err);
  EXPECT_EQ(wait_exit(app.pid), 101);
  EXPECT_EQ(err.rfind("error while running Quillon: cannot listen on 127.0.0.1:" + port + ": ", 0),
            0u)
      << err;
}

// The marker is absent until SIGTERM; then the close request writes it and the process exits 0.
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

// The processor time the process has used so far.
std::chrono::milliseconds cpu_time(pid_t pid) {
  // The command name in parentheses may hold spaces, so parsing starts two characters past the
  // last ')' at field 3. Fields 14 and 15 are user and system time in clock ticks: 250 ticks at
  // 100 per second make 2500 ms.
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::string field;
  long ticks = 0;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i >= 14) ticks += std::stol(field);  // utime, stime
  }
  return std::chrono::milliseconds(ticks * 1000 / sysconf(_SC_CLK_TCK));
}

// Idle 300 ms and header 600 ms. Each case must be closed within 3 s, unanswered except the
// complete request, which gets its 404 before the idle close.
TEST(ServeDeadlines, SilentAndSlowConnectionsAreClosedAtTheirDeadlines) {
  Served served = serve({"FAKE_IDLE_MS=300", "FAKE_HEADER_MS=600"});
  const std::string host = "Host: 127.0.0.1:" + std::to_string(served.port) + "\r\n";
  struct Case {
    std::string what;
    std::string bytes;
    // The trickled header is about 250 bytes, over 12 s at 50 ms each, so only a deadline that
    // single bytes do not reset closes it within 3 s.
    bool trickle;  // one byte every 50 ms
    std::string reply;
  };
  const Case kCases[] = {
      {"nothing sent", "", false, ""},
      {"half a header", "GET / HTTP/1.1\r\n" + host, false, ""},
      {"a header sent a byte at a time",
       "GET / HTTP/1.1\r\n" + host + "X-Slow: " + std::string(200, 'a'), true, ""},
      {"a page request and half its body",
       "GET /nope HTTP/1.1\r\n" + host + "Content-Length: 100\r\n\r\n0123456789", false, ""},
      {"an idle connection after a reply", "GET /nope HTTP/1.1\r\n" + host + "\r\n", false,
       "HTTP/1.1 404"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    const int fd = connect_raw(served.port);
    ASSERT_GE(fd, 0);
    const auto start = std::chrono::steady_clock::now();
    Received received;
    if (c.trickle) {
      for (char byte : c.bytes) {
        if (!send_raw(fd, std::string_view(&byte, 1))) break;
        // The 50 ms receive is the pause between bytes, and it notices a close.
        received = receive_raw(fd, std::chrono::milliseconds(50));
        if (received.closed) break;
      }
    } else {
      send_raw(fd, c.bytes);
    }
    if (!received.closed) received = receive_raw(fd, std::chrono::seconds(5));
    const auto took = std::chrono::steady_clock::now() - start;
    close(fd);
    EXPECT_TRUE(received.closed);
    EXPECT_LT(took, std::chrono::seconds(3));
    EXPECT_EQ(received.text.substr(0, c.reply.size()), c.reply);
  }
  // A command that takes longer than both deadlines still gets its reply.
  const auto slow =
      send(served.port, http::verb::post, "/ipc/sleep", served.authorised(), R"({"ms":1200})");
  EXPECT_EQ(slow.result_int(), 200u);
  served.stop();
}

// A sanitizer build checks each dynamic type once, through a pipe: a first command before the
// descriptors run out keeps that check from failing for want of one.
void warm_up(const Served& served) {
  EXPECT_EQ(
      send(served.port, http::verb::post, "/ipc/echo", served.authorised(), "{}").result_int(),
      200u);
}

// Under a limit of 256 descriptors, 300 connections that send nothing or half a header must not
// keep a valid request from its answer: the server closes the ones that waited longest.
TEST(ServeUnderLoad, SlowConnectionsBeyondTheDescriptorLimitLeaveValidRequestsAnswered) {
  struct Case {
    std::string what;
    std::vector<std::string> env;
  };
  // The second case sets the cap above the 256-descriptor limit, so the limit is what runs out
  // first.
  const Case kCases[] = {
      {"at the connection cap", {}},
      {"with a cap above the descriptor limit", {"FAKE_MAX_CONNECTIONS=100000"}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Served served = serve(c.env, 256);
    ASSERT_FALSE(served.token.empty());
    warm_up(served);
    const std::string half =
        "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served.port) + "\r\nX-Slow: ";
    std::vector<int> slow;
    // 300 connections, beyond the 256 descriptors; odd ones send half a header, even ones nothing.
    for (int i = 0; i < 300; ++i) {
      const int fd = connect_raw(served.port);
      ASSERT_GE(fd, 0);
      if (i % 2 == 1) send_raw(fd, half);
      slow.push_back(fd);
    }
    // A pause lets the server take what it can before measuring.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto before = cpu_time(served.app.pid);
    const auto start = std::chrono::steady_clock::now();
    const auto response = send(served.port, http::verb::post, "/ipc/echo", served.authorised(),
                               R"({"still":"here"})");
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(response.result_int(), 200u);
    EXPECT_EQ(response.body(), R"({"still":"here"})");
    EXPECT_LT(took, std::chrono::seconds(1));
    // Holding them costs the server nothing: it does not spin on its accept.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_LT(cpu_time(served.app.pid) - before, std::chrono::milliseconds(500));
    for (int fd : slow) close(fd);
    served.stop();
  }
}

// When every descriptor is held by a connection in use (here event streams), the server cannot
// take a new one: it waits, without spinning, and takes it once a descriptor is free.
TEST(ServeUnderLoad, OutOfDescriptorsWithEveryConnectionInUseTheServerBacksOff) {
  // A 64-descriptor limit with the cap far above it.
  Served served = serve({"FAKE_MAX_CONNECTIONS=100000"}, 64);
  ASSERT_FALSE(served.token.empty());
  warm_up(served);
  const std::string request =
      "GET /events HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(served.port) +
      "\r\nX-Quillon-Token: " + served.token + "\r\nCookie: " + served.cookie + "\r\n\r\n";
  std::vector<int> streams;
  int queued = -1;
  // Streams are opened until one gets no ": connected" within 500 ms; that connection waits
  // unaccepted. 80 is more than the limit, so it must come.
  for (int i = 0; i < 80 && queued < 0; ++i) {
    const int fd = connect_raw(served.port);
    ASSERT_GE(fd, 0);
    send_raw(fd, request);
    const Received received = receive_raw(fd, std::chrono::milliseconds(500), ": connected");
    if (received.text.find(": connected") != std::string::npos) {
      streams.push_back(fd);
    } else {
      queued = fd;
    }
  }
  ASSERT_GE(queued, 0) << "the descriptor limit was never reached";
  // More than 10 streams shows the server held many before it ran out.
  ASSERT_GT(streams.size(), 10u);
  const auto before = cpu_time(served.app.pid);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Under 300 ms of processor time in a second while it waits.
  EXPECT_LT(cpu_time(served.app.pid) - before, std::chrono::milliseconds(300));
  // Closing one stream frees a descriptor, and the waiting connection must be taken within 3 s.
  close(streams.back());
  streams.pop_back();
  const Received received = receive_raw(queued, std::chrono::seconds(3), ": connected");
  EXPECT_NE(received.text.find(": connected"), std::string::npos) << received.text;
  close(queued);
  for (int fd : streams) close(fd);
  served.stop();
}

}  // namespace
}  // namespace quillon::shell
