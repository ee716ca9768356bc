// The rules of the two research tables: which opportunity rows the filters keep, the position
// select's effective preset, the filter trail, the empty texts, the sorts and pages, and the rows
// of the export. All pure, so that each rule can be checked case by case.
import type { CannibalizationRow, DrilldownFilters, OpportunityRow } from "./researchHelpers";

export type PositionPreset = "all" | "top-3" | "4-10" | "11-20" | "21-50";

export const POSITION_PRESETS: { value: PositionPreset; label: string }[] = [
  { value: "all", label: "All positions" },
  { value: "top-3", label: "Top 3" },
  { value: "4-10", label: "Positions 4–10" },
  { value: "11-20", label: "Positions 11–20" },
  { value: "21-50", label: "Positions 21–50" },
];

export const INTENTS = ["Informational", "Commercial", "Transactional", "Navigational", "Tool"];

export interface OpportunityFilters {
  drilldown: DrilldownFilters;
  intent: string;
  preset: PositionPreset;
  minImpressions: string;
  search: string;
}

// The typed minimum as a number: 0 when it is not a number or below 0.
export function minimumOf(text: string): number {
  const value = Number(text.trim() === "" ? NaN : text);
  return Number.isFinite(value) ? Math.max(0, value) : 0;
}

function outsidePreset(preset: PositionPreset, position: number): boolean {
  if (preset === "top-3") return position > 3;
  if (preset === "4-10") return position < 4 || position > 10;
  if (preset === "11-20") return position < 11 || position > 20;
  if (preset === "21-50") return position < 21 || position > 50;
  return false;
}

export function rowPasses(row: OpportunityRow, filters: OpportunityFilters): boolean {
  const { drilldown, intent, preset } = filters;
  const range = drilldown.position;
  const keyword = drilldown.query?.toLocaleLowerCase();
  const noDrilldown = !range && !keyword && !drilldown.lowCtr;
  if (noDrilldown && preset === "all" && (row.position < 4 || row.position > 30)) return false;
  if (range && (row.position < range.min || row.position > range.max)) return false;
  if (!range && outsidePreset(preset, row.position)) return false;
  if (keyword && row.query.toLocaleLowerCase() !== keyword) return false;
  if (drilldown.lowCtr && !(row.impressions >= 50 && row.ctrGap > 0)) return false;
  if (intent !== "all" && row.intent !== intent) return false;
  if (row.impressions < minimumOf(filters.minImpressions)) return false;
  const needle = filters.search.trim().toLowerCase();
  if (needle && !`${row.query} ${row.page} ${row.intent} ${row.action}`.toLowerCase().includes(needle)) return false;
  return true;
}

// The preset the position select shows: derived from a drill-down range when one is set.
export function effectivePreset(drilldown: DrilldownFilters, preset: PositionPreset): PositionPreset {
  const range = drilldown.position;
  if (!range) return preset;
  if (range.max === 3) return "top-3";
  if (range.min <= 4 && range.max === 10) return "4-10";
  if (range.min === 11 && range.max === 20) return "11-20";
  if (range.min === 21 && range.max === 50) return "21-50";
  return preset;
}

export type ChipKind = "range" | "keyword" | "lowCtr" | "intent" | "preset" | "impressions";
export interface TrailChip {
  kind: ChipKind;
  label: string;
  value: string;
}

// The chips of the filter trail in their order; empty when no filter is in force.
export function trailChips(filters: Omit<OpportunityFilters, "search">): TrailChip[] {
  const chips: TrailChip[] = [];
  const { drilldown } = filters;
  if (drilldown.position) chips.push({ kind: "range", label: "Position", value: drilldown.position.label });
  if (drilldown.query) chips.push({ kind: "keyword", label: "Keyword", value: drilldown.query });
  if (drilldown.lowCtr) chips.push({ kind: "lowCtr", label: "Performance", value: "CTR gap" });
  if (filters.intent !== "all") chips.push({ kind: "intent", label: "Intent", value: filters.intent });
  if (filters.preset !== "all") chips.push({ kind: "preset", label: "Position", value: filters.preset });
  if (minimumOf(filters.minImpressions) > 0) chips.push({ kind: "impressions", label: "Impressions", value: `≥${filters.minImpressions}` });
  return chips;
}

