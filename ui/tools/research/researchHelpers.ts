// The records of the Keyword Research view and the pure helpers its sections share: keyword
// token sets, property hosts, the research snapshot and its storage key, the drill-down filters
// handed over by the Overview.

import type { GscRow } from "../lighthousePages";

export type { GscRow };

export interface OpportunityMetric {
  sessions?: number;
  engagedSessions?: number;
  engaged?: number;
  conversions?: number;
}

export interface OpportunityRow {
  query: string;
  page: string;
  intent: string;
  clicks: number;
  impressions: number;
  ctr: number;
  position: number;
  ctrGap: number;
  metric?: OpportunityMetric;
  score: number;
  action: string;
}

export interface OpportunitySegments {
  top10: number;
  quickWins: number;
  build: number;
  lowCtr: number;
}

export interface CannibalizationRow {
  query: string;
  pages: string[];
  impressions: number;
  clicks: number;
  bestPosition?: number | null;
  recommendation: string;
}

export interface ResearchSnapshot {
  gscRows?: GscRow[];
  rows?: OpportunityRow[];
  segments?: Partial<OpportunitySegments>;
  trackedKeywordCount?: number;
  cannibalizationRows?: CannibalizationRow[];
  ga4Available?: unknown;
}

// The six fields a snapshot gives the view, with every default filled in.
export interface ResearchData {
  gscRows: GscRow[];
  rows: OpportunityRow[];
  segments: OpportunitySegments;
  trackedKeywordCount: number;
  cannibalizationRows: CannibalizationRow[];
  ga4Available: boolean;
}

export const EMPTY_SEGMENTS: OpportunitySegments = { top10: 0, quickWins: 0, build: 0, lowCtr: 0 };

export const EMPTY_RESEARCH: ResearchData = {
  gscRows: [],
  rows: [],
  segments: EMPTY_SEGMENTS,
  trackedKeywordCount: 0,
  cannibalizationRows: [],
  ga4Available: false,
};

const listOr = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const countOr = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function applyResearchSnapshot(snapshot: ResearchSnapshot | null | undefined): ResearchData {
  const segments = snapshot?.segments ?? {};
  return {
    gscRows: listOr<GscRow>(snapshot?.gscRows),
    rows: listOr<OpportunityRow>(snapshot?.rows),
    segments: {
      top10: countOr(segments.top10),
      quickWins: countOr(segments.quickWins),
      build: countOr(segments.build),
      lowCtr: countOr(segments.lowCtr),
    },
    trackedKeywordCount: countOr(snapshot?.trackedKeywordCount),
    cannibalizationRows: listOr<CannibalizationRow>(snapshot?.cannibalizationRows),
    ga4Available: Boolean(snapshot?.ga4Available),
  };
}

// The distinct words longer than two characters; anything but Latin letters, digits, spaces and
// the Polish letters breaks words.
export function keywordTokenSet(text: string): Set<string> {
  const cleaned = text.toLowerCase().replace(/[^a-z0-9 ąćęłńóśźż]/g, " ");
  return new Set(cleaned.split(/\s+/).filter((word) => word.length > 2));
}

// The host of a Search Console property, URL or bare domain: lower case, without port and without
// one leading "www."; empty when there is none.
export function hostFromProperty(value: string | null | undefined): string {
  const text = String(value ?? "")
    .trim()
    .replace(/^sc-domain:/i, "");
  if (text === "") return "";
  try {
    const url = new URL(text.includes("://") ? text : `https://${text}`);
    return url.hostname.toLowerCase().replace(/^www\./, "");
  } catch {
    return "";
  }
}

export function researchCacheKey(gscProperty: string, ga4Property = ""): string {
  return `research-opportunities:${gscProperty}:${ga4Property}:28`;
}

// The stored snapshot under a key, or null when absent or unreadable.
export function readStoredSnapshot(storage: Pick<Storage, "getItem">, key: string): ResearchSnapshot | null {
  try {
    const text = storage.getItem(key);
    if (text === null) return null;
    const value: unknown = JSON.parse(text);
    return value && typeof value === "object" && !Array.isArray(value) ? (value as ResearchSnapshot) : null;
  } catch {
    return null;
  }
}

export interface PositionRange {
  min: number;
  max: number;
  label: string;
}

export interface DrilldownFilters {
  position?: PositionRange;
  query?: string;
  lowCtr?: boolean;
}

export const kDrilldownKey = "research-drilldown-filters";

function readRange(value: unknown): PositionRange | undefined {
  if (!value || typeof value !== "object") return undefined;
  const { min, max, label } = value as Record<string, unknown>;
  if (typeof min !== "number" || typeof max !== "number") return undefined;
  return { min, max, label: typeof label === "string" ? label : `Positions ${min}–${max}` };
}

// The filters handed over in session storage; an empty object when absent or unreadable.
export function readDrilldownFilters(storage: Pick<Storage, "getItem">): DrilldownFilters {
  try {
    const value: unknown = JSON.parse(storage.getItem(kDrilldownKey) ?? "{}");
    if (!value || typeof value !== "object" || Array.isArray(value)) return {};
    const raw = value as Record<string, unknown>;
    const filters: DrilldownFilters = {};
    const position = readRange(raw.position);
    if (position) filters.position = position;
    if (typeof raw.query === "string" && raw.query !== "") filters.query = raw.query;
    if (raw.lowCtr === true) filters.lowCtr = true;
    return filters;
  } catch {
    return {};
  }
}

// Mirrors the filters to session storage: written while the object has a field (unset fields drop
// out of the JSON), removed otherwise.
export function storeDrilldownFilters(storage: Pick<Storage, "setItem" | "removeItem">, filters: DrilldownFilters): void {
  try {
    if (Object.keys(filters).length > 0) storage.setItem(kDrilldownKey, JSON.stringify(filters));
    else storage.removeItem(kDrilldownKey);
  } catch {
    // Storage may be unavailable; the filters still hold for this view.
  }
}
