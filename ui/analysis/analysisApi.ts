// The commands and cloud calls of the AI Analysis and Reports views, one typed function each.
// Shared reads of stored crawls go through the promise cache.
import type { CrawlJobStatus, CrawlRow } from "../crawl/api";
import { cloudRequest } from "../lib/cloud";
import { invoke } from "../lib/invoke";
import { cachedCrawl, cachedCrawls, cachedLatestCrawl, cachedSelectedProject } from "../lib/promiseCache";
import type { BacklogItem } from "./backlog";

// One stored crawl as `list_crawls` lists it, newest first.
export interface CrawlSummary {
  id: number;
  startUrl: string;
  urlCount: number;
  createdAt: string;
  issueGroups: BacklogItem[];
}

export const loadSelectedProjectId = (force = false) =>
  cachedSelectedProject<string | null>(force).then((id) => (id === null || id === undefined ? "" : String(id)));
export const listCrawls = (projectId: string, force = false) =>
  cachedCrawls<CrawlSummary[]>(projectId, force).then((list) => (Array.isArray(list) ? list : []));
export const loadLatestCrawl = (projectId: string, force = false) =>
  cachedLatestCrawl<CrawlRow[]>(projectId, force).then((rows) => (Array.isArray(rows) ? rows : []));
export const loadCrawl = (crawlId: number, force = false) =>
  cachedCrawl<CrawlRow[]>(crawlId, force).then((rows) => (Array.isArray(rows) ? rows : []));

export const getCrawlJob = (projectId: string) => invoke<CrawlJobStatus | null>("get_crawl_job", { projectId });
export const getLiveCrawlRows = (projectId: string) => invoke<CrawlRow[]>("get_live_crawl_rows", { projectId });
export const setIssueIgnored = (projectId: string, issueId: string, ignored: boolean) =>
  invoke<unknown>("set_issue_ignored", { projectId, issueId, ignored });
export const retestCrawlUrl = (projectId: string, crawlId: number, url: string) =>
  invoke<CrawlRow>("retest_crawl_url", { projectId, crawlId, url });
export const finalizeCrawlRetest = (projectId: string, crawlId: number) =>
  invoke<unknown>("finalize_crawl_retest", { projectId, crawlId });

// A report the cloud service keeps for a project; older ones may have no document.
export interface StoredReport {
  id: string | number;
  projectId?: string | number;
  name: string;
  status: string;
  createdAt: string;
  content?: string | null;
}

export interface VisibilityAnswer {
  engine?: string;
  mentioned?: boolean;
  sentiment?: string | null;
  citations?: string[] | null;
  error?: string | null;
}

export interface RefreshExperiment {
  url?: string;
  releaseDate?: string;
  baseline?: { clicks?: number } | null;
  latest?: { clicks?: number } | null;
  ga4Baseline?: { sessions?: number; conversions?: number } | null;
  ga4Latest?: { sessions?: number; conversions?: number } | null;
}

export interface ServerMonitor {
  url?: string;
  expectedStatus?: number;
  latest?: { status?: number | null; error?: string | null; responseMs?: number | null; noindex?: boolean | null } | null;
}

const query = (projectId: string) => `?projectId=${encodeURIComponent(projectId)}`;
const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export const listReports = (projectId: string) =>
  cloudRequest<StoredReport[]>(`/reports${query(projectId)}`, { silent: true }).then(listOf<StoredReport>);
// The service keeps numeric project ids; a text id that is not a number is sent as it is.
export const storeReport = (projectId: string, name: string, content: string) =>
  cloudRequest<StoredReport>("/reports", {
    method: "POST",
    silent: true,
    body: JSON.stringify({ projectId: /^\d+$/.test(projectId) ? Number(projectId) : projectId, name, content }),
  });
export const deleteReport = (reportId: string | number) =>
  cloudRequest<unknown>(`/reports/${encodeURIComponent(String(reportId))}`, { method: "DELETE", silent: true });
export const listVisibilityAnswers = (projectId: string) =>
  cloudRequest<VisibilityAnswer[]>(`/visibility/results${query(projectId)}`, { silent: true }).then(listOf<VisibilityAnswer>);
export const listExperiments = (projectId: string) =>
  cloudRequest<RefreshExperiment[]>(`/experiments${query(projectId)}`, { silent: true }).then(listOf<RefreshExperiment>);
export const listMonitors = (projectId: string) =>
  cloudRequest<ServerMonitor[]>(`/monitors${query(projectId)}`, { silent: true }).then(listOf<ServerMonitor>);
