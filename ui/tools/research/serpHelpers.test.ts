// @vitest-environment jsdom
import { describe, expect, test } from "vitest";
import {
  clusterKeywords,
  compareSerps,
  contentRequestBody,
  domainResult,
  gapMetrics,
  historyEntryId,
  insightFromHtml,
  readSerpHistory,
  saveSerpHistory,
  SERP_HISTORY_KEY,
  topicThreshold,
  type SerpHistoryEntry,
  type SerpPageInsight,
  type SerpResponse,
} from "./serpHelpers";

describe("insightFromHtml", () => {
  test("reads title, headings, links, schema and entities from the source", () => {
    const html = `<html><head><title>  Fiber
      internet   guide </title><script type="Application/LD+JSON">{}</script><script type="application/ld+json ">{}</script></head>
      <body><h1> Fiber basics </h1><h2>Speeds</h2><h3> </h3><h3>Costs</h3>
      <p>fiber fiber router https https https speed speed fiber ping</p><a href="">x</a><a>y</a><a href="/z">z</a></body></html>`;
    expect(insightFromHtml("https://x.example/guides/fiber", html)).toEqual({
      url: "https://x.example/guides/fiber",
      title: "Fiber internet guide",
      h1: "Fiber basics",
      headings: ["Speeds", "Costs"],
      words: 14,
      schema: 1,
      links: 2,
      // Text of adjacent elements runs together: "ping" and the three link texts make one word.
      entities: ["fiber", "speed", "basics", "speeds", "costs", "router", "pingxyz"],
      pageType: "Editorial",
    });
  });

  test.each<[string, string, string, number | null, string[] | null]>([
    ["two one-word paragraphs without white space are one word", "https://x.example/", "<body><p>alpha</p><p>omega</p></body>", 1, ["alphaomega"]],
    ["https and 4-letter words are never entities", "https://x.example/", "<body>https HTTPS wifi ping fiber-optic Łączność!</body>", 6, ["fiber-optic", "łączność"]],
    ["no body text counts no words", "https://x.example/", "", 0, []],
  ])("%s", (_name, url, html, words, entities) => {
    const insight = insightFromHtml(url, html);
    if (words !== null) expect(insight.words).toBe(words);
    if (entities !== null) expect(insight.entities).toEqual(entities);
  });

  test.each([
    ["https://x.example/pricing", "Bandwidth calculator", "Commercial"],
    ["https://x.example/tools/speed", "Speed", "Tool"],
    ["https://x.example/blog/ping", "Ping checker", "Tool"],
    ["https://x.example/blog/ping", "What is ping", "Editorial"],
    ["https://x.example/cennik", "", "Commercial"],
  ])("%s titled %j is %s", (url, title, type) => {
    expect(insightFromHtml(url, `<title>${title}</title>`).pageType).toBe(type);
  });

  test("scripts in the source never run", () => {
    (window as unknown as { ran?: boolean }).ran = false;
    insightFromHtml("https://x.example/", "<body><script>window.ran = true</script><img src=x onerror=\"window.ran = true\"></body>");
    expect((window as unknown as { ran?: boolean }).ran).toBe(false);
  });

  test("a URL that does not parse fails", () => {
    expect(() => insightFromHtml("example.com", "<title>x</title>")).toThrow();
  });
});

const entry = (i: number, over: Partial<SerpHistoryEntry> = {}): SerpHistoryEntry => ({
  id: `id-${i}`,
  searchedAt: new Date(Date.UTC(2026, 0, 1, 0, i)).toISOString(),
  query: `q${i}`,
  targetUrl: "",
  trackedDomain: "",
  data: {},
  serpInsights: [],
  targetInsight: null,
  ...over,
});

function memoryStorage(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return { items, getItem: (key: string) => items.get(key) ?? null, setItem: (key: string, value: string) => void items.set(key, value) };
}

describe("SERP history", () => {
  test("12 stored entries read as the first 10; an 11th pushes the oldest out", () => {
    const stored = Array.from({ length: 12 }, (_, i) => entry(i));
    const storage = memoryStorage({ [SERP_HISTORY_KEY]: JSON.stringify(stored) });
    const history = readSerpHistory(storage);
    expect(history.map((e) => e.id)).toEqual(stored.slice(0, 10).map((e) => e.id));
    const next = saveSerpHistory(storage, history, entry(99));
    expect(next.map((e) => e.id)).toEqual(["id-99", ...stored.slice(0, 9).map((e) => e.id)]);
    expect(JSON.parse(storage.items.get(SERP_HISTORY_KEY)!)).toEqual(next);
  });

  test.each([["not JSON", "{"], ["an object", '{"a":1}'], ["absent", undefined]])("a stored value that is %s reads as none", (_name, value) => {
    expect(readSerpHistory(memoryStorage(value === undefined ? {} : { [SERP_HISTORY_KEY]: value }))).toEqual([]);
  });

  test("a failed write still gives the new history", () => {
    const full = { setItem: () => { throw new Error("QuotaExceededError"); } };
    expect(saveSerpHistory(full, [entry(1)], entry(2)).map((e) => e.id)).toEqual(["id-2", "id-1"]);
  });

  test("entry ids are the time, a dash and up to six base-36 characters", () => {
    expect(historyEntryId(1765800000000, () => 0.123456789)).toMatch(/^1765800000000-[0-9a-z]{1,6}$/);
  });
});

const results = (hosts: string[]): SerpResponse => ({
  organic: hosts.map((host, i) => ({ link: `https://${host}/page-${i}`, position: i + 1, title: host, snippet: "" })),
});

