#include "core/crawl/job_restore.h"

#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>

#include "core/analysis/crawl_row_classification.h"
#include "core/crawl/crawl_loop.h"
#include "core/crawl/crawl_task.h"
#include "core/crawl/live_rows.h"
#include "core/store/crawl_loading.h"
#include "core/store/crawl_storage.h"
#include "core/store/database.h"

namespace quillon::crawl {

namespace {

Result<std::int64_t> single_int(store::Connection& db, std::string_view sql,
                                const std::function<Result<void>(store::Statement&)>& bind) {
  Result<store::Statement> query = db.prepare(sql);
  if (!query.ok()) return fail(query.error());
  if (auto r = bind(query.value()); !r.ok()) return fail(r.error());
  Result<bool> row = query->step();
  if (!row.ok()) return fail(row.error());
  if (!row.value()) return fail(store::kNoRowsText);
  return query->column_int(0);
}

Result<StoredCrawlJob> read_job_row(const store::Statement& q) {
  // A required column that is NULL does not read; SQLite would otherwise give "" or 0.
  StoredCrawlJob job;
  for (int c : {0, 1, 2, 3, 4, 5, 8}) {
    if (q.column_is_null(c))
      return fail("invalid column type Null at index: " + std::to_string(c) +
                  ", name: " + q.column_name(c));
  }
  job.status.project_id = q.column_text(0);
  job.status.job_id = q.column_text(1);
  job.status.start_url = q.column_text(2);
  job.status.state = q.column_text(3);
  job.status.started_at = static_cast<std::uint64_t>(q.column_int(4));
  job.status.url_count = static_cast<std::uint64_t>(q.column_int(5));
  job.status.crawl_id = q.column_optional_int(6);
  job.status.error = q.column_optional_text(7);
  job.url_limit = static_cast<std::uint64_t>(q.column_int(8));
  job.options_json = q.column_text(9);
  return job;
}

// Steps 5.3 to 5.7 for one job: the state, the stores, and whether it resumes.
Result<bool> register_restored_job(store::Connection& db, StoredCrawlJob& job,
                                   std::vector<store::CrawlRow> rows) {
  CrawlJobStatus& status = job.status;
  if (status.state == "interrupted") {
    status.state = "running";
    status.error.reset();
    Result<store::Statement> update = db.prepare(
        "UPDATE crawl_jobs SET state='running',error=NULL,updated_at=CURRENT_TIMESTAMP WHERE "
        "project_id=?1");
    if (!update.ok()) return fail(update.error());
    if (auto r = update->bind_text(1, status.project_id); !r.ok()) return fail(r.error());
    if (auto r = update->run(); !r.ok()) return fail(r.error());
  }
  const std::optional<JobState> state = parse_job_state(status.state);
  const bool resumes = state == JobState::kRunning || state == JobState::kPaused;
  const std::uint64_t saved = rows.size();
  if (resumes) {
    auto live = LIVE_CRAWL_ROWS.lock();
    if (!live.ok()) return fail(live.error());
    (**live)[status.project_id] = LiveRowsEntry{status.job_id, share_rows(std::move(rows))};
  }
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

Result<std::vector<Resume>> restore_jobs(store::Connection& db) {
  Result<std::vector<StoredCrawlJob>> jobs = read_stored_crawl_jobs(db);
  if (!jobs.ok()) return fail(jobs.error());
  std::vector<Resume> resumes;
  for (StoredCrawlJob& job : jobs.value()) {
    Result<std::vector<store::CrawlRow>> rows = read_saved_job_rows(db, job.status.job_id);
    if (!rows.ok()) return fail(rows.error());
    Result<std::optional<store::CrawlOptions>> options =
        store::read_crawl_options(job.options_json);
    std::optional<store::CrawlOptions> resume_options =
        options.ok() ? options.value() : std::nullopt;
    Result<bool> resumed = register_restored_job(db, job, std::move(rows).value());
    if (!resumed.ok()) return fail(resumed.error());
    if (!resumed.value()) continue;
    resumes.push_back(
        Resume{CrawlTaskInput{job.status.project_id, job.status.job_id, job.status.start_url,
                              job.status.started_at, job.url_limit, std::move(resume_options)}});
  }
  return resumes;
}

// Materialises the groups of every crawl without any, against its project's previous crawl.
Result<void> materialize_missing_groups(store::Connection& db) {
  if (auto r = analysis::ensure_issue_groups_table(db); !r.ok()) return r;
  Result<store::Statement> crawls =
      db.prepare("SELECT id,project_id FROM crawls ORDER BY project_id,created_at,id");
  if (!crawls.ok()) return fail(crawls.error());
  std::vector<std::pair<std::int64_t, std::string>> list;
  while (true) {
    Result<bool> row = crawls->step();
    if (!row.ok()) return fail(row.error());
    if (!row.value()) break;
    list.emplace_back(crawls->column_int(0), crawls->column_text(1));
  }
  std::unordered_map<std::string, analysis::IssueIdSet> previous;
  for (const auto& [crawl_id, project_id] : list) {
    Result<std::int64_t> count = issue_group_count(db, crawl_id);
    if (!count.ok() || count.value() == 0) {
      Result<std::vector<store::CrawlRow>> rows = store::load_stored_crawl(db, crawl_id);
      if (!rows.ok()) return fail(rows.error());
      if (auto r =
              analysis::materialize_issue_groups(db, crawl_id, rows.value(), previous[project_id]);
          !r.ok()) {
        return r;
      }
    }
    Result<analysis::IssueIdSet> ids = read_issue_id_set(db, crawl_id);
    if (!ids.ok()) return fail(ids.error());
    previous[project_id] = std::move(ids).value();
  }
  return ok_result();
}

}  // namespace

Result<std::vector<StoredCrawlJob>> read_stored_crawl_jobs(store::Connection& db) {
  Result<store::Statement> query = db.prepare(
      "SELECT project_id,job_id,start_url,state,started_at,url_count,crawl_id,error,url_limit,"
      "options_json FROM crawl_jobs");
  if (!query.ok()) return fail(query.error());
  std::vector<StoredCrawlJob> jobs;
  while (true) {
    Result<bool> row = query->step();
    if (!row.ok()) return fail(row.error());
    if (!row.value()) return jobs;
    Result<StoredCrawlJob> job = read_job_row(query.value());
    if (!job.ok()) return fail(job.error());
    jobs.push_back(std::move(job).value());
  }
}

Result<std::vector<store::CrawlRow>> read_saved_job_rows(store::Connection& db,
                                                         const std::string& job_id) {
  Result<store::Statement> query =
      db.prepare("SELECT row_json FROM crawl_job_rows WHERE job_id=?1 ORDER BY position");
  if (!query.ok()) return fail(query.error());
  if (auto r = query->bind_text(1, job_id); !r.ok()) return fail(r.error());
  std::vector<store::CrawlRow> rows;
  while (true) {
    Result<bool> row = query->step();
    if (!row.ok()) return fail(row.error());
    if (!row.value()) return rows;
    std::optional<std::string> text = query->column_optional_text(0);
    if (!text) continue;
    Result<store::CrawlRow> read = store::read_crawl_row(std::string_view(*text));
    if (!read.ok()) continue;
    store::CrawlRow one = std::move(read).value();
    rows.push_back(store::is_classified(one) ? std::move(one)
                                             : analysis::classify_crawl_row(std::move(one)));
  }
}

Result<std::int64_t> next_live_row_position(store::Connection& db, const std::string& job_id) {
  return single_int(db, "SELECT COALESCE(MAX(position) + 1, 0) FROM crawl_job_rows WHERE job_id=?1",
                    [&](store::Statement& s) { return s.bind_text(1, job_id); });
}

Result<std::int64_t> issue_group_count(store::Connection& db, std::int64_t crawl_id) {
  return single_int(db, "SELECT COUNT(*) FROM crawl_issue_groups WHERE crawl_id=?1",
                    [&](store::Statement& s) { return s.bind_int(1, crawl_id); });
}

Result<analysis::IssueIdSet> read_issue_id_set(store::Connection& db, std::int64_t crawl_id) {
  Result<store::Statement> query =
      db.prepare("SELECT issue_class,issue_type FROM crawl_issue_groups WHERE crawl_id=?1");
  if (!query.ok()) return fail(query.error());
  if (auto r = query->bind_int(1, crawl_id); !r.ok()) return fail(r.error());
  analysis::IssueIdSet ids;
  while (true) {
    Result<bool> row = query->step();
    if (!row.ok()) return fail(row.error());
    if (!row.value()) return ids;
    auto issue_class = query->column_optional_text(0);
    auto issue_type = query->column_optional_text(1);
    if (!issue_class || !issue_type) continue;
    ids.insert(analysis::issue_id(*issue_class, *issue_type));
  }
}

Result<std::int64_t> read_crawl_ownership(store::Connection& db, std::int64_t crawl_id,
                                          const std::string& project_id) {
  return single_int(db, "SELECT id FROM crawls WHERE id=?1 AND project_id=?2",
                    [&](store::Statement& s) -> Result<void> {
                      if (auto r = s.bind_int(1, crawl_id); !r.ok()) return r;
                      return s.bind_text(2, project_id);
                    });
}

std::optional<std::int64_t> read_previous_crawl(store::Connection& db,
                                                const std::string& project_id,
                                                std::int64_t crawl_id) {
  Result<std::int64_t> id = single_int(
      db,
      "SELECT id FROM crawls WHERE project_id=?1 AND id<>?2 ORDER BY created_at DESC,id DESC "
      "LIMIT 1",
      [&](store::Statement& s) -> Result<void> {
        if (auto r = s.bind_text(1, project_id); !r.ok()) return r;
        return s.bind_int(2, crawl_id);
      });
  if (!id.ok()) return std::nullopt;
  return id.value();
}

Result<std::int64_t> crawl_row_count(store::Connection& db, std::int64_t crawl_id) {
  return single_int(db, "SELECT COUNT(*) FROM crawl_rows WHERE crawl_id=?1",
                    [&](store::Statement& s) { return s.bind_int(1, crawl_id); });
}

void install_live_crawl_binder() {
  set_live_crawl_binder([](const std::string& project_id) {
    LiveCrawlBinding binding;
    binding.resume_rows = shared_live_rows(project_id);
    auto published = std::make_shared<SharedRows>(binding.resume_rows);
    binding.hooks.job_state = [project_id] {
      auto jobs = CRAWL_JOBS.lock();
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
  Result<store::Connection> opened = store::Connection::open(db_path, store::kOpenDefault);
  if (!opened.ok()) return fail(opened.error());
  store::Connection& db = opened.value();
  if (auto r = db.set_busy_timeout(store::kBusyTimeout); !r.ok()) return fail(r.error());
  if (auto r = db.exec(kCrawlConfigProfilesSql); !r.ok()) return r;
  (void)db.exec("ALTER TABLE crawl_jobs ADD COLUMN url_limit INTEGER NOT NULL DEFAULT 500");
  (void)db.exec("ALTER TABLE crawl_jobs ADD COLUMN options_json TEXT NOT NULL DEFAULT 'null'");
  Result<std::vector<Resume>> resumes = restore_jobs(db);
  if (!resumes.ok()) return fail(resumes.error());
  if (auto r = materialize_missing_groups(db); !r.ok()) return r;
  for (Resume& resume : resumes.value()) spawn_crawl_task(app, std::move(resume.input));
  return ok_result();
}

}  // namespace quillon::crawl
