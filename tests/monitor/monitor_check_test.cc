// The monitor check against loopback HTTP servers started here, on a real database file.
#include "core/monitor/monitor_check.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/app/command_table.h"
#include "core/app/dispatcher.h"
#include "core/monitor/monitor_check_internal.h"
#include "core/store/monitor_store.h"
#include "tests/crawl/env_guard.h"
#include "tests/http/test_server.h"
#include "tests/store/storage_fixture.h"

namespace quillon::monitor {
namespace {

using namespace std::chrono_literals;
using quillon::testing::EnvGuard;
using quillon::testing::HttpReply;
using quillon::testing::HttpRequest;
using quillon::testing::TestServer;
using store::LocalMonitorSnapshot;

constexpr const char* kPolicyText = "Private, local and special-use destinations are not allowed";

HttpReply reply(int status, quillon::testing::HeaderList headers, std::string body) {
  HttpReply out;
  out.status = status;
  out.headers = std::move(headers);
  out.body = std::move(body);
  return out;
}
HttpReply html(std::string body, int status = 200) {
  return reply(status, {{"Content-Type", "text/html; charset=utf-8"}}, std::move(body));
}
HttpReply redirect(std::string location, int status = 302) {
  return reply(status, {{"Location", std::move(location)}}, "");
}

// A port on 127.0.0.1 that refuses connections: bound, so that no other server takes it, but not
// listening.
class RefusingPort {
 public:
  RefusingPort() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RefusingPort() { ::close(fd_); }
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  std::uint16_t port() const { return port_; }

 private:
  int fd_;
  std::uint16_t port_ = 0;
};

class MonitorCheck : public store::testing::StorageTest {
 protected:
  std::int64_t monitor_for(const std::string& url, std::uint16_t expected = 200) {
    Result<std::int64_t> id = store::create_local_monitor(
        db(), store::LocalMonitorInput{"p1", "Fixture", url, expected, 5, {"in-app"}});
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? *id : -1;
  }
  LocalMonitorSnapshot check(std::int64_t id, const MonitorCheckEnv& env = {}) {
    Result<LocalMonitorSnapshot> r = run_local_monitor_in(env, db(), id);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? *r : LocalMonitorSnapshot{};
  }
  std::int64_t snapshots() { return scalar("SELECT COUNT(*) FROM local_monitor_snapshots"); }

