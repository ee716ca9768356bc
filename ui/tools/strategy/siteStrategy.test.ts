import { describe, expect, test } from "vitest";
import type { CrawlRow } from "../../lib/crawlRow";
import {
  buildSiteStrategy,
  computeCrawlSignature,
  computeGscSignature,
  emptyStrategySnapshot,
  jaccardSimilarity,
  normalizeStrategySnapshot,
  selectivePostingCap,
  serpPortfolio,
  strategySnapshotKey,
  topicClusterName,
  topicWords,
  type GscRow,
} from "./siteStrategy";
import { kSerpClustersKey, readSerpClusterList, type ClusterKeyword } from "./serpClusterList";
import { kTestSite, testPage } from "./testPages";

const kSite = kTestSite;
const page = testPage;

const build = (rows: CrawlRow[], gsc: GscRow[] = [], serp: ClusterKeyword[] = []) => buildSiteStrategy("p1", rows, gsc, "sc-domain:shop.test", serp);
const urls = (rows: CrawlRow[]) => rows.map((r) => r.url);
const serp = (keyword: string, list: string[]): ClusterKeyword => ({ keyword, intent: "Informational", urls: list });

describe("text helpers", () => {
  test.each([
    ["Blue Widget Pricing Guide", ["blue", "widget", "pricing", "guide"]],
    ["the cat and dog", []],
    ["Żółw żółw ŻÓŁW", ["żółw"]],
    // Other accented letters split words: "caf", "cr", "mes", "na", "vet" are all too short.
    ["café-crèmes, naïveté", []],
    ["Résumés abroad Kraków", ["abroad", "kraków"]],
    ["SEO-audit 2026: tools/checker", ["audit", "2026", "tools", "checker"]],
    ["tabs\tand\nlines here", ["tabs", "lines", "here"]],
  ])("topicWords(%j)", (text, words) => {
    expect([...topicWords(text)]).toEqual(words);
  });

  test.each([
    [["blue", "widget", "pricing", "guide"], ["blue", "widget", "pricing", "overview"], undefined, 0.6],
    [["blue", "widget"], [], undefined, 0],
    [[], [], undefined, 0],
    [["alpha", "beta"], ["alpha", "beta"], 1, 1 / 3],
  ])("jaccardSimilarity(%j, %j, %j)", (a, b, shared, score) => {
    expect(jaccardSimilarity(new Set(a), new Set(b), shared)).toBeCloseTo(score, 10);
  });

  test.each([
    [1250, 50],
    [1251, 51],
    [2500, 100],
    [4975, 199],
    [4976, 200],
    [0, 50],
    [100000, 200],
  ])("the posting cap at %d pages is %d", (n, cap) => {
    expect(selectivePostingCap(n)).toBe(cap);
  });

  test.each([
    [`${kSite}/`, "Homepage"],
    [kSite, "Homepage"],
    [`${kSite}/blog/post-1`, "blog"],
    [`${kSite}//guides//a`, "guides"],
    [`${kSite}/Blog/`, "Blog"],
    [`${kSite}/zażółć/x`, "za%C5%BC%C3%B3%C5%82%C4%87"],
    ["not a url", "Homepage"],
  ])("the topic cluster of %s is %s", (url, name) => {
    expect(topicClusterName(url)).toBe(name);
  });
});

