// The core commands of the Technical Monitoring view, one typed function each.
import { invoke } from "../lib/invoke";
import type { LocalMonitor, LocalMonitorInput, LocalMonitorSnapshot } from "./monitoringLogic";

export const loadSelectedProject = () => invoke<string | null>("load_selected_project");
export const listLocalMonitors = (projectId: string) => invoke<LocalMonitor[]>("list_local_monitors", { projectId });
export const localMonitorHistory = (monitorId: number) => invoke<LocalMonitorSnapshot[]>("local_monitor_history", { monitorId });
export const createLocalMonitor = (input: LocalMonitorInput) => invoke<number>("create_local_monitor", { input });
export const runLocalMonitor = (monitorId: number) => invoke<LocalMonitorSnapshot>("run_local_monitor", { monitorId });
export const deleteLocalMonitor = (monitorId: number) => invoke<null>("delete_local_monitor", { monitorId });
