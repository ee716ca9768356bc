// The SERP side of the Keyword Research view as pure functions: what one fetched result page
// shows, the saved searches, the comparison of two result lists, the own-domain position, the
// competitor-gap figures, keyword clusters and the content-opportunity request body.
import { hostFromProperty, keywordTokenSet, type GscRow } from "./researchHelpers";

export interface OrganicResult {
  link?: string;
  position?: number;
  title?: string;
  snippet?: string;
}

export interface SerpResponse {
  organic?: OrganicResult[];
  organicCount?: number;
  providerRequests?: number;
  peopleAlsoAsk?: { question?: string; snippet?: string }[];
}

export interface SerpPageInsight {
  url: string;
  title: string;
  h1: string;
  headings: string[];
  words: number;
  schema: number;
  links: number;
  entities: string[];
  pageType: "Commercial" | "Tool" | "Editorial";
}

export interface SerpHistoryEntry {
  id: string;
  searchedAt: string;
  query: string;
  targetUrl: string;
  trackedDomain: string;
  data: SerpResponse;
  serpInsights: SerpPageInsight[];
  targetInsight: SerpPageInsight | null;
}

export const SERP_HISTORY_KEY = "corvane-serp-history";
export const kHistoryLimit = 10;

const kEntityStrip = /[^a-z0-9ąćęłńóśźż-]/g;

// The page type from the URL's path followed by the title; the first matching rule wins.
export function pageTypeOf(url: string, title: string): SerpPageInsight["pageType"] {
  const text = `${new URL(url).pathname}${title}`.toLowerCase();
  if (/product|shop|pricing|cennik/.test(text)) return "Commercial";
  if (/tool|test|calculator|checker|kalkulator/.test(text)) return "Tool";
  return "Editorial";
}

// The most frequent long words of a page, equal counts in order of first appearance.
export function entitiesOf(words: string[]): string[] {
  const counts = new Map<string, number>();
  for (const word of words) {
    const kept = word.toLowerCase().replace(kEntityStrip, "");
    if (kept.length > 4 && kept !== "https") counts.set(kept, (counts.get(kept) ?? 0) + 1);
  }
  return [...counts.entries()]
    .map(([word, count], order) => ({ word, count, order }))
    .sort((a, b) => b.count - a.count || a.order - b.order)
    .slice(0, 20)
    .map((entry) => entry.word);
}

// What a page's source shows, read into a detached document: nothing is rendered, no script runs
// and no resource loads. Fails when the URL cannot be parsed.
export function insightFromHtml(url: string, html: string): SerpPageInsight {
  const doc = new DOMParser().parseFromString(html, "text/html");
  const text = (element: Element | null) => (element?.textContent ?? "").trim();
  const headings = [...doc.querySelectorAll("h2, h3")].map((element) => text(element)).filter((heading) => heading !== "");
  const bodyText = doc.body?.textContent ?? "";
  const words = bodyText.trim() === "" ? [] : bodyText.trim().split(/\s+/);
  const title = (doc.querySelector("title")?.textContent ?? "").replace(/\s+/g, " ").trim();
  const schema = [...doc.querySelectorAll("script[type]")].filter(
    (script) => (script.getAttribute("type") ?? "").toLowerCase() === "application/ld+json",
  ).length;
  return {
    url,
    title,
    h1: text(doc.querySelector("h1")),
    headings,
    words: words.length,
    schema,
    links: doc.querySelectorAll("a[href]").length,
    entities: entitiesOf(words),
    pageType: pageTypeOf(url, title),
  };
}

// The saved searches: the first 10 of a stored array; anything else reads as none.
export function readSerpHistory(storage: Pick<Storage, "getItem">): SerpHistoryEntry[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(SERP_HISTORY_KEY) ?? "[]");
    return Array.isArray(value) ? (value.slice(0, kHistoryLimit) as SerpHistoryEntry[]) : [];
  } catch {
    return [];
  }
}