describe("signatures and stored snapshots", () => {
  test("no rows give the signature pid:0:::0 and a portfolio that owns nothing", () => {
    const snapshot = buildSiteStrategy("pid", [], [], "", [serp("a", ["u1", "u2"]), serp("b", ["u3"])]);
    expect(snapshot.crawlSignature).toBe("pid:0:::0");
    expect(snapshot.gscSignature).toBe(":0::0");
    for (const list of [snapshot.pages, snapshot.clusters, snapshot.cannibal, snapshot.links, snapshot.entities, snapshot.queryAnchors, snapshot.orphanPages]) {
      expect(list).toEqual([]);
    }
    expect(snapshot.portfolio.map((g) => [g.name, g.owned, g.coverage])).toEqual([
      ["a", [], 0],
      ["b", [], 0],
    ]);
  });

  test("the crawl signature covers every row, not only the pages", () => {
    const rows = [
      page("/", "Home", { inlinks: 2, outgoingUrls: ["a", "b"] }),
      page("/file.pdf", "", { contentType: "application/pdf", inlinks: undefined, outgoingUrls: undefined }),
      page("/x", "X", { indexability: "Non-Indexable", inlinks: 4, outgoingUrls: ["c"] }),
    ];
    expect(computeCrawlSignature("p1", rows)).toBe(`p1:3:${kSite}/:${kSite}/x:9`);
  });

  test("the Search Console signature names the property, the count, the first keys and the impressions", () => {
    const rows: GscRow[] = [{ keys: ["blue widget", `${kSite}/w`], impressions: 10 }, { keys: ["x", "y"] }, { keys: ["z", "w"], impressions: 5 }];
    expect(computeGscSignature("sc-domain:shop.test", rows)).toBe("sc-domain:shop.test:3:blue widget|https://shop.test/w:15");
  });

  test.each([
    ["links that is not a list", { projectId: "p9", links: { a: 1 }, gscProperty: "prop" }, "p9", "prop"],
    ["a missing links", { clusters: [{ name: "blog", pages: [], count: 0 }] }, "arg", ""],
    ["not an object", "garbage", "arg", ""],
    ["null", null, "arg", ""],
  ])("a stored snapshot with %s is repaired", (_label, stored, projectId, property) => {
    const snapshot = normalizeStrategySnapshot(stored, "arg");
    expect(snapshot.links).toEqual([]);
    expect(snapshot.projectId).toBe(projectId);
    expect(snapshot.gscProperty).toBe(property);
    expect(Object.keys(snapshot).slice(0, 13)).toEqual(Object.keys(emptyStrategySnapshot()));
    for (const field of ["pages", "cannibal", "entities", "queryAnchors", "portfolio", "orphanPages"] as const) expect(Array.isArray(snapshot[field])).toBe(true);
  });

  test("a stored snapshot keeps its own lists", () => {
    const stored = { ...emptyStrategySnapshot("p1", "prop"), crawlSignature: "sig", entities: [{ entity: "blue", count: 2 }] };
    expect(normalizeStrategySnapshot(JSON.parse(JSON.stringify(stored)), "p1")).toEqual(stored);
  });

  test("the storage key names the project", () => {
    expect(strategySnapshotKey("42")).toBe("site-strategy-snapshot:42");
  });
});

describe("pages, clusters and orphans", () => {
  test("only indexable HTML rows are pages; clusters are largest first and equal sizes keep their order", () => {
    const rows = [
      page("/", "Home"),
      page("/guides/a", "A", { inlinks: 0 }),
      page("/blog/a", "B"),
      page("/img.png", "", { contentType: "image/png" }),
      page("/blog/b", "C", { inlinks: undefined }),
      page("/guides/b", "D"),
      page("/shop/x", "E", { indexability: "Non-Indexable" }),
      page("/about", "F"),
      page("/noctype", "G", { contentType: undefined as unknown as string }),
    ];
    const snapshot = build(rows);
    expect(urls(snapshot.pages)).toEqual([`${kSite}/`, `${kSite}/guides/a`, `${kSite}/blog/a`, `${kSite}/blog/b`, `${kSite}/guides/b`, `${kSite}/about`]);
    expect(snapshot.clusters.map((c) => [c.name, c.count])).toEqual([
      ["guides", 2],
      ["blog", 2],
      ["Homepage", 1],
      ["about", 1],
    ]);
    expect(urls(snapshot.orphanPages)).toEqual([`${kSite}/guides/a`, `${kSite}/blog/b`]);
    expect(snapshot.projectId).toBe("p1");
    expect(snapshot.gscProperty).toBe("sc-domain:shop.test");
    expect(snapshot.generatedAt).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  });
});

describe("conflicts and common words", () => {
  test.each([
    ["four words, three shared", "Blue widget pricing guide", "Blue widget pricing overview", 0.6],
    ["one more differing word each", "Blue widget pricing guide extra", "Blue widget pricing overview other", null],
    ["identical", "Blue widget pricing", "Blue widget pricing", 1],
  ])("%s", (_label, first, second, score) => {
    const snapshot = build([page("/a", first), page("/b", second), page("/c", "Unrelated lonely")]);
    if (score === null) {
      expect(snapshot.cannibal).toEqual([]);
    } else {
      expect(snapshot.cannibal.map((c) => [c.a.url, c.b.url])).toEqual([[`${kSite}/a`, `${kSite}/b`]]);
      expect(snapshot.cannibal[0].score).toBeCloseTo(score, 10);
    }
  });

  test("title and H1 are read together", () => {
    const snapshot = build([page("/a", "Blue widget", { h1: "pricing guide" }), page("/b", "Blue widget pricing", { h1: "overview" })]);
    expect(snapshot.cannibal[0].score).toBeCloseTo(0.6, 10);
  });

  test("conflicts are highest score first and cut to 100", () => {
    // 16 pages with one identical title: 120 pairs, all scoring 1, plus a weaker pair.
    const rows = Array.from({ length: 16 }, (_, k) => page(`/same/${k}`, "Twin title words"));
    rows.push(page("/x", "Blue widget pricing guide"), page("/y", "Blue widget pricing overview"));
    const snapshot = build(rows);
    expect(snapshot.cannibal).toHaveLength(100);
    expect(snapshot.cannibal.every((c) => c.score === 1)).toBe(true);
    // Stable: the first pairs counted come first.
    expect([snapshot.cannibal[0].a.url, snapshot.cannibal[0].b.url]).toEqual([`${kSite}/same/0`, `${kSite}/same/1`]);
  });

  test("a word on more than C pages is an entity term only", () => {
    const rows = (n: number) => Array.from({ length: n }, (_, k) => page(`/p/${k}`, `Acme item${k}x`));
    const gsc: GscRow[] = [{ keys: ["acme", `${kSite}/p/0`], impressions: 9, position: 2 }];
    const atCap = build(rows(50), gsc);
    expect(atCap.links.length).toBeGreaterThan(0);
    expect(atCap.queryAnchors).toHaveLength(1);
    const overCap = build(rows(51), gsc);
    expect(overCap.cannibal).toEqual([]);
    expect(overCap.links).toEqual([]);
    expect(overCap.queryAnchors).toEqual([]);
    expect(overCap.entities[0]).toEqual({ entity: "acme", count: 51 });
  });

  test("entity terms count pages, highest first, cut to 40", () => {
    const rows = [page("/a", "Blue widget"), page("/b", "Blue gadget"), page("/c", "Blue widget")];
    rows.push(...Array.from({ length: 50 }, (_, k) => page(`/u/${k}`, `single${k}word`)));
    const entities = build(rows).entities;
    expect(entities.slice(0, 3)).toEqual([
      { entity: "blue", count: 3 },
      { entity: "widget", count: 2 },
      { entity: "gadget", count: 1 },
    ]);
    expect(entities).toHaveLength(40);
  });
});

