// The commands the Site Crawl view uses, one typed function each.
import { cloudRequest } from "../lib/cloud";
import { invoke } from "../lib/invoke";
import type { CrawlRow } from "../lib/crawlRow";
import { cachedCrawlViews, cachedRemote, cachedSelectedProject } from "../lib/promiseCache";

// The row record is shared with the views that read rows without being part of this one.
export type { CrawlRow, TechnicalAudit } from "../lib/crawlRow";

export interface CrawlPage {
  rows: CrawlRow[];
  total: number;
}

export type JobState = "running" | "paused" | "stopped" | "completed" | "failed";

export interface CrawlJobStatus {
  jobId: string;
  projectId: string;
  startUrl: string;
  state: JobState;
  startedAt: number;
  urlCount: number;
  crawlId: number | null;
  error: string | null;
}

export interface CrawlJobEvent {
  jobId: string;
  projectId: string;
  success: boolean;
  urlCount: number;
  crawlId: number | null;
  error: string | null;
}

export interface CrawlProgress {
  discoveredCount: number;
  queuedCount: number;
  limit: number;
}

export interface CrawlFacetIssue {
  label: string;
  count: number;
}

export interface CrawlViewFacets {
  tabCounts: Record<string, number>;
  // tab -> rows with at least one issue under it
  tabIssueCounts: Record<string, number>;
  // tab -> each issue label with its row count, most frequent first
  issueSummaries: Record<string, CrawlFacetIssue[]>;
  successCount: number;
  redirectCount: number;
  issueCount: number;
}

export interface CrawlViewSummary {
  id: number;
  startUrl: string;
  urlCount: number;
  createdAt: string;
  facets: CrawlViewFacets;
}

export interface CrawlSegment {
  id: number;
  projectId: string;
  name: string;
  field: string;
  operator: string;
  value: string;
  position: number;
}

export interface CrawlExtractionRule {
  name: string;
  mode: string;
  expression: string;
}

// The crawl configuration as the core reads it; absent keys take the crawler's defaults.
export interface CrawlOptions {
  userAgent?: string;
  timeout?: number;
  respectRobots?: boolean;
  renderJavascript?: boolean;
  rendererUrl?: string;
  includeRegex?: string;
  excludeRegex?: string;
  maxDepth?: number;
  removeQuery?: boolean;
  customHeaders?: Record<string, string>;
  concurrency?: number;
  proxyUrl?: string;
  pacScript?: string;
  cookies?: string;
  stripParameters?: string[];
  preserveParameters?: string[];
  stripParameterRegex?: string;
  sortQueryParameters?: boolean;
  removeEmptyParameters?: boolean;
  rewritePattern?: string;
  rewriteReplacement?: string;
  rewriteRules?: string[];
  loginUrl?: string;
  loginFields?: Record<string, string>;
  contentAreaSelector?: string;
  excludeContentSelectors?: string[];
  customExtractions?: CrawlExtractionRule[];
  customRobotsRules?: string[];
  maxPageSizeKb?: number;
  maxLinksPerPage?: number;
  maxRedirects?: number;
  languageToolEnabled?: boolean;
  languageToolUrl?: string;
  languageToolLanguage?: string;
  languageToolMaxChars?: number;
}

export interface CrawlPageQuery {
  crawlId: number;
  tab: string;
  issueFilter: string;
  query: string;
  sort: string;
  direction: string;
  segment: string;
  offset: number;
  limit: number;
}

export interface UserProject {
  id: string | number;
  name?: string;
  domain?: string;
}

export const loadSelectedProject = () => cachedSelectedProject<string | null>();
// The signed-in user's projects, shared with the frame's project switcher (one cached read).
export const listUserProjects = () =>
  cachedRemote("projects", () => cloudRequest<UserProject[]>("/projects"), 30_000).then((list) =>
    Array.isArray(list) ? list : [],
  );

export const startCrawlJob = (projectId: string, startUrl: string, limit: number, options: CrawlOptions | null) =>
  invoke<string>("start_crawl_job", { projectId, startUrl, limit, options });
export const getCrawlJob = (projectId: string) => invoke<CrawlJobStatus | null>("get_crawl_job", { projectId });
export const getCrawlProgress = (projectId: string) => invoke<CrawlProgress>("get_crawl_progress", { projectId });
export const controlCrawlJob = (projectId: string, action: "pause" | "resume" | "stop") =>
  invoke<CrawlJobStatus>("control_crawl_job", { projectId, action });
