// The grammar check client: sends one page's content text to a LanguageTool-compatible check
// endpoint and turns the reply's matches into short issue texts.
//
// Thread rules: none. check_language_tool() blocks its caller for the exchange (at most 12 s) and
// uses a client of its own for each call, never one of the crawl's.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/base/result.h"

namespace quillon::crawl {

inline constexpr std::size_t kMaxGrammarIssues = 100;
inline constexpr std::size_t kMaxGrammarReplyBytes = 2097152;

// POSTs text and language form-encoded to endpoint and returns the issue texts of the first 100
// matches, in reply order. Fails with "LanguageTool URL must be absolute", "LanguageTool URL must
// use HTTP or HTTPS", the client's build error, "LanguageTool request failed: {}", "LanguageTool
// returned HTTP {code} {reason}", "LanguageTool response exceeds 2 MiB" or
// parse_language_tool_response()'s message.
Result<std::vector<std::string>> check_language_tool(std::string_view endpoint,
                                                     std::string_view language,
                                                     std::string_view text);

// Reads a check reply: {"matches":[{"message","shortMessage","context":{"text"},
// "replacements":[{"value"}],"rule":{"id"}}]}. Each match gives "{rule id}: {label}" then
// " — {context}" and " (suggest: {first three})" when present. Fails with "Invalid LanguageTool
// response: {}" and the reader's description.
Result<std::vector<std::string>> parse_language_tool_response(std::string_view body);

}  // namespace quillon::crawl
