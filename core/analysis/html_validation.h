// A quick structural check of a page's HTML and, for a page that declares itself AMP, of the
// AMP baseline.
//
// Thread rules: none; pure apart from the lists it appends to.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/html/document.h"

namespace quillon::analysis {

// The AMP runtime script every AMP page loads, and the prefix of the cache host that serves
// the runtime and its components.
inline constexpr std::string_view kAmpRuntimeUrl = "https://cdn.ampproject.org/v0.js";
inline constexpr std::string_view kAmpCachePrefix = "https://cdn.ampproject.org/";

// Appends at most one message per check, in check order: document-structure findings to
// html_issues (the audit's `htmlIssues`), then, when the html start tag marks an AMP page,
// AMP findings to amp_issues (the audit's `ampIssues`). html_text is the page's markup and
// document the tree parsed from that same text. Duplicate ids are named in sorted order.
void validate_html_and_amp(std::string_view html_text, const html::Document& document,
                           std::vector<std::string>& html_issues,
                           std::vector<std::string>& amp_issues);

}  // namespace quillon::analysis
