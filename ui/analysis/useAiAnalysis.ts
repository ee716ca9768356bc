// Data hook of the AI Analysis view: the selected project's newest crawl (or the live rows of its
// running crawl), the crawl before it as the baseline, and the stored issue groups. Reloads when
// another view announces a project change.
import { useCallback, useEffect, useRef, useState } from "react";
import type { CrawlJobStatus, CrawlRow } from "../crawl/api";
import type { Loadable } from "../lib/loadable";
import { getCrawlJob, getLiveCrawlRows, listCrawls, loadCrawl, loadLatestCrawl, loadSelectedProjectId } from "./analysisApi";
import type { BacklogItem } from "./backlog";

export interface AnalysisData {
  projectId: string;
  rows: CrawlRow[];
  baseline: CrawlRow[];
  // 0 while the live rows of a crawl job are shown
  crawlId: number;
  groups: BacklogItem[];
  // the job whose live rows are shown, or null
  liveJob: CrawlJobStatus | null;
}

const kLiveStates = ["running", "paused", "interrupted"];

export const emptyAnalysis = (projectId: string): AnalysisData => ({
  projectId,
  rows: [],
  baseline: [],
  crawlId: 0,
  groups: [],
  liveJob: null,
});

export async function loadAnalysis(projectId: string): Promise<AnalysisData> {
  if (!projectId) return emptyAnalysis("");
  const [latest, crawls, job] = await Promise.all([
    loadLatestCrawl(projectId),
    listCrawls(projectId),
    getCrawlJob(projectId).catch(() => null),
  ]);
  if (job && kLiveStates.includes(job.state) && job.urlCount > 0) {
    const live = await getLiveCrawlRows(projectId).catch(() => [] as CrawlRow[]);
    if (live.length > 0) return { projectId, rows: live, baseline: latest, crawlId: 0, groups: [], liveJob: job };
  }
  const first = crawls[0];
  const second = crawls[1];
  const baseline = second ? await loadCrawl(second.id).catch(() => [] as CrawlRow[]) : [];
  return {
    projectId,
    rows: latest,
    baseline,
    crawlId: first?.id ?? 0,
    groups: Array.isArray(first?.issueGroups) ? first.issueGroups : [],
    liveJob: null,
  };
}

export function useAiAnalysis() {
  const [state, setState] = useState<Loadable<AnalysisData>>({ status: "loading" });
  const round = useRef(0);

  const load = useCallback((projectId?: string) => {
    const mine = ++round.current;
    const work = projectId === undefined ? loadSelectedProjectId() : Promise.resolve(projectId);
    work
      .then(loadAnalysis)
      // A failed load leaves the view empty rather than broken.
      .catch(() => emptyAnalysis(projectId ?? ""))
      .then((value) => {
        if (mine === round.current) setState({ status: "ready", value });
      });
  }, []);

  useEffect(() => {
    load();
    const onChange = (event: Event) => {
      const id = (event as CustomEvent<{ projectId?: string }>).detail?.projectId;
      load(id === undefined || id === null ? undefined : String(id));
    };
    window.addEventListener("quillon-project-change", onChange);
    return () => {
      round.current += 1;
      window.removeEventListener("quillon-project-change", onChange);
    };
  }, [load]);

  // Replaces parts of the loaded data (after an ignore, a re-test or a switch to a newer crawl).
  const update = useCallback((change: (data: AnalysisData) => AnalysisData) => {
    setState((current) => (current.status === "ready" ? { status: "ready", value: change(current.value) } : current));
  }, []);

  return { state, update };
}
