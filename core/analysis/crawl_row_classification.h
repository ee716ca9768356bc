// Classification of one crawl row: which result tabs list the row and which issue labels it
// carries under each tab, including the summary entries of "Issue Pages".
//
// A row counts as classified exactly when its tabs list is not empty; classification always
// gives it at least "Internal" and "Response Codes". "Duplicates" is never assigned here (the
// cross-row step adds it), so re-classifying a row drops that mark.
// Thread rules: none; the function reads only the row it is given.
#pragma once

#include <string_view>

#include "core/records/crawl_row.h"

namespace quillon::analysis {

// Whether a response is an HTML page: its content type contains "text/html" (as sent, so a
// charset parameter may follow). Only such responses are read as pages: parsed, validated,
// checked for accessibility and counted in words.
bool is_html_content_type(std::string_view content_type);

// Returns the row with `tabs` and `issues` rebuilt from its other fields; the previous tabs and
// issues are discarded and every other field passes through unchanged. Tabs and every issue list
// come out in ascending byte order without repeats; an issues key exists only with a non-empty
// list. Never fails.
records::CrawlRow classify_crawl_row(records::CrawlRow row);

}  // namespace quillon::analysis
