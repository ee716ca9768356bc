/*
 * Decides whether a page may call a command, using a compile-time table of granted built-in names
 * sorted for binary search. check_command lets the application's own commands from its own page
 * straight through. For a "plugin:" name it looks the name up and matches the entry's window
 * pattern against the caller's label with glob_match. The static_asserts pin the table's size and
 * order at build time.
 */
#include "platform/shell/permissions.h"

#include <algorithm>
#include <array>
#include <iterator>

namespace quillon::shell {
namespace {

// One entry per granted command. Every entry is for the application's own page in the window
// "main"; only open_url carries a scope.
struct Entry {
  // The full name as the page sends it, "plugin:" prefix included; this is the sort key.
  std::string_view name;
  // Matched with glob_match against the calling window's label.
  std::string_view window_pattern;
  // Only open_url's entry sets a scope.
  std::optional<std::string_view> url_scope;
};

constexpr std::string_view kMain = "main";
// Builds an entry for the main window with no URL scope.
#define GRANT(name) \
  Entry { name, kMain, std::nullopt }

// Sorted by name, so a lookup is a binary search.
constexpr auto kGrants = std::to_array<Entry>({
    GRANT("plugin:app|bundle_type"),
    GRANT("plugin:app|identifier"),
    GRANT("plugin:app|name"),
    GRANT("plugin:app|register_listener"),
    GRANT("plugin:app|remove_listener"),
    GRANT("plugin:app|shell_version"),
    GRANT("plugin:app|supports_multiple_windows"),
    GRANT("plugin:app|version"),
    GRANT("plugin:event|emit"),
    GRANT("plugin:event|emit_to"),
    GRANT("plugin:event|listen"),
    GRANT("plugin:event|unlisten"),
    GRANT("plugin:image|from_bytes"),
    GRANT("plugin:image|from_path"),
    GRANT("plugin:image|new"),
    GRANT("plugin:image|rgba"),
    GRANT("plugin:image|size"),
    GRANT("plugin:menu|append"),
    GRANT("plugin:menu|create_default"),
    GRANT("plugin:menu|get"),
    GRANT("plugin:menu|insert"),
    GRANT("plugin:menu|is_checked"),
    GRANT("plugin:menu|is_enabled"),
    GRANT("plugin:menu|items"),
    GRANT("plugin:menu|new"),
    GRANT("plugin:menu|popup"),
    GRANT("plugin:menu|prepend"),
    GRANT("plugin:menu|remove"),
    GRANT("plugin:menu|remove_at"),
    GRANT("plugin:menu|set_accelerator"),
    GRANT("plugin:menu|set_as_app_menu"),
    GRANT("plugin:menu|set_as_help_menu_for_nsapp"),
    GRANT("plugin:menu|set_as_window_menu"),
    GRANT("plugin:menu|set_as_windows_menu_for_nsapp"),
    GRANT("plugin:menu|set_checked"),
    GRANT("plugin:menu|set_enabled"),
    GRANT("plugin:menu|set_icon"),
    GRANT("plugin:menu|set_text"),
    GRANT("plugin:menu|text"),
    GRANT("plugin:opener|open_path"),
    Entry{"plugin:opener|open_url", kMain, "https://*"},
    GRANT("plugin:path|basename"),
    GRANT("plugin:path|dirname"),
    GRANT("plugin:path|extname"),
    GRANT("plugin:path|is_absolute"),
    GRANT("plugin:path|join"),
    GRANT("plugin:path|normalize"),
    GRANT("plugin:path|resolve"),
    GRANT("plugin:path|resolve_directory"),
    GRANT("plugin:process|restart"),
    GRANT("plugin:resources|close"),
    GRANT("plugin:tray|get_by_id"),
    GRANT("plugin:tray|new"),
    GRANT("plugin:tray|remove_by_id"),
    GRANT("plugin:tray|set_icon"),
    GRANT("plugin:tray|set_icon_as_template"),
    GRANT("plugin:tray|set_icon_with_as_template"),
    GRANT("plugin:tray|set_menu"),
    GRANT("plugin:tray|set_show_menu_on_left_click"),
    GRANT("plugin:tray|set_temp_dir_path"),
    GRANT("plugin:tray|set_title"),
    GRANT("plugin:tray|set_tooltip"),
    GRANT("plugin:tray|set_visible"),
    GRANT("plugin:updater|check"),
    GRANT("plugin:updater|download"),
    GRANT("plugin:updater|download_and_install"),
    GRANT("plugin:updater|install"),
    GRANT("plugin:webview|get_all_webviews"),
    GRANT("plugin:webview|internal_toggle_devtools"),
    GRANT("plugin:webview|webview_position"),
    GRANT("plugin:webview|webview_size"),
    GRANT("plugin:window|activity_name"),
    GRANT("plugin:window|available_monitors"),
    GRANT("plugin:window|current_monitor"),
    GRANT("plugin:window|cursor_position"),
    GRANT("plugin:window|get_all_windows"),
    GRANT("plugin:window|inner_position"),
    GRANT("plugin:window|inner_size"),
    GRANT("plugin:window|internal_toggle_maximize"),
    GRANT("plugin:window|is_always_on_top"),
    GRANT("plugin:window|is_closable"),
    GRANT("plugin:window|is_decorated"),
    GRANT("plugin:window|is_enabled"),
    GRANT("plugin:window|is_focused"),
    GRANT("plugin:window|is_fullscreen"),
    GRANT("plugin:window|is_maximizable"),
    GRANT("plugin:window|is_maximized"),
    GRANT("plugin:window|is_minimizable"),
    GRANT("plugin:window|is_minimized"),
    GRANT("plugin:window|is_resizable"),
    GRANT("plugin:window|is_visible"),
    GRANT("plugin:window|monitor_from_point"),
    GRANT("plugin:window|outer_position"),
    GRANT("plugin:window|outer_size"),
    GRANT("plugin:window|primary_monitor"),
    GRANT("plugin:window|scale_factor"),
    GRANT("plugin:window|scene_identifier"),
    GRANT("plugin:window|theme"),
    GRANT("plugin:window|title"),
});

#undef GRANT

// Adding or removing an entry fails the build until this count is changed with it.
static_assert(kGrants.size() == 99);
// find_grant's lower_bound needs this order; string_view comparison is constexpr, so an unsorted
// insertion stops the build.
static_assert(std::is_sorted(kGrants.begin(), kGrants.end(),
                             [](const Entry& a, const Entry& b) { return a.name < b.name; }));

const Entry* find_grant(std::string_view name) {
  const auto* found =
      std::lower_bound(std::begin(kGrants), std::end(kGrants), name,
                       [](const Entry& e, std::string_view n) { return e.name < n; });
  // lower_bound lands on the first entry not less than the name, so equality is rechecked. For
  // example, "plugin:menu|re" lands on "plugin:menu|remove" and gives null.
  return found != std::end(kGrants) && found->name == name ? found : nullptr;
}

}  // namespace

bool glob_match(std::string_view pattern, std::string_view text) {
  // Greedy match with one backtrack point: the last "*" seen.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (star != std::string_view::npos) {
      // On a mismatch after a star, the star absorbs one more text character and matching resumes
      // after it. For example, "a*b" against "abxb" first matches the b at index 1, fails at x,
      // and retries until the final b matches.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // An empty pattern matches only empty text.
  return p == pattern.size();
}

Result<Grant> check_command(std::string_view name, std::string_view window_label, bool own_page) {
  const bool builtin = name.rfind("plugin:", 0) == 0;
  // The application's own commands from its own page get an empty grant without consulting the
  // table.
  if (!builtin && own_page) return Grant{};
  // The grant names no application command, and every entry is for the application's own page.
  const Entry* entry = builtin && own_page ? find_grant(name) : nullptr;
  // Every pattern is "main" with no star, so only the exact label "main" passes; "settings" is
  // refused.
  if (entry == nullptr || !glob_match(entry->window_pattern, window_label)) {
    return fail("Command " + std::string(name) + " not allowed by ACL");
  }
  // url_scope views a string literal in the constexpr table, so it stays valid for the program's
  // life.
  return Grant{entry->url_scope};
}

std::size_t granted_command_count() { return kGrants.size(); }

// Checks the name only, with no window or page.
bool is_granted(std::string_view name) { return find_grant(name) != nullptr; }

}  // namespace quillon::shell
