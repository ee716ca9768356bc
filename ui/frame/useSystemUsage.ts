// The application's live resource figures while the Settings view shows: read at once (busy),
// then every 5 seconds (quietly) until the view closes. A failure keeps the last snapshot.
import { useCallback, useEffect, useRef, useState } from "react";
import { messageOf } from "../lib/loadable";
import { getSystemUsage, type SystemUsageSnapshot } from "./api";

export interface SystemUsageState {
  snapshot: SystemUsageSnapshot | null;
  error: string;
  busy: boolean;
}

export function useSystemUsage(intervalMs = 5000): [SystemUsageState, () => void] {
  const [state, setState] = useState<SystemUsageState>({ snapshot: null, error: "", busy: false });
  const live = useRef(true);

  const read = useCallback((withBusy: boolean) => {
    if (withBusy) setState((current) => ({ ...current, busy: true }));
    getSystemUsage().then(
      (snapshot) => live.current && setState((current) => ({ snapshot, error: "", busy: withBusy ? false : current.busy })),
      (error) =>
        live.current && setState((current) => ({ ...current, error: messageOf(error), busy: withBusy ? false : current.busy })),
    );
  }, []);

  useEffect(() => {
    live.current = true;
    read(true);
    const timer = setInterval(() => read(false), intervalMs);
    return () => {
      live.current = false;
      clearInterval(timer);
    };
  }, [read, intervalMs]);

  const refresh = useCallback(() => read(true), [read]);
  return [state, refresh];
}
