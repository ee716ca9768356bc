// The updater over files signed at test time with minisign, served by a loopback server.
#include "platform/shell/updater.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>

#include "platform/shell/minisign.h"

namespace quillon::shell {
namespace {

namespace fs = std::filesystem;

// Reads the whole file as raw bytes; a missing or unreadable file yields an empty string, because
// the stream iterator starts at end.
std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes the bytes in binary mode and replaces any existing file; the temporary stream is flushed
// and closed at the end of the statement.
void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// Padded base64 through OpenSSL. The buffer holds four characters for each started group of three
// input bytes, plus one for the NUL that EVP_EncodeBlock writes. The returned length leaves out
// that NUL and is used to trim it. For 5 bytes: (5 + 2) / 3 = 2 groups, so 9 characters are
// allocated and the length is 8.
std::string base64(const std::string& bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                      reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(length));
  return out;
}

// Returns the std::system status, which is 0 only when the shell command succeeded; every caller
// compares it with 0.
int run(const std::string& command) { return std::system(command.c_str()); }

// A key pair and signatures made by Debian's minisign in a folder of the test's own.
class Signer {
 public:
  // Generates a fresh key pair with no password (-W) at dir/name.pub and dir/name.key, so each
  // Signer has its own key id. Distinct names keep two signers in one folder apart.
  Signer(const fs::path& dir, const std::string& name)
      : pub_(dir / (name + ".pub")), key_(dir / (name + ".key")) {
    EXPECT_EQ(run(std::string(QUILLON_MINISIGN) + " -G -W -p " + pub_.string() + " -s " +
                  key_.string() + " >/dev/null"),
              0);
  }
  // The full text of the public key file, as passed to verify_minisign and to
  // UpdateChannel::public_key_text.
  std::string public_key() const { return file_text(pub_); }
  // prehashed: the "ED" form (minisign's default); otherwise the legacy "Ed" form.
  std::string sign(const fs::path& file, bool prehashed,
                   const std::string& trusted = "build 2") const {
    // The signature goes next to the file as file.minisig. Signing the same file again, even with
    // another key, overwrites it, which is why the text is read back at once.
    const fs::path sig = file.string() + ".minisig";
    // -l selects the legacy form, and -t sets the trusted comment that the global signature
    // covers. Standard input is /dev/null, so the tool cannot wait on the terminal.
    EXPECT_EQ(run(std::string(QUILLON_MINISIGN) + " -S " + (prehashed ? "" : "-l ") + "-s " +
                  key_.string() + " -m " + file.string() + " -x " + sig.string() + " -t '" +
                  trusted + "' </dev/null >/dev/null"),
              0);
    return file_text(sig);
  }

 private:
  fs::path pub_, key_;
};

class Minisign : public ::testing::Test {
 protected:
  // Each test process gets its own folder named by its pid, so parallel processes do not share
  // keys or files. The file to sign is a fixed 3016-byte text, larger than the 1000-byte cap used
  // by one install case.
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillon-minisign-" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    file_ = dir_ / "quillon";
    write_file(file_, "new build bytes\n" + std::string(3000, 'x'));
  }
  // Removes the keys, the signatures and the install folder of the Updater tests alike.
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_, file_;
};

// The signature text with one byte of its decoded line `line` (1: signature, 3: global
// signature) flipped at `offset`.
std::string flip_in_line(const std::string& signature, int line, size_t offset) {
  // Splits on newlines. Text after the last newline is dropped, so the signature must end with
  // one. The lines are 0: untrusted comment, 1: signature, 2: trusted comment, 3: global
  // signature.
  std::vector<std::string> lines;
  std::string rest = signature;
  for (size_t end; (end = rest.find('\n')) != std::string::npos; rest.erase(0, end + 1)) {
    lines.push_back(rest.substr(0, end));
  }
  Result<std::string> decoded = decode_base64(lines[size_t(line)]);
  EXPECT_TRUE(decoded.ok());
  std::string bytes = decoded.value();
  // Nothing checks bounds, so offset must lie inside the decoded bytes. In the signature line,
  // bytes 0-1 are the algorithm, 2-9 the key id and the rest the signature itself. That is why the
  // test uses 3 to reach the key id and 20 to reach the signature.
  bytes[offset] = char(bytes[offset] ^ 0x01);
  // Re-encoding keeps the line valid base64, so the verifier sees a well-formed signature with
  // wrong content rather than a parse failure.
  lines[size_t(line)] = base64(bytes);
  std::string out;
  for (const std::string& l : lines) out += l + "\n";
  return out;
}