describe("domain position and comparison", () => {
  test("a domain at 2 and 7 shows #2 on the card and 7 in the comparison", () => {
    const hosts = Array.from({ length: 20 }, (_, i) => (i === 1 || i === 6 ? "www.shop.example" : `c${i}.example`));
    const serp = results(hosts);
    expect(domainResult(serp, "shop.example")?.position).toBe(2);
    const saved = entry(1, { data: serp });
    expect(compareSerps(serp, saved, "shop.example")).toMatchObject({ shared: 20, entered: 0, dropped: 0, previous: 7, current: 7 });
  });

  test("fewer than 20 results still compare over 20, and the saved tracked domain stands in", () => {
    const now = results(["a.example", "b.example", "shop.example"]);
    const then = entry(1, { data: results(["b.example", "a.example", "z.example", "shop.example"]), trackedDomain: "shop.example" });
    const comparison = compareSerps(now, then, "");
    expect(comparison).toEqual({ shared: 0, entered: 3, dropped: 4, domain: "shop.example", previous: 4, current: 3 });
    const sameLinks = { organic: then.data.organic!.slice(0, 2) };
    expect(compareSerps(sameLinks, then, "").shared).toBe(2);
  });

  test("a domain outside the first 20 has no position", () => {
    const hosts = [...Array.from({ length: 20 }, (_, i) => `c${i}.example`), "shop.example"];
    expect(domainResult(results(hosts), "shop.example")).toBeNull();
    expect(compareSerps(results(hosts), entry(1, { data: results(hosts) }), "shop.example").current).toBeNull();
  });
});

const insight = (entities: string[], over: Partial<SerpPageInsight> = {}): SerpPageInsight => ({
  url: "https://c.example/",
  title: "",
  h1: "",
  headings: [],
  words: 100,
  schema: 0,
  links: 10,
  entities,
  pageType: "Editorial",
  ...over,
});

describe("gap metrics", () => {
  test.each([
    [1, 2], [5, 2], [6, 2], [7, 3], [10, 3], [11, 4], [13, 4], [14, 5], [16, 5], [17, 6], [20, 6],
  ])("%i pages need %i", (pages, threshold) => {
    expect(topicThreshold(pages)).toBe(threshold);
  });

  test("a topic on 2 of 5 pages counts; on 2 of 10 it does not", () => {
    const five = [insight(["mesh", "fiber"]), insight(["fiber"]), insight([]), insight([]), insight(["mesh"])];
    expect(gapMetrics(five, null).topics).toEqual(["mesh", "fiber"]);
    const ten = [...five, ...Array.from({ length: 5 }, () => insight([]))];
    expect(gapMetrics(ten, null).topics).toEqual([]);
  });

  test("averages round halves up, the first type wins a tie, and the target's topics are not missing", () => {
    const pages = [
      insight(["mesh", "mesh", "fiber"], { words: 101, links: 3, pageType: "Tool", schema: 2 }),
      insight(["fiber", "mesh"], { words: 100, links: 4, pageType: "Editorial" }),
    ];
    expect(gapMetrics(pages, insight(["fiber"]))).toEqual({
      topics: ["mesh", "fiber"],
      missingTopics: ["mesh"],
      averageWords: 101,
      averageLinks: 4,
      dominantType: "Tool",
      schemaCoverage: 1,
      pages: 2,
    });
  });
});

describe("keyword clusters", () => {
  test.each<[string, [string, string[]][]]>([
    ["seo audit, seo audit tool, link building", [["seo audit", ["seo audit", "seo audit tool"]], ["link building", ["link building"]]]],
    ["ab cd\nab cd; ;", [["ab cd", ["ab cd"]], ["ab cd", ["ab cd"]]]],
    ["wifi router\nmesh wifi router, router", [["wifi router", ["wifi router", "mesh wifi router", "router"]]]],
  ])("%j", (text, clusters) => {
    expect(clusterKeywords(text).map((cluster) => [cluster.name, cluster.keywords])).toEqual(clusters);
  });
});

describe("content request body", () => {
  test("300 rows give the 120 with most impressions and the first 120 distinct pages", () => {
    const rows = Array.from({ length: 300 }, (_, i) => ({
      keys: [`q${i}`, `https://shop.example/p${i % 150}`],
      clicks: 1,
      impressions: i % 7 === 0 ? 5000 : i,
      ctr: 0.01,
      position: 9,
    }));
    const body = contentRequestBody({
      topic: "mesh",
      gscProperty: "",
      targetText: "https://www.shop.example/x",
      language: "English",
      gscRows: rows,
      serp: null,
      insights: [],
      crawlEvidenceCount: 0,
      analyticsAvailable: false,
    });
    expect(Object.keys(body)).toEqual(["topic", "domain", "language", "keywords", "existingPages", "questions", "serpHeadings", "crawlEvidenceCount", "analyticsAvailable"]);
    expect(body.domain).toBe("shop.example");
    expect(body.keywords).toHaveLength(120);
    const expected = rows
      .map((row, index) => ({ row, index }))
      .sort((a, b) => b.row.impressions - a.row.impressions || a.index - b.index)
      .slice(0, 120)
      .map(({ row }) => row.keys[0]);
    expect(body.keywords.map((k) => k.query)).toEqual(expected);
    expect(body.keywords[0]).toEqual({ query: "q0", page: "https://shop.example/p0", clicks: 1, impressions: 5000, ctr: 0.01, position: 9 });
    expect(body.existingPages).toEqual(Array.from({ length: 120 }, (_, i) => `https://shop.example/p${i}`));
    expect(body.questions).toEqual([]);
    expect(body.serpHeadings).toEqual([]);
  });
});
