// The rank tracker store on a real database file opened by the start-up code. Snapshot times
// are set by inserting checked_at directly, relative to the database's clock.
#include "core/store/rank_tracker_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/store/storage_fixture.h"

namespace quillon::store {
namespace {

using testing::StorageTest;

class RankTrackerStore : public StorageTest {
 protected:
  // On failure this records a non-fatal failure and returns -1.
  std::int64_t create(const std::string& project, const std::string& keyword,
                      const std::string& domain, const std::string& country = "us",
                      const std::string& language = "en") {
    Result<std::int64_t> id =
        create_local_rank_tracker(db(), project, keyword, domain, country, language);
    EXPECT_TRUE(id.ok()) << id.error();
    return id.ok() ? id.value() : -1;
  }
  void save(std::int64_t tracker, std::int64_t position, const std::string& url) {
    Result<void> r = save_local_rank_snapshot(db(), tracker, position, url);
    ASSERT_TRUE(r.ok()) << r.error();
  }
  // A snapshot whose checked_at is the database's now shifted by the given modifiers.
  void save_at(std::int64_t tracker, std::int64_t position, const std::string& modifiers) {
    // The modifiers are pasted after 'now' inside datetime(), so each one starts with a comma. For
    // example, ",'-2 days'" gives datetime('now','-2 days'), and an empty string gives the current
    // time.
    exec("INSERT INTO local_rank_snapshots(tracker_id,position,ranking_url,checked_at) VALUES(" +
         std::to_string(tracker) + "," + std::to_string(position) +
         ",'https://a.example/',datetime('now'" + modifiers + "))");
  }
  // With due_only set, only trackers that have no snapshot or whose latest snapshot is at least a
  // day old are kept.
  std::vector<LocalRankTracker> list(const std::string& project, bool due_only) {
    Result<std::vector<LocalRankTracker>> listed =
        list_local_rank_trackers(db(), project, due_only);
    EXPECT_TRUE(listed.ok()) << listed.error();
    return listed.ok() ? std::move(listed).value() : std::vector<LocalRankTracker>{};
  }
  std::vector<std::int64_t> ids(const std::string& project, bool due_only) {
    std::vector<std::int64_t> out;
    for (const LocalRankTracker& t : list(project, due_only)) out.push_back(t.id);
    return out;
  }
  // Snapshots are counted with SQL directly, apart from the listing.
  std::int64_t snapshots_of(std::int64_t tracker) {
    return scalar("SELECT COUNT(*) FROM local_rank_snapshots WHERE tracker_id=" +
                  std::to_string(tracker));
  }
};

// Creating a tracker with the same project, keyword, domain, country and language returns the
// existing id. It enables the tracker again and keeps its snapshots.
TEST_F(RankTrackerStore, TheSameFiveValuesKeepOneRowItsIdAndItsSnapshots) {
  const std::int64_t id = create("p1", "seo audit", "demo.example");
  save(id, 4, "https://demo.example/a");
  exec("UPDATE local_rank_trackers SET enabled=0 WHERE id=" + std::to_string(id));
  EXPECT_TRUE(list("p1", false).empty());  // a disabled tracker is never listed

  EXPECT_EQ(create("p1", "seo audit", "demo.example"), id);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_rank_trackers"), 1);
  EXPECT_EQ(snapshots_of(id), 1);
  ASSERT_EQ(ids("p1", false), std::vector<std::int64_t>{id});  // enabled again

  // Any one of the five values differing, byte-wise, makes another tracker.
  struct Case {
    const char *project, *keyword, *domain, *country, *language;
  };
  const Case kCases[] = {
      {"p2", "seo audit", "demo.example", "us", "en"},
      {"p1", "SEO audit", "demo.example", "us", "en"},
      {"p1", "seo audit", "www.demo.example", "us", "en"},
      {"p1", "seo audit", "demo.example", "gb", "en"},
      {"p1", "seo audit", "demo.example", "us", "pl"},
      {"", "", "", "", ""},  // stored unaltered, empty text too
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.project) + "|" + c.keyword + "|" + c.domain);
    const std::int64_t other = create(c.project, c.keyword, c.domain, c.country, c.language);
    EXPECT_NE(other, id);
    // Repeating a case returns that case's tracker, not a new one.
    EXPECT_EQ(create(c.project, c.keyword, c.domain, c.country, c.language), other);
  }
  // That is the original tracker plus one for each of the six cases.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_rank_trackers"), 7);
}

