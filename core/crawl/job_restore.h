// Job restore at start-up.
//
// restore_crawl_jobs brings an older database up to date (two columns of crawl_jobs, the tables
// crawl_config_profiles and crawl_issue_groups), registers every recorded job in CRAWL_JOBS and
// CRAWL_PROGRESS, resumes the jobs left running, paused or interrupted with their saved rows as
// live rows, and materialises the issue groups of every stored crawl that has none.
//
// Thread rules: restore runs on the event-loop thread during start-up, before commands are
// served, on a connection of its own; it holds one store lock at a time and none while it talks
// to the database.
#pragma once

#include <string>

#include "platform/base/result.h"
#include "platform/runtime/app_handle.h"

namespace quillon::crawl {

// Runs the start-up restore on its own connection to db_path (created when missing, 5 s busy
// wait). Fails with the database's text, a loading or grouping step's text, or
// kPoisonedLockText; no job is resumed then. Also installs the live-crawl binder of the crawl
// command, so that a foreground crawl with a live project id uses these stores.
Result<void> restore_crawl_jobs(const runtime::AppHandle& app, const std::string& db_path);

// Binds the foreground crawl command's live project id to the job stores.
void install_live_crawl_binder();

}  // namespace quillon::crawl
