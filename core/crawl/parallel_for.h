// The crawl's CPU-bound page work (parsing, validation, hashing, classification) spread over the
// cores the process may run on, by one process-wide pool of worker threads started once.
//
// Thread rules: every function here may be called from any thread, by several crawls at once.
// A caller that waits for its work (parallel_for(), TaskGroup::wait()) runs queued tasks itself
// while it waits, so that work is never stuck behind a busy pool, and a crawl task running on a
// runtime worker cannot starve itself. Tasks must not block on the network or on a lock held by
// their poster across the wait.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>

namespace quillon::crawl {

// The number of CPUs this process may run on (its affinity mask), at least 1.
std::size_t usable_cpus();

// The process-wide pool: usable_cpus() threads at its first use, never stopped (the process
// ends with them waiting).
class WorkPool {
 public:
  static WorkPool& shared();

  // Queues a task; tasks start in the order they were posted.
  void post(std::function<void()> task);
  // Runs the oldest queued task on the calling thread; false when none was queued.
  bool run_one();
  std::size_t threads() const { return threads_; }

  struct Queue;

 private:
  WorkPool();
  std::shared_ptr<Queue> queue_;
  std::size_t threads_ = 0;
};

// Tasks posted to the shared pool that one caller waits for together. The first exception a
// task throws is rethrown by wait(); the tasks not yet started then do nothing.
class TaskGroup {
 public:
  TaskGroup() = default;
  TaskGroup(const TaskGroup&) = delete;
  TaskGroup& operator=(const TaskGroup&) = delete;
  // Waits for every task posted (without rethrowing).
  ~TaskGroup();

  void run(std::function<void()> task);
  // Returns once every task posted so far has ended, running queued tasks meanwhile.
  void wait();
  // Runs queued tasks until done() holds; done() is read again after each task of the group
  // ends and after each notify().
  void help_until(const std::function<bool()>& done);
  // Wakes help_until() to read its condition again; call it after changing what it reads.
  void notify();

 private:
  struct State {
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t pending = 0;
    std::exception_ptr error;
    std::atomic<bool> failed{false};
  };
  std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Calls body(i) once for every i in [0, count), on up to `threads` threads (the caller's
// included), in no particular order. An exception thrown by a body is rethrown here once every
// thread has stopped; the indices not yet started are then skipped.
void parallel_for(std::size_t count, std::size_t threads,
                  const std::function<void(std::size_t index)>& body);

}  // namespace quillon::crawl
