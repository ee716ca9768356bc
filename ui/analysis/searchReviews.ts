// The reviews of the complete analysis that join the crawl with search data from the cloud
// service: keyword cannibalization over Search Console rows, URL movement around the latest Google
// update, and the AI growth analysis over page clusters with search-result and GA4 evidence. Each
// turns its result into findings and hands them to the core, so that they become issue groups of
// the newest crawl.
import type { CrawlRow } from "../crawl/api";
import { cloudRequest } from "../lib/cloud";
import { syncFindings, type RequirementFindingInput } from "./findingsSync";
import type { RemoteFinding } from "./seoRuleEngine";

export interface GscRow {
  keys?: (string | null | undefined)[];
  clicks?: number;
  impressions?: number;
  ctr?: number;
  position?: number;
}

export interface ClusterQuery {
  query: string;
  page: string;
  clicks: number;
  impressions: number;
  ctr: number;
  position: number;
}

export interface ClusterPage {
  url: string;
  title: string;
  h1: string;
  wordCount: number;
  indexability: string;
  depth: number;
  canonical: string;
  inlinks: number;
  structuredDataCount: number;
}

export interface ClusterSerp {
  headings: string[];
  questions: string[];
}

export interface PageCluster {
  id: string;
  seed: string;
  targetUrl: string;
  score: number;
  totals: { clicks: number; impressions: number; ctr: number; position: number };
  queries: ClusterQuery[];
  page?: ClusterPage;
  serp?: ClusterSerp;
}

export interface ContentOpportunity {
  category?: string;
  title?: string;
  impact?: string;
  confidence?: string;
  effort?: string;
  targetUrl?: string;
  proposedUrl?: string;
  rootCause?: string;
  ruleCodes?: string[];
  rationale?: string;
  primaryKeyword?: string;
  relatedKeywords?: string[];
  questions?: string[];
  suggestedSections?: string[];
  internalLinks?: { fromUrl?: string; toUrl?: string; anchor?: string }[];
  acceptanceCriteria?: string[];
  measurementPlan?: string[];
  evidence?: string[];
}

export interface ReviewSettings {
  gscProperty?: string;
  ga4Property?: string;
}

export interface ReviewProject {
  id: string | number;
  name?: string;
  domain?: string;
}

export const kStorageLifetimeMs = 604_800_000;
const kUpdateMinAgeMs = 172_800_000;
const kAnalysisPolicyVersion = 4;

export const stripTrailingSlash = (text: string) => (text.endsWith("/") ? text.slice(0, -1) : text);

// 32-bit FNV-1a over the UTF-16 code units, in base 36.
export function fnv1aBase36(text: string): string {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return (hash >>> 0).toString(36);
}

const num = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const text = (value: unknown) => (typeof value === "string" ? value : value === null || value === undefined ? "" : String(value));
const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const rowQuery = (row: GscRow) => text(row.keys?.[0]);
const rowPage = (row: GscRow) => text(row.keys?.[1]);

function indexRows(rows: CrawlRow[]): Map<string, CrawlRow> {
  const byUrl = new Map<string, CrawlRow>();
  for (const row of rows) byUrl.set(stripTrailingSlash(row.url ?? ""), row);
  return byUrl;
}

// --- Cannibalization -------------------------------------------------------------------------

const kManyPagesAdvice =
  "Choose a preferred page after intent review; consolidate overlapping content and internal signals only when the pages answer the same intent.";
const kFewPagesAdvice = "Differentiate the competing pages by intent, or consolidate them when their purpose and content overlap.";

const positionOrMissing = (row: GscRow) => (typeof row.position === "number" && Number.isFinite(row.position) ? row.position : 101);

export function reviewCannibalization(gscRows: GscRow[], crawlRows: CrawlRow[]): RequirementFindingInput[] {
  const crawled = indexRows(crawlRows);
  const groups = new Map<string, GscRow[]>();
  for (const row of gscRows) {
    if (rowQuery(row).trim() === "" || rowPage(row).trim() === "") continue;
    const key = rowQuery(row).toLocaleLowerCase();
    const group = groups.get(key);
    if (group) group.push(row);
    else groups.set(key, [row]);
  }
  const findings: RequirementFindingInput[] = [];
  for (const rows of groups.values()) {
    const lastPerPage = new Map<string, GscRow>();
    for (const row of rows) lastPerPage.set(rowPage(row), row);
    if (lastPerPage.size <= 1) continue;
    const ordered = [...lastPerPage.values()].sort(
      (a, b) => num(b.clicks) - num(a.clicks) || positionOrMissing(a) - positionOrMissing(b) || num(b.impressions) - num(a.impressions),
    );
    findings.push(cannibalizationFinding(ordered, crawled));
  }
  return findings.sort((a, b) => b.urls.length - a.urls.length).slice(0, 100);
}

