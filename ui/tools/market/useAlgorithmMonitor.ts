// The Algorithm Monitor's data: the update feed (shown from local storage at once, refreshed
// from the day-long cache or, forced, from the service), the project's Search Console property,
// the selected update and its impact, one busy flag and one error line.
import { useCallback, useEffect, useRef, useState } from "react";
import { messageOf } from "../../lib/loadable";
import { fetchAlgorithmImpact, fetchAlgorithmUpdates, loadProjectGoogleProperties, loadSelectedProject, openUrl } from "./api";
import {
  loadStoredAlgorithmUpdates,
  officialSourceUrl,
  storeAlgorithmUpdates,
  type AlgorithmImpact,
  type AlgorithmUpdate,
} from "./algorithmMonitor";

export const kNoPropertyMessage = "Select and save a Search Console property in Settings first.";

async function loadGscProperty(): Promise<string> {
  const projectId = await loadSelectedProject();
  if (projectId === "") return "";
  return (await loadProjectGoogleProperties(projectId))?.gscProperty ?? "";
}

export function useAlgorithmMonitor() {
  const [updates, setUpdates] = useState<AlgorithmUpdate[]>(() => loadStoredAlgorithmUpdates());
  const [selectedId, setSelectedId] = useState<string>(() => loadStoredAlgorithmUpdates()[0]?.id ?? "");
  const [property, setProperty] = useState("");
  const [impact, setImpact] = useState<AlgorithmImpact | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const live = useRef(true);
  const shown = useRef(updates);
  shown.current = updates;

  const loadFeed = useCallback(async (force: boolean) => {
    // A stored list stays on screen quietly while it is refreshed.
    if (force || shown.current.length === 0) setBusy(true);
    setError("");
    try {
      const [reply, gscProperty] = await Promise.all([fetchAlgorithmUpdates(force), loadGscProperty()]);
      if (!live.current) return;
      const list = Array.isArray(reply?.updates) ? reply.updates : [];
      setUpdates(list);
      storeAlgorithmUpdates(list);
      setSelectedId((current) => (current !== "" ? current : (list[0]?.id ?? "")));
      setProperty(gscProperty);
    } catch (failure) {
      if (live.current) setError(messageOf(failure));
    } finally {
      if (live.current) setBusy(false);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void loadFeed(false);
    return () => {
      live.current = false;
    };
  }, [loadFeed]);

  const analyze = useCallback(async () => {
    if (property === "") {
      setError(kNoPropertyMessage);
      return;
    }
    setBusy(true);
    setError("");
    try {
      const reply = await fetchAlgorithmImpact(property, selectedId);
      if (live.current) setImpact(reply ?? {});
    } catch (failure) {
      if (live.current) setError(messageOf(failure));
    } finally {
      if (live.current) setBusy(false);
    }
  }, [property, selectedId]);

  const select = useCallback((id: string) => {
    setSelectedId(id);
    setImpact(null);
  }, []);

  const openSource = useCallback((update: AlgorithmUpdate) => {
    const url = officialSourceUrl(update.uri);
    if (url) openUrl(url).catch((failure: unknown) => live.current && setError(messageOf(failure)));
  }, []);

  return { updates, selectedId, property, impact, busy, error, refresh: () => loadFeed(true), analyze, select, openSource };
}
