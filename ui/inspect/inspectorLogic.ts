// What the drawer derives from the crawl's rows: incoming links, the issue list and the texts of
// its figures and link lists.
import type { CrawlRow } from "../lib/crawlRow";
import { rowIssues } from "../lib/crawlRow";
import { formatCount } from "../lib/format";
import type { RedirectHop } from "./api";

function withoutTrailingSlash(url: string): string {
  return url.endsWith("/") ? url.slice(0, -1) : url;
}

// The rows of the shown page that link to `row`, comparing with one trailing slash removed.
export function incomingLinks(row: CrawlRow, rows: CrawlRow[]): CrawlRow[] {
  const target = withoutTrailingSlash(row.url);
  return rows.filter((other) => (other.outgoingUrls ?? []).some((url) => withoutTrailingSlash(url) === target));
}

// The links found on the shown page of results, beside the crawl-wide count of the table.
export function incomingLinksTitle(onPage: number, crawlWide: number | undefined): string {
  const page = `${formatCount(onPage)} on this page of results`;
  return crawlWide === undefined ? `Incoming links (${page})` : `Incoming links (${page}; ${formatCount(crawlWide)} in the whole crawl)`;
}

// The row's own issues as the table counts them; a row the crawl has not classified (no tabs)
// gets the list derived from its fields.
export function inspectorIssues(row: CrawlRow): string[] {
  if ((row.tabs ?? []).length > 0) return rowIssues(row);
  return derivedIssues(row);
}

function derivedIssues(row: CrawlRow): string[] {
  const audit = row.audit ?? {};
  const issues: string[] = [];
  if (row.status !== 200) issues.push(`HTTP status ${row.status}`);
  if (row.indexability !== "Indexable") issues.push(row.indexability);
  if (!row.title) issues.push("Missing title");
  if (!row.description) issues.push("Missing meta description");
  if (!row.h1) issues.push("Missing H1");
  if (!row.canonical) issues.push("Missing canonical");
  issues.push(
    ...(row.securityIssues ?? []),
    ...(audit.structuredDataIssues ?? []),
    ...(audit.hreflangIssues ?? []),
    ...(audit.accessibilityIssues ?? []),
    ...(audit.htmlIssues ?? []),
    ...(audit.ampIssues ?? []),
    ...(audit.grammarIssues ?? []),
  );
  if (audit.grammarError) issues.push(audit.grammarError);
  return issues.filter((issue) => issue !== "");
}

export function hopText(hop: RedirectHop): string {
  const base = `${hop.status} · ${hop.url}`;
  return hop.location ? `${base} → ${hop.location}` : base;
}

export function robotsText(row: CrawlRow): string {
  return [row.robots ?? "", row.xRobotsTag ?? ""].filter((value) => value !== "").join(" · ");
}

export function emissionsText(grams: number | null | undefined): string {
  return `${(typeof grams === "number" && Number.isFinite(grams) ? grams : 0).toFixed(4)} gCO2e`;
}

export function richResultsLink(url: string): string {
  return `https://search.google.com/test/rich-results?url=${encodeURIComponent(url)}`;
}

export function schemaValidatorLink(url: string): string {
  return `https://validator.schema.org/#url=${encodeURIComponent(url)}`;
}

export const kLinkListLimit = 50;
