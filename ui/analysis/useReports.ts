// Data hook of the Reports view: the selected project and its stored reports. A failed reload
// keeps the list shown before and hands back the message.
import { useCallback, useEffect, useRef, useState } from "react";
import { messageOf } from "../lib/loadable";
import { listReports, loadSelectedProjectId, type StoredReport } from "./analysisApi";

export interface ReportsState {
  loading: boolean;
  projectId: string;
  reports: StoredReport[];
}

export function useReports(onError: (message: string) => void) {
  const [state, setState] = useState<ReportsState>({ loading: true, projectId: "", reports: [] });
  const live = useRef(true);
  const errorRef = useRef(onError);
  errorRef.current = onError;

  const reload = useCallback(async (projectId?: string) => {
    try {
      const id = projectId ?? (await loadSelectedProjectId());
      const reports = id ? await listReports(id) : [];
      if (live.current) setState({ loading: false, projectId: id, reports });
    } catch (error) {
      if (!live.current) return;
      setState((current) => ({ ...current, loading: false }));
      errorRef.current(messageOf(error));
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void reload();
    return () => {
      live.current = false;
    };
  }, [reload]);

  return { state, reload };
}
