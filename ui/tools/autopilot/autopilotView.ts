// The rules of the Autopilot view that do not draw: the analyzer catalogue, the stored per-project
// settings, the data block of a report, the names of past runs and what the queue offers.
import type { GscQueryRow } from "./autopilotProposals";

export type AnalyzerId = "technical" | "vitals" | "content" | "keywords" | "aeo" | "links" | "schema" | "competitors";
export type AnalyzerTab = "recommended" | "technical" | "content" | "ai" | "authority";

export interface Analyzer {
  id: AnalyzerId;
  name: string;
  description: string;
  source: string;
  minutes: number;
  categories: AnalyzerTab[];
}

export const AUTOPILOT_ANALYZERS: Analyzer[] = [
  { id: "technical", name: "Technical SEO", description: "Crawlability, indexation, canonicals and redirects", source: "Crawler", minutes: 2, categories: ["recommended", "technical"] },
  { id: "vitals", name: "Core Web Vitals", description: "Performance and UX across key templates", source: "Local Lighthouse", minutes: 3, categories: ["recommended", "technical"] },
  { id: "content", name: "Content Quality", description: "Intent match, depth, duplication and decay", source: "Crawler · GA4", minutes: 4, categories: ["recommended", "content"] },
  { id: "keywords", name: "Keyword Opportunities", description: "Queries and quick-win landing pages", source: "GSC · SERP", minutes: 3, categories: ["recommended", "content"] },
  { id: "aeo", name: "AEO & GEO Visibility", description: "Answer-engine readiness, entities and citations", source: "AI Search · Schema", minutes: 4, categories: ["recommended", "ai"] },
  { id: "links", name: "Internal Linking", description: "Orphan pages, clusters and link equity", source: "Crawler", minutes: 2, categories: ["recommended", "technical"] },
  { id: "schema", name: "Schema & Structured Data", description: "Coverage, validity and missing markup", source: "Schema", minutes: 3, categories: ["recommended", "technical"] },
  { id: "competitors", name: "Competitor Gap", description: "Topics and SERP features competitors own", source: "SERP", minutes: 4, categories: ["recommended", "authority"] },
];

export const DEFAULT_ANALYZER_IDS: AnalyzerId[] = ["technical", "vitals", "content", "keywords", "aeo", "links"];

export const ANALYZER_TABS: { id: AnalyzerTab; label: string }[] = [
  { id: "recommended", label: "Recommended" },
  { id: "technical", label: "Technical SEO" },
  { id: "content", label: "Content" },
  { id: "ai", label: "AI Search" },
  { id: "authority", label: "Authority" },
];

export const REPORT_GOALS = [
  "Grow organic visibility",
  "Fix technical eligibility",
  "Improve AI citability",
  "Strengthen content architecture",
];
export const EVIDENCE_LIMITS = ["100", "500", "1000", "5000"];
export type Cadence = "daily" | "weekly" | "monthly";
export const CADENCES: { value: Cadence; label: string }[] = [
  { value: "daily", label: "Every day" },
  { value: "weekly", label: "Every week" },
  { value: "monthly", label: "Every month" },
];

export interface AutopilotProjectSettings {
  analyzers: AnalyzerId[];
  category: string;
  scope: "site" | "urls";
  selectedUrls: string;
  limit: string;
  goal: string;
  device: "mobile" | "desktop";
  briefs: boolean;
  cadence: Cadence;
}

export const DEFAULT_PROJECT_SETTINGS: AutopilotProjectSettings = {
  analyzers: [...DEFAULT_ANALYZER_IDS],
  category: "recommended",
  scope: "site",
  selectedUrls: "",
  limit: "1000",
  goal: "Grow organic visibility",
  device: "mobile",
  briefs: true,
  cadence: "weekly",
};

const kAnalyzerIds = new Set<string>(AUTOPILOT_ANALYZERS.map((analyzer) => analyzer.id));
const isCadence = (value: unknown): value is Cadence => value === "daily" || value === "weekly" || value === "monthly";

// The stored settings of a project applied field by field over the defaults, each only when valid;
// analyzer ids the catalogue lacks are dropped.
export function applyStoredSettings(stored: unknown, base: AutopilotProjectSettings = DEFAULT_PROJECT_SETTINGS): AutopilotProjectSettings {
  const next = { ...base, analyzers: [...base.analyzers] };
  if (typeof stored !== "object" || stored === null) return next;
  const s = stored as Record<string, unknown>;
  if (Array.isArray(s.analyzers)) next.analyzers = s.analyzers.filter((id): id is AnalyzerId => typeof id === "string" && kAnalyzerIds.has(id));
  if (typeof s.category === "string") next.category = s.category;
  if (typeof s.selectedUrls === "string") next.selectedUrls = s.selectedUrls;
  if (typeof s.limit === "string") next.limit = s.limit;
  if (typeof s.goal === "string") next.goal = s.goal;
  if (s.scope === "site" || s.scope === "urls") next.scope = s.scope;
  if (s.device === "mobile" || s.device === "desktop") next.device = s.device;
  if (typeof s.briefs === "boolean") next.briefs = s.briefs;
  if (isCadence(s.cadence)) next.cadence = s.cadence;
  return next;
}

