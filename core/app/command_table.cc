/*
 * Builds the list of named commands that the application registers. Each entry pairs a snake_case
 * command name with the function it runs and a list of input descriptors. command() entries run
 * where they are called, while async_command() entries run off the window's thread. Inputs are
 * db(), app(), or arg<T>("key"), which gives the key a value is read under and the type it is read
 * as. crawl_site and start_crawl_job also give a reader, records::read_crawl_options_argument, for
 * their optional options input. The order of inputs differs between entries:
 * delete_extraction_schema takes schemaId before projectId, while delete_crawl_config_profile
 * takes projectId first. A new entry's list should therefore be written against its own function.
 */
#include "core/app/command_table.h"

#include <cstdint>
#include <optional>
#include <string>

#include "core/analysis/findings.h"
#include "core/analysis/recommendations.h"
#include "core/analysis/requirements.h"
#include "core/app/export_files.h"
#include "core/app/help_center_cache.h"
#include "core/app/project_data.h"
#include "core/app/record_codecs.h"
#include "core/app/settings.h"
#include "core/app/system_usage.h"
#include "core/crawl/crawl_jobs.h"
#include "core/crawl/crawl_loop.h"
#include "core/crawl/live_rows.h"
#include "core/crawl/retest.h"
#include "core/monitor/local_lighthouse.h"
#include "core/monitor/monitor_check.h"
#include "core/net/auth_profiles.h"
#include "core/net/browser_session.h"
#include "core/net/indexer_access.h"
#include "core/net/inspection.h"
#include "core/net/proxies.h"
#include "core/net/proxy_diagnostics.h"
#include "core/net/screenshot.h"
#include "core/store/crawl_config_profiles.h"
#include "core/store/crawl_loading.h"
#include "core/store/crawl_page.h"
#include "core/store/crawl_segments.h"
#include "core/store/crawl_storage.h"
#include "core/store/extraction_schemas.h"
#include "core/store/findings_store.h"
#include "core/store/monitor_store.h"
#include "core/store/proxy_health.h"
#include "core/store/rank_tracker_store.h"
#include "core/store/recommendation_store.h"
#include "core/store/requirement_store.h"
#include "core/store/rule_cache.h"

