// The core commands and the cloud call of rank tracking, one typed function each.
import { cloudRequest } from "../../lib/cloud";
import { invoke } from "../../lib/invoke";
import { serpSearchPath, type LocalRankTracker, type SerpReply } from "./rankLogic";

export const loadSelectedProject = () => invoke<string | null>("load_selected_project");
export const listLocalRankTrackers = (projectId: string, dueOnly: boolean) =>
  invoke<LocalRankTracker[]>("list_local_rank_trackers", { projectId, dueOnly });
export const createLocalRankTracker = (projectId: string, keyword: string, domain: string, country: string, language: string) =>
  invoke<number>("create_local_rank_tracker", { projectId, keyword, domain, country, language });
export const saveLocalRankSnapshot = (trackerId: number, position: number, rankingUrl: string) =>
  invoke<null>("save_local_rank_snapshot", { trackerId, position, rankingUrl });
export const deleteLocalRankTracker = (trackerId: number) => invoke<null>("delete_local_rank_tracker", { trackerId });

// Not silent: a failed lookup also shows the cloud client's own notice.
export const searchSerp = (keyword: string, country: string, language: string) =>
  cloudRequest<SerpReply | null>(serpSearchPath(keyword, country, language));
