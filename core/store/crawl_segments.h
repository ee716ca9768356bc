// Saved segments: a project's named row filters (a field, an operator and a value) kept in the
// crawl_segments table for the crawl tables. The core validates, stores, lists and deletes them;
// the front end applies them to the rows it shows.
//
// Thread rules: the commands run on the event-loop thread and hold LocalDb's lock only for their
// database work; a poisoned lock fails them with kPoisonedLockText.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/store/database.h"
#include "platform/base/result.h"
#include "platform/json/json.h"

namespace quillon::store {

inline constexpr const char* kSegmentRequiredText = "Project, segment name and value are required";
inline constexpr const char* kSegmentFieldText = "Unsupported segment field";
inline constexpr const char* kSegmentOperatorText = "Unsupported segment operator";
inline constexpr const char* kSegmentRegexPrefix = "Invalid segment regex: ";

struct CrawlSegment {
  std::int64_t id = 0;
  std::string project_id;
  std::string name;
  std::string field;  // "url", "title", "status", "contentType" or "indexability"
  std::string op;     // "contains", "equals", "startsWith", "regex" or "range"
  std::string value;
  std::int64_t position = 0;  // order of first saving within the project, gaps after deletions
  bool operator==(const CrawlSegment&) const = default;
};
// {"id","projectId","name","field","operator","value","position"}.
json::Json write_crawl_segment(const CrawlSegment& segment);

// Validates (blank project, name or value; field; operator; a regex value must compile), then
// creates the project's segment of the trimmed name at the next position, or replaces the field,
// operator and value of the existing one (same id and position). The project id is stored as
// sent; name and value trimmed. Returns the segment's id. Nothing is written when validation
// fails.
Result<std::int64_t> save_crawl_segment(LocalDb& db, const std::string& project_id,
                                        const std::string& name, const std::string& field,
                                        const std::string& op, const std::string& value);
// The project's segments by position, then id.
Result<std::vector<CrawlSegment>> list_crawl_segments(LocalDb& db, const std::string& project_id);
// Deletes the project's segment of that id; another project's id, or none, deletes nothing.
Result<void> delete_crawl_segment(LocalDb& db, const std::string& project_id,
                                  std::int64_t segment_id);

}  // namespace quillon::store
