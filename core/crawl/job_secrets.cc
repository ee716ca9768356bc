/*
 * Keeps a crawl job's six secret options in the system keyring, in one entry per job named by a
 * fixed kind and the job id, as the serialized text of a CrawlOptions. secret_fields() cuts a
 * CrawlOptions down to those six fields twice: before the text is filed and again after it is read
 * back, so no other option is stored or returned. with_job_secrets() then lays the fields read
 * back over the job's other options, and holds_secret_options() tells whether a job has anything
 * worth filing at all.
 */
#include "core/crawl/job_secrets.h"

#include <algorithm>

#include "platform/keyring/keyring.h"

namespace quillon::crawl {
namespace {

constexpr const char* kKind = "crawl-job";

// Every call builds the same reference for a job id, so keep, read and forget all act on the one
// entry of that job.
keyring::SecretRef job_ref(const std::string& job_id) { return {kKind, job_id}; }

// A value counts only when it has a character other than space, tab, newline or carriage return; a
// proxy_url of " \t" is blank, so a job whose only secret is that value holds none.
bool has_text(const std::optional<std::string>& text) {
  return text && std::any_of(text->begin(), text->end(), [](char c) {
           return c != ' ' && c != '\t' && c != '\n' && c != '\r';
         });
}

// A map that is present but empty counts the same as an absent one.
bool has_entries(const std::optional<records::TextMap>& map) { return map && !map->empty(); }

// Every other field stays at CrawlOptions' defaults, which is what keeps the non-secret options
// out of the keyring text.
records::CrawlOptions secret_fields(const records::CrawlOptions& from) {
  records::CrawlOptions only;
  only.custom_headers = from.custom_headers;
  only.proxy_url = from.proxy_url;
  only.pac_script = from.pac_script;
  only.cookies = from.cookies;
  only.login_url = from.login_url;
  only.login_fields = from.login_fields;
  return only;
}

}  // namespace

bool holds_secret_options(const std::optional<records::CrawlOptions>& options) {
  if (!options) return false;
  return has_entries(options->custom_headers) || has_text(options->proxy_url) ||
         has_text(options->pac_script) || has_text(options->cookies) ||
         has_text(options->login_url) || has_entries(options->login_fields);
}

Result<void> keep_job_secrets(const std::string& job_id, const records::CrawlOptions& options) {
  std::string text;
  // An exception thrown while serializing becomes a failed Result, so the caller gets an error
  // value instead of an exception.
  try {
    text = records::write_crawl_options(secret_fields(options));
  } catch (const std::exception& e) {
    return fail(e.what());
  }
  // The second argument is a label made from the job id; the stored text holds only the six
  // fields.
  return keyring::store_secret(job_ref(job_id), "Quillon crawl " + job_id, text);
}

Result<std::optional<records::CrawlOptions>> read_job_secrets(const std::string& job_id) {
  Result<std::optional<std::string>> found = keyring::lookup_secret(job_ref(job_id));
  // A keyring that cannot answer is an error, which is kept apart from an entry that is simply
  // absent (the nullopt below).
  if (!found.ok()) return fail(found.error());
  if (!found.value()) return std::optional<records::CrawlOptions>();
  Result<std::optional<records::CrawlOptions>> read = records::read_crawl_options(*found.value());
  // Text that fails to parse, or parses to nothing, is reported as no secrets rather than as an
  // error, the same as a missing entry.
  if (!read.ok() || !read.value()) return std::optional<records::CrawlOptions>();
  // Cut down again, so any field beyond the six in the stored text is not handed back.
  return std::optional<records::CrawlOptions>(secret_fields(*read.value()));
}

// The keyring's result is dropped, so forgetting a job goes on whether or not the entry could be
// cleared.
void forget_job_secrets(const std::string& job_id) { (void)keyring::clear_secret(job_ref(job_id)); }

records::CrawlOptions with_job_secrets(const std::optional<records::CrawlOptions>& options,
                                       const records::CrawlOptions& secrets) {
  // All six fields are overwritten, empty ones included, so any secret left in `options` is
  // replaced by what `secrets` holds, not merged with it.
  records::CrawlOptions merged = options.value_or(records::CrawlOptions{});
  merged.custom_headers = secrets.custom_headers;
  merged.proxy_url = secrets.proxy_url;
  merged.pac_script = secrets.pac_script;
  merged.cookies = secrets.cookies;
  merged.login_url = secrets.login_url;
  merged.login_fields = secrets.login_fields;
  return merged;
}

}  // namespace quillon::crawl
