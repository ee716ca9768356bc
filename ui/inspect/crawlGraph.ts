// The crawl graph's pure parts: which rows it shows, the three layouts, the edges, the summary,
// the directory clusters, the node classes and the GraphML document.
import type { CrawlRow } from "../lib/crawlRow";

export type GraphLayout = "crawl-depth" | "directory-tree" | "force";
export type GraphColorMode = "status" | "depth" | "inlinks" | "directory";

export const GRAPH_LAYOUTS: { value: GraphLayout; label: string }[] = [
  { value: "crawl-depth", label: "Crawl depth layout" },
  { value: "directory-tree", label: "Directory tree layout" },
  { value: "force", label: "Force-directed layout" },
];
export const GRAPH_COLOR_MODES: { value: GraphColorMode; label: string }[] = [
  { value: "status", label: "Color by status" },
  { value: "depth", label: "Color by depth" },
  { value: "inlinks", label: "Color by inlinks" },
  { value: "directory", label: "Color by directory" },
];
export const GRAPH_NODE_LIMITS = [100, 250, 500, 1000, 2000, 5000];
export const kForceNodeCap = 500;

export interface GraphNode {
  row: CrawlRow;
  x: number;
  y: number;
  column: number;
}
export interface GraphEdge {
  from: number;
  to: number;
}

// A URL without one trailing slash: the key links and rows are matched by.
export const linkKey = (url: string) => (url.endsWith("/") ? url.slice(0, -1) : url);
const inlinksOf = (row: CrawlRow) => row.inlinks ?? 0;
const outgoingOf = (row: CrawlRow) => row.outgoingUrls ?? [];

// HTML rows whose URL or title holds the filter (any case), by depth, then most inlinks first.
export function matchingRows(rows: CrawlRow[], filter: string): CrawlRow[] {
  const needle = filter.toLowerCase();
  return rows
    .filter((row) => (row.contentType ?? "").includes("text/html"))
    .filter((row) => needle === "" || `${row.url} ${row.title ?? ""}`.toLowerCase().includes(needle))
    .map((row, index) => ({ row, index }))
    .sort((a, b) => a.row.depth - b.row.depth || inlinksOf(b.row) - inlinksOf(a.row) || a.index - b.index)
    .map((entry) => entry.row);
}

export function visibleRows(matching: CrawlRow[], layout: GraphLayout, limit: number): CrawlRow[] {
  const count = Math.max(100, limit);
  return matching.slice(0, layout === "force" ? Math.min(count, kForceNodeCap) : count);
}

export function pathSegments(url: string): number | null {
  try {
    return new URL(url).pathname.split("/").filter((part) => part !== "").length;
  } catch {
    return null;
  }
}

function columnLayout(rows: CrawlRow[], layout: GraphLayout): GraphNode[] {
  const placed = new Map<number, number>();
  return rows.map((row) => {
    const column = layout === "directory-tree" ? (pathSegments(row.url) ?? row.depth) : row.depth;
    const already = placed.get(column) ?? 0;
    placed.set(column, already + 1);
    return { row, column, x: 80 + 230 * column, y: 70 + 42 * already };
  });
}

const kGoldenAngle = 2.399963229728653;
const kRounds = 45;

