// What the tests of running crawl jobs share: one process of the application over a data folder
// (the start-up hook, the whole command table and the events it emits), the in-memory job state
// a process leaves behind, and a loopback site of linked pages that answer after a delay.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/app/command_table.h"
#include "core/app/dispatcher.h"
#include "core/app/startup.h"
#include "core/crawl/crawl_jobs.h"
#include "core/crawl/live_rows.h"
#include "tests/http/test_server.h"

namespace quillon::testing {

class AppProcess {
 public:
  explicit AppProcess(const std::filesystem::path& dir)
      : services_(std::make_shared<app::Services>()) {
    services_->app.data_dir = [dir]() -> Result<std::string> { return dir.string(); };
    services_->app.emit = [this](std::string_view name, std::string payload) {
      std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(std::string(name) + " " + payload);
      arrived_.notify_all();
    };
    started_ = app::setup_hook(*services_);
    dispatcher_ = std::make_unique<app::Dispatcher>(app::command_table(), services_);
  }

  const Result<void>& started() const { return started_; }
  app::Services& services() { return *services_; }

  // Runs a command and waits up to `timeout` for its reply, which an asynchronous command gives
  // from another thread: the JSON result, or the error text as a JSON string with ok false.
  std::pair<bool, json::Json> call(const std::string& name, const json::Json& args,
                                   std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    struct Reply {
      std::mutex mutex;
      std::condition_variable given;
      std::optional<std::pair<bool, json::Json>> value;
    };
    auto reply = std::make_shared<Reply>();
    const bool found = dispatcher_->dispatch(name, args.dump(), [reply](bool ok, std::string text) {
      std::lock_guard<std::mutex> hold(reply->mutex);
      reply->value.emplace(ok, json::Json::parse(text));
      reply->given.notify_all();
    });
    EXPECT_TRUE(found) << name;
    if (!found) return {false, nullptr};
    std::unique_lock<std::mutex> hold(reply->mutex);
    reply->given.wait_for(hold, timeout, [&] { return reply->value.has_value(); });
    return reply->value.value_or(std::pair<bool, json::Json>{false, json::Json("no reply")});
  }
  json::Json ok_call(const std::string& name, const json::Json& args) {
    auto [ok, value] = call(name, args);
    EXPECT_TRUE(ok) << name << ": " << value.dump();
    return value;
  }

  // The events so far, each as its name, a space and its payload.
  std::vector<std::string> events() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_;
  }
  std::size_t event_count() {
    std::lock_guard<std::mutex> hold(mutex_);
    return events_.size();
  }
  // Waits up to `timeout` for `count` events.
  bool has_events(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(15)) {
    std::unique_lock<std::mutex> hold(mutex_);
    return arrived_.wait_for(hold, timeout, [&] { return events_.size() >= count; });
  }

 private:
  std::shared_ptr<app::Services> services_;
  std::unique_ptr<app::Dispatcher> dispatcher_;
  Result<void> started_ = ok_result();
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::vector<std::string> events_;
};

// Empties one of the process's in-memory stores.
template <class T>
void clear_store(Guarded<T>& store) {
  auto held = store.lock();
  ASSERT_TRUE(held.ok());
  (*held)->clear();
}

// Forgets the jobs, their progress and their live rows, as a new process starts without them;
// between tests, this also stops every job still running.
inline void forget_job_state() {
  clear_store(crawl::CRAWL_JOBS);
  clear_store(crawl::CRAWL_PROGRESS);
  clear_store(crawl::LIVE_CRAWL_ROWS);
}

// A site of `pages` pages under /p/; page i links to pages i+1 and i+2, so that a crawl goes
// breadth-first through all of them. Every page answers after `delay`.
inline Handler linked_pages(int pages, std::chrono::milliseconds delay) {
  return [pages, delay](const HttpRequest& request) {
    HttpReply reply;
    const std::string prefix = "/p/";
    if (request.target.rfind(prefix, 0) != 0) {
      reply.status = 404;
      return reply;
    }
    const int i = std::atoi(request.target.c_str() + prefix.size());
    reply.delay = delay;
    reply.headers = {{"Content-Type", "text/html; charset=utf-8"}};
    std::string body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>";
    for (int next : {i + 1, i + 2}) {
      if (next < pages) body += "<a href=\"/p/" + std::to_string(next) + "\">next</a>";
    }
    reply.body = body + "<p>words " + std::to_string(i) + "</p></body></html>";
    return reply;
  };
}

// The requests the server had for pages of linked_pages().
inline int page_requests(const TestServer& server) {
  int count = 0;
  for (const auto& r : server.requests()) count += r.target.rfind("/p/", 0) == 0 ? 1 : 0;
  return count;
}

}  // namespace quillon::testing
