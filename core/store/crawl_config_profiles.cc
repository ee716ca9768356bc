/*
 * Stores a project's named crawl configurations in crawl_config_profiles and turns them into the
 * JSON the front end reads. Saving checks the name and then the configuration text, all before
 * LocalDb's lock is taken. It then upserts on (project_id, name), so a second save under the same
 * trimmed name rewrites the text and updated_at but keeps the id. Listing and deleting both filter
 * on the project id, so neither reads nor removes another project's rows.
 */
#include "core/store/crawl_config_profiles.h"

#include "core/store/sqlite.h"
#include "platform/base/white_space.h"

namespace quillon::store {
namespace {

// The checks of a configuration text, after the name: size, syntax, shape, secrets.
Result<void> check_config(const std::string& config_json) {
  // The size check comes first, so an oversized text is rejected without being parsed; size()
  // counts bytes, so each multibyte character uses more than one of the 100,000.
  if (config_json.size() > kMaxProfileConfigBytes) return fail(kProfileSizeText);
  Result<json::Json> value = json::parse_arguments(config_json);
  if (!value.ok()) return fail(kProfileJsonPrefix + value.error());
  if (!value->is_object()) return fail(kProfileNotObjectText);
  // Only keys of the top-level object are looked for, in kProfileSecretKeys order, so the first
  // one found names the error and a later one is not reported.
  for (std::string_view key : kProfileSecretKeys) {
    if (value->contains(key)) return fail(kProfileSecretPrefix + std::string(key));
  }
  return ok_result();
}

}  // namespace

json::Json write_crawl_config_profile(const CrawlConfigProfile& profile) {
  json::Json out = json::Json::object();
  out["id"] = profile.id;
  out["projectId"] = profile.project_id;
  out["name"] = profile.name;
  out["configJson"] = profile.config_json;
  out["updatedAt"] = profile.updated_at;
  return out;
}

Result<std::int64_t> save_crawl_config_profile(LocalDb& db, const std::string& project_id,
                                               const std::string& name,
                                               const std::string& config_json) {
  // The trimmed name is both checked and bound, so " a " and "a" save to the same profile;
  // project_id is only tested for blankness and is stored untrimmed.
  const std::string_view trimmed_name = trim_white_space(name);
  if (is_blank(project_id) || trimmed_name.empty()) return fail(kProfileRequiredText);
  if (auto r = check_config(config_json); !r.ok()) return fail(r.error());

  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  // RETURNING id yields the row's id on both the insert and the update path, which is how an
  // existing profile's id comes back unchanged.
  Result<Statement> upsert = (*held)->prepare(
      "INSERT INTO crawl_config_profiles(project_id,name,config_json) VALUES(?1,?2,?3) ON "
      "CONFLICT(project_id,name) DO UPDATE SET config_json=excluded.config_json,"
      "updated_at=CURRENT_TIMESTAMP RETURNING id");
  if (!upsert.ok()) return fail(upsert.error());
  for (auto r : {upsert->bind_text(1, project_id), upsert->bind_text(2, trimmed_name),
                 upsert->bind_text(3, config_json)}) {
    if (!r.ok()) return fail(r.error());
  }
  Result<bool> row = upsert->step();
  if (!row.ok()) return fail(row.error());
  // A step that returns no row is reported as kNoRowsText rather than as id 0.
  if (!row.value()) return fail(kNoRowsText);
  return upsert->column_int(0);
}

Result<std::vector<CrawlConfigProfile>> list_crawl_config_profiles(LocalDb& db,
                                                                   const std::string& project_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<Statement> stmt = (*held)->prepare(
      "SELECT id,project_id,name,config_json,updated_at FROM crawl_config_profiles WHERE "
      "project_id=?1 ORDER BY updated_at DESC,id DESC LIMIT 50");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  std::vector<CrawlConfigProfile> profiles;
  Result<void> read = stmt->each_row([&] {
    // The column indexes follow the SELECT's order, which matches CrawlConfigProfile's field
    // order; the two must change together.
    profiles.push_back({stmt->column_int(0), stmt->column_text(1), stmt->column_text(2),
                        stmt->column_text(3), stmt->column_text(4)});
  });
  if (!read.ok()) return fail(read.error());
  return profiles;
}

Result<void> delete_crawl_config_profile(LocalDb& db, const std::string& project_id,
                                         std::int64_t profile_id) {
  auto held = db.lock();
  if (!held.ok()) return fail(held.error());
  Result<Statement> stmt =
      (*held)->prepare("DELETE FROM crawl_config_profiles WHERE project_id=?1 AND id=?2");
  if (!stmt.ok()) return fail(stmt.error());
  if (auto r = stmt->bind_text(1, project_id); !r.ok()) return fail(r.error());
  if (auto r = stmt->bind_int(2, profile_id); !r.ok()) return fail(r.error());
  // No change count is checked, so a delete that matches no row still succeeds.
  return stmt->run();
}

}  // namespace quillon::store
