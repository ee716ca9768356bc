// The calls of the market-watch views: the cloud service's update feed, impact analyses and
// tracked AI-visibility prompts, and the core's selected project, Google properties and URL opener.
import { cloudRequest } from "../../lib/cloud";
import { invoke } from "../../lib/invoke";
import { cachedRemote, cachedSelectedProject } from "../../lib/promiseCache";
import { kAlgorithmUpdatesLifetimeMs, type AlgorithmImpact, type AlgorithmUpdate } from "./algorithmMonitor";
import type { TrackedPrompt, VisibilityResult } from "./aiVisibility";

export const loadSelectedProject = () => cachedSelectedProject<string | null>().then((id) => id ?? "");

export const loadProjectGoogleProperties = (projectId: string) =>
  invoke<{ gscProperty?: string; ga4Property?: string }>("load_project_google_properties", { projectId });

export const openUrl = (url: string) => invoke<null>("plugin:opener|open_url", { url });

// The feed is kept for a day; a forced load always asks the service, past any cache in between.
export const fetchAlgorithmUpdates = (force = false) =>
  cachedRemote(
    "algorithm-updates",
    () => cloudRequest<{ updates?: AlgorithmUpdate[] }>(force ? `/algorithm/updates?force=1&t=${Date.now()}` : "/algorithm/updates"),
    kAlgorithmUpdatesLifetimeMs,
    force,
  );

export const fetchAlgorithmImpact = (gscProperty: string, updateId: string) =>
  cloudRequest<AlgorithmImpact>(
    `/algorithm/impact?property=${encodeURIComponent(gscProperty)}&incident=${encodeURIComponent(updateId)}`,
  );

export const listTrackedPrompts = () => cloudRequest<TrackedPrompt[]>("/visibility/prompts");

export const listVisibilityResults = (projectId: string) =>
  cloudRequest<VisibilityResult[]>(`/visibility/results?projectId=${encodeURIComponent(projectId)}`);

export const addTrackedPrompt = (input: { projectId: number; prompt: string; engines: string[]; competitors: string[] }) =>
  cloudRequest<unknown>("/visibility/prompts", { method: "POST", body: JSON.stringify(input) });

export const runTrackedPrompt = (promptId: number | string) =>
  cloudRequest<unknown>(`/visibility/prompts/${encodeURIComponent(String(promptId))}/run`, { method: "POST" });

export const deleteTrackedPrompt = (promptId: number | string) =>
  cloudRequest<unknown>(`/visibility/prompts/${encodeURIComponent(String(promptId))}`, { method: "DELETE" });