TEST_F(Minisign, BothFormsVerifyAndEveryTamperingIsRefused) {
  Signer signer(dir_, "release");
  Signer stranger(dir_, "stranger");
  const std::string data = file_text(file_);
  std::string flipped = data;
  // Changes one byte of the file's contents, so only the content check can catch it.
  flipped[5] = char(flipped[5] ^ 0x20);
  // Every case runs for both signature forms, each time with a fresh signature from the same key.
  for (const bool prehashed : {true, false}) {
    SCOPED_TRACE(prehashed ? "ED" : "Ed");
    const std::string signature = signer.sign(file_, prehashed);
    std::string other_comment = signature;
    // Replaces the trusted comment's text but leaves the global signature as it was, so the
    // comment no longer matches what was signed.
    other_comment.replace(other_comment.find("build 2"), 7, "build 3");
    struct Case {
      std::string what, signature, data, error;  // empty error: verifies
    };
    // clang-format off
    const Case kCases[] = {
        {"as signed", signature, data, ""},
        {"a flipped byte in the file", signature, flipped, "the update's signature does not match its contents"},
        {"a flipped byte in the signature", flip_in_line(signature, 1, 20), data,
         "the update's signature does not match its contents"},
        {"a flipped key id", flip_in_line(signature, 1, 3), data, "the update was signed with another key"},
        {"another trusted comment", other_comment, data,
         "the update signature's trusted comment does not match"},
        {"a flipped byte in the global signature", flip_in_line(signature, 3, 9), data,
         "the update signature's trusted comment does not match"},
        {"another key", stranger.sign(file_, prehashed), data, "the update was signed with another key"},
        {"no signature", "", data, "the update signature is not a minisign signature"},
    };
    // clang-format on
    for (const Case& c : kCases) {
      SCOPED_TRACE(c.what);
      // The key is always the release signer's. The stranger case shows that a valid signature
      // from another key is refused by its key id, with the same message as a flipped key id.
      Result<void> verified = verify_minisign(signer.public_key(), c.signature, c.data);
      if (c.error.empty()) {
        EXPECT_TRUE(verified.ok()) << verified.error();
      } else {
        // ASSERT ends the test on an unexpected success, so error() is never read from a result
        // that succeeded.
        ASSERT_FALSE(verified.ok());
        EXPECT_EQ(verified.error(), c.error);
      }
    }
  }
}

// Serves fixed bodies on 127.0.0.1 from a thread of its own, one request per connection.
class FixtureServer {
 public:
  // The reply for one path. A 204 is sent with no body, whatever bytes holds; unknown paths get a
  // 404 with an empty body.
  struct Body {
    int status = 200;
    std::string bytes;
  };
  FixtureServer() {
    // The address is zero-filled, so port 0 lets the kernel pick a free loopback port; getsockname
    // then reads back the chosen port for url().
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    EXPECT_EQ(::listen(fd_, 16), 0);
    socklen_t length = sizeof(address);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, once the socket is listening and port_ is known.
    thread_ = std::thread([this] { serve(); });
  }
  ~FixtureServer() {
    // shutdown makes the blocked accept fail, so serve returns even though stop_ is only checked
    // between connections; join then waits for it.
    stop_ = true;
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  // Can be called while the thread is serving; a later set for the same path replaces the earlier
  // body.
  void set(const std::string& path, Body body) {
    std::lock_guard lock(mutex_);
    bodies_[path] = std::move(body);
  }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }

