// Which pages the background Lighthouse runs audit: business-priority pages from Search Console
// evidence, one declining page picked in rotation, and a deterministic sample of the crawl that
// changes every rotation period.
export interface GscRow {
  keys?: string[];
  clicks?: number;
  impressions?: number;
  ctr?: number;
  position?: number;
}

export interface GscPageAggregate {
  url: string;
  clicks: number;
  impressions: number;
  weightedPosition: number;
  position: number;
  ctr: number;
}

export interface LighthouseCrawlRow {
  url: string;
  contentType?: string;
  indexability?: string;
  depth?: number;
}

const kDayMs = 86_400_000;

// The URL without its fragment, and without a final "/" unless that "/" is the whole path.
export function canonicalPageUrl(text: string): string {
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    return text;
  }
  url.hash = "";
  const serialised = url.href;
  if (serialised.endsWith("/") && url.pathname !== "/") return serialised.slice(0, -1);
  return serialised;
}

const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function aggregateGscPages(rows: GscRow[]): GscPageAggregate[] {
  const pages = new Map<string, GscPageAggregate>();
  for (const row of rows) {
    const keys = row.keys ?? [];
    const page = canonicalPageUrl(keys[1] ?? keys[0] ?? "");
    if (page === "") continue;
    let entry = pages.get(page);
    if (!entry) {
      entry = { url: page, clicks: 0, impressions: 0, weightedPosition: 0, position: 0, ctr: 0 };
      pages.set(page, entry);
    }
    entry.clicks += num(row.clicks);
    entry.impressions += num(row.impressions);
    entry.weightedPosition += num(row.position) * Math.max(num(row.impressions), 1);
  }
  for (const entry of pages.values()) {
    entry.position = entry.weightedPosition / Math.max(entry.impressions, 1);
    entry.ctr = entry.impressions > 0 ? entry.clicks / entry.impressions : 0;
  }
  return [...pages.values()];
}

// 32-bit FNV-1a over the period index, ":" and the URL, one UTF-16 unit per code point.
export function sampleKey(period: number, url: string): number {
  let hash = 2166136261;
  for (const character of `${period}:${url}`) {
    hash ^= character.charCodeAt(0);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash >>> 0;
}

const kTemplatePattern = /categor|product|service|tool/i;

function pageWeight(url: string, row: LighthouseCrawlRow): number {
  if (url.endsWith("/")) return 1;
  const depth = num(row.depth);
  if (depth <= 1) return 0.9;
  if (depth <= 2) return 0.75;
  const text = row.contentType ? row.contentType : url;
  return kTemplatePattern.test(text) ? 0.7 : 0.5;
}

const inOpportunityBand = (page: GscPageAggregate) => page.position >= 4 && page.position <= 20;

interface Candidate {
  page: GscPageAggregate;
  score: number;
  decline: number;
  order: number;
}

// The first of `list` by `value`, highest first, ties broken by the score order.
function best(list: Candidate[], value: (c: Candidate) => number): Candidate | undefined {
  let pick: Candidate | undefined;
  for (const candidate of list) {
    if (!pick || value(candidate) > value(pick)) pick = candidate;
  }
  return pick;
}

export function selectLighthousePages(
  currentRows: GscRow[],
  previousRows: GscRow[],
  crawlRows: LighthouseCrawlRow[],
  limit = 5,
  now: Date | number = Date.now(),
  rotationDays = 3,
): string[] {
  const current = aggregateGscPages(currentRows);
  const previous = new Map(aggregateGscPages(previousRows).map((page) => [page.url, page]));
  const crawled = new Map<string, LighthouseCrawlRow>();
  for (const row of crawlRows) crawled.set(canonicalPageUrl(row.url), row);

  const found = current.filter((page) => crawled.has(page.url));
  const maxClicks = Math.max(1, ...found.map((page) => page.clicks));
  const maxImpressions = Math.max(1, ...found.map((page) => page.impressions));
  const candidates: Candidate[] = found.map((page, order) => {
    const row = crawled.get(page.url)!;
    const opportunity = inOpportunityBand(page)
      ? Math.min(1, 0.65 * (page.impressions / maxImpressions) + 0.35 * (1 - Math.min(page.ctr / 0.05, 1)))
      : 0;
    const before = previous.get(page.url);
    const decline = before ? Math.max(0, (before.clicks - page.clicks) / Math.max(before.clicks, 1)) : 0;
    const score =
      0.35 * (page.impressions / maxImpressions) +
      0.25 * (page.clicks / maxClicks) +
      0.25 * pageWeight(page.url, row) +
      0.15 * opportunity;
    return { page, score, decline, order };
  });
  candidates.sort((a, b) => b.score - a.score || a.order - b.order);

  const selected: string[] = [];
  const add = (url: string | undefined) => {
    if (url !== undefined && !selected.includes(url)) selected.push(url);
  };
  const byClicks = [...candidates].sort((a, b) => b.page.clicks - a.page.clicks);
  add(byClicks[0]?.page.url);
  add(byClicks[1]?.page.url);
  add(best(candidates, (c) => c.page.impressions)?.page.url);
  add(best(candidates.filter((c) => inOpportunityBand(c.page)), (c) => c.page.impressions * (1 - c.page.ctr))?.page.url);

  const period = Math.floor(Number(now) / (Math.max(1, rotationDays) * kDayMs));
  const declining = candidates
    .filter((c) => !selected.includes(c.page.url))
    .sort((a, b) => b.decline - a.decline || b.score - a.score);
  if (declining.length > 0) add(declining[period % declining.length].page.url);

  const bySample = <T>(items: T[], url: (item: T) => string) =>
    items
      .map((item, index) => ({ item, index, key: sampleKey(period, url(item)) }))
      .sort((a, b) => a.key - b.key || a.index - b.index)
      .map((entry) => entry.item);
  for (const candidate of bySample(candidates, (c) => c.page.url)) {
    if (selected.length >= limit) break;
    add(candidate.page.url);
  }
  if (selected.length < limit) {
    const indexable = crawlRows.filter(
      (row) => (row.contentType ?? "").includes("text/html") && row.indexability === "Indexable",
    );
    for (const row of bySample(indexable, (r) => canonicalPageUrl(r.url))) {
      if (selected.length >= limit) break;
      add(canonicalPageUrl(row.url));
    }
  }
  return selected.slice(0, limit);
}
