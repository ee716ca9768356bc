// What the Algorithm Monitor shows of the service's update list and impact replies: the stored
// list, the severity badge, the evidence-window length, the delta chips, the sort keys and the
// address of an update's page on the Google Search Status dashboard.

export const ALGORITHM_UPDATES_KEY = "quillon-algorithm-updates";
export const kAlgorithmUpdatesLifetimeMs = 86_400_000;

// Every update's `uri` is a path on this dashboard.
export const kSearchStatusDashboard = "https://status.search.google.com/";

export interface AlgorithmUpdate {
  id: string;
  external_desc?: string;
  begin?: string;
  end?: string;
  status_impact?: string;
  severity?: string;
  uri?: string;
}

export interface ImpactWindow {
  clicks?: number;
  impressions?: number;
  start?: string;
  end?: string;
}

export interface AffectedPage {
  page: string;
  clicksBefore?: number;
  clicksDuring?: number;
  clickDelta?: number;
  positionBefore?: number | null;
  positionDuring?: number | null;
}

export interface AlgorithmImpact {
  risk?: string;
  confidence?: string;
  clickChangePct?: number;
  impressionChangePct?: number;
  before?: ImpactWindow;
  during?: ImpactWindow;
  affectedPages?: AffectedPage[];
  actions?: string[];
  disclaimer?: string;
}

const kDayMs = 86_400_000;

export function loadStoredAlgorithmUpdates(storage: Pick<Storage, "getItem"> = localStorage): AlgorithmUpdate[] {
  try {
    const value: unknown = JSON.parse(storage.getItem(ALGORITHM_UPDATES_KEY) ?? "");
    return Array.isArray(value) ? (value as AlgorithmUpdate[]) : [];
  } catch {
    return [];
  }
}

export function storeAlgorithmUpdates(updates: AlgorithmUpdate[], storage: Pick<Storage, "setItem"> = localStorage): void {
  try {
    storage.setItem(ALGORITHM_UPDATES_KEY, JSON.stringify(updates));
  } catch {
    // A full or unavailable storage only costs the quick start of the next visit.
  }
}

export const updateName = (update: AlgorithmUpdate) => update.external_desc ?? "";

// "HIGH IMPACT" reads "High impact" with the class "high-impact"; no severity reads "Update".
export function severityBadge(severity: string | undefined | null): { text: string; className: string } {
  const trimmed = (severity ?? "").trim() || "Update";
  const text = trimmed.charAt(0).toUpperCase() + trimmed.slice(1).toLowerCase();
  return { text, className: `table-severity-badge ${trimmed.toLowerCase().replace(/[^a-z]+/g, "-")}` };
}

// Calendar days of one evidence window, both ends counted.
export function evidenceDays(window: ImpactWindow | undefined): number {
  const span = Date.parse(window?.end ?? "") - Date.parse(window?.start ?? "");
  return Number.isFinite(span) ? Math.round(span / kDayMs) + 1 : 0;
}

const timeOf = (text: string | undefined) => {
  const time = Date.parse(text ?? "");
  return Number.isFinite(time) ? time : 0;
};

export const beginSortValue = (update: AlgorithmUpdate) => timeOf(update.begin);

// An update still rolling out has not ended: it sorts after every ended one.
export const endSortValue = (update: AlgorithmUpdate) => (update.end ? timeOf(update.end) : Number.MAX_SAFE_INTEGER);

// A page without a position in a window ranked beyond the first hundred results.
export const positionSortValue = (position: number | null | undefined) => (typeof position === "number" ? position : 101);

export const formatPosition = (position: number | null | undefined) => (typeof position === "number" ? position.toFixed(1) : "—");

export function deltaChip(percent: number | undefined): { text: string; className: string; down: boolean } {
  const value = Number(percent ?? 0);
  const down = value < 0;
  return { text: `${value.toFixed(1)}%`, className: `algorithm-delta ${down ? "down" : "up"}`, down };
}

export const signedDelta = (delta: number | undefined) => {
  const value = Number(delta ?? 0);
  return `${value > 0 ? "+" : ""}${value.toLocaleString()}`;
};

export const localDate = (text: string | undefined) => (text ? new Date(text).toLocaleDateString() : "");
export const localDateTime = (text: string | undefined) => (text ? new Date(text).toLocaleString() : "");

export const updateDescription = (update: AlgorithmUpdate) =>
  `${localDate(update.begin)} · ${update.end ? "Completed" : "Rolling out"}`;

// The dashboard page of an update, or null when its `uri` would lead anywhere else: the path is
// resolved against the dashboard and kept only when the result stays on the dashboard's origin
// and carries no user name or password, so "//evil.example" opens nothing while "@evil.example/x"
// is a path on the dashboard.
export function officialSourceUrl(uri: string | undefined, dashboard = kSearchStatusDashboard): string | null {
  let resolved: URL;
  try {
    resolved = new URL(uri ?? "", dashboard);
  } catch {
    return null;
  }
  if (resolved.origin !== new URL(dashboard).origin || resolved.username !== "" || resolved.password !== "") return null;
  return resolved.href;
}
