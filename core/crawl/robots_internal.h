// Robots helpers that tests need but the crawl must not use: the crawl always reads robots.txt
// for its own fixed token.
#pragma once

#include <string_view>

#include "core/crawl/robots.h"

namespace quillon::crawl::internal {

// parse_robots_txt() for another crawler's token, given in lower case.
RobotsTxt parse_robots_txt_for(std::string_view text, std::string_view token);

}  // namespace quillon::crawl::internal