  EnvGuard allow_{"ALLOW_PRIVATE_OUTBOUND", "true"};
};

TEST_F(MonitorCheck, FingerprintsTheBodyAndFlagsAChange) {
  // The handler runs on the server's thread, so the body it serves is read and swapped under this
  // mutex.
  std::mutex mutex;
  std::string body = "abc";
  TestServer site([&](const HttpRequest&) {
    std::lock_guard<std::mutex> hold(mutex);
    return html(body);
  });
  const std::int64_t id = monitor_for(site.url("/"));
  LocalMonitorSnapshot first = check(id);
  EXPECT_EQ(first.status, 200);
  EXPECT_EQ(first.error, "");
  // The fingerprint is 16 characters long, and other tests get the same value for the body "abc",
  // so it depends only on the body.
  EXPECT_EQ(first.content_hash, "ef09e0f4895a251d");
  // The first snapshot of a monitor has nothing to compare with, so it is not flagged as changed.
  EXPECT_FALSE(first.changed);
  EXPECT_FALSE(first.noindex);
  EXPECT_GE(first.response_ms, 0);
  // The timestamp is 19 characters long, which is a date and time to the second with no zone or
  // fraction.
  EXPECT_EQ(first.created_at.size(), 19u);

  EXPECT_FALSE(check(id).changed);  // unchanged page
  {
    std::lock_guard<std::mutex> hold(mutex);
    body = "abd";
  }
  // Changing one byte of the body changes the hash, and this snapshot is flagged as changed
  // against the previous one.
  LocalMonitorSnapshot changed = check(id);
  EXPECT_TRUE(changed.changed);
  EXPECT_NE(changed.content_hash, first.content_hash);
  // What the check returned is what was stored, and the history agrees on the change.
  Result<std::vector<LocalMonitorSnapshot>> history = store::local_monitor_history(db(), id);
  ASSERT_TRUE(history.ok());
  ASSERT_EQ(history->size(), 3u);
  // History is newest first, so its front is the third check, equal field by field to what check
  // returned.
  EXPECT_EQ(history->front(), changed);
  // Every request the check sends is a GET carrying the fixed user agent.
  for (const HttpRequest& request : site.requests()) {
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.header("user-agent"), "Quillon/0.1");
  }
}

// Each path on this server gives one response shape; each case below creates its own monitor, so
// none of them is ever flagged as changed.
TEST_F(MonitorCheck, RecordsWhatTheResponseGives) {
  TestServer site([](const HttpRequest& request) {
    const std::string& t = request.target;
    if (t == "/hash") return html("abc");
    if (t == "/empty") return reply(204, {}, "");
    if (t == "/missing") return html("gone", 404);
    if (t == "/noindex") return html(R"(<META NAME="ROBOTS" CONTENT="NOINDEX">)");
    if (t == "/single") return html("<meta name='robots' content='noindex'>");
    if (t == "/elsewhere") {
      return html(R"(<meta name="robots" content="index, follow"><p>noindex</p>)");
    }
    if (t == "/header") {
      return reply(200, {{"X-Robots-Tag", "noindex"}}, "<p>plain</p>");
    }
    // /r/N redirects to /r/N-1 until /r/0 answers, so /r/N is a chain of N redirects, and /r/11 is
    // one hop longer than /r/10.
    if (t.rfind("/r/", 0) == 0) {
      const int left = std::stoi(t.substr(3));
      return left == 0 ? html("end") : redirect("/r/" + std::to_string(left - 1));
    }
    if (t == "/moved") return redirect("/hash", 301);
    // Any other path answers 500 with an empty body.
    return html("", 500);
  });
  struct Case {
    std::string path;
    std::uint16_t expected;
    std::uint16_t status;
    std::string hash;  // "*": any non-empty hash
    bool noindex;
    std::string error;
  };
  // Per the table, a 404 body is still hashed, and a 204 with no body leaves the hash empty. An
  // uppercase double-quoted robots tag sets noindex, and so does a page with noindex only in its
  // text. A single-quoted tag and an X-Robots-Tag header do not. Ten redirects are followed to the
  // end, while eleven stop with status 0 and the too-many-redirects text. With 301 expected,
  // /moved records the 301 itself and no hash; with 200 expected, it follows the redirect to
  // /hash.
  const Case kCases[] = {
      {"/hash", 200, 200, "ef09e0f4895a251d", false, ""},
      {"/empty", 200, 204, "", false, ""},
      {"/missing", 200, 404, "*", false, ""},
      {"/noindex", 200, 200, "*", true, ""},
      {"/single", 200, 200, "*", false, ""},
      {"/elsewhere", 200, 200, "*", true, ""},
      {"/header", 200, 200, "*", false, ""},
      {"/r/10", 200, 200, "*", false, ""},
      {"/r/11", 200, 0, "", false, kTooManyRedirectsText},
      // A monitor expecting a redirect records the redirect itself.
      {"/moved", 301, 301, "", false, ""},
      {"/moved", 200, 200, "ef09e0f4895a251d", false, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path + " expecting " + std::to_string(c.expected));
    LocalMonitorSnapshot s = check(monitor_for(site.url(c.path), c.expected));
    EXPECT_EQ(s.status, c.status);
    // The "*" cases pin only the 16-character length, since the fingerprints of those bodies are
    // not spelled out.
    if (c.hash == "*") {
      EXPECT_EQ(s.content_hash.size(), 16u);
    } else {
      EXPECT_EQ(s.content_hash, c.hash);
    }
    EXPECT_EQ(s.noindex, c.noindex);
    EXPECT_EQ(s.error, c.error);
    EXPECT_FALSE(s.changed);
  }
  // The 11-redirect chain stopped without requesting the target the eleventh hop named.
  int chain_requests = 0;
  // The 11-hop chain requests /r/11 down to /r/1 and stops before /r/0. A single request for /r/0,
  // from the 10-hop chain, shows that the limit is checked before the next hop is fetched.
  for (const HttpRequest& request : site.requests()) {
    if (request.target == "/r/0") ++chain_requests;
  }
  EXPECT_EQ(chain_requests, 1);  // only the 10-redirect chain reached its end
}

TEST_F(MonitorCheck, AnEmptyBodyAfterAHashIsNoChange) {
  std::atomic<bool> empty{false};
  // The atomic flag lets the test switch the server from an "abc" page to an empty 204 between
  // checks without a lock.
  TestServer site([&](const HttpRequest&) { return empty ? reply(204, {}, "") : html("abc"); });
  const std::int64_t id = monitor_for(site.url("/"));
  EXPECT_EQ(check(id).content_hash, "ef09e0f4895a251d");
  empty = true;
  LocalMonitorSnapshot after = check(id);
  // An empty body stores an empty hash, and going from a hash to no hash is not counted as a
  // change.
  EXPECT_EQ(after.content_hash, "");
  EXPECT_FALSE(after.changed);
}

TEST_F(MonitorCheck, ABodyOverTheCapKeepsItsStatusWithoutHashOrError) {
  TestServer site([](const HttpRequest&) {
    HttpReply endless = html("");
    // A 1024-byte block is repeated until 32 MiB plus 4096 bytes have been sent, which the test
    // name places past the body cap.
    endless.stream =
        quillon::testing::repeated_body(std::string(1024, 'x'), (32u << 20) + 4096, false);
    return endless;
  });
  LocalMonitorSnapshot s = check(monitor_for(site.url("/stream")));
  // A body over the cap keeps its status but stores neither a hash nor an error.
  EXPECT_EQ(s.status, 200);
  EXPECT_EQ(s.content_hash, "");
  EXPECT_EQ(s.error, "");
  EXPECT_FALSE(s.noindex);
}

TEST_F(MonitorCheck, ARequestWithoutResponseIsStoredWithItsError) {
  RefusingPort closed;
  const std::int64_t refused =
      monitor_for("http://127.0.0.1:" + std::to_string(closed.port()) + "/");
  LocalMonitorSnapshot s = check(refused);
  // A refused connection has no status, so it is stored as 0 with a non-empty error and no hash.
  EXPECT_EQ(s.status, 0);
  EXPECT_NE(s.error, "");
  EXPECT_EQ(s.content_hash, "");
  EXPECT_FALSE(s.changed);

  TestServer silent([](const HttpRequest&) {
    HttpReply late = html("late");
    late.delay = 2s;
    return late;
  });
  MonitorCheckEnv env;
  // The server waits 2 s against a 300 ms limit. The bounds of 250 to 1500 ms allow for scheduling
  // while showing the check did not wait out the delay.
  env.timeout = 300ms;
  LocalMonitorSnapshot late = check(monitor_for(silent.url("/")), env);
  EXPECT_EQ(late.status, 0);
  EXPECT_NE(late.error.find("timed out"), std::string::npos) << late.error;
  EXPECT_GE(late.response_ms, 250);  // about the limit: the request gets what is left of it
  EXPECT_LT(late.response_ms, 1500);
  // Both failed requests were stored, unlike the failures in the next test, which happen before
  // any request.
  EXPECT_EQ(snapshots(), 2);
}

TEST_F(MonitorCheck, FailuresBeforeTheRequestStoreNothing) {
  const std::int64_t disabled = monitor_for("https://example.com/");
  // A disabled rule is reported exactly like an unknown id.
  exec("UPDATE local_monitor_rules SET enabled=0 WHERE id=" + std::to_string(disabled));
  // This rule's URL does not parse. MAX(id) picks up its id because it is the newest row.
  exec("INSERT INTO local_monitor_rules(project_id,name,url) VALUES('p1','bad','not a url')");
  const std::int64_t bad_url = scalar("SELECT MAX(id) FROM local_monitor_rules");
  struct Case {
    std::int64_t id;
    std::string error;
  };
  const Case kCases[] = {
      {424242, kMonitorNotFoundText},
      {disabled, kMonitorNotFoundText},
      {bad_url, kInvalidMonitorUrlText},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.id);
    // Every case fails before a request is made, so no snapshot is written for any of them.
    Result<LocalMonitorSnapshot> r = run_local_monitor(db(), c.id);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.error);
  }
  EXPECT_EQ(snapshots(), 0);
}

