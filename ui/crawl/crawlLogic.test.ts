import { describe, expect, test } from "vitest";
import type { CrawlRow } from "./api";
import {
  buildCrawlOptions,
  DEFAULT_CONFIG,
  formatElapsed,
  limitNote,
  pagesPerSecond,
  progressPercent,
  segmentMatches,
  storedTimeSeconds,
  takeReviewHandOver,
} from "./crawlLogic";

function row(fields: Partial<CrawlRow>): CrawlRow {
  return {
    url: "https://example.com/",
    status: 200,
    contentType: "text/html",
    title: "",
    description: "",
    h1: "",
    canonical: "",
    wordCount: 0,
    depth: 0,
    internalLinks: 0,
    externalLinks: 0,
    indexability: "Indexable",
    ...fields,
  };
}

describe("segmentMatches", () => {
  const cases: { what: string; row: Partial<CrawlRow>; field: string; operator: string; value: string; want: boolean }[] = [
    { what: "contains ignores case", row: { url: "https://a/blog/x" }, field: "url", operator: "contains", value: "Blog", want: true },
    { what: "equals compares the whole text", row: { url: "https://a/blog/x" }, field: "url", operator: "equals", value: "https://a/blog", want: false },
    { what: "equals ignores case", row: { title: "Home Page" }, field: "title", operator: "equals", value: "home page", want: true },
    { what: "startsWith", row: { url: "https://a/blog/x" }, field: "url", operator: "startsWith", value: "HTTPS://A/", want: true },
    { what: "regex is case-insensitive", row: { title: "Blue Shoes" }, field: "title", operator: "regex", value: "^blue", want: true },
    { what: "a regex that does not compile matches nothing", row: { title: "(" }, field: "title", operator: "regex", value: "(", want: false },
    { what: "range includes both ends", row: { status: 299 }, field: "status", operator: "range", value: "200-299", want: true },
    { what: "range below", row: { status: 199 }, field: "status", operator: "range", value: "200-299", want: false },
    { what: "range 2xx matches nothing", row: { status: 200 }, field: "status", operator: "range", value: "2xx", want: false },
    { what: "range with an empty low end", row: { status: 0 }, field: "status", operator: "range", value: "-10", want: true },
    { what: "an unknown field reads as empty", row: {}, field: "h1", operator: "equals", value: "x", want: false },
    { what: "an unknown operator contains", row: { contentType: "text/html; charset=utf-8" }, field: "contentType", operator: "like", value: "HTML", want: true },
  ];
  for (const c of cases) {
    test(c.what, () => expect(segmentMatches(row(c.row), c)).toBe(c.want));
  }
});

describe("buildCrawlOptions", () => {
  test("empty entries are left out so the crawler's defaults apply", () => {
    expect(buildCrawlOptions(DEFAULT_CONFIG)).toEqual({ respectRobots: true, renderJavascript: false, removeQuery: false });
  });
  const counts: [string, number | undefined][] = [
    ["30", 30],
    [" 7 ", 7],
    ["0", 0],
    ["-1", undefined],
    ["2.5", undefined],
    ["1e3", undefined],
    ["99999999999999999999", undefined],
  ];
  for (const [typed, want] of counts) {
    test(`a timeout typed as ${JSON.stringify(typed)}`, () => {
      expect(buildCrawlOptions({ ...DEFAULT_CONFIG, timeout: typed }).timeout).toBe(want);
    });
  }
  test("lists are split and trimmed", () => {
    const options = buildCrawlOptions({
      ...DEFAULT_CONFIG,
      stripParameters: "utm_source, utm_medium\nfbclid",
      customRobotsRules: "Disallow: /private\n\n  Allow: /private/ok  ",
      userAgent: "  Bot/1 ",
    });
    expect(options.stripParameters).toEqual(["utm_source", "utm_medium", "fbclid"]);
    expect(options.customRobotsRules).toEqual(["Disallow: /private", "Allow: /private/ok"]);
    expect(options.userAgent).toBe("Bot/1");
  });
});

