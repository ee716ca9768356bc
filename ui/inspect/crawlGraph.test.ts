// @vitest-environment jsdom
// The crawl graph's rows, layouts, edges, clusters and GraphML on small fixture crawls.
import { describe, expect, test } from "vitest";
import type { CrawlRow } from "../lib/crawlRow";
import {
  buildCrawlGraphml,
  canvasSize,
  directoryClusters,
  directoryColorIndex,
  graphEdges,
  graphSummary,
  layoutGraph,
  matchingRows,
  nodeClasses,
  topDirectory,
  visibleRows,
} from "./crawlGraph";

const row = (url: string, fields: Partial<CrawlRow> = {}): CrawlRow => ({
  url,
  status: 200,
  contentType: "text/html",
  title: "",
  description: "",
  h1: "",
  canonical: "",
  wordCount: 0,
  depth: 1,
  internalLinks: 0,
  externalLinks: 0,
  inlinks: 1,
  indexability: "Indexable",
  outgoingUrls: [],
  ...fields,
});

const many = (n: number) =>
  Array.from({ length: n }, (_, i) =>
    row(`https://s.example/p${i}`, { depth: i % 4, inlinks: i % 7, outgoingUrls: [`https://s.example/p${(i + 1) % n}/`, `https://s.example/p${(i * 7) % n}`] }),
  );

describe("rows", () => {
  test("HTML rows matching the filter in any case, by depth then inlinks", () => {
    const rows = [
      row("https://s.example/blog/a", { depth: 2, inlinks: 1 }),
      row("https://s.example/x", { depth: 1, title: "The BLOG home", inlinks: 2 }),
      row("https://s.example/blog/b", { depth: 1, inlinks: 5 }),
      row("https://s.example/blog.pdf", { contentType: "application/pdf" }),
      row("https://s.example/shop", { depth: 0 }),
    ];
    expect(matchingRows(rows, "Blog").map((r) => r.url)).toEqual([
      "https://s.example/blog/b",
      "https://s.example/x",
      "https://s.example/blog/a",
    ]);
    expect(matchingRows(rows, "")).toHaveLength(4);
  });

  test("the limit is at least 100, and 500 in the force layout", () => {
    const rows = many(5200);
    expect(visibleRows(rows, "crawl-depth", 5000)).toHaveLength(5000);
    expect(visibleRows(rows, "force", 5000)).toHaveLength(500);
    expect(visibleRows(rows, "directory-tree", 10)).toHaveLength(100);
  });
});

describe("layouts", () => {
  test("column layouts place nodes by depth or path segments", () => {
    const rows = [
      row("https://s.example/", { depth: 0 }),
      row("https://s.example/a/b", { depth: 1 }),
      row("https://s.example/c", { depth: 1 }),
      row("not a url", { depth: 3 }),
    ];
    expect(layoutGraph(rows, "crawl-depth").map((n) => [n.column, n.x, n.y])).toEqual([
      [0, 80, 70],
      [1, 310, 70],
      [1, 310, 112],
      [3, 770, 70],
    ]);
    expect(layoutGraph(rows, "directory-tree").map((n) => [n.column, n.x, n.y])).toEqual([
      [0, 80, 70],
      [2, 540, 70],
      [1, 310, 70],
      [3, 770, 70],
    ]);
  });

  test("the force layout is repeatable and stays inside its box", () => {
    const rows = many(120);
    const first = layoutGraph(rows, "force");
    const second = layoutGraph(rows, "force");
    expect(second.map((n) => [n.x, n.y])).toEqual(first.map((n) => [n.x, n.y]));
    for (const node of first) {
      expect(node.x).toBeGreaterThanOrEqual(35);
      expect(node.x).toBeLessThanOrEqual(1245);
      expect(node.y).toBeGreaterThanOrEqual(35);
      expect(node.y).toBeLessThanOrEqual(785);
    }
    expect(new Set(first.map((n) => `${n.x.toFixed(3)},${n.y.toFixed(3)}`)).size).toBe(120);
  });

  test("an empty graph has the minimum canvas", () => {
    expect(canvasSize(layoutGraph([], "crawl-depth"))).toEqual({ width: 1100, height: 620 });
    expect(canvasSize(layoutGraph([row("https://s.example/a", { depth: 6 })], "crawl-depth"))).toEqual({ width: 80 + 230 * 6 + 180, height: 620 });
  });
});