// The whole settings object with this project's entry of `autopilotProjects` replaced.
export function settingsWithProject(
  settings: Record<string, unknown>,
  projectId: string,
  values: AutopilotProjectSettings,
): Record<string, unknown> {
  const projects = settings.autopilotProjects;
  const others = typeof projects === "object" && projects !== null && !Array.isArray(projects) ? projects : {};
  const entry: AutopilotProjectSettings = {
    analyzers: [...values.analyzers],
    category: values.category,
    scope: values.scope,
    selectedUrls: values.selectedUrls,
    limit: values.limit,
    goal: values.goal,
    device: values.device,
    briefs: values.briefs,
    cadence: values.cadence,
  };
  return { ...settings, autopilotProjects: { ...others, [projectId]: entry } };
}

export function storedProjectSettings(settings: Record<string, unknown> | null | undefined, projectId: string): unknown {
  const projects = settings?.autopilotProjects;
  if (typeof projects !== "object" || projects === null) return undefined;
  return (projects as Record<string, unknown>)[projectId];
}

// The lower bound of the estimate: the slowest selected analyzer, at least 1 minute.
export function estimatedMinutes(selected: readonly string[]): number {
  return AUTOPILOT_ANALYZERS.filter((analyzer) => selected.includes(analyzer.id)).reduce(
    (most, analyzer) => Math.max(most, analyzer.minutes),
    1,
  );
}

export function sourcePending(id: AnalyzerId, gscRowCount: number): boolean {
  return id === "vitals" || id === "competitors" || (id === "keywords" && gscRowCount === 0);
}

const kDataStart = '<script id="autopilot-data" type="application/json">';

export interface AutopilotFinding {
  id?: string | number;
  title?: string;
  detail?: string;
  impact?: string;
  analyzer?: string;
  urls?: string[];
  confidence?: string;
  effort?: string;
  priority?: number | string;
  evidence?: string[];
}

// The data block of a report, or null without one or when its JSON does not parse.
export function readAutopilotData(html: string): { findings?: AutopilotFinding[] } & Record<string, unknown> | null {
  const start = html.indexOf(kDataStart);
  if (start < 0) return null;
  const from = start + kDataStart.length;
  const end = html.indexOf("</script>", from);
  if (end < 0) return null;
  try {
    const value: unknown = JSON.parse(html.slice(from, end).split("\\u003c").join("<"));
    return typeof value === "object" && value !== null ? (value as Record<string, unknown>) : null;
  } catch {
    return null;
  }
}

// A past run's label: its name without the prefix, the blanks, one dash and the blanks after it.
export function runLabel(name: string, index: number): string {
  const rest = name.replace(/^SEO Autopilot cron/, "").replace(/^\s*[—-]?\s*/, "");
  return rest === "" ? `Scheduled run ${index + 1}` : rest;
}

export const isRunReport = (name: string | undefined) => typeof name === "string" && name.startsWith("SEO Autopilot cron");

export interface AutopilotRecommendation {
  id: string | number;
  status: string;
  kind?: string;
  family?: string;
  query?: string;
  title?: string;
  rationale?: string;
  evidence?: string[];
  metrics?: { position?: number; impressions?: number };
  targetUrl?: string;
  proposedUrl?: string;
  followUpAt?: string;
  experimentId?: string | number;
  outcome?: Record<string, unknown> | null;
}

export const kQueueShown = 50;

export const pendingCount = (entries: AutopilotRecommendation[]) => entries.filter((entry) => entry.status === "pending").length;

export function statusTone(status: string): "good" | "bad" | "wait" {
  if (status === "approved" || status === "published-draft" || status === "measured") return "good";
  if (status === "rejected") return "bad";
  return "wait";
}

export const capitalised = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

// "Measure outcome" is offered once the follow-up time of a published entry has come.
export function measureDue(entry: AutopilotRecommendation, now: number): boolean {
  if (entry.experimentId === undefined || entry.experimentId === null || entry.experimentId === "" || !entry.followUpAt) return false;
  const due = Date.parse(entry.followUpAt);
  return Number.isFinite(due) && due <= now;
}

export const hasOutcome = (entry: AutopilotRecommendation) =>
  typeof entry.outcome === "object" && entry.outcome !== null && Object.keys(entry.outcome).length > 0;

export function queueLine(entry: AutopilotRecommendation): string {
  const position = Number(entry.metrics?.position ?? 0);
  const impressions = Number(entry.metrics?.impressions ?? 0);
  return `${entry.query ?? ""} · position ${(Number.isFinite(position) ? position : 0).toFixed(1)} · ${Math.round(Number.isFinite(impressions) ? impressions : 0)} impressions`;
}

// The crawl rows the action plan counts: the first `limit` rows, and with scope "urls" only those
// whose address is one of the listed ones exactly.
export function analysedUrlCount(rows: { url?: string }[], limit: string, scope: "site" | "urls", selectedUrls: string): number {
  const first = rows.slice(0, Math.max(0, Number(limit) || 0));
  if (scope === "site") return first.length;
  const wanted = new Set(selectedUrls.split(/\s+/).filter((url) => url !== ""));
  return first.filter((row) => wanted.has(String(row.url ?? ""))).length;
}

export const sourceCoverage = (crawler: boolean, gsc: boolean) => Math.round((100 * (Number(crawler) + Number(gsc))) / 2);

export function availableSources(crawlRowCount: number, gscRows: GscQueryRow[]): string {
  const sources = [crawlRowCount > 0 ? "Crawler" : "", gscRows.length > 0 ? "GSC" : ""].filter(Boolean);
  return sources.length > 0 ? sources.join(", ") : "none";
}

// Where "Open evidence" leads.
export const evidenceView = (finding: AutopilotFinding) => (finding.analyzer === "Keyword opportunities" ? "Research" : "Site Crawl");
