// The cloud-service calls of the Autopilot view, one function each. Ids in paths and queries are
// URL-encoded; the project id goes out as a JSON number.
import { gscRowsOf } from "../../frame/scheduledTasks";
import { cloudRequest } from "../../lib/cloud";
import { cachedLatestCrawl, cachedSelectedProject } from "../../lib/promiseCache";
import type { GscQueryRow, ProposalCrawlRow } from "./autopilotProposals";
import type { AutopilotRecommendation, Cadence } from "./autopilotView";

export interface AutopilotProject {
  id: string | number;
  name?: string;
  domain?: string;
}
export interface AutopilotReport {
  id: string | number;
  projectId?: string | number;
  name?: string;
  createdAt?: string;
  content?: string;
}
export interface AutopilotSchedule {
  id: string | number;
  projectId?: string | number;
  action?: string;
  cadence?: string;
  nextRun?: string;
}
type Settings = Record<string, unknown>;

const enc = (value: string | number) => encodeURIComponent(String(value));
const post = <T>(path: string, body: unknown) => cloudRequest<T>(path, { method: "POST", body: JSON.stringify(body) });
const listOf = <T>(value: unknown): T[] => (Array.isArray(value) ? (value as T[]) : []);

export const numericProjectId = (projectId: string) => (/^\d+$/.test(projectId) ? Number(projectId) : projectId);
export const sameProject = (a: unknown, projectId: string) => a !== undefined && a !== null && String(a) === String(numericProjectId(projectId));

export const loadSelectedProject = () => cachedSelectedProject<string | null>().then((id) => id ?? "");
export const listProjects = () => cloudRequest<AutopilotProject[]>("/projects").then(listOf<AutopilotProject>);
export const listReports = (silent = false) => cloudRequest<AutopilotReport[]>("/reports", { silent }).then(listOf<AutopilotReport>);
export const readSettings = () => cloudRequest<Settings>("/settings").then((value) => value ?? {});
export const writeSettings = (settings: Settings) =>
  cloudRequest<Settings>("/settings", { method: "PUT", body: JSON.stringify(settings) }).then((value) => value ?? settings);
export const readGoogleStatus = () => cloudRequest<{ gsc?: { connected?: boolean } }>("/integrations/google/status");
export const listSchedules = () => cloudRequest<AutopilotSchedule[]>("/schedules").then(listOf<AutopilotSchedule>);
export const listRecommendations = (projectId: string) =>
  cloudRequest<AutopilotRecommendation[]>(`/autopilot/recommendations?projectId=${enc(projectId)}`).then(listOf<AutopilotRecommendation>);
export const loadLatestCrawlRows = (projectId: string) =>
  cachedLatestCrawl<ProposalCrawlRow[] | null>(projectId).then(listOf<ProposalCrawlRow>);
export const loadGscRows = (property: string): Promise<GscQueryRow[]> =>
  cloudRequest<{ rows?: unknown[] }>(`/keywords/gsc?property=${enc(property)}`).then(gscRowsOf);

export const createAutopilotSchedule = (projectId: string, cadence: Cadence) =>
  post<AutopilotSchedule>("/schedules", {
    projectId: numericProjectId(projectId),
    name: "SEO Autopilot full audit",
    cadence,
    action: "seo-autopilot",
  });
export const deleteSchedule = (id: string | number) => cloudRequest<unknown>(`/schedules/${enc(id)}`, { method: "DELETE" });

export const reviewRecommendation = (id: string | number, approve: boolean) =>
  post<unknown>(`/autopilot/recommendations/${enc(id)}/review`, {
    decision: approve ? "approve" : "reject",
    note: approve ? "Approved for editorial review." : "Rejected by reviewer.",
  });
export const publishRecommendation = (id: string | number) => post<unknown>(`/autopilot/recommendations/${enc(id)}/publish`, {});
export const measureExperiment = (experimentId: string | number) => post<unknown>(`/experiments/${enc(experimentId)}/measure`, {});
export const saveOutcome = (id: string | number, outcome: unknown) =>
  post<unknown>(`/autopilot/recommendations/${enc(id)}/measure`, { outcome });

