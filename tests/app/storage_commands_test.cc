// The stored-crawl commands as the front end sends them: through the dispatcher and the command
// table, with JSON arguments in and JSON results out.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "tests/app/command_fixture.h"

namespace quillon::store {
namespace {

using json::Json;
using testing::Generated;

// call and result come from CommandTest. Every command here goes through the dispatcher and the
// command table as JSON text.
class StorageCommands : public testing::CommandTest {};

TEST_F(StorageCommands, ASavedCrawlIsListedPagedLoadedAndDeleted) {
  // Sixty generated rows are written as JSON text and placed directly into the save_crawl payload.
  const std::string rows = records::write_crawl_rows(Generated::rows(60));
  // save_crawl answers with the new crawl's integer id, which later payloads reuse.
  const Json id = result(
      "save_crawl", R"({"projectId":"p","startUrl":"https://example.com/","rows":)" + rows + "}");
  ASSERT_TRUE(id.is_number_integer());
  // This one payload is used for load_crawl and for delete_crawl.
  const std::string crawl = "{\"crawlId\":" + id.dump() + "}";

  const Json views = result("list_crawl_views", R"({"projectId":"p"})");
  ASSERT_EQ(views.size(), 1u);
  EXPECT_EQ(views[0]["id"], id);
  EXPECT_EQ(views[0]["urlCount"], 60);
  EXPECT_EQ(views[0]["facets"]["tabCounts"]["Page Titles"], 15);

  const Json crawls = result("list_crawls", R"({"projectId":"p"})");
  ASSERT_EQ(crawls.size(), 1u);
  EXPECT_EQ(crawls[0]["facets"]["tabPositions"]["Duplicates"], Json::parse("[0,50]"));
  EXPECT_FALSE(crawls[0]["issueGroups"].empty());

  // The page is filtered by tab, issue and html segment, sorted by address in descending order,
  // and cut to two rows. total counts every match, not just the rows returned.
  const Json page =
      result("load_crawl_page",
             "{\"crawlId\":" + id.dump() +
                 R"(,"tab":"Page Titles","issueFilter":"Missing","query":"","sort":"address",)"
                 R"("direction":"desc","segment":"html","offset":0,"limit":2})");
  // Rows 0..59 without a title and html (i%4==0, i%5!=0): 4, 8, 12, 16, 24, ... 56.
  EXPECT_EQ(page["total"], 12);
  ASSERT_EQ(page["rows"].size(), 2u);
  EXPECT_EQ(page["rows"][0]["url"], Generated::url(56));
  EXPECT_EQ(page["rows"][1]["url"], Generated::url(52));

  // Loading by id and loading the latest crawl each return all sixty rows. After the delete, which
  // answers null, both the list and the latest load are empty arrays.
  EXPECT_EQ(result("load_crawl", crawl).size(), 60u);
  EXPECT_EQ(result("load_latest_crawl", R"({"projectId":"p"})").size(), 60u);
  EXPECT_EQ(result("delete_crawl", crawl), Json());
  EXPECT_EQ(result("list_crawl_views", R"({"projectId":"p"})"), Json::array());
  EXPECT_EQ(result("load_latest_crawl", R"({"projectId":"p"})"), Json::array());
}

// A decode failure names the argument and the command and carries the decoder's text, so the
// handler never sees a bad value.
TEST_F(StorageCommands, ArgumentsThatDoNotDecodeNeverReachTheHandler) {
  struct Case {
    const char* command;
    const char* payload;
    const char* error;
  };
  // The cases are a missing key, a string where an i64 is needed, a negative offset, a missing
  // tab, a row without status, and an integer project id.
  const Case kCases[] = {
      {"load_crawl", "{}",
       "invalid args `crawlId` for command `load_crawl`: command load_crawl missing required key "
       "crawlId"},
      {"delete_crawl", R"({"crawlId":"7"})",
       "invalid args `crawlId` for command `delete_crawl`: invalid type: string \"7\", expected "
       "i64"},
      {"load_crawl_page",
       R"({"crawlId":1,"tab":"Internal","issueFilter":"all","query":"","sort":"","direction":"",)"
       R"("segment":"","offset":-1,"limit":10})",
       "invalid args `offset` for command `load_crawl_page`: invalid value: integer `-1`, "
       "expected u64"},
      {"load_crawl_page", R"({"crawlId":1,"issueFilter":"all"})",
       "invalid args `tab` for command `load_crawl_page`: command load_crawl_page missing "
       "required key tab"},
      {"save_crawl", R"({"projectId":"p","startUrl":"https://a/","rows":[{"url":"x"}]})",
       "invalid args `rows` for command `save_crawl`: missing field `status`"},
      {"list_crawls", R"({"projectId":5})",
       "invalid args `projectId` for command `list_crawls`: invalid type: integer `5`, expected "
       "a string"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.command);
    Answer answer = call(c.command, c.payload);
    EXPECT_FALSE(answer.ok);
    // The error text comes back encoded as a JSON string.
    EXPECT_EQ(answer.text, Json(c.error).dump());
  }
  // The rejected save_crawl stored nothing, so project p still has no crawls.
  EXPECT_EQ(result("list_crawl_views", R"({"projectId":"p"})"), Json::array());
}

}  // namespace
}  // namespace quillon::store