 private:
  void serve() {
    while (!stop_) {
      const int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string request;
      char buffer[4096];
      // Reads only up to the end of the headers, so any request body is ignored. A closed or
      // failed read ends the loop with whatever arrived.
      while (request.find("\r\n\r\n") == std::string::npos) {
        const ssize_t got = ::read(client, buffer, sizeof(buffer));
        if (got <= 0) break;
        request.append(buffer, size_t(got));
      }
      // The path is the request target between the first two spaces of the request line: "GET
      // /latest.json HTTP/1.1" gives "/latest.json", which must match a key given to set exactly.
      const size_t start = request.find(' ') + 1;
      const std::string path = request.substr(start, request.find(' ', start) - start);
      Body body{404, ""};
      {
        std::lock_guard lock(mutex_);
        // Copies the body under the lock, so a concurrent set cannot change it in the middle of a
        // reply.
        if (bodies_.count(path)) body = bodies_[path];
      }
      // Content-Length and Connection: close tell the client where the body ends and that the
      // connection carries no second request.
      std::string reply = "HTTP/1.1 " + std::to_string(body.status) + " X\r\nContent-Length: " +
                          std::to_string(body.status == 204 ? 0 : body.bytes.size()) +
                          "\r\nConnection: close\r\n\r\n" + (body.status == 204 ? "" : body.bytes);
      // Loops because write may send less than asked; a failed write drops the rest of the reply.
      for (size_t sent = 0; sent < reply.size();) {
        const ssize_t wrote = ::write(client, reply.data() + sent, reply.size() - sent);
        if (wrote <= 0) break;
        sent += size_t(wrote);
      }
      ::close(client);
    }
  }

  int fd_ = -1;
  std::uint16_t port_ = 0;
  // Written by the destructor and read by the server thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  // Guarded by mutex_ and keyed by the exact request path.
  std::map<std::string, Body> bodies_;
  std::thread thread_;
};

class Updater : public Minisign {
 protected:
  // Minisign::SetUp runs first so that dir_ exists before the signer and the install folder are
  // created in it. server_ is a member and is already listening, so its url can go into the
  // channel.
  void SetUp() override {
    Minisign::SetUp();
    signer_ = std::make_unique<Signer>(dir_, "channel");
    install_dir_ = dir_ / "bin";
    fs::create_directories(install_dir_);
    executable_ = install_dir_ / "quillon";
    write_file(executable_, "old build\n");
    // Mode 0755 lets the install test check that the replacement keeps the executable's
    // permissions.
    fs::permissions(executable_, fs::perms(0755));
    channel_.endpoint = server_.url("/latest.json");
    channel_.public_key_text = signer_->public_key();
    // The baseline that every offered version is compared against.
    channel_.current_version = "0.1.0";
    channel_.executable = executable_.string();
  }

  // Builds a manifest for linux-x86_64 whose package this fixture's server serves at
  // /quillon-<version>. The signature is base64-encoded here, and the offer carries it decoded, as
  // the offers test checks.
  std::string manifest(const std::string& version, const std::string& signature) {
    return nlohmann::json{
        {"version", version},
        {"pub_date", "2026-12-01T10:00:00Z"},
        {"notes", "Faster crawls"},
        {"platforms",
         {{"linux-x86_64",
           {{"url", server_.url("/quillon-" + version)}, {"signature", base64(signature)}}}}}}
        .dump();
  }

  // Serves `package` as version `version` with `signature`, and checks.
  Result<std::optional<UpdateOffer>> offer(const std::string& version, const std::string& package,
                                           const std::string& signature) {
    // Serves both the manifest and the package, so download_and_install on the returned offer
    // fetches package. The check itself does not verify the signature.
    server_.set("/latest.json", {200, manifest(version, signature)});
    server_.set("/quillon-" + version, {200, package});
    return check_for_update(channel_, std::chrono::milliseconds(10000));
  }

  // The install folder holds only the executable: no temporary file is left behind.
  void expect_only_the_executable() {
    std::vector<std::string> names;
    // Directory order does not matter, because exactly one name is expected.
    for (const auto& entry : fs::directory_iterator(install_dir_))
      names.push_back(entry.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"quillon"});
  }

  FixtureServer server_;
  std::unique_ptr<Signer> signer_;
  fs::path install_dir_, executable_;
  UpdateChannel channel_;
};