function cannibalizationFinding(ordered: GscRow[], crawled: Map<string, CrawlRow>): RequirementFindingInput {
  const preferred = ordered[0];
  const clicks = ordered.reduce((sum, row) => sum + num(row.clicks), 0);
  const impressions = ordered.reduce((sum, row) => sum + num(row.impressions), 0);
  const preferredTitle = crawled.get(stripTrailingSlash(rowPage(preferred)))?.title ?? "";
  const titled = preferredTitle !== "" ? ` (“${preferredTitle}”)` : "";
  const advice = ordered.length >= 5 ? kManyPagesAdvice : kFewPagesAdvice;
  const evidence = ordered
    .slice(0, 5)
    .map(
      (row) =>
        `${rowPage(row)} (position ${num(row.position).toFixed(1)}, ${Math.round(num(row.clicks))} clicks, ${Math.round(num(row.impressions))} impressions)`,
    )
    .join("; ");
  return {
    source: "Cannibalization",
    name: `Review cannibalization for “${rowQuery(preferred)}”`,
    severity: clicks > 0 || impressions >= 50 ? "High" : "Medium",
    confidence: "Medium",
    effort: "Medium",
    fixability: "Assisted",
    urls: ordered.map(rowPage),
    fix:
      `Preferred URL candidate: ${rowPage(preferred)}${titled}. ${advice}` +
      ` Validate intent, titles, H1, canonical tags and internal links before changing URLs. Evidence: ${evidence}.`,
  };
}

// --- Algorithm impact ------------------------------------------------------------------------

export interface AlgorithmUpdate {
  id?: string | number;
  begin?: string | number;
  external_desc?: string;
}

interface ImpactWindow {
  start?: string;
  end?: string;
  clicks?: number;
  impressions?: number;
}

export interface AlgorithmImpact {
  confidence?: string;
  risk?: string;
  disclaimer?: string;
  actions?: string[];
  before?: ImpactWindow;
  during?: ImpactWindow;
  clickChangePct?: number;
  impressionChangePct?: number;
  pages?: {
    page?: string;
    url?: string;
    impressionsBefore?: number;
    impressionsDuring?: number;
    clickDelta?: number;
    clickChangePct?: number;
    positionDelta?: number;
  }[];
}

export interface ImpactResult {
  affectedCount: number;
  updateName: string;
}

const beganAt = (update: AlgorithmUpdate) => (typeof update.begin === "number" ? update.begin : Date.parse(text(update.begin)));

export async function reviewAlgorithmImpact(projectId: string, gscProperty: string | undefined, now = Date.now()): Promise<ImpactResult> {
  if (!gscProperty) return { affectedCount: 0, updateName: "" };
  const updates = listOf<AlgorithmUpdate>((await cloudRequest<{ updates?: unknown }>("/algorithm/updates"))?.updates);
  const update = updates.find((candidate) => now - beganAt(candidate) >= kUpdateMinAgeMs);
  if (!update) return { affectedCount: 0, updateName: "" };
  const name = text(update.external_desc);
  const impact =
    (await cloudRequest<AlgorithmImpact>(
      `/algorithm/impact?property=${encodeURIComponent(gscProperty)}&incident=${encodeURIComponent(text(update.id))}`,
    )) ?? {};
  const confidence = impact.confidence === "High" || impact.confidence === "Medium" ? impact.confidence : "";
  const affected = listOf<NonNullable<AlgorithmImpact["pages"]>[number]>(impact.pages)
    .filter(
      (page) =>
        (num(page.impressionsBefore) + num(page.impressionsDuring) >= 10 && num(page.clickDelta) < 0) ||
        num(page.clickChangePct) <= -15 ||
        num(page.positionDelta) >= 2,
    )
    .map((page) => text(page.page ?? page.url));
  if (confidence === "" || impact.risk === "Unaffected" || affected.length === 0) {
    await syncFindings(projectId, [
      {
        source: "Algorithm Monitor",
        name: `No confirmed negative URL impact during ${name}`,
        severity: "Opportunity",
        confidence: "Medium",
        effort: "Low",
        fixability: "Manual",
        urls: [],
        fix: `No sufficiently supported negative page-level movement was found in the equal Search Console comparison windows. ${text(impact.disclaimer)}`,
      },
    ]);
    return { affectedCount: 0, updateName: name };
  }
  const before = impact.before ?? {};
  const during = impact.during ?? {};
  const movement =
    `Clicks ${Math.round(num(before.clicks))} → ${Math.round(num(during.clicks))} (${num(impact.clickChangePct).toFixed(1)}%); ` +
    `impressions ${Math.round(num(before.impressions))} → ${Math.round(num(during.impressions))} (${num(impact.impressionChangePct).toFixed(1)}%). ` +
    `Before: ${text(before.start)}–${text(before.end)}; during: ${text(during.start)}–${text(during.end)}.`;
  await syncFindings(projectId, [
    {
      source: "Algorithm Monitor",
      name: `Review negative URL movement during ${name}`,
      severity: impact.risk === "Strongly impacted" && confidence === "High" ? "High" : "Medium",
      confidence,
      effort: "Medium",
      fixability: "Assisted",
      urls: affected,
      fix:
        "This is a correlation review, not proof that the Google update caused the movement. " +
        `${movement} ${listOf<string>(impact.actions).join(" ")} ${text(impact.disclaimer)}`,
    },
  ]);
  return { affectedCount: affected.length, updateName: name };
}

