// The shell's updater and process service, as the update button uses them.
import { invoke, listen } from "../lib/invoke";

// An update the shell's check offers; `rid` names it for the download.
export interface Update {
  rid: number;
  currentVersion: string;
  version: string;
  date?: string;
  body?: string;
  rawJson?: unknown;
}

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished"; data: Record<string, never> };

// The event on which the shell reports a download's progress, tagged with the update's `rid`.
const kProgressEvent = "quillon-update-progress";
const kCheckTimeoutMs = 10_000;

let pendingUpdateCheck: Promise<Update | null> | null = null;

// Runs the shell's update check; while one is pending every caller shares it.
export function checkForUpdate(): Promise<Update | null> {
  if (!pendingUpdateCheck) {
    const check = invoke<Update | null>("plugin:updater|check", { timeout: kCheckTimeoutMs });
    pendingUpdateCheck = check;
    const forget = () => {
      if (pendingUpdateCheck === check) pendingUpdateCheck = null;
    };
    check.then(forget, forget);
  }
  return pendingUpdateCheck;
}

// Downloads and installs the update, handing its progress events to `onEvent`.
export async function downloadAndInstall(update: Update, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const stop = await listen(kProgressEvent, (payload) => {
    const message = payload as { rid?: number } & DownloadEvent;
    if (message && message.rid === update.rid) onEvent({ event: message.event, data: message.data } as DownloadEvent);
  });
  try {
    await invoke<null>("plugin:updater|download_and_install", { rid: update.rid });
  } finally {
    stop();
  }
}

// Restarts the application; the call does not come back when the restart succeeds.
export function relaunch(): Promise<void> {
  return invoke<void>("plugin:process|restart");
}

// "v." followed by the version without a leading "v" or "v.".
export function formatVersionLabel(version: string): string {
  return `v.${version.replace(/^v\.?/, "")}`;
}
