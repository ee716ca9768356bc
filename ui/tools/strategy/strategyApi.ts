// The calls of the Cluster Lab and Site Strategy views: the selected project and latest crawl from
// the core, the search-result lookup, the user settings and Search Console rows from the cloud.
import type { CrawlRow } from "../../lib/crawlRow";
import { cloudRequest } from "../../lib/cloud";
import { invoke } from "../../lib/invoke";
import { cachedLatestCrawl } from "../../lib/promiseCache";
import type { GscRow } from "./siteStrategy";

export const loadSelectedProject = () => invoke<string | null>("load_selected_project", {}).then((id) => (id ? String(id) : ""));

export const loadLatestCrawlRows = (projectId: string) =>
  cachedLatestCrawl<CrawlRow[]>(projectId).then((rows) => (Array.isArray(rows) ? rows : []));

// The first 10 organic results of one keyword, with the service's default market.
export const searchTopTen = (keyword: string) => cloudRequest<unknown>(`/serp/search?q=${encodeURIComponent(keyword)}&limit=10&singlePage=1`);

export const loadGscPropertySetting = () =>
  cloudRequest<{ gscProperty?: unknown } | null>("/settings").then((settings) =>
    typeof settings?.gscProperty === "string" ? settings.gscProperty : settings?.gscProperty ? String(settings.gscProperty) : "",
  );

export const loadGscRows = (property: string) =>
  cloudRequest<{ rows?: unknown } | null>(`/keywords/gsc?property=${encodeURIComponent(property)}`).then((reply) =>
    Array.isArray(reply?.rows) ? (reply.rows as GscRow[]) : [],
  );
