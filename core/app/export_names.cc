/*
 * Turns a name from the page into one file name by keeping a small ASCII set and writing "_" in
 * place of everything else.
 */
#include "core/app/export_names.h"

#include "platform/base/utf8.h"

namespace quillon::app {

namespace {

bool kept_in_file_name(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_';
}

}  // namespace

Result<std::string> clean_export_file_name(std::string_view file_name) {
  std::string out;
  out.reserve(file_name.size());
  std::size_t i = 0;
  while (i < file_name.size()) {
    const auto c = static_cast<unsigned char>(file_name[i]);
    if (kept_in_file_name(c)) {
      out.push_back(static_cast<char>(c));
      ++i;
      continue;
    }
    out.push_back('_');
    const std::size_t length = utf8_sequence_length(file_name, i);
    // A reported length of 0 advances one byte, so an invalid byte yields one "_", while a valid
    // multi-byte character such as é (two bytes) also yields just one "_".
    i += length == 0 ? 1 : length;
  }
  if (out.empty() || out == "." || out == "..") return fail(kInvalidExportNameText);
  return out;
}

}  // namespace quillon::app
