// The local monitor store on a real database file opened by the start-up code.
#include "core/store/monitor_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/project_data.h"
#include "tests/store/storage_fixture.h"

namespace quillon::store {
namespace {

using testing::StorageTest;

// Only the URL and interval vary. Project "p1", name "Home", expected status 200 and the two alert
// channels stay fixed, so later checks can compare stored fields against these values.
LocalMonitorInput input_for(std::string url, std::int64_t interval = 15) {
  return LocalMonitorInput{"p1", "Home", std::move(url), 200, interval, {"in-app", "email"}};
}

class MonitorStore : public StorageTest {
 protected:
  // On failure this records a non-fatal failure and returns -1, so the test goes on with an id
  // that matches no row.
  std::int64_t create(const LocalMonitorInput& input) {
    Result<std::int64_t> id = create_local_monitor(db(), input);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? id.value() : -1;
  }
  // Appends one snapshot per hash, oldest first.
  void add_snapshots(std::int64_t monitor, const std::vector<std::string>& hashes) {
    // An ASSERT inside the lambda returns only from the lambda. A failed insert therefore skips
    // the remaining hashes, but the test itself keeps running.
    with_db([&](Connection& c) {
      for (const std::string& hash : hashes) {
        // Only status and content hash are set; every other field keeps its default.
        LocalMonitorSnapshot s;
        s.status = 200;
        s.content_hash = hash;
        Result<void> r = insert_local_monitor_snapshot(c, monitor, s);
        ASSERT_TRUE(r.ok()) << r.error();
      }
    });
  }
  // The history comes back newest first, as the 500-row test shows by comparing front and back
  // ids. Reversing it lines the flags up with the hashes in the order they were added.
  std::vector<bool> changed_oldest_first(std::int64_t monitor) {
    Result<std::vector<LocalMonitorSnapshot>> history = local_monitor_history(db(), monitor);
    EXPECT_TRUE(history.ok()) << history.error();
    std::vector<bool> out;
    if (!history.ok()) return out;
    for (auto it = history->rbegin(); it != history->rend(); ++it) out.push_back(it->changed);
    return out;
  }
};

// Intervals of zero or below are stored as 1. A URL with mixed case or surrounding spaces is
// accepted and stored exactly as given. A refused URL yields the exact message and inserts no row.
TEST_F(MonitorStore, CreateChecksTheUrlAndStoresTheIntervalAtLeastOne) {
  struct Case {
    std::string url;
    std::int64_t interval;
    std::string error;  // empty: created
    std::int64_t stored_interval;
  };
  const Case kCases[] = {
      {"https://example.com/", 0, "", 1},
      {"https://example.com/", -5, "", 1},
      {"https://example.com/", 1440, "", 1440},
      {"HTTP://Example.com/", 15, "", 15},
      {"  https://example.com/health ", 5, "", 5},
      {"ftp://x", 15, "Only HTTP(S) URLs are supported", 0},
      {"example", 15, "Enter a valid HTTP(S) URL", 0},
      {"", 15, "Enter a valid HTTP(S) URL", 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.url + " / " + std::to_string(c.interval));
    // The count is taken per case because earlier cases have already added rows. A refused case
    // must leave the count exactly where it was.
    const std::int64_t before = scalar("SELECT COUNT(*) FROM local_monitor_rules");
    Result<std::int64_t> id = create_local_monitor(db(), input_for(c.url, c.interval));
    if (!c.error.empty()) {
      ASSERT_FALSE(id.ok());
      EXPECT_EQ(id.error(), c.error);
      EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_monitor_rules"), before);
      continue;
    }
    ASSERT_TRUE(id.ok()) << id.error();
    const std::string where = " FROM local_monitor_rules WHERE id=" + std::to_string(*id);
    EXPECT_EQ(scalar("SELECT interval_minutes" + where), c.stored_interval);
    EXPECT_EQ(texts("SELECT url" + where), std::vector<std::string>{c.url});
    // Alert channels are stored as compact JSON array text.
    EXPECT_EQ(texts("SELECT alert_channels" + where),
              std::vector<std::string>{R"(["in-app","email"])"});
    // A newly created monitor starts enabled.
    EXPECT_EQ(scalar("SELECT enabled" + where), 1);
  }
}

// The decoder accepts only whole numbers from 0 to 65535 for expectedStatus. Any other value fails
// with the decoder's own message, which is passed through unchanged.
TEST_F(MonitorStore, InputDecoderRefusesStatusesOutsideSixteenBits) {
  struct Case {
    std::string status;  // JSON text of expectedStatus
    std::string error;   // empty: read
  };
  const Case kCases[] = {
      {"0", ""},
      {"65535", ""},
      {"70000", "invalid value: integer `70000`, expected u16"},
      {"200.5", "invalid type: floating point `200.5`, expected u16"},
      {"-1", "invalid value: integer `-1`, expected u16"},
      {"\"200\"", "invalid type: string \"200\", expected u16"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.status);
    // The body carries an unknown "extra" key and a negative interval. The success cases prove
    // that extra keys are tolerated and that the interval is not clamped at decode time, only
    // later on create.
    const json::Json value = json::Json::parse(
        R"({"projectId":"p","name":"","url":"https://a.example/","expectedStatus":)" + c.status +
        R"(,"intervalMinutes":-3,"alertChannels":[],"extra":true})");
    Result<LocalMonitorInput> read = read_local_monitor_input(value);
    if (c.error.empty()) {
      ASSERT_TRUE(read.ok()) << read.error();
      // std::stoi is used only on the success cases, "0" and "65535", which are plain integers.
      EXPECT_EQ(read->expected_status, std::stoi(c.status));
      EXPECT_EQ(read->interval_minutes, -3);
    } else {
      ASSERT_FALSE(read.ok());
      EXPECT_EQ(read.error(), c.error);
    }
  }
  // With every field except url present, the error names the missing field.
  Result<LocalMonitorInput> missing = read_local_monitor_input(
      json::Json::parse(R"({"projectId":"p","name":"","expectedStatus":200,"intervalMinutes":1,)"
                        R"("alertChannels":[]})"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), "missing field `url`");
}

// The listing is newest first and limited to one project. Channel text that is not a JSON list of
// strings reads as an empty list. Each monitor carries its newest snapshot, if it has any.
TEST_F(MonitorStore, ListsNewestFirstWithLatestAndTolerantChannels) {
  LocalMonitorInput none = input_for("https://a.example/");
  none.alert_channels = {};
  const std::int64_t first = create(none);
  const std::int64_t second = create(input_for("https://b.example/"));
  const std::int64_t broken = create(input_for("https://c.example/"));
  // The text "[1,2]" is valid JSON but not a list of strings, so it must read as empty.
  exec("UPDATE local_monitor_rules SET alert_channels='[1,2]' WHERE id=" + std::to_string(broken));
  // This row is inserted last through raw SQL, so it is the newest and is listed first, even with
  // channels that are not JSON.
  exec(
      "INSERT INTO local_monitor_rules(project_id,name,url,alert_channels) VALUES('p1','x',"
      "'https://d.example/','not json')");
  // This monitor belongs to another project and must not appear in the "p1" listing.
  create(LocalMonitorInput{"other", "Other", "https://e.example/", 200, 5, {}});
  add_snapshots(second, {"aaaa", "bbbb"});

  Result<std::vector<LocalMonitor>> listed = list_local_monitors(db(), "p1");
  ASSERT_TRUE(listed.ok()) << listed.error();
  ASSERT_EQ(listed->size(), 4u);
  EXPECT_EQ((*listed)[0].url, "https://d.example/");
  EXPECT_TRUE((*listed)[0].alert_channels.empty());
  EXPECT_EQ((*listed)[1].id, broken);
  EXPECT_TRUE((*listed)[1].alert_channels.empty());
  EXPECT_EQ((*listed)[2].id, second);
  ASSERT_TRUE((*listed)[2].latest.has_value());
  EXPECT_EQ((*listed)[2].latest->content_hash, "bbbb");
  // In the listing, the latest snapshot's changed flag is false even though "bbbb" differs from
  // "aaaa" before it. Only the history computes changes.
  EXPECT_FALSE((*listed)[2].latest->changed);
  EXPECT_EQ((*listed)[3].id, first);
  EXPECT_FALSE((*listed)[3].latest.has_value());
  // An empty channel list is stored as "[]".
  EXPECT_EQ(
      texts("SELECT alert_channels FROM local_monitor_rules WHERE id=" + std::to_string(first)),
      std::vector<std::string>{"[]"});

  // The writer emits keys in a fixed order, and a monitor without snapshots gets "latest":null.
  const json::Json written = write_local_monitor((*listed)[3]);
  EXPECT_EQ(
      written.dump(),
      R"({"id":)" + std::to_string(first) +
          R"(,"projectId":"p1","name":"Home","url":"https://a.example/","expectedStatus":200,)"
          R"("intervalMinutes":15,"alertChannels":[],"enabled":true,"createdAt":")" +
          (*listed)[3].created_at + R"(","latest":null})");
  EXPECT_EQ((*listed)[3].created_at.size(), 19u);  // YYYY-MM-DD HH:MM:SS
  // An unknown project lists as empty rather than failing.
  EXPECT_TRUE(list_local_monitors(db(), "nobody")->empty());
}

