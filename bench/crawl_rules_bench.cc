// Per-URL costs of the crawl's URL rules: normalisation with a typical rule set, the seen-set key,
// and the robots decision, over the URLs and robots.txt bodies of the robots conformance cases.
#include <benchmark/benchmark.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "core/crawl/robots.h"
#include "core/crawl/url_rules.h"

namespace quillon::crawl {
namespace {

// One conformance case: its parsed URL, the robots path of that URL and the rules parsed from the
// case's robots.txt.
struct Sample {
  url::Url url;
  std::string path;
  std::vector<CrawlRobotsRule> rules;
};

// Built on the first call and then kept for all three benchmarks. Cases whose URL fails to parse
// are dropped.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> all = [] {
    std::ifstream in(QUILLON_ROBOTS_CASES);
    std::stringstream text;
    text << in.rdbuf();
    std::vector<Sample> out;
    for (const auto& c : nlohmann::json::parse(text.str())) {
      // The appended query gives normalisation work to do: a utm parameter to drop, unsorted
      // parameters and an empty one.
      Result<url::Url> u = url::Url::parse(c["url"].get<std::string>() + "?utm_source=x&b=2&a=");
      if (!u.ok()) continue;
      out.push_back({u.value(), robots_path(u.value()),
                     parse_robots_txt(c["robots"].get<std::string>()).rules});
    }
    return out;
  }();
  return all;
}

// The compile calls use `.value()` directly, so these fixed patterns are expected to compile.
UrlRules typical_rules() {
  UrlRules rules;
  rules.parameter_regex = regex::compile("(?i)^utm_").value();
  rules.sort_parameters = true;
  rules.remove_empty_parameters = true;
  rules.rewrite_rules.push_back({regex::compile("^http://").value(), "https://"});
  return rules;
}

void BM_NormalizeCrawlUrl(benchmark::State& state) {
  const UrlRules rules = typical_rules();
  for (auto _ : state) {
    for (const Sample& s : samples()) benchmark::DoNotOptimize(normalize_crawl_url(s.url, rules));
  }
  // Items are URLs: each iteration handles every sample once.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples().size()));
}
BENCHMARK(BM_NormalizeCrawlUrl);

void BM_UrlKey(benchmark::State& state) {
  for (auto _ : state) {
    for (const Sample& s : samples()) benchmark::DoNotOptimize(url_key(s.url));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples().size()));
}
BENCHMARK(BM_UrlKey);

void BM_RobotsAllows(benchmark::State& state) {
  // Two custom rules are checked alongside each case's parsed robots rules: one disallow pattern
  // and one allow path.
  const std::vector<CrawlRobotsRule> custom = {{"/private/*.pdf$", false}, {"/private/open", true}};
  for (auto _ : state) {
    for (const Sample& s : samples())
      benchmark::DoNotOptimize(robots_allows(s.path, custom, s.rules));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(samples().size()));
}
BENCHMARK(BM_RobotsAllows);

}  // namespace
}  // namespace quillon::crawl

BENCHMARK_MAIN();