TEST_F(Updater, OffersOnlyANewerVersion) {
  // One signature of file_ serves every case. The served package "x" does not match it, but the
  // check never looks.
  const std::string signature = signer_->sign(file_, true);
  struct Case {
    std::string version;
    bool offered;
  };
  // A leading v is accepted, and a pre-release of the current version counts as older. Equal or
  // lower versions give no offer and no error.
  for (const Case& c : {Case{"0.2.0", true}, Case{"v0.1.1", true}, Case{"0.1.0", false},
                        Case{"0.0.9", false}, Case{"0.1.0-beta.2", false}}) {
    SCOPED_TRACE(c.version);
    Result<std::optional<UpdateOffer>> found = offer(c.version, "x", signature);
    ASSERT_TRUE(found.ok()) << found.error();
    EXPECT_EQ(found.value().has_value(), c.offered);
    if (c.offered) {
      EXPECT_EQ(found.value()->version, c.version);
      EXPECT_EQ(found.value()->notes, "Faster crawls");
      EXPECT_EQ(found.value()->date, "2026-12-01T10:00:00Z");
      EXPECT_EQ(found.value()->signature_text, signature);
    }
  }
  // A 204 from the manifest endpoint means there is no update: a successful result with no offer.
  server_.set("/latest.json", {204, ""});
  Result<std::optional<UpdateOffer>> none =
      check_for_update(channel_, std::chrono::milliseconds(10000));
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none.value().has_value());
}

TEST_F(Updater, ACheckThatFailsSaysWhy) {
  struct Case {
    std::string what, endpoint;
    FixtureServer::Body body;
    std::string error;
  };
  // clang-format off
  const Case kCases[] = {
      {"a server error", "/latest.json", {500, "{}"}, "update check failed: the update service answered HTTP 500"},
      {"not JSON", "/latest.json", {200, "<html>"}, "the update manifest is not a JSON object"},
      {"no version", "/latest.json", {200, R"({"platforms":{}})"}, "the update manifest has no valid version"},
      {"no package for this platform", "/latest.json",
       {200, R"({"version":"0.2.0","platforms":{"darwin-aarch64":{}}})"},
       "the update manifest offers no package for linux-x86_64"},
      {"a package over plain http elsewhere", "/latest.json",
       {200, R"({"version":"0.2.0","platforms":{"linux-x86_64":{"url":"http://example.com/q","signature":"eA=="}}})"},
       "the update manifest's package address is not https"},
  };
  // clang-format on
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Every case is served at /latest.json and replaces the previous case's body.
    server_.set(c.endpoint, c.body);
    Result<std::optional<UpdateOffer>> found =
        check_for_update(channel_, std::chrono::milliseconds(10000));
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error(), c.error);
  }
  // The endpoint itself is neither https nor loopback, so it is refused before any request, and
  // the error names it.
  channel_.endpoint = "http://example.com/latest.json";
  Result<std::optional<UpdateOffer>> insecure =
      check_for_update(channel_, std::chrono::milliseconds(10000));
  ASSERT_FALSE(insecure.ok());
  EXPECT_EQ(insecure.error(), "the update address is not https: http://example.com/latest.json");
}

TEST_F(Updater, AVerifiedPackageReplacesTheExecutableWithProgress) {
  const std::string package = file_text(file_);
  // The package is file_ itself, so the signature matches it.
  Result<std::optional<UpdateOffer>> found = offer("0.2.0", package, signer_->sign(file_, true));
  ASSERT_TRUE(found.ok() && found.value()) << (found.ok() ? "no offer" : found.error());

  std::optional<std::uint64_t> announced;
  std::uint64_t received = 0;
  int finished = 0;
  UpdateProgress progress;
  // started receives the length from the server's Content-Length, progress receives each chunk
  // size, and finished counts its calls. The sums check that every byte was reported and that
  // finished ran once.
  progress.started = [&](std::optional<std::uint64_t> length) { announced = length; };
  progress.progress = [&](std::uint64_t chunk) { received += chunk; };
  progress.finished = [&] { ++finished; };
  Result<void> installed = download_and_install(channel_, *found.value(), progress);
  ASSERT_TRUE(installed.ok()) << installed.error();
  EXPECT_EQ(file_text(executable_), package);
  // The mode 0755 set in SetUp survives the replacement.
  EXPECT_EQ(fs::status(executable_).permissions() & fs::perms::all, fs::perms(0755));
  EXPECT_EQ(announced, std::optional<std::uint64_t>(package.size()));
  EXPECT_EQ(received, package.size());
  EXPECT_EQ(finished, 1);
  expect_only_the_executable();
}

