// The background work of the open application, one tick at a time: refresh the local rule
// cache, run the selected project's due uptime monitors, and measure its due rank trackers. Every
// step is awaited before the next; failures are passed over (the next tick tries again).
import { getSeoRules } from "../../analysis/seoRuleEngine";
import { listLocalMonitors, runLocalMonitor } from "../monitoringApi";
import { isMonitorDue, type LocalMonitor } from "../monitoringLogic";
import { listLocalRankTrackers, loadSelectedProject, saveLocalRankSnapshot, searchSerp } from "./rankApi";
import { findRanking, trackedHost, type LocalRankTracker, type SerpReply } from "./rankLogic";

export const kSchedulerTickMs = 60_000;

export interface SchedulerServices {
  refreshRules: () => Promise<unknown>;
  loadSelectedProject: () => Promise<string | null>;
  listMonitors: (projectId: string) => Promise<LocalMonitor[]>;
  runMonitor: (monitorId: number) => Promise<unknown>;
  listDueTrackers: (projectId: string) => Promise<LocalRankTracker[]>;
  search: (keyword: string, country: string, language: string) => Promise<SerpReply | null>;
  saveSnapshot: (trackerId: number, position: number, rankingUrl: string) => Promise<unknown>;
  now: () => number;
}

export const defaultSchedulerServices: SchedulerServices = {
  refreshRules: () => getSeoRules(),
  loadSelectedProject,
  listMonitors: listLocalMonitors,
  runMonitor: runLocalMonitor,
  listDueTrackers: (projectId) => listLocalRankTrackers(projectId, true),
  search: searchSerp,
  saveSnapshot: saveLocalRankSnapshot,
  now: () => Date.now(),
};

export interface BackgroundScheduler {
  tick: () => Promise<void>;
  stop: () => void;
}

export function createBackgroundScheduler(services: SchedulerServices = defaultSchedulerServices): BackgroundScheduler {
  let alive = true;
  let busy = false;

  const measure = async (tracker: LocalRankTracker) => {
    const reply = await services.search(tracker.keyword, tracker.country, tracker.language);
    const { position, rankingUrl } = findRanking(reply, tracker.domain, trackedHost);
    await services.saveSnapshot(tracker.id, position, rankingUrl);
  };

  const work = async () => {
    await services.refreshRules().catch(() => undefined);
    const projectId = String((await services.loadSelectedProject()) ?? "");
    if (projectId === "") return;
    for (const monitor of await services.listMonitors(projectId)) {
      if (!isMonitorDue(monitor, services.now())) continue;
      await services.runMonitor(monitor.id).catch(() => undefined);
    }
    for (const tracker of await services.listDueTrackers(projectId)) {
      // A failed lookup or save stores nothing: the tracker stays due for the next tick.
      await measure(tracker).catch(() => undefined);
    }
  };

  return {
    // Invariant: at most one tick runs; a firing during it returns at once and is not queued.
    async tick() {
      if (!alive || busy) return;
      busy = true;
      try {
        await work();
      } catch {
        // A failed list ends the tick without a message; the next one runs on time.
      } finally {
        busy = false;
      }
    },
    // A running tick goes on to its end; no further tick starts.
    stop() {
      alive = false;
    },
  };
}