export const getLiveCrawlPage = (projectId: string, offset: number, limit: number) =>
  invoke<CrawlPage>("get_live_crawl_page", { projectId, offset, limit });

export const listCrawlViews = (projectId: string, force = false) =>
  cachedCrawlViews<CrawlViewSummary[]>(projectId, force);
export const loadCrawlPage = (query: CrawlPageQuery) => invoke<CrawlPage>("load_crawl_page", { ...query });
export const deleteCrawl = (crawlId: number) => invoke<null>("delete_crawl", { crawlId });

export const listCrawlSegments = (projectId: string) => invoke<CrawlSegment[]>("list_crawl_segments", { projectId });
export const saveCrawlSegment = (projectId: string, name: string, field: string, operator: string, value: string) =>
  invoke<number>("save_crawl_segment", { projectId, name, field, operator, value });
export const deleteCrawlSegment = (projectId: string, segmentId: number) =>
  invoke<null>("delete_crawl_segment", { projectId, segmentId });

export interface CrawlConfigProfile {
  id: number;
  projectId: string;
  name: string;
  // the saved configuration, a JSON object as text
  configJson: string;
  // SQLite's CURRENT_TIMESTAMP of the last save, UTC
  updatedAt: string;
}

export const listCrawlConfigProfiles = (projectId: string) =>
  invoke<CrawlConfigProfile[]>("list_crawl_config_profiles", { projectId });
export const saveCrawlConfigProfile = (projectId: string, name: string, configJson: string) =>
  invoke<number>("save_crawl_config_profile", { projectId, name, configJson });
export const deleteCrawlConfigProfile = (projectId: string, profileId: number) =>
  invoke<null>("delete_crawl_config_profile", { projectId, profileId });

// One proxy's test: reachable when any HTTP response came through it.
export interface ProxyDiagnostic {
  proxy: string;
  reachable: boolean;
  status: number;
  latencyMs: number;
  error: string;
}

// A project's running figures for one proxy, as listed best first.
export interface ProxyHealth {
  proxy: string;
  attempts: number;
  successes: number;
  successRate: number;
  averageLatencyMs: number;
  lastStatus: number;
  lastError: string;
  updatedAt: string;
}

export const diagnoseProxyPool = (projectId: string, proxyUrls: string, targetUrl: string) =>
  invoke<ProxyDiagnostic[]>("diagnose_proxy_pool", { projectId, proxyUrls, targetUrl });
export const listProxyHealth = (projectId: string) => invoke<ProxyHealth[]>("list_proxy_health", { projectId });
export const clearProxyHealth = (projectId: string) => invoke<null>("clear_proxy_health", { projectId });

// One step replayed in the login browser.
export type SessionAction =
  | { type: "fill"; selector: string; value: string }
  | { type: "click"; selector: string }
  | { type: "waitFor"; selector: string }
  | { type: "press"; selector: string; key: string }
  | { type: "navigate"; url: string }
  | { type: "wait"; ms: number };

export interface CapturedBrowserSession {
  finalUrl: string;
  cookieHeader: string;
  cookieCount: number;
  screenshotDataUrl: string;
}

export const captureBrowserSession = (loginUrl: string, actions: SessionAction[]) =>
  invoke<CapturedBrowserSession>("capture_browser_session", { loginUrl, actions });

export interface AuthProfileInput {
  projectId: string;
  name: string;
  loginUrl: string;
  loginFields: Record<string, string>;
  cookies: string;
}

export interface AuthProfileSummary {
  name: string;
  loginUrl: string;
  // SQLite's CURRENT_TIMESTAMP of the last save, UTC
  updatedAt: string;
}

export const saveAuthProfile = (profile: AuthProfileInput) => invoke<null>("save_auth_profile", { profile });
export const listAuthProfiles = (projectId: string) => invoke<AuthProfileSummary[]>("list_auth_profiles", { projectId });
export const loadAuthProfile = (projectId: string, name: string) =>
  invoke<AuthProfileInput>("load_auth_profile", { projectId, name });
export const deleteAuthProfile = (projectId: string, name: string) =>
  invoke<null>("delete_auth_profile", { projectId, name });
