#include "core/crawl/crawl_loop.h"

#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/analysis/crawl_row_classification.h"
#include "core/analysis/cross_row.h"
#include "core/crawl/batch_pipeline.h"
#include "core/crawl/client_pool.h"
#include "core/crawl/crawl_settings.h"
#include "core/crawl/extraction_script.h"
#include "core/crawl/page_analysis.h"
#include "core/crawl/parallel_for.h"
#include "core/crawl/render_client.h"
#include "core/crawl/robots.h"
#include "core/crawl/sitemaps.h"
#include "core/crawl/url_rules.h"
#include "core/net/proxies.h"
#include "core/net/public_url.h"

namespace quillon::crawl {
namespace {

using records::CrawlRow;

// Everything a run sets up before its first batch.
struct Prepared {
  CrawlSettings settings;
  ClientPool pool;
  std::vector<CrawlRobotsRule> custom_rules;
  std::vector<CrawlRobotsRule> robots_rules;
};

Result<Prepared> set_up_run(const std::string& start_url, std::uint64_t limit,
                            const std::optional<records::CrawlOptions>& options,
                            const PageRenderer& renderer) {
  Result<CrawlSettings> settings =
      compile_crawl_settings(start_url, limit, options, &extraction_script);
  if (!settings.ok()) return fail(settings.error());
  Prepared run{std::move(settings).value(), {}, {}, {}};
  CrawlSettings& s = run.settings;

  std::vector<std::string> proxies = s.proxy_urls;
  bool direct_allowed = false;
  if (s.pac_script) {
    Result<net::PacResolution> pac =
        net::request_pac_resolution(s.start_url.href(), *s.pac_script, s.renderer_url);
    if (!pac.ok()) return fail(pac.error());
    proxies = pac.value().proxies;
    direct_allowed = pac.value().allows_direct;
  }
  Result<ClientPool> pool =
      build_client_pool(proxies, direct_allowed, s.user_agent, s.default_headers, s.timeout_seconds,
                        page_body_cap(s));
  if (!pool.ok()) return fail(pool.error());
  run.pool = std::move(pool).value();
  if (s.login_url) {
    Result<void> login =
        perform_form_login(run.pool, *s.login_url, s.login_fields, s.cookies, s.start_host);
    if (!login.ok()) return fail(login.error());
  }
  if (crawl_needs_renderer(s)) {
    if (!renderer.check_health) return fail(std::string(kRendererUnavailableText));
    Result<void> healthy = renderer.check_health(s);
    if (!healthy.ok()) return fail(healthy.error());
  }
  return run;
}

// Step 16: custom rules, robots.txt, sitemaps. Only the custom rules can fail.
Result<void> read_site_rules(Prepared& run, Frontier& frontier) {
  Result<std::vector<CrawlRobotsRule>> custom =
      parse_custom_robots_rules(run.settings.custom_robots_rules);
  if (!custom.ok()) return fail(custom.error());
  run.custom_rules = std::move(custom).value();
  RobotsTxt robots = fetch_robots_txt(run.pool.first(), run.settings.site_origin);
  run.robots_rules = std::move(robots.rules);
  if (!sitemaps_wanted(run.settings.limit)) return {};
  std::vector<std::string> sitemap_list{default_sitemap_url(run.settings.site_origin)};
  for (std::string& line : robots.sitemaps) sitemap_list.push_back(std::move(line));
  for (url::Url& page :
       discover_sitemaps(sitemap_list, run.pool.first(), run.settings.start_host)) {
    frontier.push_back(FrontierEntry{std::move(page), 0, 0});
  }
  return {};
}

std::uint64_t saturating_inc(std::uint64_t value) {
  return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

// Seeds the seen set and the frontier from the rows of an interrupted run with what the run
// itself would have queued after them: the followed links of each page on the start host, and
// the same-host target of each redirect with its hop count. A row's hop count is not stored; it
// is counted again along the redirect rows, which always come before their targets' rows.
void seed_from_rows(const SharedRows& rows, const CrawlSettings& settings, Frontier& frontier) {
  for (const SharedRow& row : rows) {
    Result<url::Url> url = url::Url::parse(row.url());
    if (url.ok()) frontier.mark_seen(url.value());
  }
  std::unordered_map<std::string, std::uint64_t> hops_to;  // url_key -> redirect hops to it
  for (const SharedRow& shared : rows) {
    const CrawlRow& row = *shared;
    if (row.status >= 300 && row.status <= 399) {
      Result<url::Url> from = url::Url::parse(row.url);
      Result<url::Url> to = url::Url::parse(row.final_url);
      if (!from.ok() || !to.ok()) continue;
      auto known = hops_to.find(url_key(from.value()));
      const std::uint64_t hops = known == hops_to.end() ? 0 : known->second;
      std::optional<url::Url> target =
          normalize_crawl_url(std::move(to).value(), settings.url_rules);
      if (hops >= settings.max_redirects || !target || target->hostname() != settings.start_host)
        continue;
      const std::string key = url_key(*target);
      hops_to.emplace(key, hops + 1);
      if (!frontier.seen(*target))
        frontier.push_back(FrontierEntry{std::move(*target), row.depth, hops + 1});
      continue;
    }
    if (row.robots.find("nofollow") != std::string::npos) continue;
    for (const std::string& link : row.outgoing_urls) {
      Result<url::Url> url = url::Url::parse(link);
      if (!url.ok() || url.value().hostname() != settings.start_host) continue;
      if (frontier.seen(url.value())) continue;
      frontier.push_back(FrontierEntry{std::move(url).value(), saturating_inc(row.depth), 0});
    }
  }
}

// The system resolver with a memory for one batch assembly: a site's URLs share a handful of
// hosts, so each host is looked up once per batch instead of once per URL. The connect guard
// still judges every address actually connected to.
class BatchResolver {
 public:
  Result<std::vector<http::IpAddress>> operator()(const std::string& host, std::uint16_t port) {
    const std::string key = host + ":" + std::to_string(port);
    auto found = answers_.find(key);
    if (found == answers_.end())
      found = answers_.emplace(key, http::resolve_system(host, port)).first;
    return found->second;
  }

 private:
  std::unordered_map<std::string, Result<std::vector<http::IpAddress>>> answers_;
};

// Whether the frontier's front entry may go into the batch; drops it otherwise. `marked` tells
// whether this call added the URL to the seen set.
bool admit(const Prepared& run, const FrontierEntry& entry, Frontier& frontier,
           const http::Resolver& resolver, bool& marked) {
  const CrawlSettings& s = run.settings;
  marked = false;
  if (s.max_depth && entry.depth > *s.max_depth) return false;
  if (!frontier.mark_seen(entry.url)) return false;
  marked = true;
  const std::string text = entry.url.href();
  if (!url_filter_admits(s.url_filter, text, entry.depth)) return false;
  if (s.respect_robots &&
      !robots_allows(robots_path(entry.url), run.custom_rules, run.robots_rules)) {
    return false;
  }
  return net::validate_public_url(entry.url, resolver).ok();
}

// A batch being taken from the frontier, entry by entry. Ahead of its turn it records what it
// took and which keys it marked seen, so that it can be put back as if it had never been taken.
struct BatchDraft {
  std::vector<BatchEntry> batch;
  std::vector<Frontier::Taken> taken;
  std::vector<std::string> admitted_keys;
  BatchResolver answers;
};

// Takes entries into the draft until it is full (the concurrency, or the limit with `row_count`
// rows before it) or the frontier runs out. Answers whether the draft is full: a draft ahead of
// its turn is fixed then, since everything the batches before it still add goes to the back.
bool fill_draft(Prepared& run, Frontier& frontier, BatchDraft& draft, std::uint64_t row_count,
                bool ahead) {
  const CrawlSettings& s = run.settings;
  const http::Resolver resolver = [&draft](const std::string& host, std::uint16_t port) {
    return draft.answers(host, port);
  };
  const auto full = [&] {
    return draft.batch.size() >= s.concurrency || draft.batch.size() + row_count >= s.limit;
  };
  while (!full() && !frontier.empty()) {
    Frontier::Taken held = frontier.take_front();
    // A URL taken already is refused by admit() below; it is dropped here without a parse.
    const bool seen = frontier.seen(held);
    std::optional<FrontierEntry> entry = seen ? std::nullopt : Frontier::entry_of(held);
    if (ahead) draft.taken.push_back(std::move(held));
    if (!entry) continue;
    bool marked = false;
    const bool admitted = admit(run, *entry, frontier, resolver, marked);
    if (ahead && marked) draft.admitted_keys.push_back(url_key(entry->url));
    if (!admitted) continue;
    draft.batch.push_back(BatchEntry{std::move(entry->url), entry->depth, entry->hops,
                                     std::chrono::steady_clock::now()});
  }
  return full();
}

// Sends the draft's requests; nullptr for an empty draft.
std::unique_ptr<BatchInFlight> launch(Prepared& run, BatchDraft draft, std::uint64_t row_count,
                                      FetchThread& fetcher, const CrawlHooks& hooks) {
  if (draft.batch.empty()) return nullptr;
  if (hooks.before_requests) hooks.before_requests();
  auto in_flight = std::make_unique<BatchInFlight>(run.settings, std::move(draft.batch), run.pool,
                                                   row_count, fetcher);
  in_flight->taken = std::move(draft.taken);
  in_flight->admitted_keys = std::move(draft.admitted_keys);
  return in_flight;
}

void put_back(std::vector<Frontier::Taken>& taken, std::vector<std::string>& keys,
              Frontier& frontier) {
  for (auto it = taken.rbegin(); it != taken.rend(); ++it) frontier.put_front(*it);
  for (const std::string& key : keys) frontier.forget_seen(key);
  taken.clear();
  keys.clear();
}

// Puts a batch taken ahead back into the frontier and the seen set, once its fetch is over;
// nothing of it is recorded.
void put_back(std::unique_ptr<BatchInFlight>& batch, Frontier& frontier) {
  if (!batch) return;
  batch->abandon();
  put_back(batch->taken, batch->admitted_keys, frontier);
  batch.reset();
}

JobPoll poll_job(const CrawlHooks& hooks) {
  return hooks.job_state ? hooks.job_state() : JobPoll::kRunning;
}

// The result: every row decoded, with its inlinks, classified once more. The shared list is
// emptied as it goes, so that a compact row no live store holds is freed once it is decoded.
std::vector<CrawlRow> finish(SharedRows& shared, std::size_t threads) {
  std::vector<CrawlRow> rows(shared.size());
  parallel_for(rows.size(), threads, [&rows, &shared](std::size_t i) {
    rows[i] = *shared[i];
    shared[i].reset();
  });
  shared.clear();
  records::assign_inlinks(rows);
  parallel_for(rows.size(), threads, [&rows](std::size_t i) {
    rows[i] = analysis::classify_crawl_row(std::move(rows[i]));
  });
  return rows;
}

struct Binding {
  std::mutex mutex;
  LiveCrawlBinder binder;
};

Binding& binding() {
  static Binding* instance = new Binding();  // never destroyed: pool threads may still use it
  return *instance;
}

// The crawl itself: the rows as the run made them, before the finish.
Result<SharedRows> run_crawl(const std::string& start_url, std::uint64_t limit,
                             const std::optional<records::CrawlOptions>& options,
                             const std::optional<std::string>& live_project_id,
                             SharedRows resume_rows, const CrawlHooks& hooks,
                             const PageRenderer& renderer) {
  Result<Prepared> ready = set_up_run(start_url, limit, options, renderer);
  if (!ready.ok()) return fail(ready.error());
  Prepared& run = ready.value();
  const CrawlHooks no_hooks;
  const CrawlHooks& live = live_project_id ? hooks : no_hooks;
  SharedRows rows = live_project_id ? std::move(resume_rows) : SharedRows{};

  Frontier frontier;
  frontier.push_back(FrontierEntry{run.settings.start_url, 0, 0});
  seed_from_rows(rows, run.settings, frontier);
  Result<void> site_rules = read_site_rules(run, frontier);
  if (!site_rules.ok()) return fail(site_rules.error());

  CrawlContext ctx{run.settings, frontier, rows, renderer, live.publish_live};
  // The batches after this one are fetched while it is handled whenever the frontier fixes them
  // already: before the batch is handled, or while it waits for a slow page, from what the
  // results before that page queued. A pause or a stop puts them back unrecorded, so that the
  // loop goes on exactly as if they had been assembled only now.
  FetchThread fetcher(run.settings.concurrency);
  // The batches taken ahead, in order, each sent once the frontier fixed it, and the one still
  // being taken after them. A crawl that can be paused or that keeps its rows as it goes takes
  // one batch ahead: a pause then leaves at most that batch to complete unrecorded, and the
  // rows fetched and not yet kept never run further ahead than the batch being handled and that
  // one. A crawl without either takes two, so that a slow page holds up fewer pages behind it.
  const std::size_t batches_ahead = live.job_state || live.before_requests ? 1 : 2;
  std::deque<std::unique_ptr<BatchInFlight>> ahead;
  std::optional<BatchDraft> draft;
  const auto taken_ahead = [&] {
    std::size_t taken = draft ? draft->taken.size() : 0;
    for (const auto& later : ahead) taken += later->taken.size();
    return taken;
  };
  while (!ahead.empty() || draft || (!frontier.empty() && rows.size() < run.settings.limit)) {
    const JobPoll state = poll_job(live);
    if (state != JobPoll::kRunning) {
      // Newest first, so that the frontier is as it was before any of them was taken.
      if (draft) put_back(draft->taken, draft->admitted_keys, frontier);
      draft.reset();
      while (!ahead.empty()) {
        put_back(ahead.back(), frontier);
        ahead.pop_back();
      }
      ctx.frontier_taken_ahead = 0;
      if (state == JobPoll::kStopped) break;
      std::this_thread::sleep_for(live.pause_step);
      continue;
    }
    std::unique_ptr<BatchInFlight> batch;
    if (!ahead.empty()) {
      batch = std::move(ahead.front());
      ahead.pop_front();
    } else {
      // In its turn a draft takes what it still can and goes as it is.
      BatchDraft turn = draft ? std::move(*draft) : BatchDraft{};
      draft.reset();
      fill_draft(run, frontier, turn, rows.size(), false);
      turn.taken.clear();
      turn.admitted_keys.clear();
      batch = launch(run, std::move(turn), rows.size(), fetcher, live);
    }
    ctx.frontier_taken_ahead = taken_ahead();
    if (!batch) continue;  // the loop head ends the crawl when the frontier is empty
    if (live.update_queue)
      live.update_queue(rows.size(), batch->entries().size() + frontier.waiting_urls());
    // Taken before the batch is handled and again whenever it waits for a page, each time on
    // from where the draft got to, so that no entry is taken twice.
    const auto take_next = [&] {
      while (ahead.size() < batches_ahead) {
        std::uint64_t rows_after = rows.size() + batch->entries().size();
        for (const auto& later : ahead) rows_after += later->entries().size();
        if (rows_after >= run.settings.limit) break;
        if (!draft) draft.emplace();
        if (!fill_draft(run, frontier, *draft, rows_after, true)) break;
        ahead.push_back(launch(run, std::move(*draft), rows_after, fetcher, live));
        draft.reset();
      }
      ctx.frontier_taken_ahead = taken_ahead();
    };
    take_next();
    batch->handle(ctx, take_next);
  }
  // The last figures: none waiting when the site is done, the distinct URLs not taken when the
  // limit or a stop ended the crawl.
  if (live.update_queue) live.update_queue(rows.size(), frontier.waiting_urls());
  return rows;
}

}  // namespace

Result<std::vector<CrawlRow>> crawl_site(const std::string& start_url, std::uint64_t limit,
                                         const std::optional<records::CrawlOptions>& options,
                                         const std::optional<std::string>& live_project_id,
                                         SharedRows resume_rows, const CrawlHooks& hooks,
                                         const PageRenderer& renderer) {
  Result<SharedRows> rows = run_crawl(start_url, limit, options, live_project_id,
                                      std::move(resume_rows), hooks, renderer);
  if (!rows.ok()) return fail(rows.error());
  return finish(rows.value(), usable_cpus());
}

Result<SharedRows> crawl_site_shared(const std::string& start_url, std::uint64_t limit,
                                     const std::optional<records::CrawlOptions>& options,
                                     const std::optional<std::string>& live_project_id,
                                     SharedRows resume_rows, const CrawlHooks& hooks,
                                     const PageRenderer& renderer) {
  Result<SharedRows> rows = run_crawl(start_url, limit, options, live_project_id,
                                      std::move(resume_rows), hooks, renderer);
  if (!rows.ok()) return fail(rows.error());
  return finish_crawl_rows(std::move(rows).value());
}

SharedRows finish_crawl_rows(SharedRows rows) {
  records::InlinkCounts inlinks;
  analysis::DuplicateContent duplicates;
  for (const SharedRow& shared : rows) {
    const CrawlRow row = *shared;
    inlinks.add(row);
    duplicates.add(row);
  }
  SharedRows finished(rows.size());
  parallel_for(rows.size(), usable_cpus(), [&](std::size_t i) {
    CrawlRow row = *rows[i];
    rows[i].reset();
    row.inlinks = inlinks.of(row);
    row = analysis::classify_crawl_row(std::move(row));
    duplicates.mark(row);
    finished[i] = SharedRow(row);
  });
  return finished;
}

void set_live_crawl_binder(LiveCrawlBinder binder) {
  std::lock_guard lock(binding().mutex);
  binding().binder = std::move(binder);
}

PageRenderer crawl_renderer() { return rendering_service_renderer(); }

Result<std::vector<CrawlRow>> crawl_site_command(
    const std::string& start_url, std::uint64_t limit,
    const std::optional<records::CrawlOptions>& options,
    const std::optional<std::string>& live_project_id) {
  LiveCrawlBinder binder;
  {
    std::lock_guard lock(binding().mutex);
    binder = binding().binder;
  }
  LiveCrawlBinding live;
  if (live_project_id && binder) live = binder(*live_project_id);
  return crawl_site(start_url, limit, options, live_project_id, std::move(live.resume_rows),
                    live.hooks, crawl_renderer());
}

}  // namespace quillon::crawl
