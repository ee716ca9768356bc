import { describe, expect, it } from "vitest";
import { aggregateGscPages, canonicalPageUrl, sampleKey, selectLighthousePages, type LighthouseCrawlRow } from "./lighthousePages";

describe("canonicalPageUrl", () => {
  it.each([
    ["https://a.example/blog/post/#top", "https://a.example/blog/post"],
    ["https://a.example/", "https://a.example/"],
    ["https://A.example", "https://a.example/"],
    ["https://a.example/shop?x=1#f", "https://a.example/shop?x=1"],
    ["https://a.example/a//", "https://a.example/a/"],
    ["/relative/path/", "/relative/path/"],
    ["not a url", "not a url"],
  ])("%s -> %s", (input, expected) => {
    expect(canonicalPageUrl(input)).toBe(expected);
  });
});

describe("aggregateGscPages", () => {
  it("weights positions by impressions, at least 1 per row, and merges canonical pages", () => {
    const pages = aggregateGscPages([
      { keys: ["q1", "https://a.example/p/"], clicks: 4, impressions: 100, position: 3 },
      { keys: ["q2", "https://a.example/p#x"], clicks: 1, impressions: 0, position: 10 },
      { keys: ["https://a.example/only-key"], clicks: 2, impressions: 0, position: 5 },
      { keys: ["q3", ""], clicks: 9, impressions: 9, position: 1 },
    ]);
    expect(pages.map((p) => p.url)).toEqual(["https://a.example/p", "https://a.example/only-key"]);
    expect(pages[0]).toMatchObject({ clicks: 5, impressions: 100, weightedPosition: 310, position: 3.1, ctr: 0.05 });
    expect(pages[1]).toMatchObject({ position: 5, ctr: 0 });
  });
});

const page = (path: string, depth = 1, extra: Partial<LighthouseCrawlRow> = {}): LighthouseCrawlRow => ({
  url: `https://a.example${path}`,
  contentType: "text/html; charset=utf-8",
  indexability: "Indexable",
  depth,
  ...extra,
});
const crawl = [
  page("/", 0),
  ...Array.from({ length: 30 }, (_, i) => page(`/p${i}`, 1 + (i % 4))),
  page("/doc.pdf", 1, { contentType: "application/pdf" }),
  page("/hidden", 1, { indexability: "Non-Indexable" }),
];
const day = 86_400_000;

describe("selectLighthousePages", () => {
  const current = [
    { keys: ["a", "https://a.example/p1"], clicks: 50, impressions: 900, position: 2 },
    { keys: ["b", "https://a.example/p2"], clicks: 40, impressions: 500, position: 3 },
    { keys: ["c", "https://a.example/p3"], clicks: 1, impressions: 2000, position: 2 },
    { keys: ["d", "https://a.example/p4"], clicks: 2, impressions: 1500, position: 8 },
    { keys: ["e", "https://a.example/p5"], clicks: 4, impressions: 10, position: 30 },
    { keys: ["f", "https://a.example/p6"], clicks: 0, impressions: 10, position: 30 },
    { keys: ["g", "https://a.example/not-crawled"], clicks: 999, impressions: 9999, position: 1 },
  ];
  const previous = [
    { keys: ["e", "https://a.example/p5"], clicks: 10, impressions: 10, position: 9 },
    { keys: ["f", "https://a.example/p6"], clicks: 0, impressions: 10, position: 9 },
  ];

  it("leads with the business-priority pages, then the steepest decline", () => {
    const selection = selectLighthousePages(current, previous, crawl, 5, 10 * 3 * day, 3);
    expect(selection).toEqual([
      "https://a.example/p1", // most clicks
      "https://a.example/p2", // second most clicks
      "https://a.example/p3", // most impressions
      "https://a.example/p4", // largest missed opportunity at positions 4 to 20
      "https://a.example/p5", // fell from 10 to 4 clicks (decline 0.6) and period 10 picks it first
    ]);
  });

  it("is the same for the same inputs and period, and samples afresh in another period", () => {
    const a = selectLighthousePages([], [], crawl, 10, 5 * day + 1, 1);
    expect(selectLighthousePages([], [], crawl, 10, 5 * day + day - 1, 1)).toEqual(a);
    const b = selectLighthousePages([], [], crawl, 10, 6 * day, 1);
    expect(b).not.toEqual(a);
    for (const selection of [a, b]) {
      expect(selection).toHaveLength(10);
      expect(selection).not.toContain("https://a.example/doc.pdf");
      expect(selection).not.toContain("https://a.example/hidden");
      const keys = selection.map((url) => sampleKey(selection === a ? 5 : 6, url));
      expect([...keys].sort((x, y) => x - y)).toEqual(keys);
    }
  });

  it("is shorter than the limit when the crawl has fewer pages", () => {
    expect(selectLighthousePages([], [], crawl.slice(0, 3), 5, 0, 3)).toHaveLength(3);
  });

  it("keys pages with 32-bit FNV-1a over the period, a colon and the URL", () => {
    expect(sampleKey(0, "a")).toBe(2561850538);
    expect(sampleKey(12, "https://a.example/")).toBe(2347604623);
  });
});
