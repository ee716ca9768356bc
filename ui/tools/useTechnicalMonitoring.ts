// Data hook of the Technical Monitoring view: the selected project (read once at mount), its
// monitors and their histories, the one notice line, which action is busy, and the due pass that
// checks due monitors every 30 s while the view is open.
import { useCallback, useEffect, useRef, useState } from "react";
import { messageOf } from "../lib/loadable";
import {
  createLocalMonitor,
  deleteLocalMonitor,
  listLocalMonitors,
  loadSelectedProject,
  localMonitorHistory,
  runLocalMonitor,
} from "./monitoringApi";
import { isMonitorDue, type Histories, type LocalMonitor, type LocalMonitorInput } from "./monitoringLogic";

export const kDuePassMs = 30_000;
export const kCreatedNotice = "Monitor created. Its history is stored only on this device.";
export const kNeedProjectNotice = "Select a project and enter a URL.";

export type Busy = null | "create" | number;

export interface NewMonitor {
  name: string;
  url: string;
  expectedStatus: number;
  intervalMinutes: number;
  alertChannels: string[];
}

export function useTechnicalMonitoring() {
  const [projectId, setProjectId] = useState("");
  const [monitors, setMonitors] = useState<LocalMonitor[]>([]);
  const [histories, setHistories] = useState<Histories>(new Map());
  const [busy, setBusy] = useState<Busy>(null);
  const [notice, setNotice] = useState("");
  const project = useRef("");
  const live = useRef(true);

  const reload = useCallback(async () => {
    const id = project.current;
    if (!id) return;
    let listed: LocalMonitor[];
    try {
      listed = await listLocalMonitors(id);
    } catch (error) {
      if (live.current) setNotice(messageOf(error));
      return;
    }
    const loaded = await Promise.all(listed.map((monitor) => localMonitorHistory(monitor.id).catch(() => [])));
    if (!live.current) return;
    setMonitors(listed);
    setHistories(new Map(listed.map((monitor, i) => [monitor.id, loaded[i]])));
  }, []);

  useEffect(() => {
    live.current = true;
    loadSelectedProject().then(
      (id) => {
        if (!live.current) return;
        project.current = String(id ?? "");
        setProjectId(project.current);
        void reload();
      },
      () => undefined,
    );
    // One pass every 30 s, whether or not the one before has finished.
    const timer = window.setInterval(async () => {
      const id = project.current;
      if (!id) return;
      let listed: LocalMonitor[];
      try {
        listed = await listLocalMonitors(id);
      } catch {
        return;
      }
      for (const monitor of listed) {
        if (!live.current) return;
        if (isMonitorDue(monitor)) await runLocalMonitor(monitor.id).catch(() => undefined);
      }
      if (live.current) await reload();
    }, kDuePassMs);
    return () => {
      live.current = false;
      window.clearInterval(timer);
    };
  }, [reload]);

  // Resolves true when the monitor was created and checked.
  const create = useCallback(
    async (form: NewMonitor): Promise<boolean> => {
      const id = project.current;
      if (!id || form.url.trim() === "") {
        setNotice(kNeedProjectNotice);
        return false;
      }
      setBusy("create");
      try {
        const name = form.name !== "" ? form.name : new URL(form.url).hostname;
        const input: LocalMonitorInput = { projectId: id, ...form, name };
        const created = await createLocalMonitor(input);
        await runLocalMonitor(created);
        await reload();
        setNotice(kCreatedNotice);
        return true;
      } catch (error) {
        setNotice(messageOf(error));
        return false;
      } finally {
        setBusy(null);
      }
    },
    [reload],
  );

  const checkNow = useCallback(
    async (monitorId: number) => {
      setBusy(monitorId);
      try {
        await runLocalMonitor(monitorId);
        await reload();
      } catch (error) {
        setNotice(messageOf(error));
      } finally {
        setBusy(null);
      }
    },
    [reload],
  );

  const remove = useCallback(
    async (monitorId: number) => {
      try {
        await deleteLocalMonitor(monitorId);
      } catch {
        return;
      }
      await reload();
    },
    [reload],
  );

  return { projectId, monitors, histories, busy, notice, reload, create, checkNow, remove };
}