// --- Page clusters ---------------------------------------------------------------------------

export function positionFactor(position: number): number {
  if (position >= 4 && position <= 20) return 1.8;
  if (position <= 30) return 1.3;
  return 0.7;
}

export const ctrFactor = (ctr: number) => (ctr < 0.02 ? 1.5 : ctr < 0.05 ? 1.2 : 1);

function clusterPage(row: CrawlRow): ClusterPage {
  const extra = row as CrawlRow & { structuredDataCount?: number };
  return {
    url: row.url,
    title: row.title ?? "",
    h1: row.h1 ?? "",
    wordCount: num(row.wordCount),
    indexability: row.indexability ?? "",
    depth: num(row.depth),
    canonical: row.canonical ?? "",
    inlinks: num(row.inlinks),
    structuredDataCount: num(extra.structuredDataCount),
  };
}

export function buildPageQueryClusters(gscRows: GscRow[], crawlRows: CrawlRow[]): PageCluster[] {
  const crawled = indexRows(crawlRows);
  const byPage = new Map<string, GscRow[]>();
  for (const row of gscRows) {
    if (rowQuery(row).trim() === "" || rowPage(row) === "") continue;
    const page = stripTrailingSlash(rowPage(row));
    const rows = byPage.get(page);
    if (rows) rows.push(row);
    else byPage.set(page, [row]);
  }
  const clusters: PageCluster[] = [];
  for (const [page, rows] of byPage) {
    const ordered = [...rows].sort((a, b) => num(b.impressions) - num(a.impressions));
    const impressions = ordered.reduce((sum, row) => sum + num(row.impressions), 0);
    const clicks = ordered.reduce((sum, row) => sum + num(row.clicks), 0);
    const weighted = ordered.reduce(
      (sum, row) => sum + (typeof row.position === "number" && Number.isFinite(row.position) ? row.position : 100) * num(row.impressions),
      0,
    );
    const position = impressions > 0 ? weighted / impressions : 100;
    const ctr = impressions > 0 ? clicks / impressions : 0;
    const crawledRow = crawled.get(page);
    const thin = !crawledRow || num(crawledRow.wordCount) < 500 ? 1.25 : 1;
    clusters.push({
      id: fnv1aBase36(page),
      seed: rowQuery(ordered[0]),
      targetUrl: page,
      score: impressions * positionFactor(position) * ctrFactor(ctr) * thin,
      totals: { clicks, impressions, ctr, position },
      queries: ordered.slice(0, 10).map((row) => ({
        query: rowQuery(row),
        page: rowPage(row),
        clicks: num(row.clicks),
        impressions: num(row.impressions),
        ctr: num(row.ctr),
        position: num(row.position),
      })),
      ...(crawledRow ? { page: clusterPage(crawledRow) } : {}),
    });
  }
  return clusters.sort((a, b) => b.score - a.score).slice(0, 8);
}

// --- Search-result evidence ------------------------------------------------------------------

interface SerpReply {
  results?: { title?: string; snippet?: string }[];
  organic?: { title?: string; snippet?: string }[];
  peopleAlsoAsk?: { question?: string }[];
}

function readStored<T>(key: string): T | null {
  try {
    const raw = window.localStorage.getItem(key);
    return raw === null ? null : (JSON.parse(raw) as T);
  } catch {
    return null;
  }
}

