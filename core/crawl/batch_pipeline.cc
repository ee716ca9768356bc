#include "core/crawl/batch_pipeline.h"

#include <utility>

#include "core/analysis/crawl_row_classification.h"

namespace quillon::crawl {

FetchThread::FetchThread() {
  thread_ = std::thread([this] {
    for (;;) {
      std::vector<std::function<void()>> jobs;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
        if (jobs_.empty()) return;
        jobs.swap(jobs_);
      }
      for (std::function<void()>& job : jobs) job();
    }
  });
}

FetchThread::~FetchThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_one();
  thread_.join();
}

void FetchThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back(std::move(job));
  }
  ready_.notify_one();
}

BatchInFlight::BatchInFlight(const CrawlSettings& settings, std::vector<BatchEntry> entries,
                             ClientPool& pool, std::uint64_t rows, FetchThread& fetcher)
    : settings_(settings),
      entries_(std::move(entries)),
      slots_(entries_.size()),
      ready_(entries_.size()) {
  fetcher.post([this, &pool, rows] {
    std::vector<std::pair<http::Client*, http::Request>> requests;
    requests.reserve(entries_.size());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      http::Request request;
      request.url = entries_[i].url.href();
      requests.emplace_back(&pool.clients[client_index(rows, i, pool.clients.size())],
                            std::move(request));
    }
    http::fetch_each(requests, [this](std::size_t index, http::FetchResult result) {
      arrived(index, std::move(result));
    });
    // Notified under the lock: the batch may be destroyed as soon as the waiter sees the flag.
    std::lock_guard lock(fetched_mutex_);
    fetched_ = true;
    fetched_changed_.notify_all();
  });
}

// The analyses still running end in the group's own destructor, before the slots go.
BatchInFlight::~BatchInFlight() { wait_fetched(); }

void BatchInFlight::arrived(std::size_t index, http::FetchResult result) {
  Slot& slot = slots_[index];
  if (!is_page_result(result)) {
    slot.result.emplace(std::move(result));
    ready_[index] = true;
    analyses_.notify();
    return;
  }
  slot.page.emplace(fetched_page(entries_[index], std::move(result).value()));
  if (needs_render(settings_, *slot.page)) {
    ready_[index] = true;  // rendered and analysed in turn, on the crawl's thread
    analyses_.notify();
    return;
  }
  analyses_.run([this, index] {
    Slot& s = slots_[index];
    try {
      PageAnalysis& analysis = s.analysis.emplace(analyze_page_document(settings_, *s.page));
      s.page.reset();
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

void BatchInFlight::abandon() {
  wait_fetched();
  analyses_.wait();
  slots_.clear();
}

}  // namespace quillon::crawl
