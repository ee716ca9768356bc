// The site strategy of a project, built from its latest crawl, optionally its Search Console query
// rows, and the keyword list of the last Cluster Lab run: URL topic clusters, title/H1 conflict
// candidates, internal-link opportunities, query-aware anchors, entity terms, SERP topic ownership
// and orphan candidates.
//
// Plain logic over plain rows: nothing here calls the core or the cloud service. Every suggestion
// points at a page of the crawl (competitors at URLs of the stored SERP list); no URL is made up.
// The builder runs on the user-interface thread over crawls of thousands of pages, so pairs are
// only counted over selective words (those on at most C pages) and every list is cut.
import type { CrawlRow } from "../../lib/crawlRow";
import { readSerpClusterList, type ClusterKeyword } from "./serpClusterList";

// One Search Console query/page row as the cloud service sends it: keys = [query, page URL].
export interface GscRow {
  keys?: unknown[];
  clicks?: number;
  impressions?: number;
  ctr?: number;
  position?: number;
}

export interface TopicCluster {
  name: string;
  pages: CrawlRow[];
  count: number;
}

// a comes earlier in crawl order than b.
export interface ConflictCandidate {
  a: CrawlRow;
  b: CrawlRow;
  score: number;
}

export interface LinkOpportunity {
  from: CrawlRow;
  to: CrawlRow;
  score: number;
}

export interface EntityTerm {
  entity: string;
  count: number;
}

export interface QueryAnchor {
  query: string;
  from: CrawlRow;
  to: CrawlRow;
  impressions: number;
  position: number;
  relevance: number;
}

export interface PortfolioCluster {
  name: string;
  keywords: string[];
  owned: string[];
  competitors: string[];
  coverage: number;
}

export interface SiteStrategySnapshot {
  projectId: string;
  crawlSignature: string;
  gscSignature: string;
  gscProperty: string;
  generatedAt: string;
  pages: CrawlRow[];
  clusters: TopicCluster[];
  cannibal: ConflictCandidate[];
  links: LinkOpportunity[];
  entities: EntityTerm[];
  queryAnchors: QueryAnchor[];
  portfolio: PortfolioCluster[];
  orphanPages: CrawlRow[];
}

const kListFields = ["pages", "clusters", "cannibal", "links", "entities", "queryAnchors", "portfolio", "orphanPages"] as const;

export const kConflictScore = 0.55;
export const kLinkScore = 0.2;
export const kAnchorRelevance = 0.12;
export const kLinksPerSource = 5;
export const kMaxConflicts = 100;
export const kMaxLinks = 200;
export const kMaxEntities = 40;
export const kMaxAnchors = 200;
export const kMaxCompetitors = 10;
// Keywords whose top results share at least this many URLs belong to one ownership group.
export const kPortfolioSharedUrls = 3;

// ---- text helpers ----

// The lower-cased words of a text longer than 3 characters, in order of first occurrence. Only
// a-z, digits and the Polish letters stay letters; any other character (other accented letters
// included) splits words.
export function topicWords(text: string): Set<string> {
  const cleaned = String(text ?? "")
    .toLowerCase()
    .replace(/[^a-z0-9ąćęłńóśźż ]/g, " ");
  const words = new Set<string>();
  for (const word of cleaned.split(/\s+/)) {
    if (word.length > 3) words.add(word);
  }
  return words;
}

// One "/" at the end is removed; nothing else of the URL changes.
export function withoutTrailingSlash(url: string): string {
  return url.endsWith("/") ? url.slice(0, -1) : url;
}

export function jaccardSimilarity(a: Set<string>, b: Set<string>, shared?: number): number {
  let count = shared;
  if (count === undefined) {
    count = 0;
    for (const word of a) if (b.has(word)) count++;
  }
  return count / Math.max(1, a.size + b.size - count);
}

export const strategyTextHelpers = { topicWords, withoutTrailingSlash, jaccardSimilarity };

// ---- snapshot helpers ----

export function strategySnapshotKey(projectId: string): string {
  return `site-strategy-snapshot:${projectId}`;
}

export function emptyStrategySnapshot(projectId = "", gscProperty = ""): SiteStrategySnapshot {
  return {
    projectId,
    crawlSignature: "",
    gscSignature: "",
    gscProperty,
    generatedAt: "",
    pages: [],
    clusters: [],
    cannibal: [],
    links: [],
    entities: [],
    queryAnchors: [],
    portfolio: [],
    orphanPages: [],
  };
}

// Repairs a snapshot read back from storage: the stored fields lie over the empty snapshot (a
// stored projectId wins), and a list field holding anything but a list reads as an empty list.
export function normalizeStrategySnapshot(stored: unknown, projectId = ""): SiteStrategySnapshot {
  const record = typeof stored === "object" && stored !== null && !Array.isArray(stored) ? (stored as Record<string, unknown>) : {};
  const property = typeof record.gscProperty === "string" ? record.gscProperty : "";
  const snapshot = { ...emptyStrategySnapshot(projectId, property), ...record } as SiteStrategySnapshot;
  const lists = snapshot as unknown as Record<string, unknown>;
  for (const field of kListFields) {
    if (!Array.isArray(lists[field])) lists[field] = [];
  }
  return snapshot;
}