test("edges join visible nodes without one trailing slash, repeats and self-links kept", () => {
  const nodes = layoutGraph(
    [
      row("https://s.example/", { depth: 0, outgoingUrls: ["https://s.example/a/", "https://s.example/a", "https://s.example", "https://gone.example/"] }),
      row("https://s.example/a", { outgoingUrls: [] }),
    ],
    "crawl-depth",
  );
  expect(graphEdges(nodes)).toEqual([
    { from: 0, to: 1 },
    { from: 0, to: 1 },
    { from: 0, to: 0 },
  ]);
  expect(graphSummary(nodes, 7, 3)).toBe("2 of 7 visible nodes · 3 visible edges · 1 max depth · 0 potential orphans");
});

describe("directories and classes", () => {
  const cases: [string, string, number][] = [
    ["https://s.example/blog/post", "/blog", (47 + 98 + 108 + 111 + 103) % 6],
    ["https://s.example//shop/", "/shop", (47 + 115 + 104 + 111 + 112) % 6],
    ["https://s.example/", "/", 47 % 6],
    ["not a url", "/", 47 % 6],
  ];
  for (const [url, directory, color] of cases) {
    test(url, () => {
      expect(topDirectory(url)).toBe(directory);
      expect(directoryColorIndex(url)).toBe(color);
    });
  }

  test("clusters count rows and issues, largest first, ties in first-seen order", () => {
    const clusters = directoryClusters([
      row("https://s.example/a/1"),
      row("https://s.example/b/1", { status: 301 }),
      row("https://s.example/b/2", { indexability: "Non-indexable: noindex" }),
      row("https://s.example/c/1"),
    ]);
    expect(clusters).toEqual([
      { directory: "/b", count: 2, issues: 2 },
      { directory: "/a", count: 1, issues: 0 },
      { directory: "/c", count: 1, issues: 0 },
    ]);
  });

  test("node classes by mode", () => {
    const orphan = row("https://s.example/o", { inlinks: 0, depth: 7, status: 404 });
    expect(nodeClasses(orphan, "status", true)).toEqual(["orphan", "selected", "graph-error"]);
    expect(nodeClasses(orphan, "depth", false)).toEqual(["orphan", "graph-depth-5"]);
    expect(nodeClasses(row("https://s.example/r", { status: 302, inlinks: 12 }), "status", false)).toEqual(["graph-redirect"]);
    expect(nodeClasses(row("https://s.example/r", { inlinks: 12 }), "inlinks", false)).toEqual(["graph-popular"]);
    expect(nodeClasses(row("https://s.example/", { inlinks: 0, depth: 0 }), "inlinks", false)).toEqual(["graph-low-links"]);
  });
});

describe("GraphML", () => {
  const rows = [
    row("https://s.example/a/", { title: 'Tom & "Jerry" <3', depth: 0, inlinks: 2, outgoingUrls: ["https://s.example/b", "https://s.example/a"] }),
    row("https://s.example/b", { title: undefined as unknown as string, outgoingUrls: ["https://s.example/a/", "https://elsewhere.example/"] }),
    row("https://s.example/a", { depth: 1, inlinks: 3 }),
  ];
  const text = buildCrawlGraphml(rows);
  const xml = new DOMParser().parseFromString(text, "application/xml");

  test("parses as XML and declares every key it uses", () => {
    expect(xml.querySelector("parsererror")).toBeNull();
    const declared = [...xml.getElementsByTagName("key")].map((key) => `${key.getAttribute("id")}:${key.getAttribute("attr.type")}`);
    expect(declared).toEqual(["url:string", "title:string", "depth:int", "inlinks:int"]);
    const used = new Set([...xml.getElementsByTagName("data")].map((data) => data.getAttribute("key")));
    for (const key of used) expect(declared.some((d) => d.startsWith(`${key}:`))).toBe(true);
    expect(xml.documentElement.namespaceURI).toBe("http://graphml.graphdrawing.org/xmlns");
    expect(xml.getElementsByTagName("graph")[0].getAttribute("edgedefault")).toBe("directed");
  });

  test("nodes keep their data, escaped", () => {
    const nodes = [...xml.getElementsByTagName("node")];
    expect(nodes.map((node) => node.getAttribute("id"))).toEqual(["n0", "n1", "n2"]);
    expect([...nodes[0].getElementsByTagName("data")].map((d) => d.textContent)).toEqual(["https://s.example/a/", 'Tom & "Jerry" <3', "0", "2"]);
    expect(nodes[1].getElementsByTagName("data")[1].textContent).toBe("");
    expect(text).toContain("Tom &amp; &quot;Jerry&quot; &lt;3");
  });

  test("a URL and the same URL with a trailing slash are one node: the later row", () => {
    const edges = [...xml.getElementsByTagName("edge")].map((e) => [e.getAttribute("id"), e.getAttribute("source"), e.getAttribute("target")]);
    expect(edges).toEqual([
      ["e0", "n0", "n1"],
      ["e1", "n0", "n2"],
      ["e2", "n1", "n2"],
    ]);
  });
});
