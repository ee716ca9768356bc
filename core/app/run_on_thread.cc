/*
 * Runs one function to completion on a new pthread with a chosen stack size, blocking the caller
 * until the thread ends.
 */
#include <pthread.h>

#include "core/app/run.h"
#include "core/app/run_internal.h"

namespace quillon::app {

namespace {

void* thread_main(void* arg) {
  (*static_cast<std::function<void()>*>(arg))();
  return nullptr;
}

}  // namespace

Result<void> run_on_thread_with_stack(std::size_t stack_bytes, std::function<void()> fn) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return fail(kContextThreadText);
  pthread_t thread;
  // The && skips pthread_create when the size is rejected; the attribute is destroyed either way,
  // and fn outlives the thread because the join happens before returning.
  bool started = pthread_attr_setstacksize(&attr, stack_bytes) == 0 &&
                 pthread_create(&thread, &attr, &thread_main, &fn) == 0;
  pthread_attr_destroy(&attr);
  if (!started) return fail(kContextThreadText);
  pthread_join(thread, nullptr);
  return ok_result();
}

}  // namespace quillon::app
