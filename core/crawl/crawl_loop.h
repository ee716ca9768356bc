// The crawl loop: from a start URL, fetch the site breadth-first in batches of concurrent
// requests, within its limits, and turn every URL it fetches into exactly one analysed CrawlRow.
//
// crawl_site() sets up the crawl (settings, client pool, login, renderer check, robots.txt,
// sitemaps), then repeats: poll the job state, assemble a batch from the frontier, report
// progress, fetch the batch, hand the results to the page fetch (which analyses the batch's pages
// on all usable cores and then handles each result in batch order). When the frontier
// is empty, the limit is reached or a stop is requested, it counts every row's inlinks,
// classifies every row once more and returns the rows. It stores nothing; the caller does.
//
// Thread rules: crawl_site() blocks its calling thread for the whole run (network, timers); run it
// as a runtime task or on a blocking pool. The hooks are called on that thread only, one at a
// time; the batch fetched ahead of its turn may be in flight meanwhile. The analysis of a batch's
// pages and the final classification also run on short-lived helper threads of the run's own,
// joined before the run goes on. Runs of different projects may go on at the same time; they share
// nothing here.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/crawl/page_fetch.h"
#include "core/crawl/shared_row.h"
#include "core/records/crawl_options.h"
#include "core/records/crawl_row.h"
#include "platform/base/result.h"

namespace quillon::crawl {

// What the project's job asks of a running crawl, read between batches.
enum class JobPoll {
  kRunning,  // go on (also: no job, or its store could not be read)
  kPaused,   // sleep one pause step and ask again
  kStopped,  // end the crawl at this loop head and return the rows so far
};

// How a crawl with a live project id talks to the process-wide job stores. Every member may be
// empty, which means "running" for job_state and "do nothing" for the others. The hooks must not
// throw and should return quickly: each takes its store's lock for one short step.
struct CrawlHooks {
  // The state of the project's job; called at every loop head before a batch is assembled.
  std::function<JobPoll()> job_state;
  // Before each batch, and once when the crawl ends: the rows so far and the distinct URLs still
  // waiting (the batch plus the frontier's URLs not taken yet; none once the site is done).
  std::function<void(std::uint64_t rows_so_far, std::uint64_t waiting)> update_queue;
  // After each new row is appended to the crawl's rows: that row alone, shared and never changed
  // again. The store appends it to the project's live rows (the rows carried over from a resumed
  // run are already there), so that the row is held once.
  std::function<void(const SharedRow& row)> publish_live;
  // Before a batch's requests go out (a batch fetched ahead of its turn included): may block
  // until the rows published so far are safe, so that the rows fetched and not yet kept never
  // run further ahead than the batches in flight.
  std::function<void()> before_requests;
  // How long a paused crawl sleeps before it asks again.
  std::chrono::milliseconds pause_step{250};
};

// Runs one crawl. `limit` 0 means unlimited. `resume_rows` are the rows of an interrupted run of
// the same project (its live rows, shared with the store): they open the result, seed the seen set
// and the frontier (their outgoing links on the start host) and count toward the limit. The hooks
// are used only when `live_project_id` is set; without one, no job state is read and nothing is
// published. `renderer` renders pages when the options ask for it (see PageRenderer); empty, a
// crawl that needs rendering fails its renderer check.
//
// Fails only during set-up, before any page is fetched, with the first message of:
// compile_crawl_settings(); the PAC resolution's messages; "Invalid proxy: {}", a client's build
// error, "No HTTP client could be created"; the form login's messages (perform_form_login); the
// renderer check's message; the custom robots rules' message. Once the first batch has been
// assembled the crawl always succeeds: failed requests, redirects, render and grammar failures
// become rows.
Result<std::vector<records::CrawlRow>> crawl_site(
    const std::string& start_url, std::uint64_t limit,
    const std::optional<records::CrawlOptions>& options,
    const std::optional<std::string>& live_project_id, SharedRows resume_rows,
    const CrawlHooks& hooks, const PageRenderer& renderer = {});

// The same crawl with its result kept compact, for a caller that stores it rather than reads it:
// the rows of finish_crawl_rows().
Result<SharedRows> crawl_site_shared(const std::string& start_url, std::uint64_t limit,
                                     const std::optional<records::CrawlOptions>& options,
                                     const std::optional<std::string>& live_project_id,
                                     SharedRows resume_rows, const CrawlHooks& hooks,
                                     const PageRenderer& renderer = {});

// A finished crawl's rows from the rows it made: each with its inlinks, classified once more and
// marked as a duplicate where its content is another row's, as crawl_site() returns them plus
// the cross-row marks, each made compact again on its own. `rows` is emptied; rows that someone
// else holds too (the live store) stay as they were, so that no more than one decoded row per
// worker is held at a time.
SharedRows finish_crawl_rows(SharedRows rows);

// What a live project gives a crawl: the rows to resume from and the hooks into its job.
struct LiveCrawlBinding {
  SharedRows resume_rows;
  CrawlHooks hooks;
};
using LiveCrawlBinder = std::function<LiveCrawlBinding(const std::string& project_id)>;

// Installs how the command form binds a live project id to the job stores (the crawl-job module
// does this once at start-up); until then a live project id binds to nothing. Thread-safe.
void set_live_crawl_binder(LiveCrawlBinder binder);
// The renderer the command form and the crawl jobs use: the rendering service.
PageRenderer crawl_renderer();

// The `crawl_site` command: binds `live_project_id` through the installed binder (resume rows
// and hooks) and runs crawl_site() with the installed renderer.
Result<std::vector<records::CrawlRow>> crawl_site_command(
    const std::string& start_url, std::uint64_t limit,
    const std::optional<records::CrawlOptions>& options,
    const std::optional<std::string>& live_project_id);

}  // namespace quillon::crawl