// The history with the new entry first, cut to 10; the write is tried and its failure ignored.
export function saveSerpHistory(storage: Pick<Storage, "setItem">, history: SerpHistoryEntry[], entry: SerpHistoryEntry): SerpHistoryEntry[] {
  const next = [entry, ...history].slice(0, kHistoryLimit);
  try {
    storage.setItem(SERP_HISTORY_KEY, JSON.stringify(next));
  } catch {
    // A full or unavailable storage keeps the entry for this visit only.
  }
  return next;
}

export function historyEntryId(now: number, random: () => number = Math.random): string {
  return `${now}-${random().toString(36).slice(2, 8)}`;
}

export const organicOf = (serp: SerpResponse | null | undefined): OrganicResult[] => (Array.isArray(serp?.organic) ? serp.organic : []);
export const questionsOf = (serp: SerpResponse | null | undefined) => (Array.isArray(serp?.peopleAlsoAsk) ? serp.peopleAlsoAsk : []);
export const resultCountOf = (serp: SerpResponse | null | undefined): number =>
  typeof serp?.organicCount === "number" ? serp.organicCount : organicOf(serp).length;

// The first of the first 20 results on the domain, or null.
export function domainResult(serp: SerpResponse | null | undefined, domain: string): OrganicResult | null {
  if (!domain) return null;
  return organicOf(serp).slice(0, 20).find((result) => hostFromProperty(result.link) === domain) ?? null;
}

// Host to position over the first 20 results; a later result of one host overwrites an earlier one.
function positionsByHost(results: OrganicResult[]): Map<string, number> {
  const map = new Map<string, number>();
  for (const result of results) map.set(hostFromProperty(result.link), Number(result.position));
  return map;
}

export interface SerpComparison {
  shared: number;
  entered: number;
  dropped: number;
  domain: string;
  previous: number | null;
  current: number | null;
}

export function compareSerps(current: SerpResponse, saved: SerpHistoryEntry, domainOfInterest: string): SerpComparison {
  const now = organicOf(current).slice(0, 20);
  const then = organicOf(saved.data).slice(0, 20);
  const savedLinks = new Set(then.map((result) => result.link));
  const currentLinks = new Set(now.map((result) => result.link));
  const domain = domainOfInterest || saved.trackedDomain || "";
  const position = (results: OrganicResult[]) => (domain ? positionsByHost(results).get(domain) ?? null : null);
  return {
    shared: now.filter((result) => savedLinks.has(result.link)).length,
    entered: now.filter((result) => !savedLinks.has(result.link)).length,
    dropped: then.filter((result) => !currentLinks.has(result.link)).length,
    domain,
    previous: position(then),
    current: position(now),
  };
}

// Entities found on at least max(2, ceil(n·0.3)) pages.
export function topicThreshold(pageCount: number): number {
  return Math.max(2, Math.ceil(pageCount * 0.3 - 1e-9));
}

export interface GapMetrics {
  topics: string[];
  missingTopics: string[];
  averageWords: number;
  averageLinks: number;
  dominantType: string;
  schemaCoverage: number;
  pages: number;
}

export function gapMetrics(insights: SerpPageInsight[], target: SerpPageInsight | null): GapMetrics {
  const n = insights.length;
  const counts = new Map<string, number>();
  for (const insight of insights) for (const entity of new Set(insight.entities)) counts.set(entity, (counts.get(entity) ?? 0) + 1);
  const threshold = topicThreshold(n);
  const topics = [...counts.entries()]
    .map(([word, count], order) => ({ word, count, order }))
    .filter((entry) => entry.count >= threshold)
    .sort((a, b) => b.count - a.count || a.order - b.order)
    .map((entry) => entry.word);
  const targetEntities = new Set(target?.entities ?? []);
  const types = new Map<string, number>();
  for (const insight of insights) types.set(insight.pageType, (types.get(insight.pageType) ?? 0) + 1);
  let dominantType = "";
  for (const [type, count] of types) if (count > (types.get(dominantType) ?? 0)) dominantType = type;
  const average = (value: (insight: SerpPageInsight) => number) =>
    n === 0 ? 0 : Math.floor(insights.reduce((sum, insight) => sum + value(insight), 0) / n + 0.5);
  return {
    topics,
    missingTopics: topics.filter((topic) => !targetEntities.has(topic)),
    averageWords: average((insight) => insight.words),
    averageLinks: average((insight) => insight.links),
    dominantType,
    schemaCoverage: insights.filter((insight) => insight.schema > 0).length,
    pages: n,
  };
}

