// Crawl rows for the analysis tests: an indexable HTML page with empty texts, changed by `fields`.
import type { CrawlRow } from "../crawl/api";

export function crawlRow(fields: Partial<CrawlRow> = {}): CrawlRow {
  return {
    url: "https://example.com/",
    status: 200,
    contentType: "text/html",
    title: "",
    description: "",
    h1: "",
    canonical: "",
    wordCount: 0,
    depth: 0,
    internalLinks: 0,
    externalLinks: 0,
    indexability: "Indexable",
    ...fields,
  };
}
