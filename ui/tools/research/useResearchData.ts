// The view's two opening loads: the Search Console and GA4 report (the stored snapshot first,
// then the fresh reply) and the number of rows of the project's latest stored crawl.
import { useEffect, useState } from "react";
import { messageOf } from "../../lib/loadable";
import { getResearchReport, getResearchSettings, latestCrawlRows, loadSelectedProject } from "./api";
import { applyResearchSnapshot, EMPTY_RESEARCH, readStoredSnapshot, researchCacheKey, type ResearchData } from "./researchHelpers";

export interface ResearchDataState {
  data: ResearchData;
  connected: boolean;
  property: string;
  crawlEvidenceCount: number;
}

// `setBusy` and `setError` belong to the view: the SERP analysis shares both.
export function useResearchData(setBusy: (busy: boolean) => void, setError: (message: string) => void): ResearchDataState {
  const [data, setData] = useState<ResearchData>(EMPTY_RESEARCH);
  const [connected, setConnected] = useState(false);
  const [property, setProperty] = useState("");
  const [crawlEvidenceCount, setCrawlEvidenceCount] = useState(0);

  useEffect(() => {
    let live = true;
    const load = async () => {
      setBusy(true);
      setError("");
      setConnected(false);
      try {
        const settings = (await getResearchSettings()) ?? {};
        const gscProperty = String(settings.gscProperty ?? "");
        const ga4Property = String(settings.ga4Property ?? "");
        if (gscProperty === "") throw new Error("Select a Search Console property in Settings first.");
        if (!live) return;
        setProperty(gscProperty);
        const key = researchCacheKey(gscProperty, ga4Property);
        const stored = readStoredSnapshot(localStorage, key);
        if (stored) {
          setData(applyResearchSnapshot(stored));
          setConnected(true);
          setBusy(false);
        }
        const fresh = await getResearchReport(gscProperty, ga4Property);
        if (!live) return;
        setData(applyResearchSnapshot(fresh));
        try {
          localStorage.setItem(key, JSON.stringify(fresh ?? {}));
        } catch {
          // A full or unavailable storage only costs the next opening its head start.
        }
        setConnected(true);
      } catch (error) {
        if (live) setError(messageOf(error) || "Could not load GSC keywords");
      } finally {
        if (live) setBusy(false);
      }
    };
    const countCrawlEvidence = async () => {
      try {
        const projectId = await loadSelectedProject();
        const rows = projectId ? await latestCrawlRows(projectId) : [];
        if (live) setCrawlEvidenceCount(Array.isArray(rows) ? rows.length : 0);
      } catch {
        if (live) setCrawlEvidenceCount(0);
      }
    };
    void load();
    void countCrawlEvidence();
    return () => {
      live = false;
    };
    // The view loads once when it opens; the setters are stable.
  }, []);

  return { data, connected, property, crawlEvidenceCount };
}
