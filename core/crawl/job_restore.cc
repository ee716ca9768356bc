/*
 * Rebuilds the crawl job stores at start-up and resumes unfinished jobs. restore_jobs reads each
 * recorded job with its saved rows and options, fixes its state and secrets, and registers it in
 * CRAWL_JOBS and CRAWL_PROGRESS. It also collects the jobs to resume; missing issue groups are
 * then filled in, and tasks start last. The live-crawl binder connects a foreground crawl's
 * project id to the same stores: its state polls read CRAWL_JOBS and its rows are published as
 * live rows.
 */
#include "core/crawl/job_restore.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/analysis/issue_groups.h"
#include "core/crawl/crawl_jobs.h"
#include "core/crawl/crawl_loop.h"
#include "core/crawl/crawl_task.h"
#include "core/crawl/job_secrets.h"
#include "core/crawl/live_rows.h"
#include "core/store/crawl_job_store.h"
#include "core/store/crawl_loading.h"
#include "core/store/crawl_queries.h"
#include "core/store/database.h"
#include "core/store/issue_group_store.h"
#include "core/store/schema.h"
#include "platform/runtime/runtime.h"

namespace quillon::crawl {

namespace {

// Copies the recorded job as it stands, so state keeps whatever text the table holds,
// "interrupted" included.
CrawlJobStatus status_of(const store::CrawlJobRecord& job) {
  CrawlJobStatus status;
  status.job_id = job.job_id;
  status.project_id = job.project_id;
  status.start_url = job.start_url;
  status.state = job.state;
  status.started_at = job.started_at;
  status.url_count = job.url_count;
  status.crawl_id = job.crawl_id;
  status.error = job.error;
  return status;
}

// Steps 5.3 to 5.7 for one job: the state, the stores, and whether it resumes.
Result<bool> register_restored_job(store::Connection& db, const store::CrawlJobRecord& job,
                                   CrawlJobStatus& status, std::vector<records::CrawlRow> rows) {
  // An interrupted job becomes running, with its error cleared and the table updated, before the
  // state is parsed. It therefore counts as resuming below.
  if (status.state == "interrupted") {
    status.state = "running";
    status.error.reset();
    if (auto r = store::mark_crawl_job_running(db, status.project_id); !r.ok()) {
      return fail(r.error());
    }
  }
  const std::optional<JobState> state = parse_job_state(status.state);
  // Only running and paused jobs resume. Stopped, completed, failed and any unknown text stay
  // registered without a task.
  const bool resumes = state == JobState::kRunning || state == JobState::kPaused;
  const std::uint64_t saved = rows.size();
  // Live rows are set only for resuming jobs. The live guard is released at the block's end,
  // before CRAWL_JOBS is taken, so only one store lock is held at a time.
  if (resumes) {
    auto live = LIVE_CRAWL_ROWS.lock();
    if (!live.ok()) return fail(live.error());
    (**live)[status.project_id] = LiveRowsEntry{status.job_id, share_rows(std::move(rows))};
  }
  // Every job gets progress, whether it resumes or not, built from its saved row count, 0 and its
  // URL limit. For example, 40 saved rows and a limit of 500 give CrawlProgress{40, 0, 500}.
  if (auto r = set_crawl_progress(status.project_id, status.job_id,
                                  CrawlProgress{saved, 0, job.url_limit});
      !r.ok()) {
    return fail(r.error());
  }
  auto jobs = CRAWL_JOBS.lock();
  if (!jobs.ok()) return fail(jobs.error());
  (**jobs)[status.project_id] = status;
  return resumes;
}

struct Resume {
  CrawlTaskInput input;
};

// The options a resumed job crawls with: the stored ones and, when it had secret ones, those
// read back from the keyring. Without them the job is paused with kJobSecretsLostText (in the
// status and the table): it must never go on silently without its proxy or credentials.
std::optional<records::CrawlOptions> resumed_options(store::Connection& db,
                                                     const store::CrawlJobRecord& job,
                                                     CrawlJobStatus& status,
                                                     std::optional<records::CrawlOptions> options) {
  if (!job.secret_options) return options;
  Result<std::optional<records::CrawlOptions>> secrets = read_job_secrets(job.job_id);
  if (secrets.ok() && secrets.value()) return with_job_secrets(options, *secrets.value());
  // A failed read or missing secrets leave the job paused. Being paused, it still counts as
  // resuming and its task is spawned, with options that lack the secrets.
  status.state = std::string(job_state_text(JobState::kPaused));
  status.error = kJobSecretsLostText;
  // Should the write fail, the job is still held here; the next start pauses it again.
  (void)store::write_crawl_job_paused(db, job.project_id, job.job_id, kJobSecretsLostText);
  return options;
}

Result<std::vector<Resume>> restore_jobs(store::Connection& db) {
  // Any failed read of a job's saved rows ends the whole restore, so no job is resumed.
  Result<std::vector<store::CrawlJobRecord>> jobs = store::read_crawl_jobs(db);
  if (!jobs.ok()) return fail(jobs.error());
  std::vector<Resume> resumes;
  for (const store::CrawlJobRecord& job : jobs.value()) {
    Result<std::vector<records::CrawlRow>> rows = store::read_saved_job_rows(db, job.job_id);
    if (!rows.ok()) return fail(rows.error());
    Result<std::optional<records::CrawlOptions>> options =
        records::read_crawl_options(job.options_json);
    // Options JSON that cannot be read becomes no options rather than a failure.
    std::optional<records::CrawlOptions> resume_options =
        options.ok() ? options.value() : std::nullopt;
    CrawlJobStatus status = status_of(job);
    const std::optional<JobState> recorded = parse_job_state(status.state);
    // Secrets are read back only for jobs that may resume. An ended job still holding secrets has
    // them dropped on a detached runtime task, without waiting.
    if (status.state == "interrupted" || recorded == JobState::kRunning ||
        recorded == JobState::kPaused) {
      resume_options = resumed_options(db, job, status, std::move(resume_options));
    } else if (job.secret_options) {
      // An ended job whose process died before it dropped its secrets.
      runtime::runtime().spawn([id = job.job_id] { forget_job_secrets(id); });
    }
    Result<bool> resumed = register_restored_job(db, job, status, std::move(rows).value());
    if (!resumed.ok()) return fail(resumed.error());
    if (!resumed.value()) continue;
    resumes.push_back(
        Resume{CrawlTaskInput{status.project_id, status.job_id, status.start_url, status.started_at,
                              job.url_limit, std::move(resume_options)}});
  }
  return resumes;
}

// Materialises the groups of every crawl without any, against its project's previous crawl.
Result<void> materialize_missing_groups(store::Connection& db) {
  // Crawls are walked in the list's order. previous holds, per project, the issue id set of the
  // last crawl seen, and operator[] gives an empty set for a project's first crawl.
  if (auto r = store::ensure_issue_groups_table(db); !r.ok()) return r;
  Result<std::vector<store::CrawlOwner>> list = store::read_all_crawls(db);
  if (!list.ok()) return fail(list.error());
  std::unordered_map<std::string, analysis::IssueIdSet> previous;
  for (const auto& [crawl_id, project_id] : list.value()) {
    Result<std::int64_t> count = store::issue_group_count(db, crawl_id);
    // A failed group count is treated as no groups, so the crawl's groups are rebuilt rather than
    // the restore failing.
    if (!count.ok() || count.value() == 0) {
      Result<std::vector<records::CrawlRow>> rows = store::load_stored_crawl(db, crawl_id);
      if (!rows.ok()) return fail(rows.error());
      if (auto r =
              store::materialize_issue_groups(db, crawl_id, rows.value(), previous[project_id]);
          !r.ok()) {
        return r;
      }
    }
    // The id set is read for every crawl, rebuilt or not, so the next crawl of the same project
    // compares against this one.
    Result<analysis::IssueIdSet> ids = store::read_issue_id_set(db, crawl_id);
    if (!ids.ok()) return fail(ids.error());
    previous[project_id] = std::move(ids).value();
  }
  return ok_result();
}

}  // namespace

void install_live_crawl_binder() {
  set_live_crawl_binder([](const std::string& project_id) {
    LiveCrawlBinding binding;
    binding.resume_rows = shared_live_rows(project_id);
    // The published list starts as a copy of the resume rows and lives in a shared pointer. Every
    // call of the copied hook therefore appends to the same list and publishes all rows so far.
    auto published = std::make_shared<SharedRows>(binding.resume_rows);
    binding.hooks.job_state = [project_id] {
      auto jobs = CRAWL_JOBS.lock();
      // A poisoned lock, no entry, or any state other than paused or stopped lets the crawl go on.
      if (!jobs.ok()) return JobPoll::kRunning;
      auto it = (*jobs)->find(project_id);
      if (it == (*jobs)->end()) return JobPoll::kRunning;
      std::optional<JobState> state = parse_job_state(it->second.state);
      if (state == JobState::kPaused) return JobPoll::kPaused;
      if (state == JobState::kStopped) return JobPoll::kStopped;
      return JobPoll::kRunning;
    };
    binding.hooks.update_queue = [project_id](std::uint64_t crawled, std::uint64_t pending) {
      update_queue(project_id, crawled, pending);
    };
    binding.hooks.publish_live = [project_id, published](const SharedRow& row) {
      published->push_back(row);
      publish_live(project_id, *published);
    };
    return binding;
  });
}

Result<void> restore_crawl_jobs(const runtime::AppHandle& app, const std::string& db_path) {
  install_live_crawl_binder();
  Result<store::Connection> opened = store::open_connection(db_path, store::kOpenDefault);
  if (!opened.ok()) return fail(opened.error());
  store::Connection& db = opened.value();
  if (auto r = store::upgrade_older_tables(db); !r.ok()) return r;
  Result<std::vector<Resume>> resumes = restore_jobs(db);
  if (!resumes.ok()) return fail(resumes.error());
  if (auto r = materialize_missing_groups(db); !r.ok()) return r;
  // Tasks are spawned only after every job is registered and the groups are materialised, so any
  // earlier failure resumes no job.
  for (Resume& resume : resumes.value()) spawn_crawl_task(app, std::move(resume.input));
  return ok_result();
}

}  // namespace quillon::crawl
