// The state of the Autopilot view: what it reads when it opens, the per-project settings saved
// 350 ms after each change, the schedule switch and cadence, the report refresh every 15 s and the
// queue actions. It draws nothing.
import { useCallback, useEffect, useRef, useState } from "react";
import { messageOf } from "../../lib/loadable";
import { saveProjectExport } from "../../lib/projectExport";
import * as api from "./autopilotApi";
import type { GscQueryRow, ProposalCrawlRow } from "./autopilotProposals";
import {
  applyStoredSettings,
  DEFAULT_PROJECT_SETTINGS,
  hasOutcome,
  readAutopilotData,
  settingsWithProject,
  storedProjectSettings,
  type AutopilotFinding,
  type AutopilotProjectSettings,
  type AutopilotRecommendation,
  type Cadence,
} from "./autopilotView";

export const kSettingsSaveDelayMs = 350;
export const kReportRefreshMs = 15_000;

const autopilotReportsOf = (reports: api.AutopilotReport[], projectId: string) =>
  reports.filter((report) => api.sameProject(report.projectId, projectId) && String(report.name ?? "").startsWith("SEO Autopilot"));
const autopilotSchedulesOf = (schedules: api.AutopilotSchedule[], projectId: string) =>
  schedules.filter((schedule) => api.sameProject(schedule.projectId, projectId) && schedule.action === "seo-autopilot");

const scheduledMessage = (cadence: string) =>
  `Autopilot scheduled ${cadence}. It will run automatically while the desktop app is active.`;