describe("progressPercent", () => {
  const cases: [string, number, number, number, number][] = [
    ["running", 0, 0, 0, 0],
    // The limit caps what can be reached; below it the discovered URLs are the whole.
    ["running", 50, 80, 100, 63],
    ["running", 50, 400, 100, 50],
    ["running", 120, 130, 100, 100],
    ["running", 3, 12, 0, 25],
    ["paused", 3, 2, 0, 100],
    // A completed crawl of 874 URLs under a limit of 5,000 is full.
    ["completed", 874, 874, 5000, 100],
    ["completed", 0, 0, 0, 100],
    ["stopped", 10, 40, 0, 25],
  ];
  for (const [state, crawled, discovered, limit, want] of cases) {
    test(`${state}: ${crawled} crawled, ${discovered} discovered, limit ${limit}`, () =>
      expect(progressPercent(state, crawled, discovered, limit)).toBe(want));
  }
});

describe("crawl figures", () => {
  test("elapsed time reads in seconds, minutes and hours", () => {
    expect([0, 42.9, 65, 3599, 3720].map(formatElapsed)).toEqual(["0 s", "42 s", "1 min 05 s", "59 min 59 s", "1 h 02 min"]);
  });
  test("pages per second need a second", () => {
    expect([pagesPerSecond(874, 4), pagesPerSecond(5, 0.5), pagesPerSecond(1, 3)]).toEqual(["218.5", "—", "0.3"]);
  });
  test("a stored crawl's time is read as UTC", () => {
    expect(storedTimeSeconds("2026-12-01 10:00:05")).toBe(Date.UTC(2026, 11, 1, 10, 0, 5) / 1000);
    expect(storedTimeSeconds("yesterday")).toBeNull();
  });
  const notes: [string, number, number, number, string][] = [
    ["completed", 500, 1234, 500, "The crawl stopped at its limit of 500 URLs: 1,234 discovered URLs were left uncrawled."],
    ["completed", 500, 1, 500, "The crawl stopped at its limit of 500 URLs: 1 discovered URL was left uncrawled."],
    ["completed", 500, 0, 500, ""],
    ["completed", 320, 12, 500, ""],
    ["completed", 320, 12, 0, ""],
    ["stopped", 500, 12, 500, ""],
  ];
  for (const [state, crawled, queued, limit, want] of notes) {
    test(`limit note: ${state}, ${crawled} of ${limit}, ${queued} left`, () => expect(limitNote(state, crawled, queued, limit)).toBe(want));
  }
});

describe("takeReviewHandOver", () => {
  class MemoryStorage {
    map = new Map<string, string>();
    getItem = (k: string) => this.map.get(k) ?? null;
    setItem = (k: string, v: string) => void this.map.set(k, v);
    removeItem = (k: string) => void this.map.delete(k);
  }
  const cases: { what: string; keys: Record<string, string>; tab: string; issue: string; title: string | null; present: boolean }[] = [
    { what: "nothing handed over", keys: {}, tab: "Internal", issue: "all", title: null, present: false },
    {
      what: "a known tab with issue and title",
      keys: { "crawl-review-tab": "Issue Pages", "crawl-review-issue": "Page Titles: Missing title", "crawl-review-title": "SEO: Missing title" },
      tab: "Issue Pages",
      issue: "Page Titles: Missing title",
      title: "SEO: Missing title",
      present: true,
    },
    { what: "an unknown tab falls back to Internal", keys: { "crawl-review-tab": "Nope" }, tab: "Internal", issue: "all", title: null, present: true },
  ];
  for (const c of cases) {
    test(c.what, () => {
      const storage = new MemoryStorage();
      for (const [k, v] of Object.entries(c.keys)) storage.setItem(k, v);
      const handOver = takeReviewHandOver(storage as unknown as Storage);
      expect(handOver).toEqual({ tab: c.tab, issue: c.issue, title: c.title, present: c.present });
      expect(storage.map.size).toBe(0);
    });
  }
});
