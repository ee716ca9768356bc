// How the command table reads and writes the records of command arguments and results: one
// JsonReader / JsonWriter specialisation per record, each forwarding to the record's own
// read_<record> / write_<record>. Add a record here with one QUILLON_* line.
#pragma once

#include "core/analysis/findings.h"
#include "core/analysis/recommendations.h"
#include "core/analysis/requirements.h"
#include "core/app/dispatcher.h"
#include "core/app/help_center_cache.h"
#include "core/app/settings.h"
#include "core/app/system_usage.h"
#include "core/crawl/crawl_jobs.h"
#include "core/crawl/live_rows.h"
#include "core/net/auth_profiles.h"
#include "core/net/browser_session.h"
#include "core/net/indexer_access.h"
#include "core/net/inspection.h"
#include "core/net/proxies.h"
#include "core/records/crawl_row.h"
#include "core/store/crawl_config_profiles.h"
#include "core/store/crawl_loading.h"
#include "core/store/crawl_page.h"
#include "core/store/crawl_segments.h"
#include "core/store/extraction_schemas.h"
#include "core/store/monitor_store.h"
#include "core/store/proxy_health.h"
#include "core/store/rank_tracker_store.h"

// Expands to a full specialisation of JsonWriter for Type whose write passes the value to writer
// and returns its JSON. Being an explicit specialisation, each Type may appear in at most one
// writer line.
#define QUILLON_JSON_WRITER(Type, writer)                          \
  template <>                                                      \
  struct JsonWriter<Type> {                                        \
    static Json write(const Type& value) { return writer(value); } \
  }

// Same shape for JsonReader: read returns the reader's Result unchanged, so a failed read reaches
// the command table as that reader's own error text.
#define QUILLON_JSON_READER(Type, reader)                                 \
  template <>                                                             \
  struct JsonReader<Type> {                                               \
    static Result<Type> read(const Json& value) { return reader(value); } \
  }

namespace quillon::app {

// Records from other namespaces are written with their sub-namespace (net::, crawl::, store::,
// analysis::, records::) because every line sits inside quillon::app.
QUILLON_JSON_WRITER(ProjectExportSettings, write_project_export_settings);
QUILLON_JSON_WRITER(ProjectGoogleProperties, write_project_google_properties);
QUILLON_JSON_WRITER(SystemUsageSnapshot, write_system_usage_snapshot);
QUILLON_JSON_WRITER(HelpCenterCacheEntry, write_help_center_cache_entry);
QUILLON_JSON_WRITER(net::PacResolution, net::write_pac_resolution);
QUILLON_JSON_WRITER(net::HtmlInspection, net::write_html_inspection);
QUILLON_JSON_WRITER(net::IndexerAccess, net::write_indexer_access);
QUILLON_JSON_WRITER(crawl::CrawlJobStatus, crawl::write_crawl_job_status);
QUILLON_JSON_WRITER(crawl::CrawlProgress, crawl::write_crawl_progress);
// CrawlRow and, further down, AuthProfileInput get both a reader and a writer, so they can be
// decoded from arguments and encoded into results; most other records here are written only.
QUILLON_JSON_READER(records::CrawlRow, records::read_crawl_row);
QUILLON_JSON_WRITER(records::CrawlRow, records::write_crawl_row_value);
QUILLON_JSON_WRITER(store::CrawlPage, store::write_crawl_page);
QUILLON_JSON_WRITER(store::CrawlSegment, store::write_crawl_segment);
QUILLON_JSON_WRITER(store::ExtractionSchema, store::write_extraction_schema);
QUILLON_JSON_WRITER(store::CrawlConfigProfile, store::write_crawl_config_profile);
QUILLON_JSON_WRITER(store::CrawlSummary, store::write_crawl_summary);
QUILLON_JSON_WRITER(store::CrawlViewSummary, store::write_crawl_view_summary);
QUILLON_JSON_WRITER(analysis::RequirementSummary, analysis::write_requirement_summary);
QUILLON_JSON_WRITER(analysis::StoredRecommendation, analysis::write_stored_recommendation);
// RequirementFindingInput and LocalMonitorInput are read only: they arrive as arguments and no
// writer is declared for them.
QUILLON_JSON_READER(analysis::RequirementFindingInput, analysis::read_requirement_finding_input);
QUILLON_JSON_WRITER(store::ProxyDiagnostic, store::write_proxy_diagnostic);
QUILLON_JSON_WRITER(store::ProxyHealth, store::write_proxy_health);
QUILLON_JSON_WRITER(net::CapturedBrowserSession, net::write_captured_browser_session);
QUILLON_JSON_READER(net::AuthProfileInput, net::read_auth_profile_input);
QUILLON_JSON_WRITER(net::AuthProfileInput, net::write_auth_profile_input);
QUILLON_JSON_WRITER(store::AuthProfileSummary, store::write_auth_profile_summary);
QUILLON_JSON_READER(store::LocalMonitorInput, store::read_local_monitor_input);
QUILLON_JSON_WRITER(store::LocalMonitor, store::write_local_monitor);
QUILLON_JSON_WRITER(store::LocalMonitorSnapshot, store::write_local_monitor_snapshot);
QUILLON_JSON_WRITER(store::LocalRankTracker, store::write_local_rank_tracker);

}  // namespace quillon::app
