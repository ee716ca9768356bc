// Whether the cloud service answers: checked at mount, every 10 seconds and when the browser
// comes back online; the browser's "offline" event turns it offline at once.
import { useEffect, useState } from "react";
import { checkCloudHealth } from "../lib/cloud";

export type ConnectionState = "checking" | "online" | "offline";

export function useConnectionState(intervalMs = 10_000): ConnectionState {
  const [state, setState] = useState<ConnectionState>("checking");
  useEffect(() => {
    let live = true;
    const check = () => {
      if (!navigator.onLine) {
        setState("offline");
        return;
      }
      checkCloudHealth().then((healthy) => live && setState(healthy ? "online" : "offline"));
    };
    const onOffline = () => setState("offline");
    const onOnline = () => {
      setState("checking");
      check();
    };
    check();
    const timer = setInterval(check, intervalMs);
    window.addEventListener("offline", onOffline);
    window.addEventListener("online", onOnline);
    return () => {
      live = false;
      clearInterval(timer);
      window.removeEventListener("offline", onOffline);
      window.removeEventListener("online", onOnline);
    };
  }, [intervalMs]);
  return state;
}
