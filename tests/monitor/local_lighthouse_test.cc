// The local Lighthouse commands against a stub runner on loopback and a real database file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/monitor/local_lighthouse_internal.h"
#include "core/store/lighthouse_reports.h"
#include "platform/http/address.h"
#include "tests/http/test_server.h"
#include "tests/net/local_db_fixture.h"

namespace quillon::monitor {
namespace {

using json::Json;
using quillon::testing::HttpReply;
using quillon::testing::HttpRequest;
using quillon::testing::TestServer;

// Every host is public for the policy, so that "example.com" needs no network.
Result<std::vector<http::IpAddress>> public_resolver(const std::string&, std::uint16_t) {
  // Every name resolves to one fixed public address, so the URL policy passes without DNS.
  return std::vector<http::IpAddress>{*http::parse_ip_address("93.184.216.34")};
}

// Sets RENDERER_API_TOKEN, or removes it when given null, and removes it again on scope exit so a
// token never carries into the next case or test.
class ScopedToken {
 public:
  explicit ScopedToken(const char* value) {
    if (value)
      ::setenv("RENDERER_API_TOKEN", value, 1);
    else
      ::unsetenv("RENDERER_API_TOKEN");
  }
  ~ScopedToken() { ::unsetenv("RENDERER_API_TOKEN"); }
};

// The runner's answer: a status and a body sent as JSON.
HttpReply runner_reply(int status, std::string body) {
  HttpReply out;
  out.status = status;
  out.headers = {{"Content-Type", "application/json"}};
  out.body = std::move(body);
  return out;
}

// Echoes the requested url into both the result and the HTML, so a stored report can be matched to
// its request. The extra field checks that unknown fields reach a fresh answer, and cached checks
// that the runner's value is overridden.
HttpReply audit_reply(const HttpRequest& request) {
  Json body = Json::parse(request.body);
  Json reply = {{"lighthouseResult", {{"requestedUrl", body["url"]}, {"score", 0.42}}},
                {"reportHtml", "<html>report of " + body["url"].get<std::string>() + "</html>"},
                {"generatedAt", "2026-01-01T00:00:00.000Z"},
                {"runner", "local-lighthouse"},
                {"extra", 7},
                {"cached", "runner's own"}};
  return runner_reply(200, reply.dump());
}

// Each test gets its own database from LocalDbTest. env_for points the runner at the loopback
// server and swaps the policy's resolver, leaving every other LighthouseEnv field at its default.
class LocalLighthouse : public quillon::testing::LocalDbTest {
 protected:
  LighthouseEnv env_for(const TestServer& server) {
    LighthouseEnv env;
    env.runner_url = server.url("/lighthouse");
    env.policy_resolver = &public_resolver;
    return env;
  }
  // force makes a fresh runner request even when a report for this project and URL is stored.
  Result<Json> run(const LighthouseEnv& env, const std::string& project, const std::string& url,
                   bool force = false) {
    return run_local_lighthouse_in(env, db(), project, url, force);
  }
  // Counts rows directly in the table the commands write to, holding the db() lock while the
  // statement runs.
  std::int64_t row_count() {
    auto held = db().lock();
    auto stmt = (*held)->prepare("SELECT count(*) FROM local_lighthouse_reports");
    EXPECT_TRUE(stmt.ok()) << stmt.error();
    EXPECT_TRUE(stmt->step().ok());
    return stmt->column_int(0);
  }
};

// Checks run in order: blank project, URL parse, scheme, then embedded credentials. The first row
// fails on its project although its URL is also invalid. No row reaches the runner.
TEST_F(LocalLighthouse, ChecksRunInOrderBeforeAnythingIsSentOrStored) {
  TestServer runner(&audit_reply);
  const LighthouseEnv env = env_for(runner);
  struct Case {
    std::string project, url, message;
  };
  const Case kCases[] = {
      {"  ", "not a url", "Select a project before running Lighthouse"},
      {"p1", "example.com", "Invalid Lighthouse URL: relative URL without a base"},
      {"p1", "ftp://example.com/file", "Lighthouse accepts only HTTP(S) URLs"},
      {"p1", "http://user:pw@example.com/", "URLs with embedded credentials are not allowed"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url);
    auto r = run(env, c.project, c.url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
  }
  EXPECT_TRUE(runner.requests().empty());
  // Loopback is refused by the real policy unless private destinations are allowed.
  LighthouseEnv strict = env;
  strict.policy_resolver = http::resolve_system;
  ::unsetenv("ALLOW_PRIVATE_OUTBOUND");
  auto refused = run(strict, "p1", "http://127.0.0.1/");
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "Private, local and special-use destinations are not allowed");
  EXPECT_TRUE(runner.requests().empty());
}

TEST_F(LocalLighthouse, StoresNormalisedUrlAndAnswersFromTheCacheUntilForced) {
  TestServer runner(&audit_reply);
  const LighthouseEnv env = env_for(runner);
  ScopedToken no_token(nullptr);

  // The scheme and host are lower-cased and an empty path becomes /. That normalised URL is both
  // what is sent and what keys the cache.
  auto first = run(env, "p1", "HTTP://EXAMPLE.com");
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_EQ(runner.requests().size(), 1u);
  const HttpRequest sent = runner.requests()[0];
  EXPECT_EQ(sent.method, "POST");
  EXPECT_EQ(sent.target, "/lighthouse");
  EXPECT_EQ(sent.body, R"({"url":"http://example.com/"})");
  EXPECT_EQ(sent.header("content-type"), "application/json");
  // With no token set, no Authorization value is sent.
  EXPECT_EQ(sent.header("authorization"), "");
  const Json& a = first.value();
  // The HTML is stored but not returned, and the answer gains reportId and cached in its place.
  EXPECT_FALSE(a.contains("reportHtml"));
  EXPECT_EQ(a["cached"], false);
  EXPECT_EQ(a["extra"], 7);
  EXPECT_EQ(a["runner"], "local-lighthouse");
  EXPECT_EQ(a["lighthouseResult"]["requestedUrl"], "http://example.com/");
  const std::int64_t first_id = a["reportId"].get<std::int64_t>();

  // Same project and normalised URL: answered from the database with no new request. Only stored
  // fields come back, so extra is gone, and generatedAt is the store's timestamp rather than the
  // runner's.
  auto second = run(env, "p1", "http://example.com/");
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(runner.requests().size(), 1u);
  const Json& b = second.value();
  EXPECT_EQ(b["cached"], true);
  EXPECT_EQ(b["reportId"], first_id);
  EXPECT_EQ(b["runner"], "local-lighthouse");
  EXPECT_EQ(b["lighthouseResult"], a["lighthouseResult"]);
  EXPECT_FALSE(b.contains("reportHtml"));
  EXPECT_FALSE(b.contains("extra"));
  EXPECT_EQ(b["generatedAt"].get<std::string>().size(), 19u);  // YYYY-MM-DD HH:MM:SS

  // Another project and a trailing-slash variant are other cache entries.
  ASSERT_TRUE(run(env, "p2", "http://example.com/").ok());
  ASSERT_TRUE(run(env, "p1", "http://example.com/a/").ok());
  ASSERT_TRUE(run(env, "p1", "http://example.com/a").ok());
  // Four misses so far: the p1 root, the p2 root, /a/ and /a, each one runner request.
  EXPECT_EQ(runner.requests().size(), 4u);

  // Forcing adds a new row with a larger id instead of replacing the old one, and later cache hits
  // return the newest row.
  auto forced = run(env, "p1", "http://example.com/", true);
  ASSERT_TRUE(forced.ok()) << forced.error();
  EXPECT_EQ(forced.value()["cached"], false);
  const std::int64_t forced_id = forced.value()["reportId"].get<std::int64_t>();
  EXPECT_GT(forced_id, first_id);
  auto after = run(env, "p1", "http://example.com/");
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(after.value()["reportId"], forced_id);
  // The four misses plus the forced run; the first report is still present for the load below.
  EXPECT_EQ(row_count(), 5);

  // Loads the stored HTML by id. An unknown id passes the database's no-rows text through.
  auto html = load_local_lighthouse_report(db(), first_id);
  ASSERT_TRUE(html.ok()) << html.error();
  EXPECT_EQ(html.value(), "<html>report of http://example.com/</html>");
  auto missing = load_local_lighthouse_report(db(), 999);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "Query returned no rows");
}

// A fresh database has no reports table, and loading passes the database's error through
// unchanged.
TEST_F(LocalLighthouse, ReportBeforeAnyRunHasNoTable) {
  auto r = load_local_lighthouse_report(db(), 1);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "no such table: local_lighthouse_reports");
}

// A blank or whitespace-only token sends no header. Otherwise the token follows "Bearer "
// unchanged, so " s3cret" gives two spaces. The token never appears in the answer.
TEST_F(LocalLighthouse, BearerTokenOnlyWhenNotBlank) {
  TestServer runner(&audit_reply);
  const LighthouseEnv env = env_for(runner);
  struct Case {
    const char* token;
    std::string header;
  };
  const Case kCases[] = {{"", ""}, {"  \t", ""}, {" s3cret", "Bearer  s3cret"}};
  int n = 0;
  for (const Case& c : kCases) {
    ScopedToken token(c.token);
    // force and a distinct URL per row give each row exactly one request, at index n.
    auto r = run(env, "p1", "http://example.com/" + std::to_string(n), true);
    ASSERT_TRUE(r.ok()) << r.error();
    EXPECT_EQ(runner.requests().at(n).header("authorization"), c.header) << '"' << c.token << '"';
    EXPECT_EQ(r.value().dump().find("s3cret"), std::string::npos);
    ++n;
  }
}

TEST_F(LocalLighthouse, RunnerFailuresStoreNothing) {
  // Picks the failure by the URL found in the request body.
  TestServer runner([](const HttpRequest& request) {
    const std::string body = request.body;
    if (body.find("/500") != std::string::npos) return runner_reply(500, "Chromium crashed");
    if (body.find("/bad") != std::string::npos) return runner_reply(200, "not json");
    if (body.find("/none") != std::string::npos) return runner_reply(200, R"({"runner":"x"})");
    if (body.find("/list") != std::string::npos) return runner_reply(200, "[1]");
    return runner_reply(200, R"({"lighthouseResult":null,"reportHtml":5})");
  });
  const LighthouseEnv env = env_for(runner);
  struct Case {
    std::string path, message;
  };
  // A non-2xx status reports the status, its reason phrase and the runner's body. A JSON answer
  // that is not an object, or that lacks lighthouseResult, counts as no audit.
  const Case kCases[] = {
      {"/500", "Local Lighthouse test failed (500 Internal Server Error): Chromium crashed"},
      {"/none", "Local Lighthouse returned no audit result"},
      {"/list", "Local Lighthouse returned no audit result"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.path);
    auto r = run(env, "p1", "http://example.com" + c.path);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), c.message);
  }
  auto bad = run(env, "p1", "http://example.com/bad");
  ASSERT_FALSE(bad.ok());
  // The parser's own message follows this prefix, so only the prefix is compared.
  EXPECT_EQ(bad.error().rfind("Local Lighthouse returned invalid JSON: ", 0), 0u) << bad.error();
  // None of the failures above stored a row.
  EXPECT_EQ(row_count(), 0);

  // A null result is an audit; an HTML report that is not text is stored as the empty text.
  auto null_result = run(env, "p1", "http://example.com/null");
  ASSERT_TRUE(null_result.ok()) << null_result.error();
  EXPECT_TRUE(null_result.value()["lighthouseResult"].is_null());
  EXPECT_FALSE(null_result.value().contains("reportHtml"));
  auto html =
      load_local_lighthouse_report(db(), null_result.value()["reportId"].get<std::int64_t>());
  ASSERT_TRUE(html.ok());
  EXPECT_EQ(html.value(), "");
  // The stored null result is found again, so a null counts as a cache hit.
  auto cached = run(env, "p1", "http://example.com/null");
  ASSERT_TRUE(cached.ok());
  EXPECT_EQ(cached.value()["cached"], true);
  EXPECT_TRUE(cached.value()["lighthouseResult"].is_null());

  LighthouseEnv down = env;
  // Points the runner URL where no test server answers. Only the fixed prefix of the resulting
  // error is compared, since the transport error follows it.
  down.runner_url = "http://127.0.0.1:9/lighthouse";
  auto unavailable = run(down, "p1", "http://example.com/other");
  ASSERT_FALSE(unavailable.ok());
  EXPECT_EQ(unavailable.error().rfind(
                "Local Lighthouse runner is unavailable at http://localhost:18081: ", 0),
            0u)
      << unavailable.error();
  // Still only the null-result row: an unreachable runner stores nothing.
  EXPECT_EQ(row_count(), 1);
}

}  // namespace
}  // namespace quillon::monitor
