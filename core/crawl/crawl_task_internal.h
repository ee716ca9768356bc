// Test seams of the crawl task; callers of crawl_task.h must not use them.
#pragma once

#include <functional>
#include <string>

namespace quillon::crawl {

// Where a task calls the test hook, on its own thread.
enum class TaskPoint {
  kBeforeStore,  // its crawl ended with rows and its job was still registered; nothing stored yet
  kEnded,        // the task is about to return, whatever its outcome
};

// Installs the hook for tasks started from now on; an empty hook removes it.
void set_crawl_task_hook_for_test(
    std::function<void(const std::string& job_id, TaskPoint point)> hook);

}  // namespace quillon::crawl
