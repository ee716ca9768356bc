// What the Technical Monitoring view derives from the stored monitors and their checks: health,
// due checks, uptime, the merged check list, relative times and the chart's points.
//
// Every stored time is SQLite's CURRENT_TIMESTAMP text, "YYYY-MM-DD HH:MM:SS" in UTC without a
// zone mark. It is read with Date.UTC here, never with Date.parse, which some engines read as
// local time and others not at all.

export interface LocalMonitorSnapshot {
  id: number;
  status: number;
  responseMs: number;
  contentHash: string;
  noindex: boolean;
  error: string;
  createdAt: string;
  changed: boolean;
}

export interface LocalMonitor {
  id: number;
  projectId: string;
  name: string;
  url: string;
  expectedStatus: number;
  intervalMinutes: number;
  alertChannels: string[];
  enabled: boolean;
  createdAt: string;
  latest: LocalMonitorSnapshot | null;
}

export interface LocalMonitorInput {
  projectId: string;
  name: string;
  url: string;
  expectedStatus: number;
  intervalMinutes: number;
  alertChannels: string[];
}

export type Histories = Map<number, LocalMonitorSnapshot[]>;

const kStoredTime = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})(?:\.(\d{1,3}))?Z?$/;

// The instant of a stored UTC time in milliseconds, or NaN when the text is not one.
export function parseUtc(text: string | null | undefined): number {
  const match = kStoredTime.exec((text ?? "").trim());
  if (!match) return Number.NaN;
  const [, y, mo, d, h, mi, s, ms] = match;
  return Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), Number((ms ?? "0").padEnd(3, "0")));
}

export function isMonitorHealthy(monitor: LocalMonitor): boolean {
  const latest = monitor.latest;
  return !!latest && latest.error === "" && latest.status === monitor.expectedStatus && !latest.noindex;
}

export const isPassing = (check: LocalMonitorSnapshot) => check.status >= 200 && check.status < 400;

export function formatRelativeTime(timestamp: string | null | undefined, now: number = Date.now()): string {
  const at = parseUtc(timestamp);
  if (!timestamp || Number.isNaN(at)) return "Not checked";
  const minutes = Math.max(0, Math.round((now - at) / 60_000));
  if (minutes < 1) return "just now";
  if (minutes < 60) return `${minutes} min ago`;
  if (minutes < 1440) return `${Math.round(minutes / 60)} h ago`;
  return new Date(at).toLocaleDateString();
}

// The local time of day of a stored time, for the chart's axis.
export function formatTimeOfDay(timestamp: string): string {
  const at = parseUtc(timestamp);
  return Number.isNaN(at) ? "" : new Date(at).toLocaleTimeString();
}

// A monitor is due when its interval has passed since its latest check; never checked: always.
export function isMonitorDue(monitor: LocalMonitor, now: number = Date.now()): boolean {
  const last = monitor.latest ? parseUtc(monitor.latest.createdAt) : 0;
  const since = Number.isNaN(last) ? 0 : last;
  return now - since >= monitor.intervalMinutes * 60_000;
}

// Every loaded check, newest first; at equal times the lower monitor id first, and one monitor's
// checks in their history's order.
export function allChecks(histories: Histories): LocalMonitorSnapshot[] {
  const entries: { check: LocalMonitorSnapshot; at: number; monitor: number; index: number }[] = [];
  for (const [monitor, history] of histories) {
    history.forEach((check, index) => entries.push({ check, at: parseUtc(check.createdAt) || 0, monitor, index }));
  }
  entries.sort((a, b) => b.at - a.at || a.monitor - b.monitor || a.index - b.index);
  return entries.map((entry) => entry.check);
}

export interface MonitoringSummary {
  checks: LocalMonitorSnapshot[];
  observed: number;
  passing: number;
  uptime: number;
  healthy: number;
  attention: number;
  recent: LocalMonitorSnapshot[]; // the 72 newest, oldest first
}

export function summarize(monitors: LocalMonitor[], histories: Histories): MonitoringSummary {
  const checks = allChecks(histories);
  const passing = checks.filter((check) => check.error === "" && isPassing(check)).length;
  const healthy = monitors.filter(isMonitorHealthy).length;
  const attention = monitors.filter((monitor) => monitor.latest && !isMonitorHealthy(monitor)).length;
  return {
    checks,
    observed: checks.length,
    passing,
    uptime: checks.length === 0 ? 0 : (100 * passing) / checks.length,
    healthy,
    attention,
    recent: checks.slice(0, 72).reverse(),
  };
}

export const formatUptime = (summary: MonitoringSummary) => (summary.observed === 0 ? "—" : `${summary.uptime.toFixed(2)}%`);

export type MonitorTab = "all" | "healthy" | "issues";

export function visibleMonitors(monitors: LocalMonitor[], search: string, tab: MonitorTab): LocalMonitor[] {
  const needle = search.toLowerCase();
  return monitors.filter((monitor) => {
    if (!`${monitor.name}${monitor.url}`.toLowerCase().includes(needle)) return false;
    if (tab === "healthy") return isMonitorHealthy(monitor);
    if (tab === "issues") return !isMonitorHealthy(monitor);
    return true;
  });
}

// The polyline points of the availability chart: values scaled into the 590 × 120 box, the
// normal orientation rising towards the top, the inverted one towards the bottom.
export function chartPoints(values: number[], inverted: boolean): string {
  const hi = Math.max(...values, 1);
  const lo = Math.min(...values, 0);
  const range = Math.max(hi - lo, 1);
  return values
    .map((value, i) => {
      const scaled = ((value - lo) * 75) / range;
      return `${8 + (i * 570) / Math.max(values.length - 1, 1)},${inverted ? 18 + scaled : 100 - scaled}`;
    })
    .join(" ");
}

export type ActivityKind = "bad" | "changed" | "good";

export function activityOf(check: LocalMonitorSnapshot): { kind: ActivityKind; text: string } {
  const kind: ActivityKind = check.error !== "" || check.status >= 400 ? "bad" : check.changed ? "changed" : "good";
  const text = check.error !== "" ? "Endpoint check failed" : check.changed ? "Page content changed" : "Endpoint check passed";
  return { kind, text };
}

export function statusPill(monitor: LocalMonitor): string {
  const latest = monitor.latest;
  if (latest && latest.error !== "") return "Error";
  if (latest) return `${latest.status} ${isMonitorHealthy(monitor) ? "OK" : "Attention"}`;
  return "Pending";
}
