// Pure helpers of the Settings view: byte counts, the crawler defaults' form values, and what a
// save sends.

export function formatBytes(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 B";
  const units = ["B", "KB", "MB", "GB", "TB"];
  let value = bytes;
  let unit = 0;
  while (value >= 1024 && unit < units.length - 1) {
    value /= 1024;
    unit += 1;
  }
  const shown = value < 10 && unit > 0 ? value.toFixed(1) : String(Math.round(value));
  return `${shown} ${units[unit]}`;
}

export interface CrawlerForm {
  userAgent: string;
  timeout: string;
  maxUrls: string;
  maxDepth: string;
  includeRegex: string;
  excludeRegex: string;
  respectRobots: boolean;
  removeQuery: boolean;
  customHeaders: string;
  concurrency: string;
}

export const DEFAULT_CRAWLER_SETTINGS: CrawlerForm = {
  userAgent: "Quillon/0.1",
  timeout: "20",
  maxUrls: "500",
  maxDepth: "0",
  includeRegex: "",
  excludeRegex: "",
  respectRobots: true,
  removeQuery: false,
  customHeaders: "",
  concurrency: "4",
};

const kNumberKeys = ["timeout", "maxUrls", "maxDepth", "concurrency"] as const;

export function formFromSettings(settings: Record<string, unknown>): CrawlerForm {
  const form = { ...DEFAULT_CRAWLER_SETTINGS };
  for (const key of Object.keys(form) as (keyof CrawlerForm)[]) {
    const value = settings[key];
    if (value === undefined || value === null) continue;
    if (key === "respectRobots" || key === "removeQuery") form[key] = Boolean(value);
    else form[key] = String(value);
  }
  return form;
}

// The loaded settings overwritten by every form field, the numbers as numbers (an emptied field
// is 0).
export function settingsFromForm(loaded: Record<string, unknown>, form: CrawlerForm): Record<string, unknown> {
  const next: Record<string, unknown> = { ...loaded, ...form };
  for (const key of kNumberKeys) {
    const number = Number(form[key]);
    next[key] = Number.isFinite(number) ? number : 0;
  }
  return next;
}

// A bar's width in percent: part of total, 0 without a total, at most 100.
export function percentOf(part: number, total: number): number {
  if (!(total > 0)) return 0;
  return Math.min(100, Math.max(0, (part / total) * 100));
}
