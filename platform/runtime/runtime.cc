/*
 * Runs work on two Boost.Asio thread pools behind the Impl: spawn and run_after post onto the task
 * pool, post_blocking onto the blocking pool, and every task is wrapped by run_guarded. A timer's
 * State is shared by its handle, its pending wait and a weak entry in Impl, so shutdown can reach
 * timers still alive. The stopped flag, set once by shutdown, turns later spawns and timers into
 * no-ops before both pools are joined.
 */
#include "platform/runtime/runtime.h"

#include <algorithm>
#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <mutex>
#include <thread>
#include <vector>

namespace quillon::runtime {

namespace {

// Keeps a throwing task from ending its pool thread (and with it the process).
void run_guarded(const Task& task) {
  try {
    task();
  } catch (...) {
  }
}

std::size_t default_workers() {
  // hardware_concurrency returns 0 when the count is unknown, so that case gets 2 workers; 8 cores
  // give 8.
  return std::max<std::size_t>(2, std::thread::hardware_concurrency());
}

}  // namespace

// A timer lives on its own strand: the pool is multi-threaded, and a steady_timer may not be
// touched from two threads at once.
struct TimerHandle::State {
  explicit State(boost::asio::thread_pool& pool)
      : strand(boost::asio::make_strand(pool)), timer(strand) {}
  boost::asio::strand<boost::asio::thread_pool::executor_type> strand;
  boost::asio::steady_timer timer;
  std::atomic<bool> cancelled{false};

  void cancel(const std::shared_ptr<State>& self) {
    // Set at once, not on the strand: a wait that has already completed but whose handler has not
    // yet run sees the flag and skips the task, which timer.cancel alone cannot stop.
    cancelled = true;
    boost::asio::post(strand, [self] { self->timer.cancel(); });
  }
};

void TimerHandle::cancel() {
  if (state_) state_->cancel(state_);
}

struct Runtime::Impl {
  Impl(std::size_t workers, std::size_t blocking) : tasks(workers), blocking_pool(blocking) {}
  std::size_t workers;
  boost::asio::thread_pool tasks;
  boost::asio::thread_pool blocking_pool;
  std::atomic<bool> stopped{false};
  std::mutex timers_mutex;
  std::vector<std::weak_ptr<TimerHandle::State>> timers;  // pending ones; cancelled at shutdown
};

Runtime::Runtime(RuntimeOptions options) {
  std::size_t workers = options.worker_threads != 0 ? options.worker_threads : default_workers();
  std::size_t blocking = std::max<std::size_t>(1, options.blocking_threads);
  impl_ = std::make_unique<Impl>(workers, blocking);
  // The Impl constructor leaves workers unset, so the count is stored here.
  impl_->workers = workers;
}

Runtime::~Runtime() { shutdown(); }

void Runtime::spawn(Task task) {
  if (impl_->stopped) return;
  boost::asio::post(impl_->tasks, [task = std::move(task)] { run_guarded(task); });
}

TimerHandle Runtime::run_after(std::chrono::steady_clock::duration delay, Task task) {
  auto state = std::make_shared<TimerHandle::State>(impl_->tasks);
  if (impl_->stopped) return TimerHandle(state);
  {
    std::lock_guard<std::mutex> hold(impl_->timers_mutex);
    // Pruning on every new timer keeps the list to States still held by a live handle or a pending
    // wait.
    std::erase_if(impl_->timers, [](const auto& weak) { return weak.expired(); });
    impl_->timers.push_back(state);
  }
  state->timer.expires_after(delay);
  state->timer.async_wait([state, task = std::move(task)](const boost::system::error_code& ec) {
    if (ec || state->cancelled) return;
    run_guarded(task);
  });
  return TimerHandle(state);
}

void Runtime::post_blocking(Task task) {
  boost::asio::post(impl_->blocking_pool, [task = std::move(task)] { run_guarded(task); });
}

void Runtime::shutdown() {
  // exchange lets only the first call proceed; the destructor's later call returns here.
  if (impl_->stopped.exchange(true)) return;
  {
    std::lock_guard<std::mutex> hold(impl_->timers_mutex);
    for (const auto& weak : impl_->timers) {
      if (auto state = weak.lock()) state->cancel(state);
    }
    impl_->timers.clear();
  }
  // Timers are cancelled first so their waits end as aborted instead of holding join until each
  // delay has passed.
  impl_->tasks.join();
  impl_->blocking_pool.join();
}

std::size_t Runtime::worker_threads() const { return impl_->workers; }

Runtime& runtime() {
  // Never destroyed: see the thread rules in the header.
  static Runtime* shared = new Runtime();
  return *shared;
}

}  // namespace quillon::runtime
