/*
 * Builds the recommendation list of a crawl from its stored issue groups, and reads it back for a
 * project's newest crawl. materialize_recommendations replaces a crawl's rows with one row per
 * issue group that the project has not ignored, using a single INSERT ... SELECT.
 * list_recommendations takes LocalDb's lock, finds the newest crawl, builds that crawl's rows when
 * it has none, and then reads them. The source issue id "class::type" is the key matched against
 * ignored_issue_groups.
 */
#include "core/store/recommendation_store.h"

#include <optional>
#include <string_view>
#include <utility>

#include "core/analysis/issue_groups.h"
#include "core/store/crawl_queries.h"
#include "core/store/schema.h"

namespace quillon::store {

namespace {

using analysis::StoredRecommendation;

// One row per group of the crawl that the crawl's project does not ignore. The rationale reads
// "Detected in N URL" with an "s" unless N is 1.
constexpr std::string_view kRebuildSql =
    "INSERT INTO crawl_recommendations(crawl_id,source_issue_id,issue_class,issue_type,title,"
    "action,rationale,affected_count,urls_json,priority,status) "
    "SELECT g.crawl_id,g.issue_class||'::'||g.issue_type,g.issue_class,g.issue_type,"
    "'Fix '||g.issue_type,g.detail,'Detected in '||g.url_count||' URL'||"
    "CASE WHEN g.url_count=1 THEN '' ELSE 's' END||' by the latest crawl analysis.',"
    "g.url_count,g.urls_json,g.priority,'open' FROM crawl_issue_groups g "
    "JOIN crawls c ON c.id=g.crawl_id WHERE g.crawl_id=?1 AND NOT EXISTS(SELECT 1 FROM "
    "ignored_issue_groups i WHERE i.project_id=c.project_id AND "
    "i.source_issue_id=g.issue_class||'::'||g.issue_type)";

// The number of stored recommendations of the crawl, or nullopt when it cannot be read.
std::optional<std::int64_t> recommendation_count(Connection& db, std::int64_t crawl_id) {
  // Any failure to prepare, bind or step collapses into nullopt, and the caller treats that the
  // same as zero.
  Result<Statement> stmt =
      db.prepare("SELECT COUNT(*) FROM crawl_recommendations WHERE crawl_id=?1");
  if (!stmt.ok() || !stmt->bind_int(1, crawl_id).ok()) return std::nullopt;
  Result<bool> row = stmt->step();
  if (!row.ok() || !row.value()) return std::nullopt;
  return stmt->column_int(0);
}

Result<std::vector<StoredRecommendation>> read_recommendations(Connection& db,
                                                               std::int64_t crawl_id) {
  // Rows sort by priority, then by affected URL count, both highest first. The insertion id breaks
  // ties, so the order is the same on every call.
  Result<Statement> stmt = db.prepare(
      "SELECT id,crawl_id,source_issue_id,issue_class,issue_type,title,action,rationale,"
      "affected_count,urls_json,priority,status,created_at FROM crawl_recommendations WHERE "
      "crawl_id=?1 ORDER BY priority DESC,affected_count DESC,id ASC");
  if (!stmt.ok()) return fail(stmt.error());
  if (Result<void> bound = stmt->bind_int(1, crawl_id); !bound.ok()) return fail(bound.error());
  std::vector<StoredRecommendation> out;
  Result<void> read = stmt->each_row([&] {
    // Column 9 holds the URL list as JSON text and is parsed by analysis::read_url_list. The other
    // columns fill StoredRecommendation in member order.
    out.push_back({stmt->column_int(0), stmt->column_int(1), stmt->column_text(2),
                   stmt->column_text(3), stmt->column_text(4), stmt->column_text(5),
                   stmt->column_text(6), stmt->column_text(7), stmt->column_int(8),
                   analysis::read_url_list(stmt->column_text(9)), stmt->column_int(10),
                   stmt->column_text(11), stmt->column_text(12)});
  });
  if (!read.ok()) return fail(read.error());
  return out;
}

}  // namespace

Result<void> materialize_recommendations(Connection& db, std::int64_t crawl_id) {
  // Both tables must exist first: the rebuild writes crawl_recommendations and its NOT EXISTS
  // reads ignored_issue_groups, even for a project that never ignored anything.
  if (Result<void> made = ensure_recommendations_table(db); !made.ok()) return made;
  if (Result<void> made = ensure_ignored_issues_table(db); !made.ok()) return made;
  // Deleting before inserting makes the rebuild repeatable, so calling it twice still leaves one
  // row per group rather than two.
  Result<Statement> erase = db.prepare("DELETE FROM crawl_recommendations WHERE crawl_id=?1");
  if (!erase.ok()) return fail(erase.error());
  if (Result<void> bound = erase->bind_int(1, crawl_id); !bound.ok()) return bound;
  if (Result<void> ran = erase->run(); !ran.ok()) return ran;
  // Example: a group with issue_class "seo", issue_type "missing_title" and url_count 3 becomes
  // source_issue_id "seo::missing_title", title "Fix missing_title", rationale "Detected in 3 URLs
  // by the latest crawl analysis." and status "open".
  Result<Statement> insert = db.prepare(kRebuildSql);
  if (!insert.ok()) return fail(insert.error());
  if (Result<void> bound = insert->bind_int(1, crawl_id); !bound.ok()) return bound;
  return insert->run();
}

Result<std::vector<StoredRecommendation>> list_recommendations(LocalDb& db,
                                                               const std::string& project_id) {
  auto lock = db.lock();
  if (!lock.ok()) return fail(lock.error());
  Connection& conn = **lock;
  if (Result<void> made = ensure_recommendations_table(conn); !made.ok()) {
    return fail(made.error());
  }
  Result<std::optional<NewestCrawl>> crawl = read_newest_crawl(conn, project_id);
  // A failed or empty lookup of the newest crawl returns an empty list rather than an error, so a
  // project without crawls shows no recommendations.
  if (!crawl.ok() || !crawl.value()) return std::vector<StoredRecommendation>{};
  const std::int64_t crawl_id = (*crawl)->id;
  const std::optional<std::int64_t> count = recommendation_count(conn, crawl_id);
  // An unreadable count or zero rows triggers a rebuild while the lock is held. A crawl whose
  // groups are all ignored, or that has no groups, stays at zero rows and is therefore rebuilt on
  // every listing.
  if (!count || *count == 0) {
    if (Result<void> built = materialize_recommendations(conn, crawl_id); !built.ok()) {
      return fail(built.error());
    }
  }
  return read_recommendations(conn, crawl_id);
}

}  // namespace quillon::store
