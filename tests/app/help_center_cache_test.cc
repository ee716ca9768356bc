/*
 * Tests the Help Center cache: save and load under an exact key with an injected clock, freshness
 * from the saved time, refusal of blank keys and of content that is not an object, and the two
 * commands through the dispatcher. `at` builds a clock that always returns a fixed second, and a
 * failing clock simulates a clock set before 1970. `put_row` writes rows through the store layer
 * directly, so tests can plant any payload or time.
 */
#include "core/app/help_center_cache.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "core/app/command_table.h"
#include "core/app/dispatcher.h"
#include "core/store/help_center_cache.h"
#include "tests/app/home_db_test.h"

namespace quillon::app {
namespace {

using json::Json;

// A fixed "now". An entry expires 604,800 s (seven days) after its fetch time.
constexpr std::int64_t kNow = 1'800'000'000;
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

class HelpCenterCache : public testing::HomeDbTest {
 protected:
  UnixClock at(std::int64_t seconds) {
    // A clock that always returns `seconds`, so freshness does not depend on the real time.
    return [seconds]() -> Result<std::int64_t> { return seconds; };
  }
  // Writing through the store layer skips the save checks, so invalid JSON and extreme times can
  // be stored.
  void put_row(const std::string& key, const std::string& payload, std::int64_t fetched_at) {
    auto held = db_->lock();
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE(store::write_help_center_cache(**held, key, {payload, fetched_at}).ok());
  }
};

TEST_F(HelpCenterCache, FreshnessFollowsTheSavedTimeAndTheClock) {
  struct Case {
    const char* name;
    std::int64_t fetched_at;
    std::int64_t now;
    std::int64_t expires_at;
    bool fresh;
  };
  // `expires_at` is `fetched_at` + 604,800, capped at the largest int64: `kMax - 10` would
  // overflow, so it gives `kMax`. An entry is fresh while now is below `expires_at` (604,799 s ago
  // is fresh, 604,800 s ago is not). A fetch time of zero or below is reported stale even when now
  // is earlier.
  const Case kCases[] = {
      {"saved 604,799 s ago", kNow - 604799, kNow, kNow + 1, true},
      {"saved 604,800 s ago", kNow - 604800, kNow, kNow, false},
      {"saved just now", kNow, kNow, kNow + 604800, true},
      {"fetched_at 0", 0, 10, 604800, false},
      {"fetched_at negative", -5, -100, 604795, false},
      {"fetched_at near the largest value", kMax - 10, kNow, kMax, true},
      {"fetched_at the largest value", kMax, kNow, kMax, true},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    put_row("help-center:v1", R"({"version":"1"})", c.fetched_at);
    auto entry = load_help_center_cache_at(*db_, "help-center:v1", at(c.now));
    ASSERT_TRUE(entry.ok()) << entry.error();
    ASSERT_TRUE(entry.value().has_value());
    EXPECT_EQ(entry.value()->fetched_at, c.fetched_at);
    EXPECT_EQ(entry.value()->expires_at, c.expires_at);
    EXPECT_EQ(entry.value()->is_fresh, c.fresh);
  }
}

TEST_F(HelpCenterCache, SaveThenLoadGivesTheContentBackUnderTheExactKey) {
  const Json content = Json::parse(R"({"version":"3","topics":[{"id":"a"}],"title":"Help"})");
  // The second save uses the key with a leading blank. Keys are not trimmed, so it does not
  // replace the first row.
  ASSERT_TRUE(save_help_center_cache_at(*db_, "help-center:v1", content, at(kNow - 100)).ok());
  ASSERT_TRUE(save_help_center_cache_at(*db_, " help-center:v1", Json::object(), at(kNow)).ok());

  auto entry = load_help_center_cache_at(*db_, "help-center:v1", at(kNow));
  ASSERT_TRUE(entry.ok() && entry.value().has_value());
  EXPECT_EQ(entry.value()->content, content);
  EXPECT_EQ(entry.value()->fetched_at, kNow - 100);
  // The rendered entry uses camelCase fields: fetchedAt 1,799,999,900 plus 604,800 gives expiresAt
  // 1,800,604,700. The content keys keep the order they were saved in.
  EXPECT_EQ(write_help_center_cache_entry(*entry.value()).dump(),
            R"({"content":{"version":"3","topics":[{"id":"a"}],"title":"Help"},)"
            R"("fetchedAt":1799999900,"expiresAt":1800604700,"isFresh":true})");

  // The key with a leading blank is a row of its own, holding the empty object.
  auto blank_led = load_help_center_cache_at(*db_, " help-center:v1", at(kNow));
  ASSERT_TRUE(blank_led.ok() && blank_led.value().has_value());
  EXPECT_EQ(blank_led.value()->content, Json::object());

  // A second save replaces payload and time.
  ASSERT_TRUE(
      save_help_center_cache_at(*db_, "help-center:v1", Json{{"version", "4"}}, at(kNow + 5)).ok());
  // The reload uses the clock of the second save, so that save's time is the one read back.
  entry = load_help_center_cache_at(*db_, "help-center:v1", at(kNow + 5));
  ASSERT_TRUE(entry.ok() && entry.value().has_value());
  EXPECT_EQ(entry.value()->content, (Json{{"version", "4"}}));
  EXPECT_EQ(entry.value()->fetched_at, kNow + 5);
}

TEST_F(HelpCenterCache, NoRowOrAPayloadThatIsNotJsonLoadsAsNothing) {
  // A missing row and a payload that is not JSON both load as success with no entry, not as an
  // error.
  auto missing = load_help_center_cache_at(*db_, "help-center:v1", at(kNow));
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(missing.value().has_value());
  put_row("help-center:v1", "{not json", kNow);
  auto broken = load_help_center_cache_at(*db_, "help-center:v1", at(kNow));
  ASSERT_TRUE(broken.ok());
  EXPECT_FALSE(broken.value().has_value());
}

TEST_F(HelpCenterCache, ABlankKeyOrContentThatIsNoObjectIsRefusedAndWritesNothing) {
  struct Case {
    const char* key;
    const char* content;
  };
  // Blank keys include an ideographic space followed by a tab, so the blank check covers more than
  // ASCII blanks. Arrays, strings, numbers and null are refused as content. Each refusal leaves no
  // row behind, as the load afterwards shows.
  const Case kCases[] = {
      {"", "{}"},
      {"   ", "{}"},
      {"\u3000\t", "{}"},
      {"help-center:v1", "[]"},
      {"help-center:v1", R"("text")"},
      {"help-center:v1", "5"},
      {"help-center:v1", "null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.key) + " / " + c.content);
    auto saved = save_help_center_cache_at(*db_, c.key, Json::parse(c.content), at(kNow));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), kInvalidHelpCenterEntryText);
    auto entry = load_help_center_cache_at(*db_, c.key, at(kNow));
    ASSERT_TRUE(entry.ok());
    EXPECT_FALSE(entry.value().has_value());
  }
}

TEST_F(HelpCenterCache, AClockBefore1970FailsBothCommands) {
  // The clock's error is passed through unchanged by both save and load, and load fails even
  // though a row exists.
  const UnixClock broken = []() -> Result<std::int64_t> { return fail("clock before 1970"); };
  auto saved = save_help_center_cache_at(*db_, "help-center:v1", Json::object(), broken);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), "clock before 1970");
  put_row("help-center:v1", "{}", kNow);
  auto loaded = load_help_center_cache_at(*db_, "help-center:v1", broken);
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), "clock before 1970");
}