export function useAutopilot(navigate: (view: string) => void) {
  const [projectId, setProjectId] = useState("");
  const [project, setProject] = useState<api.AutopilotProject | null>(null);
  const [crawlRows, setCrawlRows] = useState<ProposalCrawlRow[]>([]);
  const [gscRows, setGscRows] = useState<GscQueryRow[]>([]);
  const [values, setValues] = useState<AutopilotProjectSettings>(DEFAULT_PROJECT_SETTINGS);
  const [schedules, setSchedules] = useState<api.AutopilotSchedule[]>([]);
  const [entries, setEntries] = useState<AutopilotRecommendation[]>([]);
  const [reports, setReports] = useState<api.AutopilotReport[]>([]);
  const [findings, setFindings] = useState<AutopilotFinding[] | null>(null);
  const [busy, setBusy] = useState(false);
  const [message, setMessage] = useState("");
  const [pastOpen, setPastOpen] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const settingsRef = useRef<Record<string, unknown>>({});
  const saving = useRef(true);
  const live = useRef(true);

  useEffect(() => {
    live.current = true;
    (async () => {
      let id = "";
      try {
        id = await api.loadSelectedProject();
        if (!live.current) return;
        setProjectId(id);
        if (!id) return;
        const [projects, allReports, settings, status, allSchedules, queue] = await Promise.all([
          api.listProjects(),
          api.listReports(),
          api.readSettings(),
          api.readGoogleStatus(),
          api.listSchedules(),
          api.listRecommendations(id),
        ]);
        if (!live.current) return;
        setProject(projects.find((candidate) => String(candidate.id) === String(api.numericProjectId(id))) ?? null);
        setReports(autopilotReportsOf(allReports, id));
        settingsRef.current = settings;
        setEntries(queue);
        let next = applyStoredSettings(storedProjectSettings(settings, id));
        const rows = await api.loadLatestCrawlRows(id);
        if (!live.current) return;
        setCrawlRows(rows);
        const own = autopilotSchedulesOf(allSchedules, id);
        setSchedules(own);
        const cadence = own[0]?.cadence;
        if (cadence === "daily" || cadence === "weekly" || cadence === "monthly") next = { ...next, cadence };
        setValues(next);
        const property = typeof settings.gscProperty === "string" ? settings.gscProperty : "";
        if (status?.gsc?.connected === true && property !== "") {
          try {
            const found = await api.loadGscRows(property);
            if (live.current) setGscRows(found);
          } catch {
            // Search Console rows are optional evidence: the list stays empty.
          }
        }
        if (live.current) setLoaded(true);
      } catch (error) {
        saving.current = false;
        if (live.current) setMessage(messageOf(error));
      }
    })();
    return () => {
      live.current = false;
    };
  }, []);

  // Saving the settings: once loaded, right away after loading and 350 ms after each change.
  useEffect(() => {
    if (!loaded || !projectId || !saving.current) return;
    const timer = setTimeout(() => {
      api.writeSettings(settingsWithProject(settingsRef.current, projectId, values)).then(
        (stored) => {
          settingsRef.current = stored;
        },
        (error) => live.current && setMessage(messageOf(error) || "Could not save Autopilot settings"),
      );
    }, kSettingsSaveDelayMs);
    return () => clearTimeout(timer);
  }, [loaded, projectId, values]);

  useEffect(() => {
    if (!projectId) return;
    const timer = setInterval(() => {
      api.listReports(true).then(
        (all) => live.current && setReports(autopilotReportsOf(all, projectId)),
        () => undefined,
      );
    }, kReportRefreshMs);
    return () => clearInterval(timer);
  }, [projectId]);

  const update = useCallback((patch: Partial<AutopilotProjectSettings>) => setValues((current) => ({ ...current, ...patch })), []);

  const rereadSchedules = useCallback(async () => {
    try {
      const all = await api.listSchedules();
      if (live.current) setSchedules(autopilotSchedulesOf(all, projectId));
    } catch {
      // The cloud client's notice has said why.
    }
  }, [projectId]);

  const toggle = useCallback(async () => {
    if (!projectId) return;
    setBusy(true);
    setMessage("");
    try {
      if (schedules.length === 0) {
        const created = await api.createAutopilotSchedule(projectId, values.cadence);
        setSchedules(created ? [created] : []);
        setMessage(scheduledMessage(values.cadence));
      } else {
        await Promise.all(schedules.map((schedule) => api.deleteSchedule(schedule.id)));
        setSchedules([]);
        setMessage("SEO Autopilot automation disabled.");
      }
    } catch (error) {
      setMessage(messageOf(error));
      await rereadSchedules();
    } finally {
      if (live.current) setBusy(false);
    }
  }, [projectId, rereadSchedules, schedules, values.cadence]);

  // While on, a new cadence replaces the schedule: the new one is made first, so a failure leaves
  // the old one running.
  const changeCadence = useCallback(
    async (cadence: Cadence) => {
      update({ cadence });
      if (schedules.length === 0 || !projectId) return;
      setBusy(true);
      setMessage("");
      try {
        const created = await api.createAutopilotSchedule(projectId, cadence);
        await Promise.all(schedules.map((schedule) => api.deleteSchedule(schedule.id)));
        setSchedules(created ? [created] : []);
        setMessage(scheduledMessage(cadence));
      } catch {
        await rereadSchedules();
      } finally {
        if (live.current) setBusy(false);
      }
    },
    [projectId, rereadSchedules, schedules, update],
  );

  const act = useCallback(
    async (work: () => Promise<string>) => {
      setBusy(true);
      setMessage("");
      try {
        const done = await work();
        const queue = await api.listRecommendations(projectId);
        if (!live.current) return;
        setEntries(queue);
        setMessage(done);
      } catch (error) {
        if (live.current) setMessage(messageOf(error));
      } finally {
        if (live.current) setBusy(false);
      }
    },
    [projectId],
  );

  const review = (entry: AutopilotRecommendation, approve: boolean) =>
    act(async () => {
      await api.reviewRecommendation(entry.id, approve);
      return approve ? "Approved. An editable review document was created in Content." : "Recommendation rejected.";
    });
  const publish = (entry: AutopilotRecommendation) =>
    act(async () => {
      await api.publishRecommendation(entry.id);
      return "CMS draft published after approval. A 14-day measurement window is scheduled.";
    });
  const measure = (entry: AutopilotRecommendation) =>
    act(async () => {
      const outcome = await api.measureExperiment(entry.experimentId as string | number);
      await api.saveOutcome(entry.id, outcome);
      return hasOutcome(entry)
        ? "28-day outcome saved. Recommendation cycle complete."
        : "14-day outcome saved. Final measurement scheduled in 14 days.";
    });

  const openReport = (report: api.AutopilotReport) => {
    const data = readAutopilotData(String(report.content ?? ""));
    if (!data) {
      setMessage("This report is not an Autopilot report.");
      return;
    }
    setFindings(Array.isArray(data.findings) ? data.findings : []);
    setPastOpen(false);
  };

  const exportReport = async (report: api.AutopilotReport) => {
    if (!report.content) return setMessage("This run has no stored report document.");
    if (!projectId) return setMessage("Select a project first.");
    try {
      await saveProjectExport(projectId, `seo-autopilot-${report.id}.html`, report.content);
    } catch (error) {
      setMessage(messageOf(error));
    }
  };

  return {
    projectId,
    project,
    crawlRows,
    gscRows,
    values,
    update,
    schedules,
    entries,
    reports,
    findings,
    busy,
    message,
    pastOpen,
    setPastOpen,
    toggle,
    changeCadence,
    review,
    publish,
    measure,
    reviewDraft: () => navigate("Content"),
    openEvidence: (view: string) => navigate(view),
    openReport,
    exportReport,
  };
}
