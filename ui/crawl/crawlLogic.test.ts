import { describe, expect, test } from "vitest";
import type { CrawlRow } from "./api";
import { buildCrawlOptions, DEFAULT_CONFIG, progressPercent, segmentMatches, takeReviewHandOver } from "./crawlLogic";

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
  const cases: [number, number, number, number][] = [
    [0, 0, 0, 0],
    [50, 80, 100, 50],
    [120, 130, 100, 100],
    [3, 12, 0, 25],
  ];
  for (const [crawled, discovered, limit, want] of cases) {
    test(`${crawled} crawled, ${discovered} discovered, limit ${limit}`, () =>
      expect(progressPercent(crawled, discovered, limit)).toBe(want));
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
