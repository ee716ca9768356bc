// The profile commands against a real database file. The keyring cases run inside a private
// D-Bus session with a gnome-keyring of their own (QUILLON_TEST_KEYRING, with_test_keyring.sh);
// the discovered run has no session bus, where saving and loading are refused.
#include "core/net/auth_profiles.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/store/sqlite.h"
#include "tests/net/local_db_fixture.h"

namespace quillon::net {
namespace {

// Only the presence of this variable decides which tests run and which skip.
bool inside_test_keyring() { return std::getenv("QUILLON_TEST_KEYRING") != nullptr; }

class AuthProfiles : public quillon::testing::LocalDbTest {
 protected:
  void SetUp() override {
    // Outside the test keyring no session bus may answer, whatever the machine runs.
    if (!inside_test_keyring()) setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent", 1);
    LocalDbTest::SetUp();
  }

  // Returns profile names in list order, or an empty list after recording the list error.
  std::vector<std::string> names(const std::string& project) {
    auto rows = list_auth_profiles(db(), project);
    EXPECT_TRUE(rows.ok()) << rows.error();
    std::vector<std::string> out;
    if (rows.ok()) {
      for (const auto& row : rows.value()) out.push_back(row.name);
    }
    return out;
  }
  // Runs SQL under the database lock. An ASSERT here returns only from this helper, not from the
  // test.
  void exec(const std::string& sql) {
    auto held = db().lock();
    ASSERT_TRUE(held.ok());
    ASSERT_TRUE((*held)->exec(sql).ok()) << sql;
  }
};

// A profile for project p1 with one login field, varying only the name, login URL and cookies.
AuthProfileInput profile(std::string name, std::string login_url, std::string cookies) {
  return {"p1", std::move(name), std::move(login_url), {{"user", "alice"}}, std::move(cookies)};
}

TEST(AuthProfileInput, ReadsEveryKeyAndKeepsTheFieldsInTheirOrder) {
  auto read = read_auth_profile_input(json::Json::parse(
      R"({"projectId":"p1","name":"Main","loginUrl":"","loginFields":{"z":"1","a":"2"},"cookies":"c=1"})"));
  ASSERT_TRUE(read.ok()) << read.error();
  // Login fields keep the JSON object's order, z before a, rather than being sorted.
  EXPECT_EQ(read->login_fields,
            (std::vector<std::pair<std::string, std::string>>{{"z", "1"}, {"a", "2"}}));
  auto missing = read_auth_profile_input(
      json::Json::parse(R"({"projectId":"p1","name":"Main","loginUrl":"","loginFields":{}})"));
  ASSERT_FALSE(missing.ok());
  // A missing key is reported by its name. A non-string field value is refused too.
  EXPECT_EQ(missing.error(), "missing field `cookies`");
  auto wrong = read_auth_profile_input(json::Json::parse(
      R"({"projectId":"p1","name":"Main","loginUrl":"","loginFields":{"a":1},"cookies":""})"));
  ASSERT_FALSE(wrong.ok());
}

TEST_F(AuthProfiles, RefusesAnIncompleteProfileBeforeAnythingIsWritten) {
  struct Case {
    std::string label;
    AuthProfileInput input;
    std::string error;
  };
  // Project and name must be non-blank after trimming, or the required text is returned. Then a
  // blank URL together with a blank cookie gives the empty text. A URL that is not absolute gives
  // the absolute text, and ftp and mailto give the scheme text.
  const Case kCases[] = {
      {"blank name", profile("   ", "https://example.com/login", ""), kAuthProfileRequiredText},
      {"blank project",
       {" ", "Main", "https://example.com/login", {}, ""},
       kAuthProfileRequiredText},
      {"neither URL nor cookie", profile("Main", "  ", " \t"), kAuthProfileEmptyText},
      {"relative login URL", profile("Main", "/login", ""), kAuthProfileAbsoluteText},
      {"ftp login URL", profile("Main", "ftp://example.com/login", ""), kAuthProfileSchemeText},
      {"opaque login URL", profile("Main", "mailto:me@example.com", ""), kAuthProfileSchemeText},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.label);
    Result<void> saved = save_auth_profile(db(), c.input);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), c.error);
  }
  // None of the refused saves left a row.
  EXPECT_TRUE(names("p1").empty());
}

TEST_F(AuthProfiles, WithoutASessionBusSavingIsRefusedAndWritesNothing) {
  if (inside_test_keyring()) GTEST_SKIP() << "runs without a keyring";
  // The save fails on the keyring before any row exists: nothing is listed, and the cookie is
  // absent from the database file's bytes.
  Result<void> saved = save_auth_profile(db(), profile("Main", "", "sid=cookie-7f3a9"));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error(), kAuthProfileKeyringText);
  EXPECT_TRUE(names("p1").empty());
  EXPECT_EQ(database_bytes().find("cookie-7f3a9"), std::string::npos);

  // A row left from elsewhere lists and deletes only through the keyring it belongs to.
  exec(
      "INSERT INTO auth_profiles(project_id,name,login_url,keychain_account) "
      "VALUES('p1','Old','https://example.com/','p1:Old')");
  // Listing reads only the table, so it works without the keyring. Loading this row needs its
  // secret and fails with the keyring text, while an unknown name is reported as not found.
  EXPECT_EQ(names("p1"), std::vector<std::string>{"Old"});
  auto loaded = load_auth_profile(db(), "p1", "Old");
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error(), kAuthProfileKeyringText);
  auto unknown = load_auth_profile(db(), "p1", "Missing");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error(), kAuthProfileNotFoundText);
  // Its secret may still be filed in a keyring that does not answer now: the row stays for a
  // later delete rather than leave that entry behind unseen.
  Result<void> deleted = delete_auth_profile(db(), "p1", "Old");
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error(), kAuthProfileKeyringText);
  // The failed delete leaves the row in place.
  EXPECT_EQ(names("p1"), std::vector<std::string>{"Old"});
  Result<void> missing = delete_auth_profile(db(), "p1", "Missing");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), kAuthProfileNotFoundText);
}

