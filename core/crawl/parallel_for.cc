/*
 * Runs CPU work on a fixed set of detached threads, sized by the process's affinity mask, that
 * pull closures from one mutex-guarded FIFO queue. A TaskGroup counts its posted tasks in a shared
 * State, keeps the first exception and has its waiter run queued pool tasks, from any group, until
 * the count reaches zero. parallel_for builds on a TaskGroup: the caller and posted copies of one
 * loop claim indices from an atomic counter.
 */
#include "core/crawl/parallel_for.h"

#include <sched.h>

#include <algorithm>
#include <deque>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillon::crawl {

struct WorkPool::Queue {
  std::mutex mutex;
  std::condition_variable ready;
  std::deque<std::function<void()>> tasks;

  std::function<void()> pop_locked() {
    std::function<void()> task = std::move(tasks.front());
    tasks.pop_front();
    return task;
  }
};

std::size_t usable_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Falls back to the hardware thread count when the mask can't be read; both paths give at least
  // 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1, CPU_COUNT(&set));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

WorkPool::WorkPool() : queue_(std::make_shared<Queue>()) {
  const std::size_t wanted = usable_cpus();
  for (std::size_t i = 0; i < wanted; ++i) {
    try {
      // Each thread holds its own copy of the shared_ptr, so the Queue outlives the pool object.
      std::thread([queue = queue_] {
        for (;;) {
          std::function<void()> task;
          {
            std::unique_lock lock(queue->mutex);
            queue->ready.wait(lock, [&] { return !queue->tasks.empty(); });
            task = queue->pop_locked();
          }
          task();
        }
      }).detach();
      ++threads_;
    } catch (const std::system_error&) {
      break;  // fewer threads: the waiters run the rest themselves
    }
  }
}

WorkPool& WorkPool::shared() {
  static WorkPool* pool = new WorkPool();  // never destroyed: its threads outlive static exit
  return *pool;
}

void WorkPool::post(std::function<void()> task) {
  {
    std::lock_guard lock(queue_->mutex);
    queue_->tasks.push_back(std::move(task));
  }
  queue_->ready.notify_one();
}

bool WorkPool::run_one() {
  std::function<void()> task;
  {
    std::lock_guard lock(queue_->mutex);
    if (queue_->tasks.empty()) return false;
    task = queue_->pop_locked();
  }
  task();
  return true;
}

TaskGroup::~TaskGroup() {
  help_until([this] { return state_->pending == 0; });
}

void TaskGroup::run(std::function<void()> task) {
  {
    std::lock_guard lock(state_->mutex);
    // Counted before posting, so a waiter can't see zero while this task is still queued.
    ++state_->pending;
  }
  WorkPool::shared().post([state = state_, task = std::move(task)] {
    // Once a task of the group has failed, later tasks skip their body but still decrement
    // pending.
    if (!state->failed) {
      try {
        task();
      } catch (...) {
        std::lock_guard lock(state->mutex);
        if (!state->error) state->error = std::current_exception();
        state->failed = true;
      }
    }
    std::lock_guard lock(state->mutex);
    --state->pending;
    state->changed.notify_all();
  });
}

void TaskGroup::help_until(const std::function<bool()>& done) {
  WorkPool& pool = WorkPool::shared();
  for (;;) {
    {
      std::lock_guard lock(state_->mutex);
      if (done()) return;
    }
    if (pool.run_one()) continue;
    std::unique_lock lock(state_->mutex);
    // The timeout only bounds the wait for a task someone else posted meanwhile.
    state_->changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return done(); });
  }
}

void TaskGroup::notify() {
  std::lock_guard lock(state_->mutex);
  state_->changed.notify_all();
}

void TaskGroup::wait() {
  help_until([this] { return state_->pending == 0; });
  std::lock_guard lock(state_->mutex);
  // exchange clears the error, so a second wait() doesn't throw it again; failed stays set.
  if (state_->error) std::rethrow_exception(std::exchange(state_->error, nullptr));
}

void parallel_for(std::size_t count, std::size_t threads,
                  const std::function<void(std::size_t index)>& body) {
  // Example: count 5 and threads 8 give 5 workers, 4 posted plus the caller; count 0 gives 0
  // workers, and the serial loop runs nothing.
  const std::size_t workers = std::min(count, std::max<std::size_t>(threads, 1));
  if (workers <= 1) {
    for (std::size_t i = 0; i < count; ++i) body(i);
    return;
  }
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    // next++ hands out each index once across threads; a set failed flag stops every worker at its
    // next claim.
    for (std::size_t i = next++; i < count && !failed; i = next++) {
      try {
        body(i);
      } catch (...) {
        failed = true;
        throw;
      }
    }
  };
  // Declared after next, failed and work, so its destructor waits out the posted copies before the
  // locals they reference are destroyed, even when an exception leaves early.
  TaskGroup group;
  for (std::size_t t = 1; t < workers; ++t) group.run(work);
  std::exception_ptr own;
  try {
    work();
  } catch (...) {
    own = std::current_exception();
  }
  group.wait();  // rethrows a helper's exception; the caller's own comes next
  if (own) std::rethrow_exception(own);
}

}  // namespace quillon::crawl
