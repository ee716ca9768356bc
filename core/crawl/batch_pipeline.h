// The crawl's batches on their way through the network and the cores: a batch is fetched on the
// run's own fetch thread, each page is analysed on the shared work pool as soon as its response
// is in (while the rest of the batch still downloads), and the crawl's thread then handles the
// results in batch order, as if each had been fetched, rendered and analysed only then. The fetch
// thread sends the requests of the batches in flight in the order they were queued, never more at
// once than the crawl's concurrency: the next batch's first requests go out as the batch before
// receives its last responses, and while the crawl's thread handles that batch.
//
// Thread rules: a FetchThread and its batches belong to one crawl run. The constructor, handle()
// and abandon() run on the crawl's thread; the fetch and the analyses touch only the batch's own
// slots and read the settings. The crawl's client pool must not be used by anyone else while a
// batch of the run is in flight.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/crawl/client_pool.h"
#include "core/crawl/page_analysis.h"
#include "core/crawl/page_fetch.h"
#include "core/crawl/parallel_for.h"

namespace quillon::crawl {

// One thread that drives the requests queued to it through one FetchSession, in the order they
// were queued, at most `limit` of them (at least one) on their way at once.
class FetchThread {
 public:
  using Done = std::function<void(http::FetchResult result)>;

  explicit FetchThread(std::size_t limit);
  FetchThread(const FetchThread&) = delete;
  FetchThread& operator=(const FetchThread&) = delete;
  // Fetches every request still queued, then ends the thread.
  ~FetchThread();

  // Queues the request; `done` runs on the fetch thread once it has ended. The client must
  // outlive the request.
  void fetch(http::Client& client, http::Request request, Done done);

 private:
  struct Queued {
    http::Client* client;
    http::Request request;
    Done done;
  };
  void loop();

  const std::size_t limit_;
  http::FetchSession session_;  // used on the fetch thread only, but for wake()
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Queued> queued_;
  bool stopping_ = false;
  std::thread thread_;
};

class BatchInFlight {
 public:
  // Queues the fetch of `entries` on `fetcher`, in order: entry i on the client of
  // client_index(rows, i, pool size).
  BatchInFlight(const CrawlSettings& settings, std::vector<BatchEntry> entries, ClientPool& pool,
                std::uint64_t rows, FetchThread& fetcher);
  BatchInFlight(const BatchInFlight&) = delete;
  BatchInFlight& operator=(const BatchInFlight&) = delete;
  // Waits for the fetch and for every analysis still running.
  ~BatchInFlight();

  const std::vector<BatchEntry>& entries() const { return entries_; }

  // Handles every result in batch order, each once it is in: a failure or a redirect through
  // process_failure_or_redirect(), a page through append_page_row() after its render and
  // grammar check, which run here, one at a time in batch order. Before it waits for a result
  // it calls `before_wait` (when set), so that the crawl can take its next batch from what the
  // results handled so far queued. Rethrows an analysis' exception.
  void handle(CrawlContext& ctx, const std::function<void()>& before_wait = {});
  // Waits until the fetch and the analyses are over and drops every result.
  void abandon();

  // What the batch's assembly took from the frontier and added to the seen set, so that a
  // batch assembled ahead of its turn can be put back (see crawl_loop.cc).
  std::vector<Frontier::Taken> taken;
  std::vector<std::string> admitted_keys;

 private:
  struct Slot {
    std::optional<http::FetchResult> result;  // a failure or a redirect, handled as it is
    std::optional<http::Response> response;   // a page's response, until its analysis reads it
    std::optional<FetchedPage> page;          // a page waiting for its render
    std::optional<PageAnalysis> analysis;
    bool classified = false;
    std::exception_ptr error;
  };

  void arrived(std::size_t index, http::FetchResult result);
  void wait_fetched();

  const CrawlSettings& settings_;
  std::vector<BatchEntry> entries_;
  std::vector<Slot> slots_;
  std::vector<std::atomic<bool>> ready_;  // slot i may be handled
  TaskGroup analyses_;
  std::mutex fetched_mutex_;
  std::condition_variable fetched_changed_;
  bool fetched_ = false;
  std::size_t unfetched_ = 0;  // on the fetch thread once the requests are queued
};

}  // namespace quillon::crawl
