/*
 * Publishes a job's rows to the live view at once and saves them to the database on a thread of
 * the publisher's own. publish() appends each row to pending_ under mutex_ and, at each multiple
 * of kSaveEvery, raises save_to_ and wakes save_loop(). save_loop() moves the rows up to save_to_
 * into saving_, saves them outside the lock, then raises saved_to_ and wakes wait_saved(). The
 * destructor sets stopping_ and joins; the loop returns only once no save is still wanted.
 */
#include "core/crawl/live_row_saver.h"

#include <iterator>
#include <system_error>
#include <utility>
#include <vector>

#include "core/crawl/live_rows.h"

namespace quillon::crawl {
namespace {

constexpr std::size_t kSaveEvery = 10;

// hook_mutex guards the hook, and current_save_hook() returns a copy so the hook runs without the
// lock held.
std::mutex hook_mutex;
std::function<void(std::size_t)>& save_hook() {
  static std::function<void(std::size_t)> hook;
  return hook;
}
std::function<void(std::size_t)> current_save_hook() {
  std::lock_guard lock(hook_mutex);
  return save_hook();
}

}  // namespace

void set_live_row_save_hook_for_test(std::function<void(std::size_t rows)> hook) {
  std::lock_guard lock(hook_mutex);
  save_hook() = std::move(hook);
}

// published_ and saved_to_ start at the number of resumed rows while save_to_ is 0, so
// wait_saved() returns at once and the first save comes at the next multiple of ten after them;
// with 23 resumed rows, that is row 30.
LiveRowPublisher::LiveRowPublisher(std::string project_id, std::string job_id, SharedRows rows)
    : project_id_(std::move(project_id)),
      job_id_(std::move(job_id)),
      saving_(std::move(rows)),
      published_(saving_.size()),
      saved_to_(saving_.size()) {
  try {
    saver_ = std::thread([this] { save_loop(); });
  } catch (const std::system_error&) {
    // No thread to be had: publish() saves on the crawl's thread, as publish_live_for_job().
  }
}

LiveRowPublisher::~LiveRowPublisher() {
  if (!saver_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wanted_.notify_one();
  saver_.join();
}

void LiveRowPublisher::publish(const SharedRow& row) {
  if (!saver_.joinable()) {
    saving_.push_back(row);
    publish_live_for_job(project_id_, job_id_, saving_);
    return;
  }
  std::size_t count = 0;
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(row);
    count = ++published_;
    // Only multiples of ten set a save target: row 25 waits in pending_ until row 30 raises
    // save_to_ to 30.
    if (count % kSaveEvery == 0) save_to_ = count;
  }
  if (count % kSaveEvery == 0) wanted_.notify_one();
  // Called outside the lock, so the live view never waits on the saving thread.
  append_live_row_for_job(project_id_, job_id_, row, count);
}

void LiveRowPublisher::wait_saved() {
  if (!saver_.joinable()) return;  // the saves ran in publish() already
  std::unique_lock lock(mutex_);
  saved_.wait(lock, [this] { return saved_to_ >= save_to_; });
}

void LiveRowPublisher::save_loop() {
  JobRowSaves saves(project_id_, job_id_);
  for (;;) {
    std::size_t target = 0;
    {
      std::unique_lock lock(mutex_);
      wanted_.wait(lock, [this] { return stopping_ || save_to_ > saved_to_; });
      // Woken by stopping_ with no save outstanding, the loop ends; a save still wanted runs first
      // even while stopping.
      if (save_to_ <= saved_to_) return;
      target = save_to_;
      // The rows up to the target move to the saving list, which only this thread reads.
      const auto take = static_cast<std::ptrdiff_t>(target - saving_.size());
      // With 23 resumed rows and a target of 30, take is 7: the first 7 pending rows move, and
      // pending_ keeps the rows past 30.
      std::move(pending_.begin(), pending_.begin() + take, std::back_inserter(saving_));
      pending_.erase(pending_.begin(), pending_.begin() + take);
    }
    // saved_to_ below advances whether the save succeeds or fails, so wait_saved() does not block
    // on a failure; the next save starts again from the job's next free position.
    if (const auto hook = current_save_hook()) hook(target);
    (void)saves.save(saving_);
    bool idle = false;
    {
      std::lock_guard lock(mutex_);
      saved_to_ = target;
      // idle tells copy_saved_rows() whether another save is already wanted, which raises its copy
      // threshold.
      idle = save_to_ <= saved_to_;
    }
    saved_.notify_all();
    saves.copy_saved_rows(idle);
  }
}

}  // namespace quillon::crawl