namespace quillon::app {

// One line per command, in registration order.
std::vector<CommandSpec> command_table() {
  using std::string;
  // A new vector is built on every call, so anything that changes the returned list affects only
  // that caller's copy. Inputs wrapped in std::optional, such as liveProjectId, rendererUrl and
  // extractionScript, are the only ones whose type allows no value. Every other arg<T>() is read
  // as a plain T. Commands listed here as async_command include the crawl, inspection, screenshot,
  // proxy, system-usage, monitor and lighthouse runs, and the keyring-backed auth profile calls
  // other than list_auth_profiles.
  return {
      async_command("crawl_site", &crawl::crawl_site_command, arg<string>("startUrl"),
                    arg<std::uint64_t>("limit"),
                    arg<std::optional<records::CrawlOptions>>(
                        "options", &records::read_crawl_options_argument),
                    arg<std::optional<string>>("liveProjectId")),
      async_command("retest_crawl_url", &crawl::retest_crawl_url, db(), arg<string>("projectId"),
                    arg<std::int64_t>("crawlId"), arg<string>("url")),
      command("finalize_crawl_retest", &crawl::finalize_crawl_retest, db(),
              arg<string>("projectId"), arg<std::int64_t>("crawlId")),
      command("start_crawl_job", &crawl::start_crawl_job, app(), arg<string>("projectId"),
              arg<string>("startUrl"), arg<std::uint64_t>("limit"),
              arg<std::optional<records::CrawlOptions>>("options",
                                                        &records::read_crawl_options_argument)),
      command("get_crawl_job", &crawl::get_crawl_job, arg<string>("projectId")),
      command("get_crawl_progress", &crawl::get_crawl_progress, arg<string>("projectId")),
      command("get_live_crawl_rows", &crawl::get_live_crawl_rows, arg<string>("projectId")),
      command("get_live_crawl_rows_since", &crawl::get_live_crawl_rows_since,
              arg<string>("projectId"), arg<std::uint64_t>("offset")),
      command("get_live_crawl_page", &crawl::get_live_crawl_page, arg<string>("projectId"),
              arg<std::uint64_t>("offset"), arg<std::uint64_t>("limit")),
      command("control_crawl_job", &crawl::control_crawl_job, arg<string>("projectId"),
              arg<string>("action")),
      command("load_export_directory", &load_export_directory, db(), arg<string>("projectId")),
      command("save_export_directory", &save_export_directory, db(), arg<string>("projectId"),
              arg<string>("directory")),
      command("load_project_export_settings", &load_project_export_settings, db(),
              arg<string>("projectId")),
      command("save_project_export_settings", &save_project_export_settings, db(),
              arg<string>("projectId"), arg<bool>("saveToDirectory"), arg<string>("directory")),
      async_command("choose_export_directory", &choose_export_directory, arg<string>("current")),
      command("load_project_google_properties", &load_project_google_properties, db(),
              arg<string>("projectId")),
      command("save_project_google_properties", &save_project_google_properties, db(),
              arg<string>("projectId"), arg<string>("gscProperty"), arg<string>("ga4Property")),
      command("export_analysis_file", &export_analysis_file, db(), arg<string>("projectId"),
              arg<string>("fileName"), arg<string>("content")),
      async_command("save_export_file", &save_export_file, arg<string>("fileName"),
                    arg<string>("content")),
      async_command("inspect_indexer_access", &net::inspect_indexer_access,
                    arg<string>("startUrl")),
      async_command("inspect_url_html", &net::inspect_url_html, arg<string>("url"),
                    arg<bool>("renderJavascript"), arg<std::optional<string>>("extractionScript")),
      async_command("capture_url_screenshot", &net::capture_url_screenshot, arg<string>("url")),
      async_command("resolve_proxy_pac", &net::resolve_proxy_pac, arg<string>("targetUrl"),
                    arg<string>("pacScript"), arg<std::optional<string>>("rendererUrl")),
      command("save_local_seo_rule_cache", &store::save_local_seo_rule_cache, app(),
              arg<string>("payload")),
      command("load_local_seo_rule_cache", &store::load_local_seo_rule_cache, app()),
      command("save_selected_project", &save_selected_project, db(), arg<string>("projectId")),
      command("load_selected_project", &load_selected_project, db()),
      command("save_crawl_segment", &store::save_crawl_segment, db(), arg<string>("projectId"),
              arg<string>("name"), arg<string>("field"), arg<string>("operator"),
              arg<string>("value")),
      command("list_crawl_segments", &store::list_crawl_segments, db(), arg<string>("projectId")),
      command("delete_crawl_segment", &store::delete_crawl_segment, db(), arg<string>("projectId"),
              arg<std::int64_t>("segmentId")),
      command("save_crawl", &store::save_crawl, db(), arg<string>("projectId"),
              arg<string>("startUrl"), arg<std::vector<records::CrawlRow>>("rows")),
      command("load_latest_crawl", &store::load_latest_crawl, db(), arg<string>("projectId")),
      command("list_crawls", &store::list_crawls, db(), arg<string>("projectId")),
      command("list_crawl_views", &store::list_crawl_views, db(), arg<string>("projectId")),
      command("load_crawl_page", &store::load_crawl_page, db(), arg<std::int64_t>("crawlId"),
              arg<string>("tab"), arg<string>("issueFilter"), arg<string>("query"),
              arg<string>("sort"), arg<string>("direction"), arg<string>("segment"),
              arg<std::uint64_t>("offset"), arg<std::uint64_t>("limit")),
      command("load_requirements_summary", &store::load_requirements_summary, db(),
              arg<string>("projectId")),
      command("list_recommendations", &store::list_recommendations, db(), arg<string>("projectId")),
      command("set_issue_ignored", &store::set_issue_ignored, db(), arg<string>("projectId"),
              arg<string>("issueId"), arg<bool>("ignored")),
      command("sync_analysis_findings", &store::sync_analysis_findings, db(),
              arg<string>("projectId"),
              arg<std::vector<analysis::RequirementFindingInput>>("findings")),
      command("load_crawl", &store::load_crawl, db(), arg<std::int64_t>("crawlId")),
      command("delete_crawl", &store::delete_crawl, db(), arg<std::int64_t>("crawlId")),
      command("save_extraction_schema", &store::save_extraction_schema, db(),
              arg<string>("projectId"), arg<string>("name"), arg<string>("mode"),
              arg<string>("expression")),
      command("list_extraction_schemas", &store::list_extraction_schemas, db(),
              arg<string>("projectId")),
      command("delete_extraction_schema", &store::delete_extraction_schema, db(),
              arg<std::int64_t>("schemaId"), arg<string>("projectId")),
      command("save_crawl_config_profile", &store::save_crawl_config_profile, db(),
              arg<string>("projectId"), arg<string>("name"), arg<string>("configJson")),
      command("list_crawl_config_profiles", &store::list_crawl_config_profiles, db(),
              arg<string>("projectId")),
      command("delete_crawl_config_profile", &store::delete_crawl_config_profile, db(),
              arg<string>("projectId"), arg<std::int64_t>("profileId")),
      command("delete_project_data", &delete_project_data, db(), arg<string>("projectId")),
      async_command("get_system_usage", &get_system_usage, app()),
      async_command("diagnose_proxy_pool", &net::diagnose_proxy_pool, db(),
                    arg<string>("projectId"), arg<string>("proxyUrls"), arg<string>("targetUrl")),
      command("list_proxy_health", &store::list_proxy_health, db(), arg<string>("projectId")),
      command("clear_proxy_health", &store::clear_proxy_health, db(), arg<string>("projectId")),
      async_command("capture_browser_session", &net::capture_browser_session,
                    arg<string>("loginUrl"), arg<Json>("actions"),
                    arg<std::optional<string>>("rendererUrl")),
      // The keyring may block (or ask the user to unlock it): off the window's thread.
      async_command("save_auth_profile", &net::save_auth_profile, db(),
                    arg<net::AuthProfileInput>("profile")),
      command("list_auth_profiles", &net::list_auth_profiles, db(), arg<string>("projectId")),
      async_command("load_auth_profile", &net::load_auth_profile, db(), arg<string>("projectId"),
                    arg<string>("name")),
      async_command("delete_auth_profile", &net::delete_auth_profile, db(),
                    arg<string>("projectId"), arg<string>("name")),
      command("load_help_center_cache", &load_help_center_cache, db(), arg<string>("cacheKey")),
      command("save_help_center_cache", &save_help_center_cache, db(), arg<string>("cacheKey"),
              arg<json::Json>("content")),
      command("create_local_monitor", &store::create_local_monitor, db(),
              arg<store::LocalMonitorInput>("input")),
      command("list_local_monitors", &store::list_local_monitors, db(), arg<string>("projectId")),
      command("delete_local_monitor", &store::delete_local_monitor, db(),
              arg<std::int64_t>("monitorId")),
      command("local_monitor_history", &store::local_monitor_history, db(),
              arg<std::int64_t>("monitorId")),
      async_command("run_local_monitor", &monitor::run_local_monitor, db(),
                    arg<std::int64_t>("monitorId")),
      async_command("run_local_lighthouse", &monitor::run_local_lighthouse, db(),
                    arg<string>("projectId"), arg<string>("url"), arg<bool>("force")),
      command("load_local_lighthouse_report", &monitor::load_local_lighthouse_report, db(),
              arg<std::int64_t>("reportId")),
      command("create_local_rank_tracker", &store::create_local_rank_tracker, db(),
              arg<string>("projectId"), arg<string>("keyword"), arg<string>("domain"),
              arg<string>("country"), arg<string>("language")),
      command("list_local_rank_trackers", &store::list_local_rank_trackers, db(),
              arg<string>("projectId"), arg<bool>("dueOnly")),
      command("save_local_rank_snapshot", &store::save_local_rank_snapshot, db(),
              arg<std::int64_t>("trackerId"), arg<std::int64_t>("position"),
              arg<string>("rankingUrl")),
      command("delete_local_rank_tracker", &store::delete_local_rank_tracker, db(),
              arg<std::int64_t>("trackerId")),
  };
}

}  // namespace quillon::app
