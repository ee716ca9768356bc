// The Site Crawl view's pure logic: result tabs, saved-segment matching, formatting, the crawl
// options built from the configuration form, hand-overs from other views and export rows.
import { rowIssues } from "../lib/crawlRow";
import { formatCount } from "../lib/format";
import type { CrawlJobStatus, CrawlOptions, CrawlRow, CrawlSegment } from "./api";
import { loginFieldsFromText } from "./sessionLogic";

export { formatCount, rowIssues };

export const RESULT_TABS = [
  "Internal",
  "Issue Pages",
  "Response Codes",
  "Page Titles",
  "Meta Description",
  "H1",
  "H2",
  "Content",
  "Duplicates",
  "Canonicals",
  "Directives",
  "Hreflang",
  "Structured Data",
  "Security",
  "Delivery",
  "Accessibility",
  "HTML Validation",
  "AMP",
  "Spelling & Grammar",
  "JavaScript",
  "Limits",
  "Images",
  "Links",
  "Custom Extraction",
] as const;

export const SEGMENT_FIELDS = ["url", "title", "status", "contentType", "indexability"] as const;
export const SEGMENT_OPERATORS = ["contains", "equals", "startsWith", "regex", "range"] as const;

// The saved table's fixed quick filters.
export const QUICK_FILTERS = [
  { value: "all", label: "All pages" },
  { value: "html", label: "HTML" },
  { value: "indexable", label: "Indexable" },
  { value: "nonindexable", label: "Non-indexable" },
  { value: "issues", label: "With issues" },
];

// Table columns that the saved table can sort by, and the core's sort key for each.
export const SORT_KEYS: Record<string, string> = {
  address: "address",
  status: "status",
  indexability: "indexability",
  words: "words",
  depth: "depth",
  inlinks: "inlinks",
};

export function segmentRowValue(row: CrawlRow, field: string): string {
  if (field === "status") return String(row.status);
  const value = (row as unknown as Record<string, unknown>)[field];
  return typeof value === "string" ? value : "";
}

export function segmentMatches(row: CrawlRow, segment: Pick<CrawlSegment, "field" | "operator" | "value">): boolean {
  const rowValue = segmentRowValue(row, segment.field);
  const wanted = segment.value;
  switch (segment.operator) {
    case "equals":
      return rowValue.toLowerCase() === wanted.toLowerCase();
    case "startsWith":
      return rowValue.toLowerCase().startsWith(wanted.toLowerCase());
    case "regex":
      try {
        return new RegExp(wanted, "i").test(rowValue);
      } catch {
        return false;
      }
    case "range": {
      const pieces = wanted.split("-");
      const low = Number(pieces[0] === "" ? 0 : pieces[0]);
      const high = Number(pieces[1] === undefined || pieces[1] === "" ? 0 : pieces[1]);
      const number = Number(rowValue);
      return Number.isFinite(low) && Number.isFinite(high) && number >= low && number <= high;
    }
    default:
      return rowValue.toLowerCase().includes(wanted.toLowerCase());
  }
}

export function statusClass(status: number): string {
  if (status >= 200 && status < 300) return "crawl-status--ok";
  if (status >= 300 && status < 400) return "crawl-status--redirect";
  return "crawl-status--error";
}

export function statusText(status: number): string {
  return status === 0 ? "Error" : String(status);
}


// Share of the crawl done, 0 to 100: the rows crawled over the URLs the crawl can still reach
// (those discovered, capped by the limit). A completed crawl is full.
export function progressPercent(state: string, crawled: number, discovered: number, limit: number): number {
  if (state === "completed") return 100;
  const reachable = Math.max(crawled, discovered);
  const denominator = limit > 0 ? Math.min(limit, reachable) : reachable;
  if (denominator <= 0) return 0;
  return Math.max(0, Math.min(100, Math.round((crawled / denominator) * 100)));
}

// Seconds since the Unix epoch of a stored crawl's "YYYY-MM-DD HH:MM:SS" time (UTC), or null.
export function storedTimeSeconds(text: string): number | null {
  const match = /^(\d{4})-(\d{2})-(\d{2})[ T](\d{2}):(\d{2}):(\d{2})/.exec(text);
  if (!match) return null;
  const [, y, mo, d, h, mi, se] = match.map(Number);
  return Date.UTC(y, mo - 1, d, h, mi, se) / 1000;
}

// "42 s", "3 min 05 s", "1 h 02 min".
export function formatElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  if (whole < 60) return `${whole} s`;
  const minutes = Math.floor(whole / 60);
  if (minutes < 60) return `${minutes} min ${String(whole % 60).padStart(2, "0")} s`;
  return `${Math.floor(minutes / 60)} h ${String(minutes % 60).padStart(2, "0")} min`;
}

// Pages per second with one decimal, or "—" before a second has passed.
export function pagesPerSecond(crawled: number, seconds: number): string {
  if (seconds < 1) return "—";
  return (crawled / seconds).toLocaleString("en-US", { minimumFractionDigits: 1, maximumFractionDigits: 1 });
}

