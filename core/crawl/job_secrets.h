// The secret options of a crawl job (custom headers, proxy list, PAC script, cookies, login URL
// and login fields) kept in the system keyring for the job's lifetime, so that a job resumed
// after a restart crawls with the network identity it started with. They never reach the
// database: crawl_jobs keeps the other options, and only whether the job had secret ones.
//
// Thread rules: each call talks to the keyring and blocks until it answers (see
// platform/keyring); the crawl task keeps and forgets on its worker, restore reads at start-up.
#pragma once

#include <optional>
#include <string>

#include "core/records/crawl_options.h"
#include "platform/base/result.h"

namespace quillon::crawl {

// The error of a job restored without the secret options it was started with.
inline constexpr const char* kJobSecretsLostText =
    "This crawl was paused after a restart: its proxy and credentials could not be read back "
    "from the system keyring and must be entered again";

// True when any of the six secret options has a value that is not blank.
bool holds_secret_options(const std::optional<records::CrawlOptions>& options);

// Files the job's secret options in the keyring, replacing what was filed for the job before.
Result<void> keep_job_secrets(const std::string& job_id, const records::CrawlOptions& options);
// The secret options filed for the job (only those six fields set), or nullopt when none are.
// Fails with the keyring's text when no keyring answers.
Result<std::optional<records::CrawlOptions>> read_job_secrets(const std::string& job_id);
// Removes what is filed for the job; a missing keyring or entry is not an error.
void forget_job_secrets(const std::string& job_id);

// `options` (resumable: without secrets) with the six secret fields taken from `secrets`.
records::CrawlOptions with_job_secrets(const std::optional<records::CrawlOptions>& options,
                                       const records::CrawlOptions& secrets);

}  // namespace quillon::crawl