const inlinksOf = (row: CrawlRow): number => (typeof row.inlinks === "number" ? row.inlinks : 0);
const outgoingOf = (row: CrawlRow): string[] => (Array.isArray(row.outgoingUrls) ? row.outgoingUrls : []);

// Taken over every row given, not only the indexable pages, so that any new crawl (other count,
// other first or last URL, other link totals) changes it.
export function computeCrawlSignature(projectId: string, rows: CrawlRow[]): string {
  let links = 0;
  for (const row of rows) links += inlinksOf(row) + outgoingOf(row).length;
  const first = rows.length > 0 ? rows[0].url ?? "" : "";
  const last = rows.length > 0 ? rows[rows.length - 1].url ?? "" : "";
  return [projectId, rows.length, first, last, links].join(":");
}

export function computeGscSignature(gscProperty: string, gscRows: GscRow[]): string {
  let impressions = 0;
  for (const row of gscRows) impressions += Number(row.impressions) || 0;
  const firstKeys = gscRows.length > 0 && Array.isArray(gscRows[0].keys) ? gscRows[0].keys.join("|") : "";
  return [gscProperty, gscRows.length, firstKeys, impressions].join(":");
}

// ---- the builder ----

interface Page {
  row: CrawlRow;
  words: Set<string>;
  outgoing: Set<string>;
}

export function isStrategyPage(row: CrawlRow): boolean {
  return typeof row.contentType === "string" && row.contentType.includes("text/html") && row.indexability === "Indexable";
}

// The cap on a selective word's page list: 50 up to 1,250 pages, 4% of the pages above, 200 at most.
export function selectivePostingCap(pageCount: number): number {
  return Math.min(200, Math.max(50, Math.ceil((pageCount * 4) / 100)));
}

export function topicClusterName(url: string): string {
  try {
    const segment = new URL(url).pathname.split("/").find((part) => part !== "");
    return segment ?? "Homepage";
  } catch {
    return "Homepage";
  }
}

function topicClusters(pages: Page[]): TopicCluster[] {
  const byName = new Map<string, CrawlRow[]>();
  for (const page of pages) {
    const name = topicClusterName(page.row.url ?? "");
    const list = byName.get(name);
    if (list) list.push(page.row);
    else byName.set(name, [page.row]);
  }
  return [...byName]
    .map(([name, rows]) => ({ name, pages: rows, count: rows.length }))
    .sort((x, y) => y.count - x.count);
}

function conflictCandidates(pages: Page[], selective: number[][]): ConflictCandidate[] {
  const n = pages.length;
  // Invariant: key = i * n + j with i < j, so one number names one pair.
  const shared = new Map<number, number>();
  for (const list of selective) {
    for (let x = 0; x < list.length; x++) {
      for (let y = x + 1; y < list.length; y++) {
        const key = list[x] * n + list[y];
        shared.set(key, (shared.get(key) ?? 0) + 1);
      }
    }
  }
  const result: ConflictCandidate[] = [];
  for (const [key, count] of shared) {
    const i = Math.floor(key / n);
    const j = key % n;
    const score = jaccardSimilarity(pages[i].words, pages[j].words, count);
    if (score >= kConflictScore) result.push({ a: pages[i].row, b: pages[j].row, score });
  }
  return result.sort((x, y) => y.score - x.score).slice(0, kMaxConflicts);
}

const byFewInlinksThenScore = (x: LinkOpportunity, y: LinkOpportunity) => inlinksOf(x.to) - inlinksOf(y.to) || y.score - x.score;

function linkOpportunities(pages: Page[], selectiveIndex: Map<string, number[]>): LinkOpportunity[] {
  const all: LinkOpportunity[] = [];
  pages.forEach((source, s) => {
    const hits = new Map<number, number>();
    for (const word of source.words) {
      const list = selectiveIndex.get(word);
      if (!list) continue;
      for (const d of list) if (d !== s) hits.set(d, (hits.get(d) ?? 0) + 1);
    }
    const candidates: LinkOpportunity[] = [];
    for (const [d, count] of hits) {
      const destination = pages[d];
      if (source.outgoing.has(withoutTrailingSlash(destination.row.url ?? ""))) continue;
      const score = jaccardSimilarity(source.words, destination.words, count);
      if (score < kLinkScore) continue;
      candidates.push({ from: source.row, to: destination.row, score });
    }
    all.push(...candidates.sort(byFewInlinksThenScore).slice(0, kLinksPerSource));
  });
  return all.sort(byFewInlinksThenScore).slice(0, kMaxLinks);
}

