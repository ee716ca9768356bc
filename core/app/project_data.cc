#include "core/app/project_data.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/crawl/crawl_jobs.h"
#include "core/crawl/job_secrets.h"
#include "core/crawl/live_rows.h"
#include "core/net/auth_profiles.h"
#include "core/store/auth_profiles.h"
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

// The id of the project's registered job, whose proxy and credentials the keyring holds.
std::optional<std::string> registered_job_id(const std::string& project_id) {
  auto held = crawl::CRAWL_JOBS.lock();
  if (!held.ok()) return std::nullopt;
  auto found = (*held)->find(project_id);
  if (found == (*held)->end()) return std::nullopt;
  return found->second.job_id;
}

}  // namespace

Result<void> delete_project_data(store::LocalDb& db, const std::string& project_id) {
  const std::string id(trim_white_space(project_id));
  if (id.empty()) return fail(kProjectIdRequiredText);
  std::optional<std::string> job_id;
  std::vector<std::string> profiles;
  {
    auto held = db.lock();
    if (!held.ok()) return fail(held.error());
    // Read before the rows go: the profiles' secrets are filed in the keyring under their names.
    Result<std::vector<std::string>> names = store::auth_profile_names(**held, id);
    if (names.ok()) profiles = std::move(names).value();
    // Before the transaction: from here on the project's crawl task is no longer its job's, so
    // it stores nothing, whichever of the two reaches the database first.
    job_id = registered_job_id(id);
    if (auto r = erase_entry(crawl::CRAWL_JOBS, id); !r.ok()) return r;
    if (auto r = store::delete_project_rows(**held, id); !r.ok()) return r;
  }
  // A task whose job is gone leaves its keyring entry alone, so the deletion clears it.
  if (job_id) crawl::forget_job_secrets(*job_id);
  net::forget_auth_profile_secrets(id, profiles);
  if (auto r = erase_entry(crawl::CRAWL_PROGRESS, id); !r.ok()) return r;
  return erase_entry(crawl::LIVE_CRAWL_ROWS, id);
}

}  // namespace quillon::app
