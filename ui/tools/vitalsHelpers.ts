// Reading and rating the Core Web Vitals of stored Lighthouse results.
export interface LighthouseInsight {
  id: string;
  title: string;
  description: string;
  displayValue?: string;
  score: number;
}

export interface LighthouseResultEntry {
  projectId?: string;
  url: string;
  strategy: string;
  performance: number;
  lcp: number;
  cls: number;
  inp: number;
  fcp: number;
  crux: string;
  runAt?: string;
  insights?: LighthouseInsight[];
  reportId?: number;
  cached?: boolean;
  cruxLcp?: number | null;
  cruxInp?: number | null;
  cruxCls?: number | null;
  cruxFcp?: number | null;
}

export type VitalMetric = "lcp" | "inp" | "cls" | "fcp";
export type VitalRating = "Good" | "Needs improvement" | "Poor";
export type ScoreBand = "good" | "needs" | "poor";

export function auditNumericValue(audits: unknown, id: string): number {
  if (!audits || typeof audits !== "object") return 0;
  const audit = (audits as Record<string, unknown>)[id];
  const value = audit && typeof audit === "object" ? (audit as { numericValue?: unknown }).numericValue : undefined;
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

export function averageOf(values: number[]): number {
  return values.length === 0 ? 0 : values.reduce((sum, value) => sum + value, 0) / values.length;
}

export function rateVital(value: number, good: number, poor: number, lowerIsBetter: boolean): VitalRating {
  if (lowerIsBetter) return value <= good ? "Good" : value <= poor ? "Needs improvement" : "Poor";
  return value >= good ? "Good" : value >= poor ? "Needs improvement" : "Poor";
}

export function scoreBand(score: number): ScoreBand {
  return score >= 90 ? "good" : score >= 50 ? "needs" : "poor";
}

export function pageTemplateLabel(url: string): string {
  let path: string;
  try {
    path = new URL(url).pathname;
  } catch {
    return "Page";
  }
  if (path === "/") return "Homepage";
  if (/blog|article|post/.test(path)) return "Article";
  if (/categor|skills/.test(path)) return "Category";
  return "Page";
}

const kFieldKeys = { lcp: "cruxLcp", inp: "cruxInp", cls: "cruxCls", fcp: "cruxFcp" } as const;

// A field measurement when the entry carries one, else the lab value.
export function preferredVital(entry: LighthouseResultEntry, metric: VitalMetric): number {
  const field = entry[kFieldKeys[metric]];
  if (field !== undefined && field !== null) return field;
  return entry[metric];
}

// An entry passes when LCP <= 2.5 s, INP is absent or <= 200 ms and CLS <= 0.1.
export function passesVitals(entry: LighthouseResultEntry): boolean {
  const inp = preferredVital(entry, "inp");
  return preferredVital(entry, "lcp") <= 2500 && (inp === 0 || inp <= 200) && preferredVital(entry, "cls") <= 0.1;
}

// A result's run time: ISO text, or SQLite's "YYYY-MM-DD HH:MM:SS" in UTC for a cached answer.
export function runAtDate(runAt?: string): Date | null {
  if (!runAt) return null;
  const date = new Date(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/.test(runAt) ? `${runAt.replace(" ", "T")}Z` : runAt);
  return Number.isNaN(date.getTime()) ? null : date;
}