export interface KeywordCluster {
  name: string;
  keywords: string[];
}

export function clusterKeywords(text: string): KeywordCluster[] {
  const clusters: (KeywordCluster & { tokens: Set<string> })[] = [];
  const keywords = text
    .split(/[\n\r,;]+/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
  for (const keyword of keywords) {
    const tokens = keywordTokenSet(keyword);
    const match =
      tokens.size === 0
        ? undefined
        : clusters.find((cluster) => {
            const shared = [...tokens].filter((token) => cluster.tokens.has(token)).length;
            return shared / Math.max(tokens.size, cluster.tokens.size) >= 0.45;
          });
    if (match) match.keywords.push(keyword);
    else clusters.push({ name: keyword, keywords: [keyword], tokens });
  }
  return clusters.map(({ name, keywords: members }) => ({ name, keywords: members }));
}

export interface ContentRequestInput {
  topic: string;
  gscProperty: string;
  targetText: string;
  language: string;
  gscRows: GscRow[];
  serp: SerpResponse | null;
  insights: SerpPageInsight[];
  crawlEvidenceCount: number;
  analyticsAvailable: boolean;
}

// The body of the content-opportunity request, its keys in the order the service reads them.
export function contentRequestBody(input: ContentRequestInput) {
  const keywords = input.gscRows
    .map((row, index) => ({ row, index }))
    .sort((a, b) => (b.row.impressions ?? 0) - (a.row.impressions ?? 0) || a.index - b.index)
    .slice(0, 120)
    .map(({ row }) => ({
      query: row.keys?.[0] ?? "",
      page: row.keys?.[1] ?? "",
      clicks: row.clicks ?? 0,
      impressions: row.impressions ?? 0,
      ctr: row.ctr ?? 0,
      position: row.position ?? 0,
    }));
  const existingPages = [...new Set(input.gscRows.map((row) => row.keys?.[1] ?? "").filter((page) => page !== ""))].slice(0, 120);
  return {
    topic: input.topic,
    domain: hostFromProperty(input.gscProperty) || hostFromProperty(input.targetText),
    language: input.language,
    keywords,
    existingPages,
    questions: questionsOf(input.serp).map((entry) => entry.question ?? "").filter((question) => question !== ""),
    serpHeadings: input.insights.flatMap((insight) => insight.headings).slice(0, 100),
    crawlEvidenceCount: input.crawlEvidenceCount,
    analyticsAvailable: input.analyticsAvailable,
  };
}

export interface ContentOpportunity {
  action?: string;
  intent?: string;
  confidence?: string;
  source?: string;
  title?: string;
  primaryKeyword?: string;
  rationale?: string;
  relatedKeywords?: string[];
  proposedUrl?: string;
  targetUrl?: string;
  evidence?: string[];
}

export const CONTENT_OPPORTUNITIES_KEY = "research-content-opportunities";

export function readContentOpportunities(storage: Pick<Storage, "getItem">): ContentOpportunity[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(CONTENT_OPPORTUNITIES_KEY) ?? "[]");
    return Array.isArray(value) ? (value as ContentOpportunity[]) : [];
  } catch {
    return [];
  }
}

// The position as two digits at least: "01".
export const paddedPosition = (position: number | undefined) => String(position ?? "").padStart(2, "0");
