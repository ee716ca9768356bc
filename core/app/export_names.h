// The names of exported files: what the export writer and the default export folders make of a
// name that comes from the page or from a project id.
#pragma once

#include <string>
#include <string_view>

#include "platform/base/result.h"

namespace quillon::app {

inline constexpr const char* kInvalidExportNameText = "Invalid export file name";

// Keeps ASCII letters, digits, "-", "." and "_"; every other character (one Unicode scalar value,
// or one byte that is not valid UTF-8) becomes one "_". Fails with kInvalidExportNameText when the
// result is empty, "." or "..". The result never holds a path separator.
Result<std::string> clean_export_file_name(std::string_view file_name);

}  // namespace quillon::app