function queryAnchors(pages: Page[], selectiveIndex: Map<string, number[]>, urlLookup: Map<string, number>, gscRows: GscRow[]): QueryAnchor[] {
  const anchors: QueryAnchor[] = [];
  for (const row of gscRows) {
    const keys = Array.isArray(row.keys) ? row.keys : [];
    const query = typeof keys[0] === "string" ? keys[0] : "";
    const pageUrl = typeof keys[1] === "string" ? keys[1] : "";
    if (query === "" || pageUrl === "") continue;
    const target = urlLookup.get(withoutTrailingSlash(pageUrl));
    if (target === undefined) continue;
    const targetKey = withoutTrailingSlash(pages[target].row.url ?? "");
    const queryWords = topicWords(query);
    const candidates = new Set<number>();
    for (const word of queryWords) for (const p of selectiveIndex.get(word) ?? []) candidates.add(p);
    let best = -1;
    let bestRelevance = 0;
    for (const c of candidates) {
      if (c === target || pages[c].outgoing.has(targetKey)) continue;
      const relevance = jaccardSimilarity(pages[c].words, queryWords);
      if (relevance < kAnchorRelevance) continue;
      if (best === -1 || relevance > bestRelevance) {
        best = c;
        bestRelevance = relevance;
      }
    }
    if (best === -1) continue;
    anchors.push({
      query,
      from: pages[best].row,
      to: pages[target].row,
      impressions: Number(row.impressions) || 0,
      position: Number(row.position) || 0,
      relevance: bestRelevance,
    });
  }
  return anchors.sort((x, y) => y.impressions - x.impressions).slice(0, kMaxAnchors);
}

function entityTerms(pages: Page[]): EntityTerm[] {
  const counts = new Map<string, number>();
  for (const page of pages) for (const word of page.words) counts.set(word, (counts.get(word) ?? 0) + 1);
  return [...counts]
    .map(([entity, count]) => ({ entity, count }))
    .sort((x, y) => y.count - x.count)
    .slice(0, kMaxEntities);
}

// Entries sharing at least kPortfolioSharedUrls of their URLs with a seed form its group; a
// keyword already grouped seeds no group of its own but may join later ones.
export function serpPortfolio(pages: CrawlRow[], serpList: ClusterKeyword[]): PortfolioCluster[] {
  const ownedSet = new Set(pages.map((row) => withoutTrailingSlash(row.url ?? "")));
  const assigned = new Set<string>();
  const portfolio: PortfolioCluster[] = [];
  for (const seed of serpList) {
    if (assigned.has(seed.keyword)) continue;
    const seedUrls = new Set(seed.urls);
    const group = serpList.filter((entry) => entry === seed || entry.urls.filter((u) => seedUrls.has(u)).length >= kPortfolioSharedUrls);
    for (const entry of group) assigned.add(entry.keyword);
    const distinct = [...new Set(group.flatMap((entry) => entry.urls))];
    const owned = distinct.filter((u) => ownedSet.has(withoutTrailingSlash(u)));
    const ownedUrls = new Set(owned);
    const competitors = distinct.filter((u) => !ownedUrls.has(u)).slice(0, kMaxCompetitors);
    portfolio.push({
      name: seed.keyword,
      keywords: group.map((entry) => entry.keyword),
      owned,
      competitors,
      coverage: Math.round((100 * owned.length) / Math.max(1, distinct.length)),
    });
  }
  return portfolio;
}

// Builds a whole new snapshot; changes nothing. Reads the SERP keyword list from local storage
// (unless given) and the clock. All sorts are stable: equal keys keep their production order.
export function buildSiteStrategy(
  projectId: string,
  rows: CrawlRow[],
  gscRows: GscRow[],
  gscProperty: string,
  serpList: ClusterKeyword[] = readSerpClusterList(),
): SiteStrategySnapshot {
  const pages: Page[] = rows.filter(isStrategyPage).map((row) => ({
    row,
    words: topicWords(`${row.title ?? ""} ${row.h1 ?? ""}`),
    outgoing: new Set(outgoingOf(row).map((u) => withoutTrailingSlash(String(u)))),
  }));

  // Word index in order of the words' first appearance; each page once per word.
  const index = new Map<string, number[]>();
  pages.forEach((page, p) => {
    for (const word of page.words) {
      const list = index.get(word);
      if (list) list.push(p);
      else index.set(word, [p]);
    }
  });
  const cap = selectivePostingCap(pages.length);
  const selectiveIndex = new Map<string, number[]>();
  for (const [word, list] of index) if (list.length <= cap) selectiveIndex.set(word, list);

  const urlLookup = new Map<string, number>();
  pages.forEach((page, p) => urlLookup.set(withoutTrailingSlash(page.row.url ?? ""), p));

  const pageRows = pages.map((page) => page.row);
  return {
    projectId,
    crawlSignature: computeCrawlSignature(projectId, rows),
    gscSignature: computeGscSignature(gscProperty, gscRows),
    gscProperty,
    generatedAt: new Date().toISOString(),
    pages: pageRows,
    clusters: topicClusters(pages),
    cannibal: conflictCandidates(pages, [...selectiveIndex.values()]),
    links: linkOpportunities(pages, selectiveIndex),
    entities: entityTerms(pages),
    queryAnchors: queryAnchors(pages, selectiveIndex, urlLookup, gscRows),
    portfolio: serpPortfolio(pageRows, serpList),
    orphanPages: pageRows.filter((row) => inlinksOf(row) === 0),
  };
}
