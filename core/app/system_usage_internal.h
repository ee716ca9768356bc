// What the system-usage tests reach below the command: reading the mount table and choosing the
// mount that holds the data folder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillon::app::internal {

// The mount points of a /proc/self/mountinfo text, in its order, with the octal escapes of
// blanks, tabs, newlines and backslashes ("\040") undone. Lines too short to hold one are skipped.
std::vector<std::string> parse_mount_points(std::string_view mountinfo);

// The index of the mount point that is the longest component-wise prefix of path; of equally
// long ones the later wins (a later mount covers an earlier one). nullopt when none matches.
std::optional<std::size_t> choose_mount(const std::vector<std::string>& mount_points,
                                        const std::string& path);

}  // namespace quillon::app::internal
