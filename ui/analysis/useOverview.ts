// The Overview's data: the selected project, the newest crawl's issue groups and the stored
// recommendations from the core, the Search Console and GA4 rows and the autopilot schedules from
// the cloud service, and the progress of the complete analysis. Optional reads that fail leave
// their panels empty.
import { useCallback, useEffect, useState } from "react";
import { cloudRequest } from "../lib/cloud";
import { invoke } from "../lib/invoke";
import { cachedCrawls, cachedRecommendations } from "../lib/promiseCache";
import type { CrawlSummary } from "./analysisApi";
import type { BacklogItem } from "./backlog";
import { subscribeAnalysisProgress, type AnalysisProgress, type Recommendation } from "./completeAnalysis";
import { ga4DailyRows, gscDailyRows, type DailyPoint, type Ga4Point, type QueryRow, type TrackedPhrase } from "./overviewLogic";
import { loadRequirementsProject, type RequirementsProject } from "./requirementsApi";
import { siteOrigin } from "./completeAnalysis";

export interface Schedule {
  id: string | number;
  projectId?: string | number;
  action?: string;
  name?: string;
  cadence?: string;
}

export interface OverviewData {
  loading: boolean;
  project: RequirementsProject | null;
  urlCount: number | null;
  groups: BacklogItem[];
  recommendations: Recommendation[];
  schedules: Schedule[];
  // False until the cloud's schedules have been read: a toggle before that would be overwritten.
  schedulesLoaded: boolean;
  current: QueryRow[];
  previous: QueryRow[];
  gscDaily: DailyPoint[];
  ga4Daily: Ga4Point[];
  phrases: TrackedPhrase[];
  progress: AnalysisProgress | null;
}

const kDays = 28;
const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);
const rowsOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : listOf<T>((value as { rows?: unknown } | null)?.rows));
const orEmpty = <T>(promise: Promise<T[]>) => promise.catch(() => [] as T[]);
const quiet = <T>(path: string) => cloudRequest<unknown>(path, { silent: true }).then((reply) => rowsOf<T>(reply));

export const phraseKey = (projectId: string) => `tracked-keywords:${projectId}`;

export function readPhrases(projectId: string): TrackedPhrase[] {
  try {
    const parsed = JSON.parse(window.localStorage.getItem(phraseKey(projectId)) ?? "[]");
    return Array.isArray(parsed) ? parsed.filter((entry) => typeof entry?.phrase === "string") : [];
  } catch {
    return [];
  }
}

const kEmpty: OverviewData = {
  loading: true,
  project: null,
  urlCount: null,
  groups: [],
  recommendations: [],
  schedules: [],
  schedulesLoaded: false,
  current: [],
  previous: [],
  gscDaily: [],
  ga4Daily: [],
  phrases: [],
  progress: null,
};

export function useOverview() {
  const [data, setData] = useState<OverviewData>(kEmpty);
  const merge = useCallback((update: Partial<OverviewData>) => setData((old) => ({ ...old, ...update })), []);

  const loadCrawlEvidence = useCallback(async (projectId: string, force: boolean) => {
    const [crawls, recommendations] = await Promise.all([
      cachedCrawls<CrawlSummary[]>(projectId, force),
      cachedRecommendations<Recommendation[]>(projectId, force),
    ]);
    const newest = listOf<CrawlSummary>(crawls)[0];
    return {
      urlCount: newest ? newest.urlCount : null,
      groups: listOf<BacklogItem>(newest?.issueGroups),
      recommendations: listOf<Recommendation>(recommendations),
    };
  }, []);

  useEffect(() => {
    let live = true;
    const set = (update: Partial<OverviewData>) => live && merge(update);
    (async () => {
      const project = await loadRequirementsProject(false);
      if (!project) return set({ loading: false, project: null });
      const id = String(project.id);
      set({ project, phrases: readPhrases(id) });
      set({ ...(await loadCrawlEvidence(id, false)), loading: false });
      const settings = (await cloudRequest<{ gscProperty?: string; ga4Property?: string }>("/settings")) ?? {};
      const gsc = settings.gscProperty ? encodeURIComponent(settings.gscProperty) : "";
      const ga4 = settings.ga4Property ? encodeURIComponent(settings.ga4Property) : "";
      // The Lighthouse run only warms the stored report; its result is not shown here.
      void invoke("run_local_lighthouse", { projectId: id, url: siteOrigin(project.domain ?? ""), force: false }).catch(() => undefined);
      const [current, previous, gscDaily, ga4Daily, schedules] = await Promise.all([
        gsc ? orEmpty(quiet<QueryRow>(`/keywords/gsc?property=${gsc}&days=${kDays}`)) : [],
        gsc ? orEmpty(quiet<QueryRow>(`/keywords/gsc?property=${gsc}&days=${kDays}&period=previous`)) : [],
        gsc ? orEmpty(quiet<never>(`/integrations/google/data?service=gsc&property=${gsc}&dimension=date`)) : [],
        ga4 ? orEmpty(quiet<never>(`/integrations/google/data?service=ga4&property=${ga4}&dimension=date&organic=true`)) : [],
        orEmpty(quiet<Schedule>("/schedules")),
      ]);
      set({
        current,
        previous,
        gscDaily: gscDailyRows(gscDaily),
        ga4Daily: ga4DailyRows(ga4Daily),
        schedules: schedules.filter((s) => String(s.projectId ?? "") === id && s.action === "seo-autopilot"),
        schedulesLoaded: true,
      });
    })().catch(() => set({ loading: false }));
    return () => {
      live = false;
    };
  }, [merge, loadCrawlEvidence]);

  // The analysis progress of this project; a finished run reloads the crawl evidence.
  const projectId = data.project ? String(data.project.id) : "";
  useEffect(() => {
    if (projectId === "") return undefined;
    let live = true;
    let wasRunning = false;
    const stop = subscribeAnalysisProgress((progress) => {
      if (progress.projectId !== "" && progress.projectId !== projectId) return;
      merge({ progress });
      const finished = !progress.running && progress.progress === 100;
      if (finished && (wasRunning || progress.reportId !== undefined)) {
        loadCrawlEvidence(projectId, true).then((evidence) => live && merge(evidence), () => undefined);
      }
      wasRunning = progress.running;
    });
    return () => {
      live = false;
      stop();
    };
  }, [projectId, merge, loadCrawlEvidence]);

  return { data, merge };
}