TEST_F(RankTrackerStore, ListsLatestAndPreviousBySnapshotId) {
  const std::int64_t id = create("p1", "crawl budget", "demo.example");
  std::vector<LocalRankTracker> listed = list("p1", true);
  ASSERT_EQ(listed.size(), 1u);  // no snapshot: due, four nulls
  EXPECT_FALSE(listed[0].position.has_value());
  EXPECT_FALSE(listed[0].previous_position.has_value());
  EXPECT_FALSE(listed[0].ranking_url.has_value());
  EXPECT_FALSE(listed[0].checked_at.has_value());
  // With no snapshot, all four snapshot fields are written as null, after the tracker's own fields
  // in fixed order.
  EXPECT_EQ(write_local_rank_tracker(listed[0]).dump(),
            R"({"id":)" + std::to_string(id) +
                R"(,"projectId":"p1","keyword":"crawl budget","domain":"demo.example",)"
                R"("country":"us","language":"en","enabled":true,"createdAt":")" +
                listed[0].created_at +
                R"(","position":null,"previousPosition":null,"rankingUrl":null,"checkedAt":null})");
  EXPECT_EQ(listed[0].created_at.size(), 19u);  // YYYY-MM-DD HH:MM:SS

  // A single snapshot gives a position but no previous position.
  save(id, 12, "https://demo.example/a");
  listed = list("p1", false);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].position, 12);
  EXPECT_FALSE(listed[0].previous_position.has_value());

  // Not found: 0 is a value, with an empty URL and a time.
  save(id, 0, "");
  listed = list("p1", false);
  EXPECT_EQ(listed[0].position, 0);
  // The previous position is the snapshot just before the latest, here the 12.
  EXPECT_EQ(listed[0].previous_position, 12);
  EXPECT_EQ(listed[0].ranking_url, "");
  ASSERT_TRUE(listed[0].checked_at.has_value());
  EXPECT_EQ(listed[0].checked_at->size(), 19u);
  const json::Json written = write_local_rank_tracker(listed[0]);
  EXPECT_EQ(written["position"], 0);
  EXPECT_EQ(written["rankingUrl"], "");

  // Two snapshots with one time: the higher id is the latest, whatever the times say.
  exec("INSERT INTO local_rank_snapshots(tracker_id,position,checked_at) VALUES(" +
       std::to_string(id) + ",7,'2030-01-01 00:00:00')");
  exec("INSERT INTO local_rank_snapshots(tracker_id,position,checked_at) VALUES(" +
       std::to_string(id) + ",9,'2030-01-01 00:00:00')");
  save_at(id, 5, ",'-2 days'");
  listed = list("p1", false);
  EXPECT_EQ(listed[0].position, 5);
  EXPECT_EQ(listed[0].previous_position, 9);
  // The total is 2 saved, 2 inserted by hand and 1 saved at a shifted time.
  EXPECT_EQ(snapshots_of(id), 5);
}

// A latest snapshot taken 24 or more hours before now makes the tracker due. A minute short of a
// day, or the current time, does not.
TEST_F(RankTrackerStore, ADayOldMeasurementIsDueAndAYoungerOneIsNot) {
  struct Case {
    std::string modifiers;  // of the latest snapshot's time, against now
    bool due;
  };
  const Case kCases[] = {
      {",'-24 hours'", true},
      {",'-25 hours'", true},
      {",'-23 hours','-59 minutes'", false},
      {"", false},
      // Only the latest counts: an old one before it does not make the tracker due.
      {",'-1 hours'", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.modifiers);
    // Building the project from the modifiers gives each case its own project, so create makes a
    // new tracker and the listings do not mix.
    const std::int64_t id = create("p-" + c.modifiers, "seo audit", "demo.example");
    // Every case first gets a snapshot 3 days old, so each depends only on the latest snapshot.
    save_at(id, 3, ",'-3 days'");
    save_at(id, 3, c.modifiers);
    EXPECT_EQ(ids("p-" + c.modifiers, true),
              c.due ? std::vector<std::int64_t>{id} : std::vector<std::int64_t>{});
    // Without the due filter, the tracker is listed whatever its snapshot times.
    EXPECT_EQ(ids("p-" + c.modifiers, false), std::vector<std::int64_t>{id});
  }
}