function forceLayout(rows: CrawlRow[]): GraphNode[] {
  const n = rows.length;
  const x = new Float64Array(n);
  const y = new Float64Array(n);
  for (let i = 0; i < n; i += 1) {
    const radius = 45 + 24 * Math.sqrt(i + 1);
    x[i] = 640 + radius * Math.cos(i * kGoldenAngle);
    y[i] = 410 + radius * Math.sin(i * kGoldenAngle);
  }
  const index = new Map<string, number>();
  rows.forEach((row, i) => index.set(linkKey(row.url), i));
  const links: [number, number][] = [];
  rows.forEach((row, i) => {
    for (const url of outgoingOf(row).slice(0, 80)) {
      const j = index.get(linkKey(url));
      if (j !== undefined && j !== i) links.push([i, j]);
    }
  });
  const fx = new Float64Array(n);
  const fy = new Float64Array(n);
  for (let round = 0; round < kRounds; round += 1) {
    const maxStep = 18 * (1 - round / kRounds) + 1;
    fx.fill(0);
    fy.fill(0);
    for (let i = 0; i < n; i += 1) {
      for (let j = i + 1; j < n; j += 1) {
        const dx = x[i] - x[j];
        const dy = y[i] - y[j];
        const squared = Math.max(36, dx * dx + dy * dy);
        const distance = Math.sqrt(squared);
        const push = 1150 / squared;
        const px = (dx / distance) * push;
        const py = (dy / distance) * push;
        fx[i] += px;
        fy[i] += py;
        fx[j] -= px;
        fy[j] -= py;
      }
    }
    for (const [i, j] of links) {
      const dx = x[j] - x[i];
      const dy = y[j] - y[i];
      const distance = Math.max(1, Math.sqrt(dx * dx + dy * dy));
      const pull = (distance - 105) * 0.004;
      const px = (dx / distance) * pull;
      const py = (dy / distance) * pull;
      fx[i] += px;
      fy[i] += py;
      fx[j] -= px;
      fy[j] -= py;
    }
    for (let i = 0; i < n; i += 1) {
      const length = Math.sqrt(fx[i] * fx[i] + fy[i] * fy[i]);
      if (length > 0) {
        const step = Math.min(length, maxStep);
        x[i] += (fx[i] / length) * step;
        y[i] += (fy[i] / length) * step;
      }
      x[i] = Math.min(1245, Math.max(35, x[i]));
      y[i] = Math.min(785, Math.max(35, y[i]));
    }
  }
  return rows.map((row, i) => ({ row, column: row.depth, x: x[i], y: y[i] }));
}

export function layoutGraph(rows: CrawlRow[], layout: GraphLayout): GraphNode[] {
  return layout === "force" ? forceLayout(rows) : columnLayout(rows, layout);
}

// Links between visible nodes, at most 1,500 per node; repeats and self-links are kept.
export function graphEdges(nodes: GraphNode[]): GraphEdge[] {
  const index = new Map<string, number>();
  nodes.forEach((node, i) => index.set(linkKey(node.row.url), i));
  const edges: GraphEdge[] = [];
  nodes.forEach((node, from) => {
    let taken = 0;
    for (const url of outgoingOf(node.row)) {
      if (taken >= 1500) break;
      const to = index.get(linkKey(url));
      if (to === undefined) continue;
      edges.push({ from, to });
      taken += 1;
    }
  });
  return edges;
}

// The edges as one SVG path through the nodes' centres, 11 pixels right of and below their positions.
export function edgePath(nodes: GraphNode[], edges: GraphEdge[]): string {
  const point = (node: GraphNode) => `${(node.x + 11).toFixed(1)} ${(node.y + 11).toFixed(1)}`;
  return edges.map((edge) => `M${point(nodes[edge.from])}L${point(nodes[edge.to])}`).join("");
}

export function canvasSize(nodes: GraphNode[]): { width: number; height: number } {
  let maxX = Number.NEGATIVE_INFINITY;
  let maxY = Number.NEGATIVE_INFINITY;
  for (const node of nodes) {
    maxX = Math.max(maxX, node.x);
    maxY = Math.max(maxY, node.y);
  }
  return { width: Math.max(1100, maxX + 180), height: Math.max(620, maxY + 80) };
}

export const isOrphan = (row: CrawlRow) => inlinksOf(row) === 0 && row.depth !== 0;

export function graphSummary(visible: GraphNode[], matchingCount: number, edgeCount: number): string {
  const maxDepth = visible.reduce((max, node) => Math.max(max, node.row.depth), 0);
  const orphans = visible.filter((node) => inlinksOf(node.row) === 0 && node.row.depth > 0).length;
  return (
    `${visible.length} of ${matchingCount} visible nodes · ${edgeCount} visible edges · ` +
    `${maxDepth} max depth · ${orphans} potential orphans`
  );
}