export interface EmptyContext {
  busy: boolean;
  connected: boolean;
  gscRowCount: number;
  opportunityCount: number;
  property: string;
}

export function opportunityEmptyText({ busy, connected, gscRowCount, opportunityCount, property }: EmptyContext): string {
  if (busy) return "Loading Google data…";
  if (connected && gscRowCount === 0) return `No Search Console rows for ${property}.`;
  if (opportunityCount > 0) return "No rows match the selected filters.";
  if (connected) return "No queries currently rank in the selected position range.";
  return "Load Search Console data.";
}

export type SortDirection = "asc" | "desc";
export interface TableSort {
  id: string;
  direction: SortDirection;
}

// Plain comparison of sort values; missing values compare equal to everything, so such rows keep
// their report order.
function compareValues(a: string | number | undefined, b: string | number | undefined): number {
  if (a === undefined || b === undefined) return 0;
  return a < b ? -1 : a > b ? 1 : 0;
}

export function stableSort<Row>(rows: Row[], value: (row: Row) => string | number | undefined, direction: SortDirection): Row[] {
  const sign = direction === "desc" ? -1 : 1;
  return rows
    .map((row, index) => ({ row, index, key: value(row) }))
    .sort((a, b) => sign * compareValues(a.key, b.key) || a.index - b.index)
    .map((entry) => entry.row);
}

export const engagedOf = (row: OpportunityRow): number | undefined => row.metric?.engagedSessions ?? row.metric?.engaged;

const kOpportunitySortValues: Record<string, (row: OpportunityRow) => string | number | undefined> = {
  query: (row) => row.query,
  page: (row) => row.page,
  intent: (row) => row.intent,
  clicks: (row) => row.clicks,
  impressions: (row) => row.impressions,
  position: (row) => row.position,
  ctrGap: (row) => row.ctrGap,
  sessions: (row) => row.metric?.sessions,
  engaged: (row) => engagedOf(row),
  conversions: (row) => row.metric?.conversions,
  score: (row) => row.score,
  action: (row) => row.action,
};

export function opportunitySortValue(id: string): (row: OpportunityRow) => string | number | undefined {
  return kOpportunitySortValues[id] ?? kOpportunitySortValues.score;
}

// The filtered rows in the chosen order, every page of them.
export function filteredOpportunities(rows: OpportunityRow[], filters: OpportunityFilters, sort: TableSort): OpportunityRow[] {
  return stableSort(
    rows.filter((row) => rowPasses(row, filters)),
    opportunitySortValue(sort.id),
    sort.direction,
  );
}

export function pageOf<Row>(rows: Row[], page: number, pageSize: number): Row[] {
  return rows.slice(page * pageSize - pageSize, page * pageSize);
}

const kCannibalizationSortValues: Record<string, (row: CannibalizationRow) => string | number | undefined> = {
  query: (row) => row.query,
  urls: (row) => row.pages.length,
  impressions: (row) => row.impressions,
  clicks: (row) => row.clicks,
  position: (row) => row.bestPosition ?? undefined,
  recommendation: (row) => row.recommendation,
};

export function filteredCannibalization(rows: CannibalizationRow[], search: string, sort: TableSort): CannibalizationRow[] {
  const needle = search.trim().toLowerCase();
  const kept = needle
    ? rows.filter((row) => `${row.query} ${row.pages.join(" ")} ${row.recommendation}`.toLowerCase().includes(needle))
    : rows;
  return stableSort(kept, kCannibalizationSortValues[sort.id] ?? kCannibalizationSortValues.query, sort.direction);
}

export const EXPORT_HEADERS = ["Query", "Page", "Clicks", "Impressions", "CTR", "Position", "Intent"];

export function exportCells(rows: OpportunityRow[]): (string | number)[][] {
  return rows.map((row) => [row.query, row.page, row.clicks, row.impressions, row.ctr, row.position, row.intent]);
}

// The three rows with the highest score, equal scores in report order.
export function topOpportunities(rows: OpportunityRow[]): OpportunityRow[] {
  return stableSort(rows, (row) => row.score, "desc").slice(0, 3);
}

// A link target only for http(s) addresses; anything else is shown as text.
export function webLinkOrNull(value: string): string | null {
  return /^https?:\/\//i.test(value.trim()) ? value : null;
}
