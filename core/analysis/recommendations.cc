/*
 * Turns a stored recommendation into the JSON object listed to the front end, one camelCase key
 * per field; for example, crawl_id becomes "crawlId" and affected_count becomes "affectedCount".
 */
#include "core/analysis/recommendations.h"

namespace quillon::analysis {

json::Json write_stored_recommendation(const StoredRecommendation& r) {
  json::Json out = json::Json::object();
  out["id"] = r.id;
  out["crawlId"] = r.crawl_id;
  out["sourceIssueId"] = r.source_issue_id;
  out["issueClass"] = r.issue_class;
  out["issueType"] = r.issue_type;
  out["title"] = r.title;
  out["action"] = r.action;
  out["rationale"] = r.rationale;
  out["affectedCount"] = r.affected_count;
  out["urls"] = r.urls;
  out["priority"] = r.priority;
  out["status"] = r.status;
  out["createdAt"] = r.created_at;
  return out;
}

}  // namespace quillon::analysis
