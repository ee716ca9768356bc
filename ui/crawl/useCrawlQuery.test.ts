import { describe, expect, test } from "vitest";
import type { CrawlJobStatus, CrawlViewSummary } from "./api";
import {
  crawlQueryReducer,
  initialCrawlQuery,
  pageSourceOf,
  shownCrawl,
  type CrawlQuery,
  type CrawlQueryAction,
} from "./useCrawlQuery";

const review = { tab: "Internal", issue: "all", title: null, present: false };
const start: CrawlQuery = { ...initialCrawlQuery(review), page: 3 };

describe("crawlQueryReducer", () => {
  const cases: { action: CrawlQueryAction; want: Partial<CrawlQuery> }[] = [
    { action: { type: "chooseCrawl", crawlId: 7 }, want: { chosenCrawl: 7, mode: "saved", page: 1 } },
    { action: { type: "showLive" }, want: { mode: "live", page: 1 } },
    { action: { type: "showSaved" }, want: { mode: "saved", page: 1 } },
    { action: { type: "tab", tab: "H1" }, want: { tab: "H1", issue: "all", page: 1 } },
    { action: { type: "issue", issue: "Missing H1" }, want: { issue: "Missing H1", page: 1 } },
    { action: { type: "quick", quick: "html" }, want: { quick: "html", page: 1 } },
    // A segment narrows the loaded page only: the page stays.
    { action: { type: "segment", segmentId: "5" }, want: { segmentId: "5", page: 3 } },
    { action: { type: "search", text: "blog" }, want: { search: "blog", page: 1 } },
    { action: { type: "sort", columnId: "status", direction: "desc" }, want: { sort: { columnId: "status", direction: "desc" }, page: 1 } },
    { action: { type: "page", page: 2, pageSize: 100 }, want: { page: 2, pageSize: 100 } },
    { action: { type: "jobStarted" }, want: { mode: "live", page: 1 } },
    { action: { type: "jobFinished", crawlId: 12 }, want: { chosenCrawl: 12, mode: "saved", page: 1 } },
    // A job that stored nothing leaves the choice alone.
    { action: { type: "jobFinished", crawlId: null }, want: { chosenCrawl: null, mode: "auto", page: 3 } },
    { action: { type: "crawlDeleted" }, want: { chosenCrawl: null, page: 1 } },
  ];
  for (const c of cases) {
    test(`${c.action.type} ${JSON.stringify(c.action).slice(0, 60)}`, () => {
      expect(crawlQueryReducer(start, c.action)).toMatchObject(c.want);
    });
  }

  test("clearing the hand-over returns to Internal with all issues", () => {
    const handed = initialCrawlQuery({ tab: "Page Titles", issue: "Missing title", title: "SEO: Missing title", present: true });
    expect(handed).toMatchObject({ tab: "Page Titles", issue: "Missing title" });
    expect(crawlQueryReducer(handed, { type: "clearReview" })).toMatchObject({
      tab: "Internal",
      issue: "all",
      review: { present: false },
    });
  });
});

function job(state: CrawlJobStatus["state"], urlCount: number): CrawlJobStatus {
  return { jobId: "j", projectId: "p", startUrl: "https://e/", state, startedAt: 1, urlCount, crawlId: null, error: null };
}
const older = { id: 1, startUrl: "https://e/", urlCount: 5, createdAt: "2026-12-01 10:00:00" } as CrawlViewSummary;
const newer = { id: 2, startUrl: "https://e/", urlCount: 9, createdAt: "2026-12-02 10:00:00" } as CrawlViewSummary;

describe("shownCrawl", () => {
  const cases: {
    what: string;
    mode: CrawlQuery["mode"];
    chosen?: number;
    job: CrawlJobStatus | null;
    views: CrawlViewSummary[];
    live: boolean;
    view: number | null;
  }[] = [
    { what: "nothing at all", mode: "auto", job: null, views: [], live: false, view: null },
    { what: "the newest stored crawl by default", mode: "auto", job: null, views: [newer, older], live: false, view: 2 },
    { what: "the chosen stored crawl", mode: "saved", chosen: 1, job: null, views: [newer, older], live: false, view: 1 },
    { what: "a running job shows its rows", mode: "auto", job: job("running", 3), views: [newer], live: true, view: 2 },
    { what: "a finished job without a stored crawl", mode: "auto", job: job("stopped", 4), views: [], live: true, view: null },
    { what: "asked for live rows", mode: "live", job: job("completed", 9), views: [newer], live: true, view: 2 },
    // A start that failed at once keeps the stored crawl in view.
    { what: "a job that ended without a row", mode: "live", job: job("failed", 0), views: [newer], live: false, view: 2 },
    { what: "asked for the stored crawl while a job runs", mode: "saved", job: job("running", 3), views: [newer], live: false, view: 2 },
  ];
  for (const c of cases) {
    test(c.what, () => {
      const query = { ...start, mode: c.mode, chosenCrawl: c.chosen ?? null };
      const shown = shownCrawl(query, c.job, c.views);
      expect(shown.showLive).toBe(c.live);
      expect(shown.selectedView?.id ?? null).toBe(c.view);
    });
  }
});

describe("pageSourceOf", () => {
  const query: CrawlQuery = {
    ...start,
    tab: "H1",
    issue: "Missing H1",
    quick: "indexable",
    search: "blog",
    sort: { columnId: "words", direction: "desc" },
    page: 3,
    pageSize: 50,
  };
  test("a stored crawl reads one page with the core's sort key", () => {
    expect(pageSourceOf(query, "p", { selectedView: newer, showLive: false }, null)).toEqual({
      kind: "saved",
      query: {
        crawlId: 2,
        tab: "H1",
        issueFilter: "Missing H1",
        query: "blog",
        sort: "words",
        direction: "desc",
        segment: "indexable",
        offset: 100,
        limit: 50,
      },
    });
  });
  test("a column without a core sort key sorts by nothing", () => {
    const source = pageSourceOf({ ...query, sort: { columnId: "title", direction: "asc" } }, "p", { selectedView: newer, showLive: false }, null);
    expect(source).toMatchObject({ kind: "saved", query: { sort: "", direction: "asc" } });
  });
  test("live rows poll only while the job is active", () => {
    expect(pageSourceOf(query, "p", { selectedView: null, showLive: true }, job("running", 3))).toEqual({
      kind: "live",
      projectId: "p",
      offset: 100,
      limit: 50,
      polling: true,
    });
    expect(pageSourceOf(query, "p", { selectedView: null, showLive: true }, job("completed", 3))).toMatchObject({ polling: false });
  });
  test("nothing to show reads nothing", () => {
    expect(pageSourceOf(query, "p", { selectedView: null, showLive: false }, null)).toEqual({ kind: "none" });
  });
});
