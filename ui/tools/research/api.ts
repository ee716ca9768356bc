// The calls of the Keyword Research view: the cloud service's settings and research report, and
// the core's selected project and latest stored crawl.
import { cloudRequest } from "../../lib/cloud";
import { invoke } from "../../lib/invoke";
import { cachedLatestCrawl } from "../../lib/promiseCache";
import type { ResearchSnapshot } from "./researchHelpers";
import { insightFromHtml, type contentRequestBody, type ContentOpportunity, type SerpPageInsight, type SerpResponse } from "./serpHelpers";

export interface ResearchSettings {
  gscProperty?: string;
  ga4Property?: string;
}

export const getResearchSettings = () => cloudRequest<ResearchSettings | null>("/settings");

export function getResearchReport(gscProperty: string, ga4Property: string) {
  const ga4 = ga4Property ? `&ga4Property=${encodeURIComponent(ga4Property)}` : "";
  return cloudRequest<ResearchSnapshot | null>(`/research/opportunities?property=${encodeURIComponent(gscProperty)}${ga4}`);
}

export const loadSelectedProject = () => invoke<string | null>("load_selected_project", {});

export const latestCrawlRows = (projectId: string) => cachedLatestCrawl<unknown[]>(projectId);

export function searchSerp(query: string, country: string, language: string, device: string) {
  const params = `q=${encodeURIComponent(query)}&country=${encodeURIComponent(country)}&language=${encodeURIComponent(language)}&device=${encodeURIComponent(device)}`;
  return cloudRequest<SerpResponse | null>(`/serp/search?${params}`);
}

// Fetches one page through the core (never rendered) and reads what it shows.
export async function analyzeSerpPage(url: string): Promise<SerpPageInsight> {
  const inspection = await invoke<{ sourceHtml?: string } | null>("inspect_url_html", { url, renderJavascript: false });
  return insightFromHtml(url, inspection?.sourceHtml ?? "");
}

export const requestContentOpportunities = (body: ReturnType<typeof contentRequestBody>) =>
  cloudRequest<{ opportunities?: ContentOpportunity[] } | null>("/ai/content-opportunities", { method: "POST", body: JSON.stringify(body) });
