// Every table and index of the local database, in one place: the start-up schema (the connection
// PRAGMAs and the tables that must exist before the first command runs), the creation texts of
// the tables created on first use, and the changes that bring an older file up to date.
//
// A table that one feature alone uses is created by that feature's store functions before their
// first use, with the text below; running a text again on an existing file changes nothing.
#pragma once

#include <string_view>

#include "core/store/sqlite.h"
#include "platform/base/result.h"

namespace quillon::store {

// ---- The start-up schema ----

// clang-format off
// Order matters: a table comes before its index, and a referenced table before its referrer.
inline constexpr std::string_view kSchemaBatch =
    "PRAGMA journal_mode=WAL;"
    "PRAGMA synchronous=NORMAL;"
    "PRAGMA temp_store=MEMORY;"
    "PRAGMA foreign_keys=ON;"
    "CREATE TABLE IF NOT EXISTS app_state(key TEXT PRIMARY KEY,value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS crawls(id INTEGER PRIMARY KEY AUTOINCREMENT,project_id TEXT NOT "
    "NULL,start_url TEXT NOT NULL,url_count INTEGER NOT NULL,results_json TEXT NOT "
    "NULL,created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE INDEX IF NOT EXISTS idx_crawls_project ON crawls(project_id,created_at DESC);"
    "CREATE TABLE IF NOT EXISTS crawl_rows(crawl_id INTEGER NOT NULL,position INTEGER NOT "
    "NULL,row_json TEXT NOT NULL,PRIMARY KEY(crawl_id,position));"
    "CREATE INDEX IF NOT EXISTS idx_crawl_rows_crawl ON crawl_rows(crawl_id,position);"
    "CREATE TABLE IF NOT EXISTS crawl_facets(crawl_id INTEGER PRIMARY KEY,facets_json TEXT NOT "
    "NULL);"
    "CREATE TABLE IF NOT EXISTS crawl_jobs(project_id TEXT PRIMARY KEY,job_id TEXT NOT "
    "NULL,start_url TEXT NOT NULL,state TEXT NOT NULL,started_at INTEGER NOT NULL,url_count "
    "INTEGER NOT NULL DEFAULT 0,crawl_id INTEGER,error TEXT,url_limit INTEGER NOT NULL DEFAULT "
    "500,options_json TEXT NOT NULL DEFAULT 'null',updated_at TEXT NOT NULL DEFAULT "
    "CURRENT_TIMESTAMP,secret_options INTEGER NOT NULL DEFAULT 0);"
    "CREATE TABLE IF NOT EXISTS crawl_job_rows(job_id TEXT NOT NULL,position INTEGER NOT "
    "NULL,row_json TEXT NOT NULL,PRIMARY KEY(job_id,position));"
    "CREATE INDEX IF NOT EXISTS idx_crawl_job_rows_job ON crawl_job_rows(job_id,position);"
    "CREATE TABLE IF NOT EXISTS auth_profiles(project_id TEXT NOT NULL,name TEXT NOT "
    "NULL,login_url TEXT NOT NULL DEFAULT '',keychain_account TEXT NOT NULL,updated_at TEXT NOT "
    "NULL DEFAULT CURRENT_TIMESTAMP,PRIMARY KEY(project_id,name));"
    "CREATE TABLE IF NOT EXISTS extraction_schemas(id INTEGER PRIMARY KEY "
    "AUTOINCREMENT,project_id TEXT NOT NULL,name TEXT NOT NULL,mode TEXT NOT NULL,expression "
    "TEXT NOT NULL,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,UNIQUE(project_id,name));"
    "CREATE INDEX IF NOT EXISTS idx_extraction_schemas_project ON "
    "extraction_schemas(project_id,name);"
    "CREATE TABLE IF NOT EXISTS proxy_health(project_id TEXT NOT NULL,proxy TEXT NOT "
    "NULL,attempts INTEGER NOT NULL DEFAULT 0,successes INTEGER NOT NULL DEFAULT "
    "0,latency_total_ms INTEGER NOT NULL DEFAULT 0,last_status INTEGER NOT NULL DEFAULT "
    "0,last_error TEXT NOT NULL DEFAULT '',updated_at TEXT NOT NULL DEFAULT "
    "CURRENT_TIMESTAMP,PRIMARY KEY(project_id,proxy));"
    "CREATE TABLE IF NOT EXISTS crawl_segments(id INTEGER PRIMARY KEY AUTOINCREMENT,project_id "
    "TEXT NOT NULL,name TEXT NOT NULL,field TEXT NOT NULL,operator TEXT NOT NULL,value TEXT NOT "
    "NULL,position INTEGER NOT NULL DEFAULT 0,UNIQUE(project_id,name));"
    "CREATE INDEX IF NOT EXISTS idx_crawl_segments_project ON "
    "crawl_segments(project_id,position,id);"
    "CREATE TABLE IF NOT EXISTS local_monitor_rules(id INTEGER PRIMARY KEY "
    "AUTOINCREMENT,project_id TEXT NOT NULL,name TEXT NOT NULL,url TEXT NOT NULL,expected_status "
    "INTEGER NOT NULL DEFAULT 200,interval_minutes INTEGER NOT NULL DEFAULT 15,alert_channels "
    "TEXT NOT NULL DEFAULT '[]',enabled INTEGER NOT NULL DEFAULT 1,created_at TEXT NOT NULL "
    "DEFAULT CURRENT_TIMESTAMP);"
    "CREATE INDEX IF NOT EXISTS idx_local_monitor_rules_project ON "
    "local_monitor_rules(project_id,id DESC);"
    "CREATE TABLE IF NOT EXISTS local_monitor_snapshots(id INTEGER PRIMARY KEY "
    "AUTOINCREMENT,monitor_id INTEGER NOT NULL REFERENCES local_monitor_rules(id) ON DELETE "
    "CASCADE,status INTEGER NOT NULL DEFAULT 0,response_ms INTEGER NOT NULL DEFAULT "
    "0,content_hash TEXT NOT NULL DEFAULT '',noindex INTEGER NOT NULL DEFAULT 0,error TEXT NOT "
    "NULL DEFAULT '',created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE INDEX IF NOT EXISTS idx_local_monitor_snapshots_monitor ON "
    "local_monitor_snapshots(monitor_id,id DESC);"
    "CREATE TABLE IF NOT EXISTS local_rank_trackers(id INTEGER PRIMARY KEY "
    "AUTOINCREMENT,project_id TEXT NOT NULL,keyword TEXT NOT NULL,domain TEXT NOT NULL,country "
    "TEXT NOT NULL DEFAULT 'us',language TEXT NOT NULL DEFAULT 'en',enabled INTEGER NOT NULL "
    "DEFAULT 1,created_at TEXT NOT NULL DEFAULT "
    "CURRENT_TIMESTAMP,UNIQUE(project_id,keyword,domain,country,language));"
    "CREATE INDEX IF NOT EXISTS idx_local_rank_trackers_project ON "
    "local_rank_trackers(project_id,id DESC);"
    "CREATE TABLE IF NOT EXISTS local_rank_snapshots(id INTEGER PRIMARY KEY "
    "AUTOINCREMENT,tracker_id INTEGER NOT NULL REFERENCES local_rank_trackers(id) ON DELETE "
    "CASCADE,status INTEGER NOT NULL DEFAULT 0,position INTEGER NOT NULL DEFAULT 0,ranking_url "
    "TEXT NOT NULL DEFAULT '',checked_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);"
    "CREATE INDEX IF NOT EXISTS idx_local_rank_snapshots_tracker ON "
    "local_rank_snapshots(tracker_id,id DESC);"
    "CREATE TABLE IF NOT EXISTS help_center_cache(cache_key TEXT PRIMARY KEY,payload_json TEXT "
    "NOT NULL,fetched_at INTEGER NOT NULL);";
// clang-format on

// One batch of semicolon-separated statements without line breaks: four PRAGMAs (WAL journal,
// synchronous NORMAL, temporary store in memory, foreign keys on), then 15 tables and 9 indexes,
// each "IF NOT EXISTS", so that running it again on an existing file changes nothing.
std::string_view schema_batch();

// Runs schema_batch() on the connection. Fails with SQLite's text of the first failing
// statement; the statements before it stay applied (each is idempotent).
Result<void> apply_schema(Connection& db);

// ---- Tables created on first use ----

// The one creation text of each table and index of the stored crawls; every ensure call runs
// these. The first three are also part of the start-up schema, word for word. The filter rows
// are kept in their primary key's order (no row ids), which is the order every page query
// reads them in.
inline constexpr std::string_view kCrawlRowsTableSql =
    "CREATE TABLE IF NOT EXISTS crawl_rows(crawl_id INTEGER NOT NULL,position INTEGER NOT "
    "NULL,row_json TEXT NOT NULL,PRIMARY KEY(crawl_id,position))";
inline constexpr std::string_view kCrawlRowsIndexSql =
    "CREATE INDEX IF NOT EXISTS idx_crawl_rows_crawl ON crawl_rows(crawl_id,position)";
inline constexpr std::string_view kCrawlFacetsTableSql =
    "CREATE TABLE IF NOT EXISTS crawl_facets(crawl_id INTEGER PRIMARY KEY,facets_json TEXT NOT "
    "NULL)";
inline constexpr std::string_view kCrawlViewFacetsTableSql =
    "CREATE TABLE IF NOT EXISTS crawl_view_facets(crawl_id INTEGER PRIMARY KEY,facets_json TEXT "
    "NOT NULL)";
inline constexpr std::string_view kCrawlRowFacetsTableSql =
    "CREATE TABLE IF NOT EXISTS crawl_row_facets(crawl_id INTEGER NOT NULL,tab TEXT NOT "
    "NULL,label TEXT NOT NULL DEFAULT '',position INTEGER NOT NULL,PRIMARY "
    "KEY(crawl_id,tab,label,position)) WITHOUT ROWID";
inline constexpr std::string_view kCrawlRowFacetsIndexSql =
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_facets_page ON "
    "crawl_row_facets(crawl_id,tab,label,position)";
inline constexpr std::string_view kCrawlRowIndexTableSql =
    "CREATE TABLE IF NOT EXISTS crawl_row_index(crawl_id INTEGER NOT NULL,position INTEGER NOT "
    "NULL,address TEXT NOT NULL,status INTEGER NOT NULL,indexability TEXT NOT NULL,words INTEGER "
    "NOT NULL,depth INTEGER NOT NULL,inlinks INTEGER NOT NULL,search_text TEXT NOT NULL,PRIMARY "
    "KEY(crawl_id,position))";
inline constexpr std::string_view kCrawlRowIndexAddressIndexSql =
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_index_address ON "
    "crawl_row_index(crawl_id,address,position)";
inline constexpr std::string_view kCrawlRowIndexStatusIndexSql =
    "CREATE INDEX IF NOT EXISTS idx_crawl_row_index_status ON "
    "crawl_row_index(crawl_id,status,position)";
inline constexpr std::string_view kCrawlRequirementCacheTableSql =
    "CREATE TABLE IF NOT EXISTS crawl_requirement_cache(crawl_id INTEGER PRIMARY "
    "KEY,results_json TEXT NOT NULL)";

// The issue groups of the stored crawls: the creation texts of the table and its index.
inline constexpr std::string_view kCrawlIssueGroupsTableSql =
    "CREATE TABLE IF NOT EXISTS crawl_issue_groups(crawl_id INTEGER NOT NULL,issue_class TEXT NOT "
    "NULL,issue_type TEXT NOT NULL,title TEXT NOT NULL,detail TEXT NOT NULL,impact TEXT NOT "
    "NULL,confidence TEXT NOT NULL,effort TEXT NOT NULL,url_count INTEGER NOT NULL,urls_json TEXT "
    "NOT NULL,priority INTEGER NOT NULL,lifecycle TEXT NOT NULL,fixability TEXT NOT NULL,PRIMARY "
    "KEY(crawl_id,issue_class,issue_type))";
inline constexpr std::string_view kCrawlIssueGroupsIndexSql =
    "CREATE INDEX IF NOT EXISTS idx_crawl_issue_groups_crawl ON "
    "crawl_issue_groups(crawl_id,priority DESC,url_count DESC)";

// The recommendations of the stored crawls: the table and its index, one batch.
inline constexpr std::string_view kCrawlRecommendationsTableSql =
    "CREATE TABLE IF NOT EXISTS crawl_recommendations(id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "crawl_id INTEGER NOT NULL,source_issue_id TEXT NOT NULL,issue_class TEXT NOT NULL,"
    "issue_type TEXT NOT NULL,title TEXT NOT NULL,action TEXT NOT NULL,rationale TEXT NOT NULL,"
    "affected_count INTEGER NOT NULL,urls_json TEXT NOT NULL,priority INTEGER NOT NULL,status "
    "TEXT NOT NULL DEFAULT 'open',created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
    "UNIQUE(crawl_id,source_issue_id));"
    "CREATE INDEX IF NOT EXISTS idx_crawl_recommendations_crawl ON "
    "crawl_recommendations(crawl_id,priority DESC,affected_count DESC);";

// The issues the user ignored, per project.
inline constexpr std::string_view kIgnoredIssueGroupsTableSql =
    "CREATE TABLE IF NOT EXISTS ignored_issue_groups(project_id TEXT NOT NULL,source_issue_id "
    "TEXT NOT NULL,created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,PRIMARY "
    "KEY(project_id,source_issue_id));";

// The saved crawl configurations of a project.
inline constexpr std::string_view kCrawlConfigProfilesSql =
    "CREATE TABLE IF NOT EXISTS crawl_config_profiles(id INTEGER PRIMARY KEY "
    "AUTOINCREMENT,project_id TEXT NOT NULL,name TEXT NOT NULL,config_json TEXT NOT "
    "NULL,updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,UNIQUE(project_id,name));CREATE "
    "INDEX IF NOT EXISTS idx_crawl_config_profiles_project ON "
    "crawl_config_profiles(project_id,updated_at DESC,id DESC);";

// Lighthouse audits run on this machine, one row per fresh run (never updated). Not part of the
// start-up batch: the runner declares it on every call.
inline constexpr std::string_view kLocalLighthouseReportsSql =
    "CREATE TABLE IF NOT EXISTS local_lighthouse_reports(id INTEGER PRIMARY KEY "
    "AUTOINCREMENT,project_id TEXT NOT NULL,url TEXT NOT NULL,strategy TEXT NOT NULL DEFAULT "
    "'mobile',report_json TEXT NOT NULL,report_html TEXT NOT NULL,created_at TEXT NOT NULL "
    "DEFAULT CURRENT_TIMESTAMP);CREATE INDEX IF NOT EXISTS idx_local_lighthouse_reports_lookup "
    "ON local_lighthouse_reports(project_id,url,strategy,created_at DESC);";

// Creating the tables above before their first use. SQLite's text on failure.
// crawl_rows with its index (as reading a stored crawl needs them).
Result<void> ensure_crawl_rows_table(Connection& db);
// crawl_rows, crawl_issue_groups and crawl_facets with their indexes.
Result<void> ensure_crawl_tables(Connection& db);
// In this order: crawl_view_facets, crawl_row_facets with its index, crawl_row_index with its
// two indexes, and crawl_requirement_cache. Safe before every use of these tables.
Result<void> ensure_crawl_view_tables(Connection& db);
// crawl_issue_groups and its index.
Result<void> ensure_issue_groups_table(Connection& db);
// crawl_recommendations and its index.
Result<void> ensure_recommendations_table(Connection& db);
// ignored_issue_groups.
Result<void> ensure_ignored_issues_table(Connection& db);

// ---- Bringing an older file up to date ----

// Columns that crawl_jobs gained after its first form; adding one that exists fails, which
// upgrade_older_tables ignores.
inline constexpr std::string_view kCrawlJobsUrlLimitColumnSql =
    "ALTER TABLE crawl_jobs ADD COLUMN url_limit INTEGER NOT NULL DEFAULT 500";
inline constexpr std::string_view kCrawlJobsOptionsColumnSql =
    "ALTER TABLE crawl_jobs ADD COLUMN options_json TEXT NOT NULL DEFAULT 'null'";
// 1 when the job was started with secret options (proxy, PAC, headers, cookies, login), which
// are kept in the system keyring and never here.
inline constexpr std::string_view kCrawlJobsSecretOptionsColumnSql =
    "ALTER TABLE crawl_jobs ADD COLUMN secret_options INTEGER NOT NULL DEFAULT 0";

// Creates crawl_config_profiles with its index (SQLite's text when that fails, nothing else
// done), then adds the later columns of crawl_jobs where they are missing.
Result<void> upgrade_older_tables(Connection& db);

}  // namespace quillon::store