TEST_F(Updater, NothingIsInstalledUnlessTheSignatureVerifies) {
  const std::string package = file_text(file_);
  std::string tampered = package;
  // Tampers one byte of the served package while the signature still covers the original file_.
  tampered[100] = char(tampered[100] ^ 0x01);
  Signer stranger(dir_, "stranger");
  struct Case {
    std::string what, package, signature, error;
    // Defaults to the library's cap; only the cap case lowers it to 1000 bytes, below the
    // 3016-byte package.
    std::uint64_t max_bytes = kMaxUpdateBytes;
  };
  // The stranger signs in the legacy form, so refusals on the install path cover both forms.
  const Case kCases[] = {
      {"a tampered package", tampered, signer_->sign(file_, true),
       "The update was not installed: the update's signature does not match its contents"},
      {"a package signed with another key", package, stranger.sign(file_, false),
       "The update was not installed: the update was signed with another key"},
      {"a package over the size cap", package, signer_->sign(file_, true),
       "The update was not installed: the package is larger than 1000 bytes", 1000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    Result<std::optional<UpdateOffer>> found = offer("0.2.0", c.package, c.signature);
    ASSERT_TRUE(found.ok() && found.value());
    // Progress callbacks are left empty: the install must work without them.
    Result<void> installed = download_and_install(channel_, *found.value(), {}, c.max_bytes);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error(), c.error);
    // Each refusal must leave the old executable's bytes in place and no extra file, checked after
    // every case.
    EXPECT_EQ(file_text(executable_), "old build\n");
    expect_only_the_executable();
  }
}

TEST_F(Updater, AnExecutableItMayNotReplacePointsToThePackageManager) {
  Result<std::optional<UpdateOffer>> found = offer("0.2.0", "x", signer_->sign(file_, true));
  ASSERT_TRUE(found.ok() && found.value());
  // The folder in this path does not exist, so the executable cannot be replaced, and the error
  // quotes the path.
  channel_.executable = (install_dir_ / "missing" / "quillon").string();
  Result<void> installed = download_and_install(channel_, *found.value(), {});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error(), "This copy of Quillon (" + channel_.executable +
                                   ") cannot replace itself: install the update with the "
                                   "system's package manager");
}

TEST(UpdateAddresses, HttpsOrLoopbackHttpOnly) {
  struct Case {
    std::string url;
    bool allowed;
  };
  // Loopback http is allowed by host name, by IPv4 literal and by IPv6 literal. Hosts that only
  // begin with a loopback name are refused, and the scheme must be lower case.
  const Case kCases[] = {
      {"https://quillon.corvane.app/api/quillon/releases/latest.json", true},
      {"http://127.0.0.1:18090/api/quillon/releases/latest.json", true},
      {"http://localhost/latest.json", true},
      {"http://[::1]:8080/x", true},
      {"http://127.0.0.1.example.com/x", false},
      {"http://localhost.example.com/x", false},
      {"http://quillon.corvane.app/latest.json", false},
      {"ftp://127.0.0.1/x", false},
      {"HTTPS://quillon.corvane.app/", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(update_address_allowed(c.url), c.allowed);
  }
}

TEST(UpdateVersions, ComparesNumbersThenPreReleases) {
  // The results are 1, 0 or -1. Parts compare as numbers, so 0.10.0 is newer than 0.9.0. Anything
  // other than three numeric parts gives nullopt.
  EXPECT_EQ(compare_versions("0.2.0", "0.1.0"), 1);
  EXPECT_EQ(compare_versions("0.10.0", "0.9.0"), 1);
  EXPECT_EQ(compare_versions("v0.1.0", "0.1.0"), 0);
  EXPECT_EQ(compare_versions("0.1.0-beta", "0.1.0"), -1);
  EXPECT_EQ(compare_versions("0.1", "0.1.0"), std::nullopt);
  EXPECT_EQ(compare_versions("0.1.0.0", "0.1.0"), std::nullopt);
}

}  // namespace
}  // namespace quillon::shell
