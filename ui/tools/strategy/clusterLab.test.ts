import { describe, expect, test } from "vitest";
import {
  classifyKeywordIntent,
  clusterExportRows,
  clusterKeywords,
  countSharedUrls,
  memberOverlap,
  organicLinks,
  parseKeywordList,
} from "./clusterLab";
import type { ClusterKeyword } from "./serpClusterList";

const kw = (keyword: string, urls: string[]): ClusterKeyword => ({ keyword, intent: classifyKeywordIntent(keyword), urls });
const shape = (clusters: ReturnType<typeof clusterKeywords>) => clusters.map((c) => [c.id, c.keywords.map((k) => k.keyword)]);
const own = (prefix: string, count: number) => Array.from({ length: count }, (_, k) => `https://${prefix}.test/${k}`);

describe("intent", () => {
  test.each([
    ["best running shoes", "Commercial"],
    ["bmi calculator", "Tool"],
    ["latest news", "Tool"],
    ["how to bake bread", "Informational"],
    ["BUY cheap router", "Commercial"],
    ["router price checker", "Commercial"],
    ["narzędzie seo", "Tool"],
    ["priceless art", "Commercial"], // "price" inside a longer word
  ])("%s is %s", (keyword, intent) => {
    expect(classifyKeywordIntent(keyword)).toBe(intent);
  });
});

describe("shared URLs", () => {
  test.each([
    [["a", "b", "c"], ["c", "b", "x"], 2],
    [["a", "a", "b"], ["a"], 2],
    [[], ["a"], 0],
  ])("countSharedUrls(%j, %j) = %d", (a, b, count) => {
    expect(countSharedUrls(a, b)).toBe(count);
  });

  test("links differing by a trailing slash are one URL", () => {
    const a = organicLinks({ organic: [{ link: "https://x.test/a/" }, { link: "https://x.test/b" }, { link: "https://x.test/c/" }] });
    const b = organicLinks({ organic: [{ link: "https://x.test/a" }, { link: "https://x.test/b/" }, { link: "https://x.test/c" }] });
    expect(countSharedUrls(a, b)).toBe(3);
    expect(shape(clusterKeywords([kw("one", a), kw("two", b)], 3))).toEqual([[1, ["one", "two"]]]);
  });

  test("only the first 10 organic links count; a reply without organic has none; a link-less entry fails", () => {
    expect(organicLinks({ organic: own("r", 14).map((link) => ({ link })) })).toEqual(own("r", 10));
    expect(organicLinks({})).toEqual([]);
    expect(organicLinks(null)).toEqual([]);
    expect(() => organicLinks({ organic: [{ link: "https://x.test/" }, { title: "no link" }] })).toThrow("A search result has no link.");
  });
});

describe("keyword list", () => {
  test("splits at lines, commas and semicolons, trims, drops empty and repeated pieces", () => {
    expect(parseKeywordList("seo audit\r\n site crawler ,, seo audit;link building;\n\n")).toEqual(["seo audit", "site crawler", "link building"]);
  });
  test("keeps the first 100 distinct phrases", () => {
    const list = parseKeywordList(Array.from({ length: 101 }, (_, k) => `phrase ${k}`).concat(["phrase 0"]).join("\n"));
    expect(list).toHaveLength(100);
    expect(list[99]).toBe("phrase 99");
  });
});

describe("greedy clustering", () => {
  const base = own("shared", 3);
  test.each([
    ["exactly 3 shared URLs join at threshold 3", [...base, ...own("a", 7)], [...base, ...own("b", 7)], 3, [[1, ["first", "second"]]]],
    ["2 shared URLs do not", [...base.slice(0, 2), ...own("a", 8)], [...base.slice(0, 2), ...own("b", 8)], 3, [[1, ["first"]], [2, ["second"]]]],
    ["an emptied threshold joins no zero-overlap keyword", own("a", 10), own("b", 10), 0, [[1, ["first"]], [2, ["second"]]]],
    ["an emptied threshold still joins one shared URL", [...base.slice(0, 1), ...own("a", 9)], [...base.slice(0, 1), ...own("b", 9)], Number.NaN, [[1, ["first", "second"]]]],
    ["a threshold above 10 keeps every keyword alone", own("a", 10), own("a", 10), 11, [[1, ["first"]], [2, ["second"]]]],
  ])("%s", (_label, first, second, threshold, clusters) => {
    expect(shape(clusterKeywords([kw("first", first), kw("second", second)], threshold))).toEqual(clusters);
  });

  // A shares 4 URLs with B and 0 with C; C shares 4 with B.
  const a = kw("A", ["a1", "a2", "a3", "a4", "x1", "x2"]);
  const b = kw("B", ["a1", "a2", "a3", "a4", "c1", "c2", "c3", "c4"]);
  const c = kw("C", ["c1", "c2", "c3", "c4", "y1"]);
  test.each([
    ["A, B, C", [a, b, c], [[1, ["A", "B", "C"]]]],
    ["A, C, B", [a, c, b], [[1, ["A", "B"]], [2, ["C"]]]],
  ])("the order %s", (_label, order, clusters) => {
    expect(shape(clusterKeywords(order, 3))).toEqual(clusters);
  });

  test("an equal overlap goes to the lower id", () => {
    const left = kw("left", ["l1", "l2", "l3", "s1"]);
    const right = kw("right", ["r1", "r2", "r3", "s2"]);
    const both = kw("both", ["l1", "l2", "l3", "r1", "r2", "r3"]);
    expect(shape(clusterKeywords([left, right, both], 3))).toEqual([[1, ["left", "both"]], [2, ["right"]]]);
  });

  test("shared URLs are those of at least two members, in order of first appearance; the preferred keyword is the founder's", () => {
    const clusters = clusterKeywords([a, b, c], 3);
    expect(clusters[0].sharedUrls).toEqual(["a1", "a2", "a3", "a4", "c1", "c2", "c3", "c4"]);
    expect(clusters[0].preferredKeyword).toBe("A");
    expect([0, 1, 2].map((k) => memberOverlap(clusters[0], k))).toEqual([4, 4, 4]);
    const alone = clusterKeywords([a], 3)[0];
    expect(alone.sharedUrls).toEqual([]);
    expect(memberOverlap(alone, 0)).toBe(0);
  });

  test("the export has one row per keyword, clusters in id order", () => {
    const rows = clusterExportRows(clusterKeywords([a, c, b], 3));
    expect(rows).toEqual([
      [1, "A", "A", "Informational", "a1 | a2 | a3 | a4"],
      [1, "A", "B", "Informational", "a1 | a2 | a3 | a4"],
      [2, "C", "C", "Informational", ""],
    ]);
  });
});