describe("internal-link opportunities", () => {
  test.each([
    ["the link is present", `${kSite}/b`, `${kSite}/b`],
    ["the link has a trailing slash", `${kSite}/b/`, `${kSite}/b`],
    ["the destination's URL has a trailing slash", `${kSite}/b`, `${kSite}/b/`],
  ])("a source already linking its destination is never proposed when %s", (_label, linked, destinationUrl) => {
    const source = page("/a", "Blue widget pricing guide", { outgoingUrls: [linked] });
    const destination = { ...page("/b", "Blue widget pricing overview"), url: destinationUrl };
    const links = build([source, destination]).links;
    expect(links.map((l) => [l.from.url, l.to.url])).toEqual([[destinationUrl, `${kSite}/a`]]);
  });

  test("a destination with 0 inlinks precedes a more similar one with 3", () => {
    const rows = [
      page("/s", "Alpha beta gamma delta"),
      page("/similar", "Alpha beta gamma delta", { inlinks: 3 }),
      page("/weaker", "Alpha beta gamma omega", { inlinks: 0 }),
    ];
    const fromSource = build(rows).links.filter((l) => l.from.url === `${kSite}/s`);
    expect(fromSource.map((l) => [l.to.url, l.score])).toEqual([
      [`${kSite}/weaker`, 0.6],
      [`${kSite}/similar`, 1],
    ]);
  });

  test("a source gives at most 5 links, those to the least linked destinations", () => {
    const source = page("/s", "Alpha beta gamma delta", { inlinks: 10 });
    const destinations = [6, 2, 5, 0, 4, 1, 3].map((inlinks, k) => page(`/d${k}`, `Alpha beta gamma d${k}xx`, { inlinks }));
    const links = build([source, ...destinations]).links;
    const fromSource = links.filter((l) => l.from === source);
    expect(fromSource.map((l) => l.to.inlinks)).toEqual([0, 1, 2, 3, 4]);
    // Globally sorted by destination inlinks, then score.
    const keys = links.map((l) => [l.to.inlinks ?? 0, -l.score]);
    expect([...keys].sort((x, y) => x[0] - y[0] || x[1] - y[1])).toEqual(keys);
  });

  test("pairs below 0.2 give no link", () => {
    // 1 shared word of 3 + 3: 1/5.
    const passes = build([page("/a", "Alpha beta gamma"), page("/b", "Alpha delta omega")]).links;
    expect(passes).toHaveLength(2);
    const fails = build([page("/a", "Alpha beta gamma zeta"), page("/b", "Alpha delta omega sigma")]).links;
    expect(fails).toEqual([]);
  });

  test("links are cut to 200", () => {
    const rows = Array.from({ length: 50 }, (_, k) => page(`/p/${k}`, `Shared topic words item${k}`));
    expect(build(rows).links).toHaveLength(200);
  });
});

