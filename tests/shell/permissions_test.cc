/*
 * Tests the permission checks: check_command decides a command name for a window label and for
 * whether the request comes from the application's own page, granted_command_count gives the size
 * of the grant, and glob_match matches a pattern with stars. check_command returns a Result<Grant>
 * whose error is the refusal text; a granted command's Grant may carry a url_scope.
 */
#include "platform/shell/permissions.h"

#include <gtest/gtest.h>

#include <string>

namespace quillon::shell {
namespace {

// Plugin names are matched exactly: a capital letter or a trailing space is refused, and the
// refusal repeats the name verbatim, space included. Names without "plugin:" go to the dispatcher
// whatever their case, but only from the own page; from another page even granted plugin commands
// are refused.
TEST(Permissions, DecidesEachCallByTheGrantOfTheMainWindow) {
  struct Case {
    std::string name;
    bool own_page;
    std::string error;  // empty: allowed
  };
  const Case kCases[] = {
      {"plugin:event|listen", true, ""},
      {"plugin:event|unlisten", true, ""},
      {"plugin:updater|check", true, ""},
      {"plugin:updater|download_and_install", true, ""},
      {"plugin:process|restart", true, ""},
      {"plugin:opener|open_url", true, ""},
      {"plugin:opener|open_path", true, ""},
      {"plugin:window|title", true, ""},
      {"plugin:menu|set_as_help_menu_for_nsapp", true, ""},
      // Not granted: another service's commands, and window commands outside the defaults.
      {"plugin:process|exit", true, "Command plugin:process|exit not allowed by ACL"},
      {"plugin:window|close", true, "Command plugin:window|close not allowed by ACL"},
      {"plugin:window|set_title", true, "Command plugin:window|set_title not allowed by ACL"},
      {"plugin:opener|reveal_item_in_dir", true,
       "Command plugin:opener|reveal_item_in_dir not allowed by ACL"},
      {"plugin:Event|listen", true, "Command plugin:Event|listen not allowed by ACL"},
      {"plugin:event|listen ", true, "Command plugin:event|listen  not allowed by ACL"},
      {"plugin:", true, "Command plugin: not allowed by ACL"},
      // Application commands pass to the dispatcher from the own page only.
      {"list_crawls", true, ""},
      {"List_crawls", true, ""},
      {"list_crawls", false, "Command list_crawls not allowed by ACL"},
      {"plugin:event|listen", false, "Command plugin:event|listen not allowed by ACL"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name + (c.own_page ? " (own page)" : " (other page)"));
    // Every case asks for the window labelled "main".
    Result<Grant> grant = check_command(c.name, "main", c.own_page);
    if (c.error.empty()) {
      EXPECT_TRUE(grant.ok()) << grant.error();
    } else {
      // ASSERT, so error() is read only on a failed result.
      ASSERT_FALSE(grant.ok());
      EXPECT_EQ(grant.error(), c.error);
    }
  }
}

// The label is compared exactly, so "main2" and "Main" get none of the 99 names.
TEST(Permissions, GrantsNinetyNineNamesForTheWindowMainOnly) {
  EXPECT_EQ(granted_command_count(), 99u);
  EXPECT_TRUE(check_command("plugin:app|version", "main", true).ok());
  EXPECT_FALSE(check_command("plugin:app|version", "main2", true).ok());
  EXPECT_FALSE(check_command("plugin:app|version", "Main", true).ok());
}

TEST(Permissions, OnlyOpenUrlCarriesTheHttpsScope) {
  Result<Grant> open_url = check_command("plugin:opener|open_url", "main", true);
  ASSERT_TRUE(open_url.ok());
  ASSERT_TRUE(open_url.value().url_scope.has_value());
  EXPECT_EQ(*open_url.value().url_scope, "https://*");
  Result<Grant> open_path = check_command("plugin:opener|open_path", "main", true);
  ASSERT_TRUE(open_path.ok());
  EXPECT_FALSE(open_path.value().url_scope.has_value());
}

TEST(Permissions, GlobStarMatchesAnyRunAndTheRestIsLiteral) {
  struct Case {
    std::string pattern, text;
    bool match;
  };
  const Case kCases[] = {
      {"https://*", "https://example.com/a/b?c", true},
      {"https://*", "https://", true},
      {"https://*", "HTTPS://example.com/", false},
      {"https://*", "http://example.com/", false},
      {"https://*", "mailto:someone@example.com", false},
      {"https://*", " https://example.com/", false},
      {"main", "main", true},
      {"main", "mainx", false},
      {"a*b*c", "aXXbYYc", true},
      {"a*b*c", "aXXbYY", false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.pattern + " ~ " + c.text);
    EXPECT_EQ(glob_match(c.pattern, c.text), c.match);
  }
}

}  // namespace
}  // namespace quillon::shell
