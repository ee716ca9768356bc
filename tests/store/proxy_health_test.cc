/*
 * These tests check how proxy test results are recorded and listed for each project. Every
 * recorded diagnostic is added to its proxy's running totals: attempts, successes, average
 * latency, last status and last error. The listing is sorted by success rate and then by lower
 * average latency. Clearing removes one project's rows only. The JSON writers are checked for key
 * order. A last test covers the auth-profile rows: writing a name again updates it in place,
 * lookups match names exactly, and deletes are repeatable.
 */
#include "core/store/proxy_health.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/auth_profiles.h"
#include "tests/store/storage_fixture.h"

namespace quillon::store {
namespace {

using testing::StorageTest;

class ProxyHealthStore : public StorageTest {
 protected:
  // The diagnostic fields are proxy, reachable, status, latency in ms and error. Recording runs on
  // the connection handed out by with_db, and its Result is returned.
  void record(const std::string& project, const std::vector<ProxyDiagnostic>& results) {
    Result<void> r =
        with_db([&](Connection& c) { return record_proxy_health(c, project, results); });
    ASSERT_TRUE(r.ok()) << r.error();
  }
  std::vector<ProxyHealth> list(const std::string& project) {
    Result<std::vector<ProxyHealth>> rows = list_proxy_health(db(), project);
    EXPECT_TRUE(rows.ok()) << rows.error();
    return rows.ok() ? rows.value() : std::vector<ProxyHealth>{};
  }
};

// Worked totals: slow has 900 and 300 ms for an average of 600, 2 of 2 reachable, and its last
// status 502 comes from the second batch. Flaky has 50 and 250 ms for an average of 150, 1 of 2
// reachable, so 50%, and takes the later failure's status and error.
TEST_F(ProxyHealthStore, AddsEachTestToItsLabelsTotalsAndListsBestFirst) {
  record("p1", {{"http://slow:1", true, 200, 900, ""},
                {"http://dead:1", false, 0, 120, "Connection refused"},
                {"http://fast:1", true, 403, 100, ""},
                {"http://flaky:1", true, 200, 50, ""}});
  record("p1", {{"http://flaky:1", false, 0, 250, "Operation timed out"},
                {"http://slow:1", true, 502, 300, ""}});
  // Results for "p2" are kept apart and do not change the "p1" totals for the same proxy.
  record("p2", {{"http://fast:1", false, 0, 5, "refused"}});

  const std::vector<ProxyHealth> rows = list("p1");
  ASSERT_EQ(rows.size(), 4u);
  EXPECT_EQ(rows[0].proxy, "http://fast:1");   // 100 %, 100 ms
  EXPECT_EQ(rows[1].proxy, "http://slow:1");   // 100 %, 600 ms
  EXPECT_EQ(rows[2].proxy, "http://flaky:1");  // 50 %
  EXPECT_EQ(rows[3].proxy, "http://dead:1");   // 0 %
  EXPECT_EQ(rows[1].attempts, 2);
  EXPECT_EQ(rows[1].successes, 2);
  EXPECT_EQ(rows[1].average_latency_ms, 600.0);
  EXPECT_EQ(rows[1].last_status, 502);
  EXPECT_EQ(rows[2].success_rate, 50.0);
  EXPECT_EQ(rows[2].average_latency_ms, 150.0) << "failed tests count in the average";
  EXPECT_EQ(rows[2].last_status, 0);
  EXPECT_EQ(rows[2].last_error, "Operation timed out");
  EXPECT_EQ(rows[3].attempts, 1);
  EXPECT_EQ(rows[3].success_rate, 0.0);
  EXPECT_EQ(rows[3].average_latency_ms, 120.0);
  EXPECT_FALSE(rows[3].updated_at.empty());
  // Success rate and average latency are written as floating-point numbers, even when they are
  // whole.
  EXPECT_EQ(write_proxy_health(rows[3]).dump(),
            R"({"proxy":"http://dead:1","attempts":1,"successes":0,"successRate":0.0,)"
            R"("averageLatencyMs":120.0,"lastStatus":0,"lastError":"Connection refused",)"
            R"("updatedAt":")" +
                rows[3].updated_at + R"("})");
  EXPECT_EQ(list("p2").size(), 1u);

  // Clearing is per project, so "p2" keeps its row.
  ASSERT_TRUE(clear_proxy_health(db(), "p1").ok());
  EXPECT_TRUE(list("p1").empty());
  EXPECT_EQ(list("p2").size(), 1u);
}

TEST_F(ProxyHealthStore, WritesTheDiagnosticInKeyOrder) {
  // The diagnostic is written with its keys in a fixed order, with latency as an integer.
  EXPECT_EQ(write_proxy_diagnostic({"socks5://p:1080", false, 0, 12, "refused"}).dump(),
            R"({"proxy":"socks5://p:1080","reachable":false,"status":0,"latencyMs":12,)"
            R"("error":"refused"})");
}

TEST_F(ProxyHealthStore, AuthProfileRowsUpdateInPlaceAndListNewestFirst) {
  with_db([](Connection& c) {
    // Writing "a" a second time with a new login URL updates the existing row, which leaves three
    // rows.
    for (const char* name : {"b", "a", "c"}) {
      EXPECT_TRUE(
          put_auth_profile_row(c, "p1", name, "https://x.example/", std::string("p1:") + name)
              .ok());
    }
    EXPECT_TRUE(put_auth_profile_row(c, "p1", "a", "https://y.example/", "p1:a").ok());
  });
  // All times are forced equal, then c is made later, so the order comes from the stored time. For
  // the tie, a, created after b, is listed before b.
  exec("UPDATE auth_profiles SET updated_at='2026-01-01 00:00:00'");
  exec("UPDATE auth_profiles SET updated_at='2026-02-01 00:00:00' WHERE name='c'");
  auto rows = with_db([](Connection& c) { return list_auth_profile_rows(c, "p1"); });
  ASSERT_TRUE(rows.ok()) << rows.error();
  ASSERT_EQ(rows->size(), 3u);
  EXPECT_EQ((*rows)[0].name, "c");
  EXPECT_EQ((*rows)[1].name, "a");
  EXPECT_EQ((*rows)[1].login_url, "https://y.example/");
  EXPECT_EQ((*rows)[2].name, "b");
  with_db([](Connection& c) {
    // The lookup returns a Result holding an optional account. Names must match exactly, so " a"
    // with a leading space is not found.
    EXPECT_EQ(find_auth_profile_account(c, "p1", "a").value(), std::optional<std::string>("p1:a"));
    EXPECT_EQ(find_auth_profile_account(c, "p1", " a").value(), std::nullopt);
    EXPECT_TRUE(delete_auth_profile_row(c, "p1", "a").ok());
    // Deleting a row that is already gone still succeeds.
    EXPECT_TRUE(delete_auth_profile_row(c, "p1", "a").ok());
    EXPECT_EQ(auth_profile_names(c, "p1").value().size(), 2u);
  });
}

}  // namespace
}  // namespace quillon::store
