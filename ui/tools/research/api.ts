// The calls of the Keyword Research view: the cloud service's settings and research report, and
// the core's selected project and latest stored crawl.
import { cloudRequest } from "../../lib/cloud";
import { invoke } from "../../lib/invoke";
import { cachedLatestCrawl } from "../../lib/promiseCache";
import type { ResearchSnapshot } from "./researchHelpers";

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
