// The rules of the Automation and Experiments views that do not draw: the menus, what a schedule
// row says, the body of a new schedule, and the figures of a refresh experiment.

export const WORKFLOWS = [
  { value: "crawl", label: "Crawl reminder" },
  { value: "report", label: "Generate report review" },
  { value: "performance-review", label: "GSC/GA4 performance review" },
  { value: "content-refresh", label: "Content refresh review" },
  { value: "publishing-review", label: "Publishing review" },
];
export const SCHEDULE_CADENCES = [
  { value: "daily", label: "Daily" },
  { value: "weekly", label: "Weekly" },
  { value: "monthly", label: "Monthly" },
  { value: "7-days", label: "7-day check" },
  { value: "30-days", label: "30-day check" },
  { value: "90-days", label: "90-day check" },
];
export const CRAWL_SIZES = [
  { value: "100", label: "100 URLs" },
  { value: "500", label: "500 URLs" },
  { value: "1000", label: "1,000 URLs" },
  { value: "5000", label: "5,000 URLs" },
  { value: "0", label: "Unlimited" },
];
export const RENDERING_MODES = [
  { value: "static", label: "Static HTML" },
  { value: "javascript", label: "JavaScript", description: "Requires the renderer service" },
];

export interface ScheduleForm {
  name: string;
  action: string;
  cadence: string;
  limit: string;
  renderMode: string;
}
export const DEFAULT_SCHEDULE_FORM: ScheduleForm = {
  name: "SEO performance review",
  action: "performance-review",
  cadence: "30-days",
  limit: "500",
  renderMode: "static",
};

export interface ListedSchedule {
  id: string | number;
  name?: string;
  action?: string;
  cadence?: string;
  nextRun?: string;
  lastRun?: string | null;
  config?: { limit?: unknown; renderMode?: unknown } | null;
}

// The project id, held as text, goes out as a JSON number.
export function scheduleBody(projectId: string, form: ScheduleForm) {
  return {
    projectId: Number(projectId),
    name: form.name,
    cadence: form.cadence,
    action: form.action,
    config: form.action === "crawl" ? { limit: Number(form.limit), renderMode: form.renderMode } : {},
  };
}

const localTime = (text: string | undefined | null) => (text ? new Date(text).toLocaleString() : "");

export function scheduleLine(schedule: ListedSchedule): string {
  const line = `${schedule.action ?? ""} · ${schedule.cadence ?? ""} · next ${localTime(schedule.nextRun)}`;
  if (schedule.action !== "crawl") return line;
  const limit = schedule.config?.limit;
  const size = limit === undefined || limit === null ? "500 URLs" : Number(limit) === 0 ? "unlimited" : `${limit} URLs`;
  const rendering = typeof schedule.config?.renderMode === "string" && schedule.config.renderMode ? schedule.config.renderMode : "static";
  return `${line} · ${size} · ${rendering}`;
}

export interface SearchWindowMetrics {
  clicks?: number;
  impressions?: number;
  position?: number;
  ctr?: number;
}
export interface AnalyticsWindowMetrics {
  sessions?: number;
  engagedSessions?: number;
  conversions?: number;
}
export interface ContentExperiment {
  id: string | number;
  url: string;
  releaseDate: string;
  note?: string;
  baseline: SearchWindowMetrics;
  latest: SearchWindowMetrics;
  ga4Baseline?: AnalyticsWindowMetrics;
  ga4Latest?: AnalyticsWindowMetrics;
  lastMeasured?: string;
}

export function percentChange(after: number, before: number): number {
  if (before !== 0) return ((after - before) / before) * 100;
  return after !== 0 ? 100 : 0;
}

export interface MetricRow {
  label: string;
  values: string;
  change?: { text: string; up: boolean; icon: boolean };
}

const n = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const whole = (value: unknown) => n(value).toFixed(0);
const changeOf = (after: unknown, before: unknown, icon: boolean) => {
  const change = percentChange(n(after), n(before));
  return { text: `${change.toFixed(1)}%`, up: change >= 0, icon };
};

export function experimentMetrics(experiment: ContentExperiment): MetricRow[] {
  const { baseline, latest } = experiment;
  const ga4Before = experiment.ga4Baseline ?? {};
  const ga4After = experiment.ga4Latest ?? {};
  return [
    { label: "Clicks", values: `${whole(baseline.clicks)} → ${whole(latest.clicks)}`, change: changeOf(latest.clicks, baseline.clicks, true) },
    {
      label: "GA4 sessions",
      values: `${whole(ga4Before.sessions)} → ${whole(ga4After.sessions)}`,
      change: changeOf(ga4After.sessions, ga4Before.sessions, false),
    },
    { label: "GA4 engaged sessions", values: `${whole(ga4Before.engagedSessions)} → ${whole(ga4After.engagedSessions)}` },
    { label: "GA4 conversions", values: `${whole(ga4Before.conversions)} → ${whole(ga4After.conversions)}` },
    {
      label: "Impressions",
      values: `${whole(baseline.impressions)} → ${whole(latest.impressions)}`,
      change: changeOf(latest.impressions, baseline.impressions, true),
    },
    { label: "Position", values: `${n(baseline.position).toFixed(1)} → ${n(latest.position).toFixed(1)}` },
    { label: "CTR", values: `${(n(baseline.ctr) * 100).toFixed(1)}% → ${(n(latest.ctr) * 100).toFixed(1)}%` },
  ];
}

export const todayUtc = (now = Date.now()) => new Date(now).toISOString().slice(0, 10);

// The error text of the opening: an error object as "{name}: {message}", a plain text as it is.
export function openingErrorText(error: unknown): string {
  if (error instanceof Error) return `${error.name}: ${error.message}`;
  return typeof error === "string" ? error : String(error);
}

// A release date of year-month-day shown as a local date, read as that calendar day.
export function releaseDateText(releaseDate: string): string {
  const match = /^(\d{4})-(\d{2})-(\d{2})/.exec(releaseDate);
  if (!match) return releaseDate;
  return new Date(Number(match[1]), Number(match[2]) - 1, Number(match[3])).toLocaleDateString();
}