function writeStored(key: string, value: unknown): void {
  try {
    window.localStorage.setItem(key, JSON.stringify(value));
  } catch {
    // A full or refused storage only costs a later request.
  }
}

const fresh = (savedAt: unknown, now: number) => typeof savedAt === "number" && now - savedAt < kStorageLifetimeMs;

const serpKey = (projectId: string, seed: string) => `seo-serp-cluster-${projectId}-${fnv1aBase36(seed.toLowerCase())}`;

async function fetchSerp(key: string, seed: string, now: number): Promise<ClusterSerp | null> {
  const stored = readStored<{ savedAt?: number; serp?: ClusterSerp }>(key);
  if (stored && fresh(stored.savedAt, now) && stored.serp) return stored.serp;
  try {
    const reply =
      (await cloudRequest<SerpReply>(
        `/serp/search?q=${encodeURIComponent(seed)}&country=us&language=en&device=desktop&limit=10&singlePage=1`,
      )) ?? {};
    const organic = listOf<{ title?: string; snippet?: string }>(reply.results ?? reply.organic).slice(0, 3);
    const headings = organic.flatMap((result) => [text(result.title), text(result.snippet)]).filter((value) => value.trim() !== "");
    const questions = listOf<{ question?: string }>(reply.peopleAlsoAsk)
      .slice(0, 3)
      .map((entry) => text(entry.question))
      .filter((value) => value.trim() !== "");
    const serp = { headings, questions };
    writeStored(key, { savedAt: now, serp });
    return serp;
  } catch {
    return null;
  }
}

// Seeds that differ only in letter case share one stored entry, so they share one request too:
// otherwise the entry holds whichever answer came last and the next run's clusters (and so the
// stored analysis' fingerprint) would differ from this run's.
export async function attachClusterSerpEvidence(projectId: string, clusters: PageCluster[], now = Date.now()): Promise<PageCluster[]> {
  const requests = new Map<string, Promise<ClusterSerp | null>>();
  return Promise.all(
    clusters.map(async (cluster) => {
      const key = serpKey(projectId, cluster.seed);
      if (!requests.has(key)) requests.set(key, fetchSerp(key, cluster.seed, now));
      const serp = await requests.get(key);
      return serp ? { ...cluster, serp } : cluster;
    }),
  );
}

// --- AI growth analysis ----------------------------------------------------------------------

const kCategorySources: Record<string, string> = {
  "existing-page": "Content Optimization",
  "new-page": "Content Strategy",
  "long-tail": "Content Strategy",
  "topic-cluster": "Site Architecture",
  "internal-linking": "Internal Linking",
  cannibalization: "Cannibalization",
  "programmatic-seo": "Programmatic SEO",
  "free-tool": "Marketing Tools",
  "ai-citability": "AI Search",
};

// Categories outside the known list keep their own name as the label.
export const opportunityFindingSource = (category: string | undefined) =>
  `AI · ${kCategorySources[text(category)] ?? text(category)}`;

const joined = (label: string, values: string[] | undefined, separator: string) =>
  `${label}${listOf<string>(values).join(separator)}.`;

export function opportunityFix(opportunity: ContentOpportunity): string {
  const parts: string[] = [];
  if (opportunity.rootCause) parts.push(`Root cause: ${opportunity.rootCause}.`);
  if (listOf(opportunity.ruleCodes).length > 0) parts.push(joined("Audit rules: ", opportunity.ruleCodes, ", "));
  if (opportunity.rationale) parts.push(opportunity.rationale);
  if (opportunity.primaryKeyword) parts.push(`Primary keyword: ${opportunity.primaryKeyword}.`);
  if (listOf(opportunity.relatedKeywords).length > 0) parts.push(joined("Related: ", opportunity.relatedKeywords, ", "));
  if (listOf(opportunity.questions).length > 0) parts.push(joined("Questions: ", opportunity.questions, " · "));
  if (listOf(opportunity.suggestedSections).length > 0) parts.push(joined("Sections: ", opportunity.suggestedSections, " · "));
  const links = listOf<NonNullable<ContentOpportunity["internalLinks"]>[number]>(opportunity.internalLinks);
  if (links.length > 0) {
    parts.push(`Internal links: ${links.map((link) => `${text(link.fromUrl)} → ${text(link.toUrl)} (${text(link.anchor)})`).join(" · ")}.`);
  }
  parts.push(joined("Acceptance: ", opportunity.acceptanceCriteria, " · "));
  parts.push(joined("Measure: ", opportunity.measurementPlan, " · "));
  parts.push(joined("Evidence: ", opportunity.evidence, " · "));
  return parts.join(" ");
}

