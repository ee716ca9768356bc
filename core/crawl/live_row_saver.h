// The live rows of a running crawl job as its crawl publishes them: each row goes into the
// project's live rows and the job's urlCount at once, as publish_live_for_job() does, while the
// save of every tenth row runs on a thread of the publisher's own, so that the crawl's thread
// does not wait for the database while it handles a batch. A save covers the rows up to the last
// multiple of ten published when it starts, in one transaction (persist_job_rows(), through the
// saving thread's own connection, JobRowSaves); one that falls behind catches up in one save. The
// copy of the saved rows from the WAL into the database file runs on that thread after a save,
// not inside it. Without a thread to be had, the saves run on the crawl's thread.
//
// The saves never fall further behind than the crawl's requests allow: before a batch's
// requests go out, the crawl calls wait_saved(), so that the rows fetched and not saved are at
// most the nine published since the last tenth plus the batches in flight, however slow the
// database is.
//
// Thread rules: publish(), wait_saved() and the destructor run on the crawl's thread; the saving
// thread reads only the publisher's own list, under its lock. The destructor waits for the save
// running and for the one still wanted, so that whatever the job writes next comes after them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/crawl/shared_row.h"

namespace quillon::crawl {

class LiveRowPublisher {
 public:
  // `rows` are the rows already there (a resumed job's), published and saved before.
  LiveRowPublisher(std::string project_id, std::string job_id, SharedRows rows);
  LiveRowPublisher(const LiveRowPublisher&) = delete;
  LiveRowPublisher& operator=(const LiveRowPublisher&) = delete;
  ~LiveRowPublisher();

  // Appends the row to the job's live rows and sets its urlCount; at every tenth row, wakes the
  // saving thread.
  void publish(const SharedRow& row);
  // Returns once every save wanted so far (the rows up to the last multiple of ten published)
  // is over, failed ones included.
  void wait_saved();

 private:
  void save_loop();

  const std::string project_id_;
  const std::string job_id_;
  std::mutex mutex_;
  std::condition_variable wanted_;
  std::condition_variable saved_;
  SharedRows saving_;          // the first rows, read by the saving thread only
  SharedRows pending_;         // the rows after them
  std::size_t published_ = 0;  // saving_ and pending_ together
  std::size_t save_to_ = 0;    // rows the next save covers (a multiple of ten)
  std::size_t saved_to_ = 0;   // rows the saves so far covered
  bool stopping_ = false;
  std::thread saver_;
};

// Runs on the saving thread before each save with the number of rows it covers, so that a test
// can make the database slow; empty: none. Thread-safe.
void set_live_row_save_hook_for_test(std::function<void(std::size_t rows)> hook);

}  // namespace quillon::crawl
