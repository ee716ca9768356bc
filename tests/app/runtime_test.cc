/*
 * Tests Runtime: spawned tasks run on worker threads in parallel, spawn_blocking runs off the
 * workers and hands back its value or exception through get(), a throwing task does not stop the
 * pool, run_after timers fire after their delay unless cancelled, and destroying the runtime
 * finishes queued tasks without waiting for pending timers. Latch is a mutex-guarded counter whose
 * waits are bounded, so a broken runtime fails a test instead of hanging it.
 */
#include "platform/runtime/runtime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>

namespace quillon::runtime {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) until a counter reaches a value.
class Latch {
 public:
  void arrive() {
    std::lock_guard<std::mutex> hold(mutex_);
    ++count_;
    cv_.notify_all();
  }
  // Returns false if count is not reached within limit; the predicate form re-checks after
  // spurious wake-ups.
  bool wait_for(int count, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock<std::mutex> hold(mutex_);
    return cv_.wait_for(hold, limit, [&] { return count_ >= count; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

TEST(Runtime, TasksRunInParallelOnTheWorkerPool) {
  Runtime rt(RuntimeOptions{4, 1});
  // Four tasks that each wait for all four to have started can only finish in parallel.
  Latch started;
  Latch finished;
  std::mutex ids_mutex;
  std::set<std::thread::id> ids;
  for (int i = 0; i < 4; ++i) {
    rt.spawn([&] {
      {
        std::lock_guard<std::mutex> hold(ids_mutex);
        ids.insert(std::this_thread::get_id());
      }
      started.arrive();
      // A task reaches finished only if all four started within the limit, which needs four
      // threads running at once.
      if (started.wait_for(4)) finished.arrive();
    });
  }
  ASSERT_TRUE(finished.wait_for(4));
  EXPECT_EQ(ids.size(), 4u);
  // None of the tasks ran on the test's own thread.
  EXPECT_EQ(ids.count(std::this_thread::get_id()), 0u);
}

TEST(Runtime, BlockingWorkRunsOffTheWorkersAndHandsBackItsResult) {
  Runtime rt(RuntimeOptions{1, 1});
  std::promise<std::string> answer;
  rt.spawn([&] {
    auto worker = std::this_thread::get_id();
    // With one worker, waiting here would deadlock if the work were queued behind this task.
    auto result = rt.spawn_blocking([worker] {
      return std::string(std::this_thread::get_id() != worker ? "other thread" : "same thread");
    });
    answer.set_value(result.get());
  });
  auto future = answer.get_future();
  ASSERT_EQ(future.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(future.get(), "other thread");

  // An exception thrown by blocking work is rethrown unchanged by get().
  auto thrown = rt.spawn_blocking([]() -> int { throw std::runtime_error("disk full"); });
  try {
    thrown.get();
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "disk full");
  }
}

TEST(Runtime, AThrowingTaskLeavesThePoolWorking) {
  Runtime rt(RuntimeOptions{1, 1});
  Latch done;
  rt.spawn([] { throw std::runtime_error("boom"); });
  // Runs only if the pool survived the exception thrown by the task before it.
  rt.spawn([&] { done.arrive(); });
  EXPECT_TRUE(done.wait_for(1));
}

TEST(Runtime, TimersFireAfterTheirDelayUnlessCancelled) {
  Runtime rt(RuntimeOptions{2, 1});
  Latch fired;
  std::atomic<bool> cancelled_ran{false};
  auto start = std::chrono::steady_clock::now();
  std::atomic<long long> elapsed_ms{0};
  TimerHandle keep = rt.run_after(30ms, [&] {
    elapsed_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    fired.arrive();
  });
  // The 20ms timer is cancelled before it fires; the 30ms timer must still fire.
  TimerHandle drop = rt.run_after(20ms, [&] { cancelled_ran = true; });
  drop.cancel();
  ASSERT_TRUE(fired.wait_for(1));
  EXPECT_GE(elapsed_ms.load(), 30);
  // Waits past the cancelled timer's time before checking that it never ran.
  std::this_thread::sleep_for(30ms);
  EXPECT_FALSE(cancelled_ran);
}

TEST(Runtime, ShutdownWaitsForQueuedTasksAndDropsPendingTimers) {
  auto rt = std::make_unique<Runtime>(RuntimeOptions{2, 1});
  std::atomic<int> ran{0};
  for (int i = 0; i < 10; ++i) {
    rt->spawn([&] {
      std::this_thread::sleep_for(2ms);
      ++ran;
    });
  }
  std::atomic<bool> timer_ran{false};
  rt->run_after(1h, [&] { timer_ran = true; });
  auto start = std::chrono::steady_clock::now();
  rt.reset();  // must not wait for the hour
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
  // All ten queued tasks ran before the destructor returned.
  EXPECT_EQ(ran.load(), 10);
  EXPECT_FALSE(timer_ran);
}

}  // namespace
}  // namespace quillon::runtime
