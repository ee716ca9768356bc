// The asynchronous runtime: a pool of worker threads for tasks (asynchronous commands, crawl
// tasks), timers on that pool, and a separate pool for blocking work (system sampling, native
// dialogs, file writing), over Boost.Asio.
//
// Thread rules:
// - spawn() may be called from any thread; tasks run on the worker pool, in parallel, in no fixed
//   order. A task should not block for long: blocking work goes to spawn_blocking().
// - spawn_blocking() runs its function on the blocking pool and hands back a future; a task may
//   wait on it (that worker waits, the other workers go on).
// - Timer callbacks run on the worker pool.
// - A task must not throw. If one does anyway, the exception is caught and dropped so that the
//   pool thread survives; code that must report failure catches for itself.
// - The process-wide runtime() is never destroyed: the process ends with its threads still
//   there, so no static destructor races a running task.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace quillon::runtime {

using Task = std::function<void()>;

struct RuntimeOptions {
  std::size_t worker_threads = 0;  // 0: one per core, at least 2
  std::size_t blocking_threads = 4;
};

// A pending timer; cancel() stops its callback if it has not started yet.
class TimerHandle {
 public:
  TimerHandle() = default;
  void cancel();

 private:
  friend class Runtime;
  struct State;
  explicit TimerHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

class Runtime {
 public:
  explicit Runtime(RuntimeOptions options = {});
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;
  // Waits for every queued task and then stops the threads.
  ~Runtime();

  // Runs task on the worker pool.
  void spawn(Task task);

  // Runs task on the worker pool once delay has passed, unless the handle is cancelled first.
  TimerHandle run_after(std::chrono::steady_clock::duration delay, Task task);

  // Runs fn on the blocking pool; the future holds its result, or the exception it threw.
  template <class F>
  auto spawn_blocking(F fn) -> std::future<std::invoke_result_t<F>> {
    using R = std::invoke_result_t<F>;
    auto packaged = std::make_shared<std::packaged_task<R()>>(std::move(fn));
    std::future<R> result = packaged->get_future();
    post_blocking([packaged] { (*packaged)(); });
    return result;
  }

  // Cancels pending timers, waits until every task queued so far has finished, then stops;
  // later spawns are dropped.
  void shutdown();

  std::size_t worker_threads() const;

 private:
  void post_blocking(Task task);
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The process-wide runtime, created on first use with the default options.
Runtime& runtime();

}  // namespace quillon::runtime
