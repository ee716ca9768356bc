// The crawl bench's second site: a directory of real, interlinked documentation pages served by
// nginx on 127.0.0.1, crawled by the crawl loop at concurrency 16 and 32 and, in the same run,
// by wget's recursive retrieval for comparison.
#pragma once

#include <string>

namespace quillon::bench {

// Serves `docs_dir` with nginx (configuration, pid file and logs in a fresh temporary folder,
// run as the current user, in the foreground) and prints, per crawl, pages/s, peak RSS, RSS per
// 1,000 rows and CPU seconds, then wget's figures and the ratio of pages/s. Prints why and
// returns when nginx, wget or the pages are missing; never fails the bench.
void bench_documentation_site(const std::string& docs_dir);

}  // namespace quillon::bench
