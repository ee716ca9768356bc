// What the Site Crawl view's results table shows: live rows or a stored crawl, and for a stored
// crawl its tab, issue, quick filter, search, sort and page. A reducer holds the choices; the
// pure functions below turn them, with the job and the stored crawls, into the page to load.
import { useCallback, useMemo, useReducer } from "react";
import type { SortDirection } from "../lib/kit/Table";
import type { CrawlJobStatus, CrawlPageQuery, CrawlViewSummary } from "./api";
import { isActiveJob, SORT_KEYS, type ReviewHandOver } from "./crawlLogic";
import type { PageSource } from "./useCrawlData";

export const kPageSizes = [25, 50, 100, 500];

export type ShowMode = "auto" | "live" | "saved";

export interface CrawlQuery {
  mode: ShowMode;
  chosenCrawl: number | null;
  tab: string;
  issue: string;
  quick: string;
  segmentId: string;
  search: string;
  sort: { columnId: string; direction: SortDirection } | null;
  page: number;
  pageSize: number;
  review: ReviewHandOver;
}

export type CrawlQueryAction =
  | { type: "chooseCrawl"; crawlId: number }
  | { type: "showLive" }
  | { type: "showSaved" }
  | { type: "tab"; tab: string }
  | { type: "issue"; issue: string }
  | { type: "quick"; quick: string }
  | { type: "segment"; segmentId: string }
  | { type: "search"; text: string }
  | { type: "sort"; columnId: string; direction: SortDirection }
  | { type: "page"; page: number; pageSize: number }
  | { type: "clearReview" }
  | { type: "jobStarted" }
  | { type: "jobFinished"; crawlId: number | null }
  | { type: "crawlDeleted" };

export function initialCrawlQuery(review: ReviewHandOver): CrawlQuery {
  return {
    mode: "auto",
    chosenCrawl: null,
    tab: review.tab,
    issue: review.issue,
    quick: "all",
    segmentId: "",
    search: "",
    sort: null,
    page: 1,
    pageSize: kPageSizes[0],
    review,
  };
}

const kNoReview: ReviewHandOver = { tab: "Internal", issue: "all", title: null, present: false };

// Every choice but paging itself and the segment (which narrows the loaded page only) starts
// again at page 1.
export function crawlQueryReducer(query: CrawlQuery, action: CrawlQueryAction): CrawlQuery {
  const first = { ...query, page: 1 };
  switch (action.type) {
    case "chooseCrawl":
      return { ...first, chosenCrawl: action.crawlId, mode: "saved" };
    case "showLive":
      return { ...first, mode: "live" };
    case "showSaved":
      return { ...first, mode: "saved" };
    case "tab":
      return { ...first, tab: action.tab, issue: "all" };
    case "issue":
      return { ...first, issue: action.issue };
    case "quick":
      return { ...first, quick: action.quick };
    case "segment":
      return { ...query, segmentId: action.segmentId };
    case "search":
      return { ...first, search: action.text };
    case "sort":
      return { ...first, sort: { columnId: action.columnId, direction: action.direction } };
    case "page":
      return { ...query, page: action.page, pageSize: action.pageSize };
    case "clearReview":
      return { ...first, review: kNoReview, tab: "Internal", issue: "all" };
    case "jobStarted":
      return { ...first, mode: "live" };
    case "jobFinished":
      return action.crawlId === null ? query : { ...first, chosenCrawl: action.crawlId, mode: "saved" };
    case "crawlDeleted":
      return { ...first, chosenCrawl: null };
  }
}

export interface ShownCrawl {
  // The stored crawl the history shows: the chosen one, else the newest.
  selectedView: CrawlViewSummary | null;
  // Whether the table shows the job's live rows rather than the stored crawl.
  showLive: boolean;
}

// Live rows are shown when asked for, or by default while a job runs or when there is nothing
// stored. A job that ended without a row never hides a stored crawl.
export function shownCrawl(query: CrawlQuery, job: CrawlJobStatus | null, views: CrawlViewSummary[]): ShownCrawl {
  const selectedView = views.find((v) => v.id === query.chosenCrawl) ?? views[0] ?? null;
  const active = isActiveJob(job);
  const endedEmpty = job !== null && !active && job.urlCount === 0;
  let showLive: boolean;
  if (query.mode === "live") showLive = job !== null && !(endedEmpty && selectedView !== null);
  else if (query.mode === "saved") showLive = false;
  else showLive = active || (selectedView === null && job !== null);
  return { selectedView, showLive };
}

export function savedPageQuery(query: CrawlQuery, crawlId: number): CrawlPageQuery {
  return {
    crawlId,
    tab: query.tab,
    issueFilter: query.issue,
    query: query.search,
    sort: query.sort ? (SORT_KEYS[query.sort.columnId] ?? "") : "",
    direction: query.sort?.direction ?? "asc",
    segment: query.quick,
    offset: (query.page - 1) * query.pageSize,
    limit: query.pageSize,
  };
}

export function pageSourceOf(
  query: CrawlQuery,
  projectId: string,
  shown: ShownCrawl,
  job: CrawlJobStatus | null,
): PageSource {
  if (shown.showLive) {
    const offset = (query.page - 1) * query.pageSize;
    return { kind: "live", projectId, offset, limit: query.pageSize, polling: isActiveJob(job) };
  }
  if (shown.selectedView) return { kind: "saved", query: savedPageQuery(query, shown.selectedView.id) };
  return { kind: "none" };
}

// The query state with its actions and what it resolves to for the given job and stored crawls.
export function useCrawlQuery(
  projectId: string,
  review: ReviewHandOver,
  job: CrawlJobStatus | null,
  views: CrawlViewSummary[],
) {
  const [query, dispatch] = useReducer(crawlQueryReducer, review, initialCrawlQuery);
  const shown = useMemo(() => shownCrawl(query, job, views), [query, job, views]);
  const source = useMemo(() => pageSourceOf(query, projectId, shown, job), [query, projectId, shown, job]);
  const act = useCallback((action: CrawlQueryAction) => dispatch(action), []);
  return { query, act, shown, source };
}