// The note of a crawl that ended at its URL limit with URLs still waiting, or empty.
export function limitNote(state: string, crawled: number, queued: number, limit: number): string {
  if (state !== "completed" || limit <= 0 || crawled < limit || queued <= 0) return "";
  const urls = queued === 1 ? "URL was" : "URLs were";
  return `The crawl stopped at its limit of ${formatCount(limit)} URLs: ${formatCount(queued)} discovered ${urls} left uncrawled.`;
}

// Whether the row is an HTML page, the only kind of response read as a page.
export function isHtmlRow(row: { contentType?: string }): boolean {
  return (row.contentType ?? "").includes("text/html");
}

export function isActiveJob(job: CrawlJobStatus | null | undefined): boolean {
  return job?.state === "running" || job?.state === "paused";
}

// The configuration form's values: texts as typed, switches as booleans.
export interface CrawlConfigForm {
  userAgent: string;
  timeout: string;
  concurrency: string;
  maxDepth: string;
  respectRobots: boolean;
  renderJavascript: boolean;
  removeQuery: boolean;
  includeRegex: string;
  excludeRegex: string;
  stripParameters: string;
  customRobotsRules: string;
  maxRedirects: string;
  maxPageSizeKb: string;
  maxLinksPerPage: string;
  proxyUrl: string;
  cookies: string;
  loginUrl: string;
  // "name=value" lines
  loginFields: string;
}

export const DEFAULT_CONFIG: CrawlConfigForm = {
  userAgent: "",
  timeout: "",
  concurrency: "",
  maxDepth: "",
  respectRobots: true,
  renderJavascript: false,
  removeQuery: false,
  includeRegex: "",
  excludeRegex: "",
  stripParameters: "",
  customRobotsRules: "",
  maxRedirects: "",
  maxPageSizeKb: "",
  maxLinksPerPage: "",
  proxyUrl: "",
  cookies: "",
  loginUrl: "",
  loginFields: "",
};

// A whole number of at least 0, or undefined for an empty or unreadable entry.
export function parseCount(text: string): number | undefined {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return undefined;
  const value = Number(trimmed);
  return Number.isSafeInteger(value) ? value : undefined;
}

function lines(text: string): string[] {
  return text
    .split(/\r?\n|,/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

// The options sent with a new job; keys left empty in the form are left out, so the crawler's
// defaults apply to them.
export function buildCrawlOptions(form: CrawlConfigForm): CrawlOptions {
  const options: CrawlOptions = {
    respectRobots: form.respectRobots,
    renderJavascript: form.renderJavascript,
    removeQuery: form.removeQuery,
  };
  const text = (key: "userAgent" | "includeRegex" | "excludeRegex" | "proxyUrl" | "cookies" | "loginUrl") => {
    const value = form[key].trim();
    if (value !== "") options[key] = value;
  };
  const count = (key: "timeout" | "concurrency" | "maxDepth" | "maxRedirects" | "maxPageSizeKb" | "maxLinksPerPage") => {
    const value = parseCount(form[key]);
    if (value !== undefined) options[key] = value;
  };
  text("userAgent");
  text("includeRegex");
  text("excludeRegex");
  text("proxyUrl");
  text("cookies");
  text("loginUrl");
  const loginFields = loginFieldsFromText(form.loginFields);
  if (Object.keys(loginFields).length > 0) options.loginFields = loginFields;
  count("timeout");
  count("concurrency");
  count("maxDepth");
  count("maxRedirects");
  count("maxPageSizeKb");
  count("maxLinksPerPage");
  const strip = lines(form.stripParameters);
  if (strip.length > 0) options.stripParameters = strip;
  const robots = form.customRobotsRules
    .split(/\r?\n/)
    .map((line) => line.trim())
    .filter((line) => line !== "");
  if (robots.length > 0) options.customRobotsRules = robots;
  return options;
}

export interface ReviewHandOver {
  tab: string;
  issue: string;
  title: string | null;
  present: boolean;
}

// Takes and removes the hand-over keys another view wrote before switching here.
export function takeReviewHandOver(storage: Storage): ReviewHandOver {
  const tab = storage.getItem("crawl-review-tab");
  const issue = storage.getItem("crawl-review-issue");
  const title = storage.getItem("crawl-review-title");
  storage.removeItem("crawl-review-tab");
  storage.removeItem("crawl-review-issue");
  storage.removeItem("crawl-review-title");
  const known = tab !== null && (RESULT_TABS as readonly string[]).includes(tab);
  return {
    tab: known ? (tab as string) : "Internal",
    issue: issue ?? "all",
    title,
    present: tab !== null || issue !== null || title !== null,
  };
}

export const EXPORT_HEADERS = [
  "URL",
  "Status",
  "Content type",
  "Indexability",
  "Title",
  "Meta description",
  "H1",
  "Canonical",
  "Words",
  "Depth",
  "Inlinks",
  "Response time (ms)",
  "Issues",
];


export function exportCells(row: CrawlRow): (string | number)[] {
  return [
    row.url,
    row.status,
    row.contentType,
    row.indexability,
    row.title,
    row.description,
    row.h1,
    row.canonical,
    row.wordCount,
    row.depth,
    row.inlinks ?? 0,
    row.responseTimeMs ?? 0,
    rowIssues(row).join("; "),
  ];
}

export function exportKind(tab: string): string {
  return slugPart(tab) || "crawl";
}

function slugPart(text: string): string {
  return text.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "");
}