TEST_F(MonitorCheck, WithoutThePrivateOutboundSettingLoopbackIsRefused) {
  // Unsetting the variable brings back the default policy, which refuses the loopback server
  // before any request: the call fails, nothing is stored, and the server sees no request.
  EnvGuard policy_on("ALLOW_PRIVATE_OUTBOUND", std::nullopt);
  TestServer site([](const HttpRequest&) { return html("abc"); });
  Result<LocalMonitorSnapshot> r = run_local_monitor(db(), monitor_for(site.url("/")));
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), kPolicyText);
  EXPECT_EQ(snapshots(), 0);
  EXPECT_TRUE(site.requests().empty());
}

// "site.test" is public to the policy's resolver and loopback to the client; its redirect into
// 127.0.0.1 is refused before the hop is requested, and the check is stored as a failed request.
TEST_F(MonitorCheck, ARedirectIntoAPrivateAddressEndsTheCheck) {
  EnvGuard policy_on("ALLOW_PRIVATE_OUTBOUND", std::nullopt);
  TestServer inner([](const HttpRequest&) { return html("private"); });
  TestServer start([&](const HttpRequest& request) {
    if (request.target == "/") return redirect(inner.url("/secret"));
    return html("");
  });
  MonitorCheckEnv env;
  // The policy resolver reports a public address so the first hop passes the policy, while the
  // client resolver sends the connection to loopback, where the start server listens.
  env.policy_resolver = [](const std::string&,
                           std::uint16_t) -> Result<std::vector<http::IpAddress>> {
    return std::vector<http::IpAddress>{*http::parse_ip_address("93.184.216.34")};
  };
  env.client_resolver = [](const std::string&,
                           std::uint16_t) -> Result<std::vector<http::IpAddress>> {
    return std::vector<http::IpAddress>{*http::parse_ip_address("127.0.0.1")};
  };
  env.guard_connections = false;
  const std::int64_t id = monitor_for("http://site.test:" + std::to_string(start.port()) + "/");
  // Unlike a refusal before the first request, a refusal on a later hop is stored, with status 0
  // and the policy text as its error.
  LocalMonitorSnapshot s = check(id, env);
  EXPECT_EQ(s.status, 0);
  EXPECT_EQ(s.error, kPolicyText);
  EXPECT_EQ(s.content_hash, "");
  EXPECT_EQ(start.requests().size(), 1u);
  EXPECT_TRUE(inner.requests().empty());
  EXPECT_EQ(snapshots(), 1);
}

