// The custom-extraction script: one browser script that evaluates every extraction rule of a
// crawl inside a rendered page and returns an object of name -> text.
//
// The core never evaluates the expressions itself; the rendering service runs the script as the
// body of an asynchronous function in the page (the render request's "extractionScript").
// Thread rules: none; pure.
#pragma once

#include <string>
#include <vector>

#include "core/records/crawl_options.h"
#include "platform/base/result.h"

namespace quillon::crawl {

// Validates the rules in order and builds the script. The rules appear in the script only as one
// compact JSON array (JSON string escaping is their only escaping). Fails with "Custom extraction
// names and expressions cannot be empty" or "Unsupported extraction mode: {mode as given}" for
// the first bad rule.
Result<std::string> extraction_script(const std::vector<records::CrawlExtractionRule>& rules);

}  // namespace quillon::crawl