export const forceCapNote = (matchingCount: number) =>
  "Force-directed rendering is capped at 500 visible nodes to keep interaction responsive. " +
  `Full GraphML still contains all ${matchingCount} matching pages.`;

export function topDirectory(url: string): string {
  try {
    const first = new URL(url).pathname.split("/").find((part) => part !== "");
    return first === undefined ? "/" : `/${first}`;
  } catch {
    return "/";
  }
}

export function directoryColorIndex(url: string): number {
  const directory = topDirectory(url);
  let sum = 0;
  for (let i = 0; i < directory.length; i += 1) sum += directory.charCodeAt(i);
  return sum % 6;
}

export interface DirectoryCluster {
  directory: string;
  count: number;
  issues: number;
}

export function directoryClusters(rows: CrawlRow[]): DirectoryCluster[] {
  const groups = new Map<string, DirectoryCluster>();
  for (const row of rows) {
    const directory = topDirectory(row.url);
    const group = groups.get(directory) ?? { directory, count: 0, issues: 0 };
    group.count += 1;
    if (row.status >= 300 || row.indexability !== "Indexable") group.issues += 1;
    groups.set(directory, group);
  }
  return [...groups.values()].sort((a, b) => b.count - a.count).slice(0, 12);
}

export function nodeClasses(row: CrawlRow, mode: GraphColorMode, selected: boolean): string[] {
  const classes: string[] = [];
  if (isOrphan(row)) classes.push("orphan");
  if (selected) classes.push("selected");
  if (mode === "status") {
    classes.push(row.status >= 400 ? "graph-error" : row.status >= 300 ? "graph-redirect" : "graph-ok");
  } else if (mode === "depth") {
    classes.push(`graph-depth-${Math.min(5, row.depth)}`);
  } else if (mode === "directory") {
    classes.push(`graph-cluster-${directoryColorIndex(row.url)}`);
  } else {
    classes.push(inlinksOf(row) >= 10 ? "graph-popular" : "graph-low-links");
  }
  return classes;
}

export function escapeXml(value: string): string {
  return value.replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/"/g, "&quot;");
}

// The GraphML of the rows: one node per row, one directed edge per link between two rows (a URL
// and the same URL with a trailing slash are one node: the later row). The four data keys are
// declared before the graph, so tools that read GraphML keep the data.
export function buildCrawlGraphml(rows: CrawlRow[]): string {
  const ids = new Map<string, string>();
  rows.forEach((row, index) => ids.set(linkKey(row.url), `n${index}`));
  const lines = [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<graphml xmlns="http://graphml.graphdrawing.org/xmlns">',
    '<key id="url" for="node" attr.name="url" attr.type="string"/>',
    '<key id="title" for="node" attr.name="title" attr.type="string"/>',
    '<key id="depth" for="node" attr.name="depth" attr.type="int"/>',
    '<key id="inlinks" for="node" attr.name="inlinks" attr.type="int"/>',
    '<graph edgedefault="directed">',
  ];
  rows.forEach((row, index) => {
    lines.push(
      `<node id="n${index}"><data key="url">${escapeXml(row.url)}</data><data key="title">${escapeXml(row.title ?? "")}</data>` +
        `<data key="depth">${Number(row.depth) || 0}</data><data key="inlinks">${inlinksOf(row)}</data></node>`,
    );
  });
  let edge = 0;
  rows.forEach((row, index) => {
    const source = `n${index}`;
    for (const url of outgoingOf(row)) {
      const target = ids.get(linkKey(url));
      if (target === undefined) continue;
      lines.push(`<edge id="e${edge}" source="${source}" target="${target}"/>`);
      edge += 1;
    }
  });
  lines.push("</graph></graphml>");
  return lines.join("\n");
}
