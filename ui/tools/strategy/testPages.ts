// Crawl rows for the strategy tests: an indexable HTML page of https://shop.test with one inlink.
import type { CrawlRow } from "../../lib/crawlRow";

export const kTestSite = "https://shop.test";

export function testPage(path: string, title: string, change: Partial<CrawlRow> = {}): CrawlRow {
  return {
    url: `${kTestSite}${path}`,
    status: 200,
    contentType: "text/html; charset=utf-8",
    title,
    description: "",
    h1: "",
    canonical: "",
    wordCount: 100,
    depth: 1,
    internalLinks: 0,
    externalLinks: 0,
    indexability: "Indexable",
    inlinks: 1,
    outgoingUrls: [],
    ...change,
  };
}