// Enabled trackers are listed newest first. A disabled tracker never appears, and a tracker
// measured just now drops out of the due list. A tracker with no snapshot counts as due.
TEST_F(RankTrackerStore, EveryEnabledTrackerOfTheProjectNewestFirstAndNoneOfAnother) {
  const std::int64_t due = create("p1", "a", "demo.example");
  const std::int64_t fresh = create("p1", "b", "demo.example");
  const std::int64_t disabled = create("p1", "c", "demo.example");
  const std::int64_t newest = create("p1", "d", "demo.example");
  const std::int64_t foreign = create("p2", "a", "demo.example");
  save(fresh, 2, "https://demo.example/b");
  exec("UPDATE local_rank_trackers SET enabled=0 WHERE id=" + std::to_string(disabled));
  EXPECT_EQ(ids("p1", false), (std::vector<std::int64_t>{newest, fresh, due}));
  EXPECT_EQ(ids("p1", true), (std::vector<std::int64_t>{newest, due}));
  EXPECT_EQ(ids("p2", false), std::vector<std::int64_t>{foreign});
  EXPECT_TRUE(list("nobody", false).empty());
}

TEST_F(RankTrackerStore, DeleteThenCreateGivesANewIdAndAnEmptyHistory) {
  const std::int64_t id = create("p1", "site map", "demo.example");
  const std::int64_t kept = create("p1", "other", "demo.example");
  save(id, 3, "https://demo.example/a");
  save(id, 4, "https://demo.example/a");
  save(kept, 8, "https://demo.example/b");
  // Deleting a tracker also removes its snapshots and leaves other trackers' snapshots alone.
  ASSERT_TRUE(delete_local_rank_tracker(db(), id).ok());
  EXPECT_EQ(snapshots_of(id), 0);
  EXPECT_EQ(snapshots_of(kept), 1);
  ASSERT_TRUE(delete_local_rank_tracker(db(), 424242).ok());  // unknown: no error

  // Creating the same five values again after deletion gives a new tracker with no history.
  const std::int64_t again = create("p1", "site map", "demo.example");
  EXPECT_GT(again, kept);  // ids are not reused
  std::vector<LocalRankTracker> listed = list("p1", true);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].id, again);
  EXPECT_FALSE(listed[0].position.has_value());
  EXPECT_EQ(snapshots_of(again), 0);
}

// An unknown tracker id is refused by the database's foreign key, its message is passed through,
// and nothing is stored.
TEST_F(RankTrackerStore, ASnapshotForAnUnknownTrackerFailsOnTheForeignKey) {
  Result<void> r = save_local_rank_snapshot(db(), 9999, 3, "https://demo.example/");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "FOREIGN KEY constraint failed");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM local_rank_snapshots"), 0);
  // Any position is stored as given.
  const std::int64_t id = create("p1", "a", "demo.example");
  // A negative position and any URL text are kept without checks.
  save(id, -4, "x");
  EXPECT_EQ(list("p1", false)[0].position, -4);
}

// After poison_for_test, each store command returns the same error instead of touching the
// database.
TEST_F(RankTrackerStore, APoisonedLockFailsEveryCommand) {
  const std::int64_t id = create("p1", "a", "demo.example");
  db().poison_for_test();
  const std::string kPoisoned = "poisoned lock: another task failed inside";
  EXPECT_EQ(create_local_rank_tracker(db(), "p1", "b", "d", "us", "en").error(), kPoisoned);
  EXPECT_EQ(list_local_rank_trackers(db(), "p1", false).error(), kPoisoned);
  EXPECT_EQ(save_local_rank_snapshot(db(), id, 1, "").error(), kPoisoned);
  EXPECT_EQ(delete_local_rank_tracker(db(), id).error(), kPoisoned);
}

}  // namespace
}  // namespace quillon::store
