#include <mutex>

#include "platform/shell/shell_internal.h"

namespace quillon::shell {
namespace {

std::mutex& sink_mutex() {
  static std::mutex mutex;
  return mutex;
}

internal::EventSink& sink() {
  static internal::EventSink current;
  return current;
}

}  // namespace

namespace internal {

void set_event_sink(EventSink next) {
  std::lock_guard lock(sink_mutex());
  sink() = std::move(next);
}

}  // namespace internal

void emit_event(std::string_view name, std::string payload_json) {
  // The sink only queues the event for the loop thread, so holding the lock while it runs is
  // short and keeps a concurrent set_event_sink from destroying it mid-call.
  std::lock_guard lock(sink_mutex());
  if (sink()) sink()(std::string(name), std::move(payload_json));
}

}  // namespace quillon::shell
