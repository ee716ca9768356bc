#include "core/app/project_data.h"

#include "core/crawl/crawl_jobs.h"
#include "core/crawl/live_rows.h"
#include "core/store/project_data.h"
#include "platform/base/white_space.h"

namespace quillon::app {
namespace {

template <class Store>
Result<void> erase_entry(Guarded<Store>& store, const std::string& project_id) {
  auto held = store.lock();
  if (!held.ok()) return fail(held.error());
  (*held)->erase(project_id);
  return ok_result();
}

}  // namespace

Result<void> delete_project_data(store::LocalDb& db, const std::string& project_id) {
  const std::string id(trim_white_space(project_id));
  if (id.empty()) return fail(kProjectIdRequiredText);
  {
    auto held = db.lock();
    if (!held.ok()) return fail(held.error());
    // Before the transaction: from here on the project's crawl task is no longer its job's, so
    // it stores nothing, whichever of the two reaches the database first.
    if (auto r = erase_entry(crawl::CRAWL_JOBS, id); !r.ok()) return r;
    if (auto r = store::delete_project_rows(**held, id); !r.ok()) return r;
  }
  if (auto r = erase_entry(crawl::CRAWL_PROGRESS, id); !r.ok()) return r;
  return erase_entry(crawl::LIVE_CRAWL_ROWS, id);
}

}  // namespace quillon::app
