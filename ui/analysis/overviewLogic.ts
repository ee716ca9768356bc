// Pure logic of the Overview: the top issues, the health figures, the Search Console figures of
// two periods, the top keywords, the daily rows of the charts and the number formats.
import { isIgnored, severityBucket, type BacklogItem } from "./backlog";

export type TopIssueSeverity = "Critical" | "Warning" | "Opportunity";

export interface TopIssue {
  id: string;
  title: string;
  detail: string;
  severity: TopIssueSeverity;
  urls: string[];
}

export interface QueryRow {
  keys?: (string | null | undefined)[];
  query?: string;
  clicks?: number;
  impressions?: number;
  ctr?: number;
  position?: number;
}

export interface DailyPoint {
  date: string;
  clicks: number;
  impressions: number;
  position: number;
}

export interface Ga4Point {
  date: string;
  sessions: number;
  engaged: number;
  conversions: number;
}

const num = (value: unknown) => {
  const n = typeof value === "number" ? value : typeof value === "string" ? Number(value) : NaN;
  return Number.isFinite(n) ? n : 0;
};

const kBucketSeverity: Record<string, TopIssueSeverity> = { critical: "Critical", warning: "Warning", opportunity: "Opportunity" };

export function topIssues(groups: BacklogItem[]): TopIssue[] {
  return groups
    .filter((group) => !isIgnored(group))
    .sort((a, b) => b.priority - a.priority || b.urls.length - a.urls.length)
    .map((group) => ({
      id: group.id,
      title: group.title,
      detail: `Priority ${group.priority} · ${group.issueClass ?? ""} · ${group.count} affected pages`,
      severity: kBucketSeverity[severityBucket(group)],
      urls: group.urls ?? [],
    }));
}

export const affectedUrls = (items: TopIssue[]) => new Set(items.flatMap((item) => item.urls)).size;

export function siteHealth(urlCount: number | null, affected: number): number | null {
  if (!urlCount) return null;
  return Math.max(0, Math.floor(100 - (100 * affected) / urlCount));
}

export function healthVerdict(health: number | null, affected: number): { label: string; text: string } {
  if (health === null) return { label: "Run a crawl", text: "No crawl evidence is available." };
  if (health >= 85) return { label: "Excellent", text: "Your site is healthy. Keep up the great work!" };
  if (health >= 65) return { label: "Good, but needs attention", text: `${affected} URLs need attention.` };
  return { label: "Action required", text: `${affected} URLs need attention.` };
}

export function passedChecks(urlCount: number | null, itemCount: number): string {
  if (!urlCount) return "—";
  return `${Math.max(0, Math.round(100 - (100 * itemCount) / 7))}%`;
}

export const queryOf = (row: QueryRow) => String(row.keys?.[0] ?? row.query ?? "");

export interface SearchFigures {
  clicks: number;
  impressions: number;
  position: number | null;
  ctr: number | null;
}

export function searchFigures(rows: QueryRow[]): SearchFigures {
  const clicks = rows.reduce((sum, row) => sum + num(row.clicks), 0);
  const impressions = rows.reduce((sum, row) => sum + num(row.impressions), 0);
  const position = rows.length > 0 ? rows.reduce((sum, row) => sum + num(row.position), 0) / rows.length : null;
  return { clicks, impressions, position, ctr: impressions > 0 ? (100 * clicks) / impressions : null };
}

export function impressionChange(current: SearchFigures, previous: SearchFigures): string {
  if (previous.impressions <= 0) return "Connect previous GSC period";
  const change = (100 * (current.impressions - previous.impressions)) / previous.impressions;
  return `${change >= 0 ? "↑" : "↓"} ${Math.abs(change).toFixed(1)}% vs previous period`;
}

export function positionChange(current: SearchFigures, previous: SearchFigures): string {
  if (current.position === null || previous.position === null) return "No comparison";
  const change = previous.position - current.position;
  return `${change >= 0 ? "↑" : "↓"} ${Math.abs(change).toFixed(1)}`;
}

export function ctrChange(current: SearchFigures, previous: SearchFigures): string {
  if (current.ctr === null || previous.ctr === null) return "No comparison";
  const change = current.ctr - previous.ctr;
  return `${change >= 0 ? "↑" : "↓"} ${Math.abs(change).toFixed(1)} pp`;
}

export interface KeywordAggregate {
  query: string;
  clicks: number;
  impressions: number;
  position: number;
}

export function aggregateQueryRows(rows: QueryRow[]): KeywordAggregate[] {
  const byQuery = new Map<string, { query: string; clicks: number; impressions: number; weighted: number }>();
  for (const row of rows) {
    const query = queryOf(row);
    if (query.trim() === "") continue;
    const key = query.toLowerCase();
    const entry = byQuery.get(key) ?? { query, clicks: 0, impressions: 0, weighted: 0 };
    entry.clicks += num(row.clicks);
    entry.impressions += num(row.impressions);
    entry.weighted += num(row.position) * Math.max(1, num(row.impressions));
    byQuery.set(key, entry);
  }
  return [...byQuery.values()].map((entry) => ({
    query: entry.query,
    clicks: entry.clicks,
    impressions: entry.impressions,
    position: entry.weighted / Math.max(1, entry.impressions),
  }));
}

