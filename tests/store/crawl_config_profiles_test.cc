/*
 * Checks the stored crawl configuration profiles. Saving validates the project, the name and the
 * configuration text in a fixed order before touching the table, then inserts or updates the row
 * keyed by project and trimmed name. Listing returns a project's newest profiles, and deleting
 * only touches the given project. The fixture creates the profiles table on top of the shared
 * storage fixture. Its helpers turn a failed Result into a non-fatal test failure plus a
 * placeholder value, -1 or an empty list, so one bad call does not stop the test.
 */
#include "core/store/crawl_config_profiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/store/schema.h"
#include "tests/store/storage_fixture.h"

namespace quillon::store {
namespace {

using testing::StorageTest;

class CrawlConfigProfiles : public StorageTest {
 protected:
  void SetUp() override {
    StorageTest::SetUp();
    // Runs after the base SetUp so the profiles table exists on the fixture's database before any
    // test saves into it.
    exec(std::string(kCrawlConfigProfilesSql));
  }
  std::int64_t save(const std::string& project, const std::string& name,
                    const std::string& config = "{}") {
    Result<std::int64_t> id = save_crawl_config_profile(db(), project, name, config);
    EXPECT_TRUE(id.ok()) << id.error();
    // On failure the -1 flows into later id comparisons, which then fail as well.
    return id.ok() ? id.value() : -1;
  }
  std::vector<CrawlConfigProfile> list(const std::string& project) {
    Result<std::vector<CrawlConfigProfile>> profiles = list_crawl_config_profiles(db(), project);
    EXPECT_TRUE(profiles.ok()) << profiles.error();
    return profiles.ok() ? profiles.value() : std::vector<CrawlConfigProfile>{};
  }
  std::vector<std::string> names(const std::string& project) {
    std::vector<std::string> out;
    for (const CrawlConfigProfile& profile : list(project)) out.push_back(profile.name);
    return out;
  }
};

// `count` three-byte characters inside a JSON string value.
std::string wide_config(std::size_t count) {
  std::string value;
  // Each pass appends one three-byte sequence, so the text is 3 * count bytes plus the key around
  // it: 60,000 characters make 180,000 bytes, over the 100,000-byte limit the cases test.
  for (std::size_t i = 0; i < count; ++i) value += "\xE2\x82\xAC";
  return "{\"userAgent\":\"" + value + "\"}";
}

TEST_F(CrawlConfigProfiles, ChecksRunInOrderAndAFailedSaveWritesNothing) {
  // Each rejected case pairs faults where order matters. A blank name wins over a bad
  // configuration, and the size limit wins over malformed JSON. Among secret keys, the error names
  // cookies over proxyUrl and loginFields over customHeaders. A secret key is refused at the top
  // level with any value, even null or empty. The same key nested, or in another letter case, is
  // accepted.
  struct Case {
    std::string label, project, name, config, error;  // empty error: accepted
  };
  const std::string padded_object = "{\"maxDepth\":3}";
  // Spaces pad a small valid object to exactly kMaxProfileConfigBytes bytes, so this text is the
  // largest accepted size and one more space makes it one byte too long.
  const std::string exactly_limit =
      padded_object + std::string(kMaxProfileConfigBytes - padded_object.size(), ' ');
  // clang-format off
  const Case kCases[] = {
      {"blank project", "\xE3\x80\x80", "Nightly", "{}", kProfileRequiredText},
      {"blank name before a bad configuration", "p", " \t", "[", kProfileRequiredText},
      {"100,001 mostly blank bytes", "p", "Nightly", exactly_limit + " ", kProfileSizeText},
      {"oversized before malformed", "p", "Nightly", std::string(100001, '['), kProfileSizeText},
      {"60,000 three-byte characters", "p", "Nightly", wide_config(60000), kProfileSizeText},
      {"unclosed object", "p", "Nightly", "{\"maxDepth\": 3,\n  \"userAgent\": ",
       std::string(kProfileJsonPrefix) + "EOF while parsing a value at line 2 column 15"},
      {"text after the value", "p", "Nightly", "{} x",
       std::string(kProfileJsonPrefix) + "trailing characters at line 1 column 4"},
      {"not JSON", "p", "Nightly", "maxDepth=3",
       std::string(kProfileJsonPrefix) + "expected value at line 1 column 1"},
      {"array", "p", "Nightly", "[]", kProfileNotObjectText},
      {"string", "p", "Nightly", "\"{}\"", kProfileNotObjectText},
      {"null", "p", "Nightly", " null ", kProfileNotObjectText},
      {"proxyUrl and cookies", "p", "Nightly", R"({"proxyUrl":"http://proxy:8080","cookies":"a=b"})",
       std::string(kProfileSecretPrefix) + "cookies"},
      {"cookies null", "p", "Nightly", R"({"cookies":null})",
       std::string(kProfileSecretPrefix) + "cookies"},
      {"login fields", "p", "Nightly", R"({"customHeaders":{},"loginFields":{}})",
       std::string(kProfileSecretPrefix) + "loginFields"},
      {"empty headers", "p", "Nightly", R"({"customHeaders":{}})",
       std::string(kProfileSecretPrefix) + "customHeaders"},
      {"empty proxy", "p", "Nightly", R"({"proxyUrl":""})",
       std::string(kProfileSecretPrefix) + "proxyUrl"},
      {"exactly 100,000 bytes", "p", "Limit", exactly_limit, ""},
      {"cookies nested only", "p", "Nested", R"({"extra":{"cookies":"a=b"}})", ""},
      {"keys in another case", "p", "Case", R"({"Cookies":"a=b","PROXYURL":"x"})", ""},
      {"pac script and login URL", "p", "Pac", R"({"pacScript":"x","loginUrl":"https://a/"})", ""},
  };
  // clang-format on
  int accepted = 0;
  // Cases run in array order on one table; the accepted ones use distinct names (Limit, Nested,
  // Case, Pac), so each adds a row and the expected count rises by one.
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Result<std::int64_t> id = save_crawl_config_profile(db(), c.project, c.name, c.config);
    if (c.error.empty()) {
      EXPECT_TRUE(id.ok()) << id.error();
      ++accepted;
    } else {
      ASSERT_FALSE(id.ok());
      EXPECT_EQ(id.error(), c.error);
    }
    // Checked after every case, so a rejected save that wrote a row would push the count above the
    // number of accepted cases.
    EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_config_profiles"), accepted);
  }
}

TEST_F(CrawlConfigProfiles, StoresTheTextAsReceivedUnderTheTrimmedName) {
  const std::string text =
      "{ \"zeta\" : 1,\n\t\"alpha\": [true, null], \"unknown\": {\"a\":\"b\"} }";
  // The padded name is trimmed, and the configuration is kept byte for byte, whitespace, key order
  // and unknown keys included.
  const std::int64_t first = save("p", " Nightly ", text);
  // The same project and trimmed name updates the existing row and returns its id, replacing the
  // configuration with "{}".
  EXPECT_EQ(save("p", "Nightly", "{}"), first);
  // Names compare case-sensitively here: "nightly" makes a second profile.
  const std::int64_t lower = save("p", "nightly", text);
  EXPECT_NE(lower, first);
  const std::vector<CrawlConfigProfile> profiles = list("p");
  ASSERT_EQ(profiles.size(), 2u);
  // The lowercase profile was saved last, so it lists first.
  EXPECT_EQ(profiles[0].id, lower);
  EXPECT_EQ(profiles[0].config_json, text);
  EXPECT_EQ(profiles[1].name, "Nightly");
  EXPECT_EQ(profiles[1].config_json, "{}");
  // The written form uses these camelCase keys in this order, with updatedAt copied from the
  // stored row.
  EXPECT_EQ(write_crawl_config_profile(profiles[1]).dump(),
            "{\"id\":" + std::to_string(first) +
                R"(,"projectId":"p","name":"Nightly","configJson":"{}","updatedAt":")" +
                profiles[1].updated_at + "\"}");
}

TEST_F(CrawlConfigProfiles, ListsTheFiftyNewestAndASaveBringsAnOlderOneBack) {
  std::vector<std::int64_t> ids;
  for (int i = 0; i < 51; ++i) ids.push_back(save("p", "profile-" + std::to_string(i)));
  // All saved within a second or two: equal times fall back to the id, the newest first.
  exec("UPDATE crawl_config_profiles SET updated_at='2020-01-01 10:00:00'");
  // The list is capped at 50, so profile-0, holding the lowest id, is the one left out.
  std::vector<std::string> listed = names("p");
  ASSERT_EQ(listed.size(), 50u);
  EXPECT_EQ(listed.front(), "profile-50");
  EXPECT_EQ(listed.back(), "profile-1");
  // The oldest is still stored: a save under its name updates it and puts it first.
  EXPECT_EQ(save("p", "profile-0", R"({"maxDepth":2})"), ids[0]);
  listed = names("p");
  ASSERT_EQ(listed.size(), 50u);
  EXPECT_EQ(listed.front(), "profile-0");
  // Once profile-0 has a newer updated time than the forced one and moves first, the cap drops
  // profile-1 instead, so the list ends at profile-2.
  EXPECT_EQ(listed.back(), "profile-2");
  // Listing removed nothing: all 51 rows are still stored.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_config_profiles"), 51);
}

TEST_F(CrawlConfigProfiles, DeletesOnlyTheProjectsOwnProfile) {
  const std::int64_t mine = save("p", "Nightly");
  const std::int64_t theirs = save("q", "Nightly");
  // Deleting another project's id, or an id that does not exist, still succeeds but removes
  // nothing, as the count of 2 shows.
  ASSERT_TRUE(delete_crawl_config_profile(db(), "p", theirs).ok());
  ASSERT_TRUE(delete_crawl_config_profile(db(), "p", 9999).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM crawl_config_profiles"), 2);
  ASSERT_TRUE(delete_crawl_config_profile(db(), "p", mine).ok());
  EXPECT_TRUE(list("p").empty());
  // The other project's profile of the same name survives.
  EXPECT_EQ(names("q"), std::vector<std::string>{"Nightly"});
}

TEST_F(CrawlConfigProfiles, APoisonedLockFailsEveryCommandAfterTheChecks) {
  // After this, commands that reach the lock fail with kPoisonedLockText.
  db().poison_for_test();
  EXPECT_EQ(save_crawl_config_profile(db(), "p", "n", "{}").error(), kPoisonedLockText);
  EXPECT_EQ(list_crawl_config_profiles(db(), "p").error(), kPoisonedLockText);
  EXPECT_EQ(delete_crawl_config_profile(db(), "p", 1).error(), kPoisonedLockText);
  // The configuration checks run before the lock is taken, so invalid text still gets its
  // validation error rather than the lock error.
  EXPECT_EQ(save_crawl_config_profile(db(), "p", "n", "[]").error(), kProfileNotObjectText);
}

}  // namespace
}  // namespace quillon::store
