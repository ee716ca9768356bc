// The top bar's update button: checks for an update at mount, and on a click checks again or
// downloads and installs the offered update, then restarts the application.
import { Download, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { checkForUpdate, downloadAndInstall, formatVersionLabel, relaunch, type Update } from "./updater";

type UpdateState = "idle" | "checking" | "current" | "available" | "downloading" | "restarting" | "unavailable";

const kIdleAfterFailureMs = 4000;

export function UpdateButton() {
  const [state, setState] = useState<UpdateState>("checking");
  const [percent, setPercent] = useState(0);
  const update = useRef<Update | null>(null);
  const live = useRef(true);
  const idleTimer = useRef<ReturnType<typeof setTimeout>>();

  const failed = useCallback((error: unknown) => {
    console.warn("Update check unavailable", error);
    update.current = null;
    if (!live.current) return;
    setState("unavailable");
    clearTimeout(idleTimer.current);
    idleTimer.current = setTimeout(() => live.current && setState("idle"), kIdleAfterFailureMs);
  }, []);

  const check = useCallback(() => {
    setState("checking");
    checkForUpdate().then((found) => {
      update.current = found;
      if (live.current) setState(found ? "available" : "current");
    }, failed);
  }, [failed]);

  useEffect(() => {
    live.current = true;
    check();
    return () => {
      live.current = false;
      clearTimeout(idleTimer.current);
    };
  }, [check]);

  const install = async (found: Update) => {
    setState("downloading");
    setPercent(0);
    let total = 0;
    let downloaded = 0;
    try {
      await downloadAndInstall(found, (event) => {
        if (event.event === "Started") {
          total = event.data.contentLength ?? 0;
        } else if (event.event === "Progress") {
          downloaded += event.data.chunkLength;
        }
        const shown = event.event === "Finished" ? 100 : total > 0 ? Math.min(100, Math.round((downloaded / total) * 100)) : 0;
        if (live.current) setPercent(shown);
      });
      if (live.current) setState("restarting");
      await relaunch();
    } catch (error) {
      failed(error);
    }
  };

  const onClick = () => {
    if (update.current) void install(update.current);
    else check();
  };

  const version = update.current ? formatVersionLabel(update.current.version) : "";
  const label = {
    checking: "Checking…",
    available: `Update to ${version}`,
    downloading: `Updating ${percent > 0 ? `${percent}%` : "…"}`,
    restarting: "Restarting…",
    current: "Up to date",
    unavailable: "Unavailable",
    idle: "Check updates",
  }[state];
  const title =
    state === "unavailable"
      ? "The update service is temporarily unavailable"
      : state === "available"
        ? `Download and install Quillon ${version}`
        : "Check for application updates";
  const busy = state === "checking" || state === "downloading" || state === "restarting" || state === "unavailable";
  const Icon = state === "available" ? Download : RefreshCw;

  return (
    <button
      type="button"
      className={`secondary-button update-button update-button--${state}`}
      title={title}
      disabled={busy}
      onClick={onClick}
    >
      <Icon size={15} aria-hidden />
      {label}
    </button>
  );
}