// Through the command table: the check runs on the runtime while the event-loop commands answer.
TEST_F(MonitorCheck, SyncCommandsAnswerWhileACheckWaits) {
  std::promise<void> arrived;
  // The promise tells the test when the check's request has reached the server. once limits
  // set_value to the first request, because setting a promise twice throws.
  std::atomic<bool> once{false};
  TestServer silent([&](const HttpRequest&) {
    if (!once.exchange(true)) arrived.set_value();
    HttpReply slow = html("abc");
    slow.delay = 1500ms;
    return slow;
  });
  const std::int64_t id = monitor_for(silent.url("/"));
  auto services = std::make_shared<app::Services>();
  // The dispatcher takes over the fixture's database, and it is handed back at the end for
  // teardown.
  services->db = std::move(db_);
  app::Dispatcher dispatcher(app::command_table(), services);
  // Dispatches a command and returns a future for the callback's (ok, text) pair. The promise is
  // shared so the callback can outlive this lambda's frame.
  auto answer = [&](const std::string& name, const std::string& args) {
    auto done = std::make_shared<std::promise<std::pair<bool, std::string>>>();
    std::future<std::pair<bool, std::string>> reply = done->get_future();
    EXPECT_TRUE(dispatcher.dispatch(name, args, [done](bool ok, std::string text) {
      done->set_value({ok, std::move(text)});
    }));
    return reply;
  };
  const std::string monitor_args = R"({"monitorId":)" + std::to_string(id) + "}";
  auto running = answer("run_local_monitor", monitor_args);
  ASSERT_EQ(arrived.get_future().wait_for(5s), std::future_status::ready);

  auto listed = answer("list_local_monitors", R"({"projectId":"p1"})");
  // Ready at zero wait means the list command answered before dispatch returned, while the check
  // was still waiting. Its latest is null because no snapshot has been stored yet.
  ASSERT_EQ(listed.wait_for(0s), std::future_status::ready);  // answered on this thread
  auto [list_ok, list_text] = listed.get();
  ASSERT_TRUE(list_ok) << list_text;
  EXPECT_EQ(json::Json::parse(list_text)[0]["latest"], nullptr);
  EXPECT_EQ(running.wait_for(0s), std::future_status::timeout);

  ASSERT_EQ(running.wait_for(10s), std::future_status::ready);
  auto [ok, text] = running.get();
  ASSERT_TRUE(ok) << text;
  const json::Json snapshot = json::Json::parse(text);
  EXPECT_EQ(snapshot["status"], 200);
  EXPECT_EQ(snapshot["contentHash"], "ef09e0f4895a251d");
  // A responseMs of at least 1500 shows that the timing covers the server's delay.
  EXPECT_GE(snapshot["responseMs"].get<std::int64_t>(), 1500);

  struct Case {
    std::string name, args, error;
  };
  // Each error names the argument and the command, then the type mismatch: 70000 is outside u16,
  // 1.5 is not an integer, and "1" is a string. The reply text is a JSON string, so it is parsed
  // before the comparison.
  const Case kRefused[] = {
      {"create_local_monitor",
       R"({"input":{"projectId":"p","name":"","url":"https://a.example/","expectedStatus":70000,)"
       R"("intervalMinutes":5,"alertChannels":[]}})",
       "invalid args `input` for command `create_local_monitor`: invalid value: integer `70000`, "
       "expected u16"},
      {"run_local_monitor", R"({"monitorId":1.5})",
       "invalid args `monitorId` for command `run_local_monitor`: invalid type: floating point "
       "`1.5`, expected i64"},
      {"local_monitor_history", R"({"monitorId":"1"})",
       "invalid args `monitorId` for command `local_monitor_history`: invalid type: string "
       "\"1\", expected i64"},
  };
  for (const Case& c : kRefused) {
    SCOPED_TRACE(c.name);
    auto [refused_ok, refused_text] = answer(c.name, c.args).get();
    EXPECT_FALSE(refused_ok);
    EXPECT_EQ(json::Json::parse(refused_text), c.error);
  }
  auto [deleted_ok, deleted_text] = answer("delete_local_monitor", monitor_args).get();
  EXPECT_TRUE(deleted_ok) << deleted_text;
  auto [history_ok, history_text] = answer("local_monitor_history", monitor_args).get();
  EXPECT_TRUE(history_ok);
  // After the delete, the monitor's history reads as an empty array rather than an error.
  EXPECT_EQ(history_text, "[]");
  db_ = std::move(services->db);
}

}  // namespace
}  // namespace quillon::monitor