export interface TopKeyword extends KeywordAggregate {
  change: number | null;
}

export function topKeywords(current: QueryRow[], previous: QueryRow[], limit = 5): TopKeyword[] {
  const before = new Map(aggregateQueryRows(previous).map((entry) => [entry.query.toLowerCase(), entry.position]));
  return aggregateQueryRows(current)
    .sort((a, b) => b.impressions - a.impressions)
    .slice(0, limit)
    .map((entry) => {
      const was = before.get(entry.query.toLowerCase());
      return { ...entry, change: was === undefined ? null : was - entry.position };
    });
}

export function keywordChangeText(change: number | null): string {
  if (change === null) return "New";
  if (change === 0) return "0.0";
  return `${change > 0 ? "↑" : "↓"} ${Math.abs(change).toFixed(1)}`;
}

// "20260801" reads "2026-08-01"; other forms stay as they are.
export function ga4Date(value: string): string {
  return /^\d{8}$/.test(value) ? `${value.slice(0, 4)}-${value.slice(4, 6)}-${value.slice(6)}` : value;
}

interface GoogleDataRow {
  keys?: string[];
  clicks?: number;
  impressions?: number;
  position?: number;
  dimensionValues?: { value?: string }[];
  metricValues?: { value?: string }[];
}

export function gscDailyRows(rows: GoogleDataRow[]): DailyPoint[] {
  return rows.map((row) => ({
    date: String(row.keys?.[0] ?? ""),
    clicks: num(row.clicks),
    impressions: num(row.impressions),
    position: num(row.position),
  }));
}

export function ga4DailyRows(rows: GoogleDataRow[]): Ga4Point[] {
  return rows.map((row) => {
    const metrics = row.metricValues ?? [];
    return {
      date: ga4Date(String(row.dimensionValues?.[0]?.value ?? "")),
      sessions: num(metrics[0]?.value),
      engaged: num(metrics[1]?.value),
      conversions: num(metrics[2]?.value),
    };
  });
}

export interface PositionBand {
  label: string;
  min: number;
  max: number;
  count: number;
}

const kBands: [string, number, number][] = [
  ["Top 3", 0, 3],
  ["Positions 4–10", 4, 10],
  ["Positions 11–20", 11, 20],
  ["Positions 21–50", 21, 50],
  ["Positions 51–100", 51, 100],
];

export function positionBands(rows: QueryRow[]): PositionBand[] {
  const counts = [0, 0, 0, 0, 0];
  for (const row of rows) {
    const p = num(row.position);
    const band = p <= 3 ? 0 : p <= 10 ? 1 : p <= 20 ? 2 : p <= 50 ? 3 : p <= 100 ? 4 : -1;
    if (band >= 0) counts[band] += 1;
  }
  return kBands.map(([label, min, max], i) => ({ label, min, max, count: counts[i] }));
}

// Tracked phrases: AI answer lines without their list markers.
export function phrasesFromAnswer(content: string): string[] {
  return content
    .split(/\r?\n/)
    .map((line) => line.replace(/^[\s\-*\d.)]+/, "").trim())
    .filter((line) => line !== "");
}

export interface TrackedPhrase {
  phrase: string;
  source: "Manual" | "AI";
}

export function addPhrases(list: TrackedPhrase[], phrases: string[], source: TrackedPhrase["source"], limit = Infinity): TrackedPhrase[] {
  const next = [...list];
  let added = 0;
  for (const raw of phrases) {
    const phrase = raw.trim();
    if (phrase === "" || added >= limit) continue;
    if (next.some((entry) => entry.phrase.toLowerCase() === phrase.toLowerCase())) continue;
    next.push({ phrase, source });
    added += 1;
  }
  return next;
}

function compactOrPlain(value: number, decimals: number, compactFrom: number): string {
  const compact = Math.abs(value) >= compactFrom;
  return new Intl.NumberFormat(undefined, {
    notation: compact ? "compact" : "standard",
    maximumFractionDigits: decimals,
    minimumFractionDigits: compact ? 0 : decimals,
  }).format(value);
}

export const chartFormatHelpers = {
  // Figures: the locale's format with the given decimals, compact above 9,999.
  figure(value: number | null | undefined, decimals = 0): string {
    if (value === null || value === undefined || !Number.isFinite(value)) return "—";
    return compactOrPlain(value, decimals, 10_000);
  },
  // Chart values: at most one decimal, compact from 10,000.
  chartValue(value: number): string {
    const compact = Math.abs(value) >= 10_000;
    return new Intl.NumberFormat(undefined, { notation: compact ? "compact" : "standard", maximumFractionDigits: 1 }).format(value);
  },
  niceMax(value: number): number {
    if (!(value > 0)) return 1;
    const power = 10 ** Math.floor(Math.log10(value));
    for (const step of [1, 2, 5, 10]) if (step * power >= value) return step * power;
    return 10 * power;
  },
};