TEST_F(AuthProfiles, ASavedProfileLoadsBackWholeWhileTheDatabaseHoldsNoSecret) {
  if (!inside_test_keyring()) GTEST_SKIP() << "runs inside a test keyring";
  // Every field is trimmed on save, as the expected value below shows, and login fields come back
  // in their saved order.
  AuthProfileInput input{" p1 ",
                         " Main ",
                         " https://shop.example.com/login ",
                         {{"user", "alice"}, {"password", "pw-91c2e"}},
                         " sid=cookie-7f3a9 "};
  Result<void> saved = save_auth_profile(db(), input);
  ASSERT_TRUE(saved.ok()) << saved.error();

  auto loaded = load_auth_profile(db(), "p1", "Main");
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  const AuthProfileInput expected{"p1",
                                  "Main",
                                  "https://shop.example.com/login",
                                  {{"user", "alice"}, {"password", "pw-91c2e"}},
                                  "sid=cookie-7f3a9"};
  EXPECT_EQ(loaded.value(), expected);
  EXPECT_EQ(
      write_auth_profile_input(loaded.value()).dump(),
      R"({"projectId":"p1","name":"Main","loginUrl":"https://shop.example.com/login",)"
      R"("loginFields":{"user":"alice","password":"pw-91c2e"},"cookies":"sid=cookie-7f3a9"})");

  auto rows = list_auth_profiles(db(), "p1");
  ASSERT_TRUE(rows.ok());
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ((*rows)[0].login_url, "https://shop.example.com/login");
  const std::string bytes = database_bytes();
  // The login URL is stored in the database file, but neither the cookie nor the password appears
  // anywhere in its bytes.
  EXPECT_NE(bytes.find("shop.example.com"), std::string::npos) << "the row itself is there";
  EXPECT_EQ(bytes.find("cookie-7f3a9"), std::string::npos);
  EXPECT_EQ(bytes.find("pw-91c2e"), std::string::npos);

  // Saving again replaces the secret; a profile with only a cookie is whole too.
  ASSERT_TRUE(save_auth_profile(db(), {"p1", "Main", "", {}, "sid=second"}).ok());
  // A second save replaces the first one whole: its empty URL and empty fields come back as they
  // are.
  EXPECT_EQ(load_auth_profile(db(), "p1", "Main").value(),
            (AuthProfileInput{"p1", "Main", "", {}, "sid=second"}));
  auto other_project = load_auth_profile(db(), "p2", "Main");
  // Profiles are looked up by project and name, so the same name under p2 is not found.
  ASSERT_FALSE(other_project.ok());
  EXPECT_EQ(other_project.error(), kAuthProfileNotFoundText);

  ASSERT_TRUE(delete_auth_profile(db(), "p1", "Main").ok());
  EXPECT_TRUE(names("p1").empty());
  Result<void> again = delete_auth_profile(db(), "p1", "Main");
  // A second delete, and a load after the delete, both report not found.
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error(), kAuthProfileNotFoundText);
  auto gone = load_auth_profile(db(), "p1", "Main");
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), kAuthProfileNotFoundText);
}

TEST_F(AuthProfiles, ListsNewestFirstAndEqualTimesByName) {
  if (!inside_test_keyring()) GTEST_SKIP() << "runs inside a test keyring";
  for (const char* name : {"Beta", "Alpha", "Gamma", "Delta"}) {
    ASSERT_TRUE(save_auth_profile(db(), profile(name, "https://example.com/login", "")).ok());
  }
  exec("UPDATE auth_profiles SET updated_at='2026-01-01 00:00:00'");
  exec("UPDATE auth_profiles SET updated_at='2026-03-01 00:00:00' WHERE name='Gamma'");
  exec("UPDATE auth_profiles SET updated_at='2026-02-01 00:00:00' WHERE name IN ('Delta','Beta')");
  // Gamma is newest. Beta and Delta tie and are ordered by name, and Alpha is oldest.
  EXPECT_EQ(names("p1"), (std::vector<std::string>{"Gamma", "Beta", "Delta", "Alpha"}));
  EXPECT_TRUE(names("p2").empty());
  // Each listed profile must delete successfully.
  for (const std::string& name : names("p1"))
    ASSERT_TRUE(delete_auth_profile(db(), "p1", name).ok());
}

}  // namespace
}  // namespace quillon::net
