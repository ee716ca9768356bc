/*
 * Runs the crawl's fetch thread and the batches it serves. FetchThread moves requests from its
 * locked queue into a local waiting list and hands them to its session, up to the limit.
 * BatchInFlight queues one request per entry, and each callback fills that entry's slot. A plain
 * page is decoded and analysed as a group task. A page that needs rendering waits as a
 * FetchedPage. A failure or redirect is kept as it is. ready_ marks each filled slot, and handle()
 * consumes the slots in entry order on the crawl's thread.
 */
#include "core/crawl/batch_pipeline.h"

#include <algorithm>
#include <utility>

#include "core/analysis/crawl_row_classification.h"

namespace quillon::crawl {

// A limit of 0 becomes 1, so the loop can always send something. thread_ is the last member, so
// the thread starts only after every other member is built.
FetchThread::FetchThread(std::size_t limit)
    : limit_(std::max<std::size_t>(limit, 1)), thread_([this] { loop(); }) {}

FetchThread::~FetchThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_one();
  // The session is woken as well as the condition, because the loop may be inside session_.run
  // rather than in the wait.
  session_.wake();
  thread_.join();
}

void FetchThread::fetch(http::Client& client, http::Request request, Done done) {
  {
    std::lock_guard lock(mutex_);
    queued_.push_back(Queued{&client, std::move(request), std::move(done)});
  }
  ready_.notify_one();
  session_.wake();
}

void FetchThread::loop() {
  std::deque<Queued> waiting;  // taken from the queue, not sent yet
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      // The loop sleeps only when nothing is waiting or running; otherwise it just drains new
      // requests and goes back to driving the session.
      if (waiting.empty() && session_.running() == 0) {
        ready_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
      }
      for (Queued& queued : queued_) waiting.push_back(std::move(queued));
      queued_.clear();
      // The thread returns only once every queued and running request has ended, so every done
      // callback has run before the destructor's join returns.
      if (stopping_ && waiting.empty() && session_.running() == 0) return;
    }
    // Requests leave in queue order and only up to limit_: with limit 4 and 6 waiting, 4 are added
    // and the other 2 stay until running ones end.
    while (!waiting.empty() && session_.running() < limit_) {
      Queued next = std::move(waiting.front());
      waiting.pop_front();
      session_.add(*next.client, std::move(next.request), std::move(next.done));
    }
    // The run is bounded, so the loop comes back to pick up new requests and a stop.
    if (session_.running() > 0) session_.run(std::chrono::milliseconds(1000));
  }
}

BatchInFlight::BatchInFlight(const CrawlSettings& settings, std::vector<BatchEntry> entries,
                             ClientPool& pool, std::uint64_t rows, FetchThread& fetcher)
    : settings_(settings),
      entries_(std::move(entries)),
      slots_(entries_.size()),
      ready_(entries_.size()),
      unfetched_(entries_.size()) {
  // An empty batch counts as fetched at once, because no callback would ever set the flag and
  // wait_fetched would block for good.
  fetched_ = entries_.empty();
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    http::Request request;
    request.url = entries_[i].url.href();
    request.decode = false;  // decoded on the pool (fetched_page())
    // The callback captures this, so the batch must outlive every callback; the destructor and
    // abandon() wait for the last one.
    fetcher.fetch(pool.clients[client_index(rows, i, pool.clients.size())], std::move(request),
                  [this, i](http::FetchResult result) {
                    arrived(i, std::move(result));
                    // unfetched_ changes only in callbacks, and they all run on the fetch thread;
                    // the last of them sets the flag.
                    if (--unfetched_ != 0) return;
                    // Notified under the lock: the batch may be destroyed as soon as the waiter
                    // sees the flag.
                    std::lock_guard lock(fetched_mutex_);
                    fetched_ = true;
                    fetched_changed_.notify_all();
                  });
  }
}

// The analyses still running end in the group's own destructor, before the slots go.
BatchInFlight::~BatchInFlight() { wait_fetched(); }

void BatchInFlight::arrived(std::size_t index, http::FetchResult result) {
  Slot& slot = slots_[index];
  // Failures and redirects need no work off the crawl's thread, so they are ready at once; notify
  // lets a waiter in help_until see the new flag.
  if (!is_page_result(result)) {
    slot.result.emplace(std::move(result));
    ready_[index] = true;
    analyses_.notify();
    return;
  }
  if (needs_render(settings_, result.value())) {
    // Read, rendered and analysed in turn, on the crawl's thread.
    slot.page.emplace(fetched_page(entries_[index], std::move(result).value()));
    ready_[index] = true;
    analyses_.notify();
    return;
  }
  // The page is read (its body decoded) on the pool, not on the fetch thread.
  slot.response.emplace(std::move(result).value());
  // An exception is kept in the slot for handle() to rethrow on the crawl's thread; ready_ is set
  // either way, so handle() never waits forever.
  analyses_.run([this, index] {
    Slot& s = slots_[index];
    try {
      const FetchedPage page = fetched_page(entries_[index], std::move(*s.response));
      s.response.reset();
      PageAnalysis& analysis = s.analysis.emplace(analyze_page_document(settings_, page));
      // A page with grammar text keeps its full row and stays unclassified; handle() runs
      // check_page_grammar on it before appending.
      if (!analysis.grammar_text) {
        // Classified and made compact here, so that the crawl's thread only appends it.
        analysis.shared = SharedRow(analysis::classify_crawl_row(std::move(analysis.row)));
        analysis.row = records::CrawlRow{};
        s.classified = true;
      }
    } catch (...) {
      s.error = std::current_exception();
    }
    ready_[index] = true;
  });
}

void BatchInFlight::wait_fetched() {
  std::unique_lock lock(fetched_mutex_);
  fetched_changed_.wait(lock, [this] { return fetched_; });
}

void BatchInFlight::handle(CrawlContext& ctx, const std::function<void()>& before_wait) {
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    // before_wait runs only when slot i is not ready yet, so the crawl can assemble its next batch
    // instead of idling.
    if (before_wait && !ready_[i].load()) before_wait();
    analyses_.help_until([this, i] { return ready_[i].load(); });
    Slot& slot = slots_[i];
    if (slot.error) std::rethrow_exception(slot.error);
    if (slot.analysis) {
      check_page_grammar(ctx.settings, *slot.analysis);
      append_page_row(ctx, std::move(*slot.analysis), slot.classified);
      slot.analysis.reset();
    } else if (slot.page) {
      FetchedPage page = std::move(*slot.page);
      slot.page.reset();
      if (ctx.renderer.render) ctx.renderer.render(ctx.settings, page);
      append_page_row(ctx, analyze_fetched_page(ctx.settings, page), false);
    } else {
      process_failure_or_redirect(ctx, entries_[i], std::move(*slot.result));
      slot.result.reset();
    }
  }
}

// The callbacks are waited for first, because a late callback can still start an analysis task;
// only after both waits may the slots go.
void BatchInFlight::abandon() {
  wait_fetched();
  analyses_.wait();
  slots_.clear();
}

}  // namespace quillon::crawl
