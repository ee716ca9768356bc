// The rank tracker commands as the front end sends them: through the dispatcher and the command
// table, on a real database file, with JSON arguments in and JSON results out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/app/command_fixture.h"

namespace quillon::store {
namespace {

using json::Json;

// Tests the local rank tracker commands through CommandTest's result and call, which send JSON
// argument text and return the decoded result or an Answer holding ok and the JSON-encoded text.
// One test creates, snapshots, lists and deletes a tracker. The other checks that arguments of the
// wrong type, or with a key missing, fail with the decoder's message before any handler runs.
// tracker builds a {"trackerId":id} payload from an id exactly as the command returned it.
class RankTrackerCommands : public testing::CommandTest {
 protected:
  static std::string tracker(const Json& id) { return R"({"trackerId":)" + id.dump() + "}"; }
};

TEST_F(RankTrackerCommands, ATrackerIsCreatedMeasuredListedAndDeleted) {
  const std::string args =
      R"({"projectId":"p1","keyword":"seo audit","domain":"demo.example","country":"us","language":"en"})";
  const Json id = result("create_local_rank_tracker", args);
  ASSERT_TRUE(id.is_number_integer());
  // Creating a tracker again with the same arguments returns the same id rather than adding a
  // second tracker.
  EXPECT_EQ(result("create_local_rank_tracker", args), id);

  // A tracker that has never been measured is due, and its position and checkedAt are null.
  Json listed = result("list_local_rank_trackers", R"({"projectId":"p1","dueOnly":true})");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["id"], id);
  EXPECT_TRUE(listed[0]["position"].is_null());
  EXPECT_TRUE(listed[0]["checkedAt"].is_null());

  const std::string first =
      R"({"trackerId":)" + id.dump() + R"(,"position":5,"rankingUrl":"https://demo.example/a"})";
  EXPECT_EQ(result("save_local_rank_snapshot", first), Json());
  const std::string second = R"({"trackerId":)" + id.dump() + R"(,"position":0,"rankingUrl":""})";
  EXPECT_EQ(result("save_local_rank_snapshot", second), Json());

  // Measured just now: listed, but not due.
  EXPECT_EQ(result("list_local_rank_trackers", R"({"projectId":"p1","dueOnly":true})"),
            Json::array());
  listed = result("list_local_rank_trackers", R"({"projectId":"p1","dueOnly":false})");
  ASSERT_EQ(listed.size(), 1u);
  std::string keys;
  for (const auto& [key, value] : listed[0].items()) keys += key + ",";
  // Checks the exact key order of a listed tracker, not only which keys it has.
  EXPECT_EQ(keys,
            "id,projectId,keyword,domain,country,language,enabled,createdAt,position,"
            "previousPosition,rankingUrl,checkedAt,");
  EXPECT_EQ(listed[0]["position"], 0);
  // position is the latest snapshot's 0, and previousPosition is the earlier snapshot's 5.
  EXPECT_EQ(listed[0]["previousPosition"], 5);
  EXPECT_EQ(listed[0]["rankingUrl"], "");
  EXPECT_TRUE(listed[0]["checkedAt"].is_string());

  EXPECT_EQ(result("delete_local_rank_tracker", tracker(id)), Json());
  EXPECT_EQ(result("list_local_rank_trackers", R"({"projectId":"p1","dueOnly":false})"),
            Json::array());
  // Once the tracker is deleted, a snapshot for its id fails on the foreign key, and the error
  // comes back as a JSON string.
  Answer orphan = call("save_local_rank_snapshot", first);
  EXPECT_FALSE(orphan.ok);
  EXPECT_EQ(orphan.text, Json("FOREIGN KEY constraint failed").dump());
}

TEST_F(RankTrackerCommands, ArgumentsThatDoNotDecodeNeverReachTheHandler) {
  struct Case {
    const char* command;
    const char* payload;
    const char* error;
  };
  const Case kCases[] = {
      {"list_local_rank_trackers", R"({"projectId":"p1","dueOnly":1})",
       "invalid args `dueOnly` for command `list_local_rank_trackers`: invalid type: integer "
       "`1`, expected a boolean"},
      {"list_local_rank_trackers", R"({"projectId":"p1"})",
       "invalid args `dueOnly` for command `list_local_rank_trackers`: command "
       "list_local_rank_trackers missing required key dueOnly"},
      {"delete_local_rank_tracker", R"({"trackerId":"7"})",
       "invalid args `trackerId` for command `delete_local_rank_tracker`: invalid type: string "
       "\"7\", expected i64"},
      {"delete_local_rank_tracker", R"({"trackerId":1.5})",
       "invalid args `trackerId` for command `delete_local_rank_tracker`: invalid type: "
       "floating point `1.5`, expected i64"},
      {"save_local_rank_snapshot", R"({"trackerId":1,"position":3})",
       "invalid args `rankingUrl` for command `save_local_rank_snapshot`: command "
       "save_local_rank_snapshot missing required key rankingUrl"},
      {"create_local_rank_tracker",
       R"({"projectId":"p1","keyword":"a","domain":"d","country":"us"})",
       "invalid args `language` for command `create_local_rank_tracker`: command "
       "create_local_rank_tracker missing required key language"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.command) + " " + c.payload);
    Answer answer = call(c.command, c.payload);
    EXPECT_FALSE(answer.ok);
    // Each error is compared as a JSON-encoded string, matching how Answer carries it.
    EXPECT_EQ(answer.text, Json(c.error).dump());
  }
  // The create case missing language added no tracker, so the list stays empty.
  EXPECT_EQ(result("list_local_rank_trackers", R"({"projectId":"p1","dueOnly":false})"),
            Json::array());
}

}  // namespace
}  // namespace quillon::store