// A check counts as changed only when it and its immediate predecessor both have hashes and they
// differ. For h1, h2, h2, h1 that gives false, true, false, true. The first check is never
// changed.
TEST_F(MonitorStore, HistoryComparesEachCheckWithItsPredecessor) {
  struct Case {
    std::vector<std::string> hashes;  // in check order
    std::vector<bool> changed;
  };
  const Case kCases[] = {
      // A change across a failed check (empty hash) is not reported.
      {{"h1", "", "h2"}, {false, false, false}},
      {{"h1", "h1", "h2"}, {false, false, true}},
      {{"h1", "h2", "h2", "h1"}, {false, true, false, true}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(::testing::PrintToString(c.hashes));
    const std::int64_t monitor = create(input_for("https://a.example/"));
    add_snapshots(monitor, c.hashes);
    EXPECT_EQ(changed_oldest_first(monitor), c.changed);
  }
  // An unknown monitor id gives an empty history, not an error.
  EXPECT_TRUE(local_monitor_history(db(), 9999)->empty());
}

// There are 501 checks: "first", then 500 "later". Only the newest 500 come back. The oldest of
// these is still compared with the dropped 501st, so it alone reads as changed.
TEST_F(MonitorStore, HistoryKeepsTheNewest500AndComparesTheOldestWithTheOneBeyond) {
  const std::int64_t monitor = create(input_for("https://a.example/"));
  std::vector<std::string> hashes(501, "later");
  hashes[0] = "first";
  add_snapshots(monitor, hashes);
  Result<std::vector<LocalMonitorSnapshot>> history = local_monitor_history(db(), monitor);
  ASSERT_TRUE(history.ok()) << history.error();
  ASSERT_EQ(history->size(), 500u);
  EXPECT_GT(history->front().id, history->back().id);
  EXPECT_TRUE(history->back().changed);  // compared with the 501st, "first"
  for (std::size_t i = 0; i + 1 < history->size(); ++i) EXPECT_FALSE((*history)[i].changed);
}

// Deleting a monitor removes its snapshots, and deleting an unknown id succeeds. Deleting a
// project's rows removes that project's monitors and snapshots and leaves other projects alone.
TEST_F(MonitorStore, DeletingAMonitorOrItsProjectRemovesTheSnapshots) {
  const std::int64_t gone = create(input_for("https://a.example/"));
  const std::int64_t kept = create(input_for("https://b.example/"));
  add_snapshots(gone, {"a", "b"});
  add_snapshots(kept, {"c"});
  ASSERT_TRUE(delete_local_monitor(db(), gone).ok());
  ASSERT_TRUE(delete_local_monitor(db(), 424242).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_monitor_snapshots WHERE monitor_id=" +
                   std::to_string(gone)),
            0);
  // The one remaining snapshot is the kept monitor's "c".
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_monitor_snapshots"), 1);

  const std::int64_t other = create(LocalMonitorInput{"p2", "", "https://c.example/", 200, 5, {}});
  add_snapshots(other, {"d"});
  with_db([](Connection& c) {
    Result<void> r = delete_project_rows(c, "p1");
    ASSERT_TRUE(r.ok()) << r.error();
  });
  EXPECT_EQ(texts("SELECT project_id FROM local_monitor_rules"), std::vector<std::string>{"p2"});
  EXPECT_EQ(texts("SELECT monitor_id FROM local_monitor_snapshots"),
            std::vector<std::string>{std::to_string(other)});
}

// The check lookup returns the URL and expected status only while the monitor is enabled. For a
// monitor with no snapshots stored, local_monitor_snapshot finds nothing.
TEST_F(MonitorStore, CheckLookupSeesOnlyEnabledMonitors) {
  const std::int64_t id = create(LocalMonitorInput{"p1", "", "https://a.example/", 301, 5, {}});
  with_db([&](Connection& c) {
    std::optional<MonitorTarget> target = enabled_local_monitor(c, id);
    ASSERT_TRUE(target.has_value());
    EXPECT_EQ(target->url, "https://a.example/");
    EXPECT_EQ(target->expected_status, 301);
    EXPECT_FALSE(local_monitor_snapshot(c, id, 0).has_value());
  });
  exec("UPDATE local_monitor_rules SET enabled=0 WHERE id=" + std::to_string(id));
  with_db([&](Connection& c) { EXPECT_FALSE(enabled_local_monitor(c, id).has_value()); });
}

}  // namespace
}  // namespace quillon::store