export function opportunityFinding(opportunity: ContentOpportunity): RequirementFindingInput {
  const url = opportunity.targetUrl || opportunity.proposedUrl || "";
  return {
    source: opportunityFindingSource(opportunity.category),
    name: text(opportunity.title),
    severity: opportunity.impact === "High" || opportunity.impact === "Medium" ? opportunity.impact : "Opportunity",
    confidence: opportunity.confidence === "Low" ? "Medium" : opportunity.confidence,
    effort: opportunity.effort,
    fixability: "Assisted",
    urls: url !== "" ? [url] : [],
    fix: opportunityFix(opportunity),
  };
}

export async function syncOpportunityFindings(projectId: string, opportunities: ContentOpportunity[]): Promise<void> {
  const bySource = new Map<string, RequirementFindingInput[]>();
  for (const opportunity of opportunities) {
    const finding = opportunityFinding(opportunity);
    const list = bySource.get(finding.source);
    if (list) list.push(finding);
    else bySource.set(finding.source, [finding]);
  }
  for (const findings of bySource.values()) await syncFindings(projectId, findings);
}

interface Ga4Row {
  dimensionValues?: { value?: string }[];
  metricValues?: { value?: string }[];
}

export async function generateContentOpportunities(
  project: ReviewProject,
  projectId: string,
  settings: ReviewSettings,
  gscRows: GscRow[],
  crawlRows: CrawlRow[],
  auditFindings: RemoteFinding[],
  now = Date.now(),
): Promise<ContentOpportunity[]> {
  if (!settings.gscProperty || !settings.ga4Property || gscRows.length === 0 || crawlRows.length === 0) return [];
  const built = buildPageQueryClusters(gscRows, crawlRows);
  if (built.length === 0) return [];
  const [clusters, ga4] = await Promise.all([
    attachClusterSerpEvidence(projectId, built, now),
    cloudRequest<{ rows?: Ga4Row[] }>(`/integrations/google/data?service=ga4&property=${encodeURIComponent(settings.ga4Property)}`),
  ]);
  const ga4Rows = listOf<Ga4Row>(ga4?.rows);
  if (!clusters.some((cluster) => (cluster.serp?.headings.length ?? 0) > 0) || ga4Rows.length === 0) return [];
  const analyticsSummary = ga4Rows.slice(0, 24).map((row) => ({
    dimensions: listOf<{ value?: string }>(row.dimensionValues).map((entry) => entry.value),
    metrics: listOf<{ value?: string }>(row.metricValues).map((entry) => entry.value),
  }));
  const fingerprint = fnv1aBase36(JSON.stringify({ policyVersion: kAnalysisPolicyVersion, clusters, auditFindings }));
  const storageKey = `seo-cluster-analysis-${projectId}`;
  const stored = readStored<{ savedAt?: number; fingerprint?: string; opportunities?: ContentOpportunity[] }>(storageKey);
  if (stored && stored.fingerprint === fingerprint && fresh(stored.savedAt, now) && Array.isArray(stored.opportunities)) {
    await syncOpportunityFindings(projectId, stored.opportunities);
    return stored.opportunities;
  }
  const reply = await cloudRequest<{ opportunities?: ContentOpportunity[] }>("/ai/content-opportunities", {
    method: "POST",
    body: JSON.stringify({
      projectId,
      topic: clusters[0].seed,
      domain: project.domain ?? "",
      language: "English",
      keywords: clusters.flatMap((cluster) => cluster.queries),
      existingPages: clusters.map((cluster) => cluster.targetUrl),
      questions: clusters.flatMap((cluster) => cluster.serp?.questions ?? []),
      serpHeadings: clusters.flatMap((cluster) => cluster.serp?.headings ?? []),
      crawlEvidenceCount: crawlRows.length,
      analyticsAvailable: true,
      crawlPages: clusters.flatMap((cluster) => (cluster.page ? [cluster.page] : [])),
      analyticsSummary,
      auditFindings,
      clusters: clusters.map((cluster) => ({
        ...cluster,
        serp: { headings: (cluster.serp?.headings ?? []).slice(0, 6), questions: (cluster.serp?.questions ?? []).slice(0, 3) },
      })),
    }),
  });
  const opportunities = listOf<ContentOpportunity>(reply?.opportunities).slice(0, 12);
  writeStored("research-content-opportunities", opportunities);
  writeStored(`research-content-opportunities-${projectId}`, opportunities);
  writeStored(storageKey, { savedAt: now, fingerprint, opportunities });
  await syncOpportunityFindings(projectId, opportunities);
  return opportunities;
}
