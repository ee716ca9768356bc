// A crawl row as the core sends it, and what every view that shows rows reads off it: the Site
// Crawl view and the URL inspector.

export interface TechnicalAudit {
  hreflangIssues?: string[];
  structuredDataIssues?: string[];
  accessibilityIssues?: string[];
  crawlLimitIssues?: string[];
  htmlIssues?: string[];
  ampIssues?: string[];
  grammarIssues?: string[];
  grammarError?: string;
}

export interface CrawlRow {
  url: string;
  status: number;
  contentType: string;
  title: string;
  description: string;
  h1: string;
  h2?: string;
  canonical: string;
  wordCount: number;
  depth: number;
  internalLinks: number;
  externalLinks: number;
  inlinks?: number;
  indexability: string;
  robots?: string;
  xRobotsTag?: string;
  sizeBytes?: number;
  responseTimeMs?: number;
  cdnProvider?: string;
  carbonEstimateGrams?: number | null;
  finalUrl?: string;
  outgoingUrls?: string[];
  externalOutgoingUrls?: string[];
  securityIssues?: string[];
  javascriptErrors?: string[];
  audit?: TechnicalAudit;
  customExtractions?: Record<string, string>;
  tabs?: string[];
  issues?: Record<string, string[]>;
}

// The issue labels of a row: those of one result tab, or for "Internal" (or none) every tab's,
// each as "Tab: label", without the "Issue Pages" summary.
export function rowIssues(row: CrawlRow, tab?: string): string[] {
  const issues = row.issues ?? {};
  if (tab && tab !== "Internal") return issues[tab] ?? [];
  return Object.entries(issues).flatMap(([name, labels]) => (name === "Issue Pages" ? [] : labels.map((l) => `${name}: ${l}`)));
}