describe("query anchors", () => {
  const rows = [
    page("/guides/blue-widgets", "Blue widget buying guide", { outgoingUrls: [] }),
    page("/blog/widget-care", "Caring for your widget", { outgoingUrls: [] }),
    page("/blog/linker", "Widget pricing news", { outgoingUrls: [`${kSite}/products/widget-pricing/`] }),
    page("/products/widget-pricing", "Widget pricing table"),
    page("/hidden", "Widget pricing hidden", { indexability: "Non-Indexable" }),
  ];

  test("each query gets the most relevant page that does not yet link its target", () => {
    const gsc: GscRow[] = [
      { keys: ["widget pricing", `${kSite}/products/widget-pricing/`], impressions: 40, position: 7.25 },
      { keys: ["blue widget guide", `${kSite}/guides/blue-widgets`], impressions: 90, position: 3 },
      { keys: ["widget pricing", `${kSite}/hidden`], impressions: 500 },
      { keys: ["how to do it", `${kSite}/blog/widget-care`], impressions: 300 },
      { keys: ["widget"], impressions: 800 },
      { keys: ["", `${kSite}/blog/widget-care`], impressions: 800 },
      { impressions: 800 },
    ];
    const anchors = build(rows, gsc).queryAnchors;
    expect(anchors.map((a) => [a.query, a.from.url, a.to.url, a.impressions, a.position])).toEqual([
      // Three candidates tie at 1/5: the first hit wins.
      ["blue widget guide", `${kSite}/blog/widget-care`, `${kSite}/guides/blue-widgets`, 90, 3],
      // /blog/linker already links the target and the target itself is no source.
      ["widget pricing", `${kSite}/blog/widget-care`, `${kSite}/products/widget-pricing`, 40, 7.25],
    ]);
    expect(anchors[1].relevance).toBeCloseTo(1 / 4, 10);
  });

  test("candidates below 0.12 relevance give no anchor", () => {
    const few = [page("/t", "Target page title"), page("/s", "Alpha beta gamma delta epsilon zeta eta1 theta")];
    // 1 shared of 8 + 1: 1/8 = 0.125 passes; one word more, 1/9, does not.
    expect(build(few, [{ keys: ["alpha", `${kSite}/t`], impressions: 1 }]).queryAnchors).toHaveLength(1);
    few[1] = page("/s", "Alpha beta gamma delta epsilon zeta eta1 theta iota");
    expect(build(few, [{ keys: ["alpha", `${kSite}/t`], impressions: 1 }]).queryAnchors).toEqual([]);
  });
});

describe("SERP topic ownership", () => {
  const a = serp("A", ["u1", "u2", "u3", "a4", "a5"]);
  const b = serp("B", ["u1", "u2", "u3", "c1", "c2", "c3"]);
  const c = serp("C", ["c1", "c2", "c3", "u1", "x9"]);

  test.each([
    ["A, B, C", [a, b, c], [["A", ["A", "B"]], ["C", ["B", "C"]]]],
    ["B, A, C", [b, a, c], [["B", ["B", "A", "C"]]]],
  ])("the list %s", (_label, list, groups) => {
    // A and C share only u1.
    expect(serpPortfolio([], list).map((g) => [g.name, g.keywords])).toEqual(groups);
  });

  test("owned URLs are the crawl's pages, competitors the rest, coverage rounds halves up", () => {
    const pages = [page("/a", "A"), page("/b/", "B")];
    const list = [serp("k1", [`${kSite}/a`, `${kSite}/b`, "https://rival.test/1", "https://rival.test/2", "https://rival.test/3", "https://rival.test/4", "https://rival.test/5", "https://rival.test/6"])];
    const [group] = serpPortfolio(pages, list);
    expect(group.owned).toEqual([`${kSite}/a`, `${kSite}/b`]);
    expect(group.competitors).toHaveLength(6);
    expect(group.coverage).toBe(25);
    const odd = serpPortfolio([page("/a", "A")], [serp("k", [`${kSite}/a`, "r1", "r2", "r3", "r4", "r5", "r6", "r7"])])[0];
    expect(odd.coverage).toBe(13); // 12.5 rounds up
    const many = serpPortfolio([], [serp("k", Array.from({ length: 14 }, (_, k) => `r${k}`))])[0];
    expect(many.competitors).toEqual(Array.from({ length: 10 }, (_, k) => `r${k}`));
  });

  test("the builder reads the Cluster Lab list from local storage", () => {
    const store = new Map<string, string>();
    const storage = { getItem: (k: string) => store.get(k) ?? null, setItem: (k: string, v: string) => store.set(k, v) } as unknown as Storage;
    expect(readSerpClusterList(storage)).toEqual([]);
    store.set(kSerpClustersKey, "{not json");
    expect(readSerpClusterList(storage)).toEqual([]);
    store.set(kSerpClustersKey, JSON.stringify({ keyword: "x" }));
    expect(readSerpClusterList(storage)).toEqual([]);
    store.set(kSerpClustersKey, JSON.stringify([{ keyword: "k", intent: "Tool", urls: ["u", 3] }, null]));
    expect(readSerpClusterList(storage)).toEqual([{ keyword: "k", intent: "Tool", urls: ["u"] }]);
  });
});