TEST_F(HelpCenterCache, TheCommandsTakeTheirArgumentsFromTheFrontEnd) {
  auto services = std::make_shared<Services>();
  services->db = std::move(db_);
  // No runtime is set, and the callback stores only the latest reply, which the checks read right
  // after each `dispatch`.
  Dispatcher dispatcher(command_table(), services);
  std::string reply;
  bool ok = false;
  auto answer = [&](bool success, std::string text) {
    ok = success;
    reply = std::move(text);
  };
  ASSERT_TRUE(dispatcher.dispatch("save_help_center_cache",
                                  R"({"cacheKey":"help-center:v1","content":{"b":1,"a":[2]}})",
                                  answer));
  EXPECT_TRUE(ok) << reply;
  // A save with no result replies with JSON `null`.
  EXPECT_EQ(reply, "null");
  ASSERT_TRUE(
      dispatcher.dispatch("load_help_center_cache", R"({"cacheKey":"help-center:v1"})", answer));
  ASSERT_TRUE(ok) << reply;
  const Json entry = Json::parse(reply);
  EXPECT_EQ(entry.at("content"), Json::parse(R"({"b":1,"a":[2]})"));
  EXPECT_TRUE(entry.at("isFresh").get<bool>());
  ASSERT_TRUE(dispatcher.dispatch("save_help_center_cache",
                                  R"({"cacheKey":"help-center:v1","content":[1]})", answer));
  EXPECT_FALSE(ok);
  EXPECT_EQ(reply, R"("Invalid Help Center cache entry")");
  // An unknown key loads as JSON `null`, not as an error.
  ASSERT_TRUE(dispatcher.dispatch("load_help_center_cache", R"({"cacheKey":"other"})", answer));
  EXPECT_EQ(reply, "null");
  // The database is moved back into `db_`, where it was before the move into Services.
  db_ = std::move(services->db);
}

}  // namespace
}  // namespace quillon::app
