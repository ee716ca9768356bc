// The first-run wizard's state and steps: the start check, the state load (retried every 10 s
// while it failed or Google's status cannot be read), the draft, the Google connect polling, the
// crawl watch and the search-result lookup. Every timer ends when the wizard unmounts.
import { useCallback, useEffect, useRef, useState } from "react";
import { httpsLinkOrNull, showNotice } from "../lib/cloud";
import type { SelectOption } from "../lib/kit/SelectMenu";
import { messageOf } from "../lib/loadable";
import { primeSelectedProject } from "../lib/promiseCache";
import {
  controlCrawlJob,
  createProject,
  getCrawlJob,
  getGoogleProperties,
  getGoogleStatus,
  getSettings,
  listProjects,
  loadCrawl,
  loadLatestCrawl,
  loadProjectGoogleProperties,
  loadSelectedProject,
  openUrl,
  putSettings,
  saveProjectGoogleProperties,
  saveSelectedProject,
  searchSerp,
  startCrawlJob,
  startGoogleAuthorization,
  type CloudProject,
  type CrawlJobStatus,
  type GoogleService,
} from "./api";
import {
  anyProjectOnboarded,
  clearOnboardingDraft,
  draftBelongsTo,
  ga4OptionsOf,
  gscOptionsOf,
  isOnboardingComplete,
  loadGoogleConnectionCache,
  loadOnboardingDraft,
  markOnboardingComplete,
  ONBOARDING_DEFAULTS,
  saveGoogleConnectionCache,
  saveOnboardingDraft,
  serpDoneKey,
  startUrlOf,
  validateWebsiteRoot,
  type IntegrationState,
} from "./onboarding";
import { kProjectChangeEvent } from "./useProjects";

export type CrawlState = "idle" | "running" | "paused" | "stopped" | "completed" | "failed";

export interface WizardState {
  step: number;
  integration: IntegrationState;
  project: CloudProject | null;
  busy: boolean;
  ready: boolean;
  closed: boolean;
  loadError: boolean;
  message: { text: string; level: "warning" | "info" } | null;
  projectName: string;
  domain: string;
  domainError: string;
  gscOptions: SelectOption[];
  ga4Options: SelectOption[];
  crawlNote: string;
  serpQuery: string;
  crawlState: CrawlState;
  apiReachable: boolean;
  // Counts finished state loads, so that a failed load arms the next retry.
  loadRound: number;
}

const kInitial: WizardState = {
  step: 0,
  integration: { ...ONBOARDING_DEFAULTS.integration },
  project: null,
  busy: false,
  ready: false,
  closed: false,
  loadError: false,
  message: null,
  projectName: "",
  domain: "",
  domainError: "",
  gscOptions: [],
  ga4Options: [],
  crawlNote: "",
  serpQuery: "",
  crawlState: "idle",
  apiReachable: true,
  loadRound: 0,
};

const kRetryMs = 10_000;
const kWatchMs = 1200;
const kPollLimit = 60;
const kFirstPollMs = 1200;
const kNextPollMs = 2500;
const kCrawlLimit = 10_000;

export function stepsDone(state: WizardState): boolean[] {
  const { integration } = state;
  return [
    state.project !== null,
    integration.gsc && integration.ga4 && integration.gscProperty !== "" && integration.ga4Property !== "",
    integration.crawl,
    integration.serp,
  ];
}

const collectedNote = (job: CrawlJobStatus) => `${job.urlCount ?? 0} URLs collected${job.state === "paused" ? " · paused" : ""}`;
const active = (job: CrawlJobStatus | null | undefined) => job?.state === "running" || job?.state === "paused";
const crawlStateOf = (job: CrawlJobStatus): CrawlState => (job.state === "interrupted" ? "failed" : job.state);

export function useOnboarding(onOpenChange: (open: boolean) => void) {
  const [state, setState] = useState<WizardState>(kInitial);
  const current = useRef(state);
  current.current = state;
  const alive = useRef(true);
  const firstLoadDone = useRef(false);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());
  // A newer watch or poll ends an older one: each takes the next number.
  const watchRun = useRef(0);
  const pollRun = useRef(0);

  const patch = useCallback((change: Partial<WizardState> | ((s: WizardState) => Partial<WizardState>)) => {
    if (!alive.current) return;
    setState((s) => ({ ...s, ...(typeof change === "function" ? change(s) : change) }));
  }, []);
  const later = useCallback((ms: number) => {
    return new Promise<void>((resolve) => {
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        resolve();
      }, ms);
      timers.current.add(timer);
    });
  }, []);
  const warn = useCallback((failure: unknown) => patch({ busy: false, message: { text: messageOf(failure), level: "warning" } }), [patch]);
  const projectName = () => current.current.project?.name ?? current.current.projectName;

  useEffect(() => {
    alive.current = true;
    const pending = timers.current;
    return () => {
      alive.current = false;
      watchRun.current += 1;
      pollRun.current += 1;
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  // Google's connection: the service's answer, cached for the project; when it cannot be read,
  // the cached flags stand and the API counts as unreachable.
  const readGoogleStatus = useCallback(async (projectId: string | null) => {
    try {
      const status = await getGoogleStatus();
      const flags = { gsc: status?.gsc?.connected === true, ga4: status?.ga4?.connected === true };
      if (projectId) saveGoogleConnectionCache(projectId, flags);
      return { ...flags, reachable: true };
    } catch {
      const cached = projectId ? loadGoogleConnectionCache(projectId) : { gsc: false, ga4: false };
      return { gsc: cached.gsc, ga4: cached.ga4, reachable: false };
    }
  }, []);

  const loadOptions = useCallback(
    async (service: GoogleService) => {
      const reply = await getGoogleProperties(service, true);
      const options = service === "gsc" ? gscOptionsOf(reply) : ga4OptionsOf(reply);
      patch(service === "gsc" ? { gscOptions: options } : { ga4Options: options });
    },
    [patch],
  );

  const watch = useCallback(
    (projectId: string) => {
      const run = ++watchRun.current;
      const tick = async () => {
        await later(kWatchMs);
        if (!alive.current || watchRun.current !== run) return;
        let job: CrawlJobStatus | null = null;
        try {
          job = await getCrawlJob(projectId);
        } catch {
          job = null;
        }
        if (!alive.current || watchRun.current !== run) return;
        if (!job) return void tick();
        const name = projectName();
        if (job.state === "failed" || job.state === "interrupted") {
          const text = job.error || `Crawl ended as ${job.state}`;
          patch({ crawlState: "failed", crawlNote: collectedNote(job), message: { text, level: "warning" } });
          showNotice(text, "error");
          return;
        }
        if (job.state === "stopped") {
          patch((s) => ({
            crawlState: "stopped",
            integration: { ...s.integration, crawl: false },
            crawlNote: `Crawl canceled · ${job!.urlCount ?? 0} URLs collected`,
          }));
          showNotice(`Site crawl for ${name} was canceled.`, "warning");
          return;
        }
        if (job.state === "completed") {
          let rows: unknown[] = [];
          if (job.crawlId !== undefined && job.crawlId !== null) rows = await loadCrawl(job.crawlId).catch(() => []);
          if (!alive.current || watchRun.current !== run) return;
          const count = Array.isArray(rows) ? rows.length : 0;
          patch((s) => ({
            crawlState: "completed",
            crawlNote: collectedNote(job!),
            integration: { ...s.integration, crawl: count > 0 },
            step: 3,
          }));
          showNotice(`Site crawl for ${name} is complete · ${count} URLs saved.`, "success");
          return;
        }
        patch({ crawlState: crawlStateOf(job), crawlNote: collectedNote(job) });
        void tick();
      };
      void tick();
    },
    [later, patch],
  );

  const loadState = useCallback(async () => {
    patch({ message: { text: "Checking setup…", level: "info" } });
    try {
      const [listed, selectedRaw, settings] = await Promise.all([listProjects(), loadSelectedProject(), getSettings()]);
      const projects = Array.isArray(listed) ? listed : [];
      const selected = String(selectedRaw ?? "");
      const project = projects.find((candidate) => String(candidate.id) === selected) ?? null;
      const id = project ? String(project.id) : null;
      const draft = loadOnboardingDraft();
      const stored = id ? await loadProjectGoogleProperties(id) : { gscProperty: "", ga4Property: "" };
      const belongs = draftBelongsTo(draft, project?.id);
      const userSettings = (settings ?? {}) as Record<string, unknown>;
      const pick = (own: string, setting: unknown, drafted: string) =>
        own || (typeof setting === "string" ? setting : "") || (belongs ? drafted : "");
      const gscProperty = pick(stored.gscProperty, userSettings.gscProperty, draft.gscProperty);
      const ga4Property = pick(stored.ga4Property, userSettings.ga4Property, draft.ga4Property);
      if (id && (!stored.gscProperty || !stored.ga4Property) && (gscProperty || ga4Property)) {
        await saveProjectGoogleProperties(id, gscProperty, ga4Property);
      }

      let crawl = false;
      let crawlState: CrawlState = "idle";
      let crawlNote = "";
      let running = false;
      let jobFound = false;
      if (id) {
        const rows = await loadLatestCrawl(id).catch(() => []);
        crawl = Array.isArray(rows) && rows.length > 0;
        const job = await getCrawlJob(id).catch(() => null);
        if (job) {
          jobFound = true;
          crawlState = crawlStateOf(job);
          if (active(job)) {
            crawl = false;
            running = true;
            crawlNote = collectedNote(job);
          } else if (job.state !== "completed") {
            crawl = false;
          }
        }
      }
      const serp = id !== null && localStorage.getItem(serpDoneKey(id)) === "true";
      const google = await readGoogleStatus(id);
      if (!alive.current) return;
      const googleDone = google.gsc && google.ga4 && gscProperty !== "" && ga4Property !== "";

      let step = current.current.step;
      if (!firstLoadDone.current) {
        firstLoadDone.current = true;
        step = !project ? 0 : !googleDone ? 1 : !crawl || running ? 2 : 3;
        // A restart resumes the step the draft of this very project was on, never past an
        // undone one.
        if (project && draft.projectId !== undefined && String(draft.projectId) === String(project.id)) {
          step = Math.min(step, draft.step);
        }
      }
      if (!belongs) clearOnboardingDraft();
      patch((s) => ({
        step,
        project,
        integration: { gsc: google.gsc, ga4: google.ga4, crawl, serp, gscProperty, ga4Property },
        apiReachable: google.reachable,
        crawlState: jobFound ? crawlState : s.crawlState,
        crawlNote: crawlNote || s.crawlNote,
        projectName: project?.name ?? (s.projectName || draft.projectName),
        domain: project?.domain ?? (s.domain || draft.domain),
        serpQuery: belongs ? s.serpQuery || draft.serpQuery : "",
        loadError: false,
        message: null,
        loadRound: s.loadRound + 1,
      }));
      if (running && id) watch(id);
    } catch (failure) {
      patch((s) => ({ loadError: true, message: { text: messageOf(failure), level: "warning" }, loadRound: s.loadRound + 1 }));
    }
  }, [patch, readGoogleStatus, watch]);

  // The start check: a listed project with a completion record closes the wizard for good.
  useEffect(() => {
    let live = true;
    (async () => {
      const [selectedRead, listRead] = await Promise.allSettled([loadSelectedProject(), listProjects()]);
      const selected = selectedRead.status === "fulfilled" ? String(selectedRead.value ?? "") : "";
      if (listRead.status === "fulfilled") {
        const projects = Array.isArray(listRead.value) ? listRead.value : [];
        const selectedDone = projects.some((project) => String(project.id) === selected) && isOnboardingComplete(selected);
        if (projects.length > 0 && (selectedDone || anyProjectOnboarded(projects))) {
          clearOnboardingDraft();
          if (live) patch({ closed: true, ready: true });
          return;
        }
      } else if (isOnboardingComplete(selected)) {
        // The service cannot be reached: the selected project's completion record on this
        // computer is enough to keep a set-up workspace usable during the outage.
        if (live) patch({ closed: true, ready: true });
        return;
      }
      // Otherwise the full load runs, and reports what failed.
      await loadState();
      if (live) patch({ ready: true });
    })();
    return () => {
      live = false;
    };
  }, [loadState, patch]);

  const done = stepsDone(state);
  const complete = done.every(Boolean);
  const open = !state.closed && !(state.ready && complete);

  useEffect(() => {
    onOpenChange(open);
  }, [open, onOpenChange]);

  // Retry the load while it failed or while Google's status could not be read.
  useEffect(() => {
    if (!state.ready || !open || (!state.loadError && state.apiReachable)) return;
    const timer = setTimeout(() => void loadState(), kRetryMs);
    return () => clearTimeout(timer);
  }, [state.ready, open, state.loadError, state.apiReachable, state.loadRound, loadState]);

  // Completion: the record, the draft gone, the wizard closed for good.
  useEffect(() => {
    if (!state.ready || state.closed || !complete || !state.project) return;
    markOnboardingComplete(state.project);
    clearOnboardingDraft();
    patch({ closed: true });
  }, [state.ready, state.closed, complete, state.project, patch]);

  // The draft follows every change while the wizard is ready, open and not complete.
  useEffect(() => {
    if (!state.ready || !open || complete) return;
    const id = state.project ? Number(state.project.id) : Number.NaN;
    saveOnboardingDraft({
      ...(Number.isFinite(id) ? { projectId: id } : {}),
      step: state.step,
      projectName: state.projectName,
      domain: state.domain,
      gscProperty: state.integration.gscProperty,
      ga4Property: state.integration.ga4Property,
      serpQuery: state.serpQuery,
    });
  }, [state, open, complete]);

  // Step 2 loads each connected service's list once, quietly, when it is still empty.
  const needGsc = state.step === 1 && state.project !== null && state.apiReachable && state.integration.gsc && state.gscOptions.length === 0;
  const needGa4 = state.step === 1 && state.project !== null && state.apiReachable && state.integration.ga4 && state.ga4Options.length === 0;
  useEffect(() => {
    if (needGsc) loadOptions("gsc").catch(() => undefined);
  }, [needGsc, loadOptions]);
  useEffect(() => {
    if (needGa4) loadOptions("ga4").catch(() => undefined);
  }, [needGa4, loadOptions]);

  const createOrContinue = async () => {
    const s = current.current;
    if (s.busy) return;
    // A chosen project is used as it is; its fields are not edited here.
    if (s.project) return patch({ step: 1, message: null });
    if (s.projectName.trim() === "") return patch({ message: { text: "Project name is required.", level: "warning" } });
    const check = validateWebsiteRoot(s.domain);
    if (!check.ok) return patch({ domainError: check.error });
    patch({ domain: check.value, domainError: "", busy: true, message: null });
    try {
      const project = await createProject({ name: s.projectName.trim(), domain: check.value, language: "English", market: "Global" });
      const id = String(project.id);
      await saveSelectedProject(id);
      primeSelectedProject(id);
      window.dispatchEvent(new CustomEvent(kProjectChangeEvent, { detail: { projectId: id } }));
      patch({ project, busy: false, step: 1 });
    } catch (failure) {
      warn(failure);
    }
  };

  const checkDomain = () => {
    const check = validateWebsiteRoot(current.current.domain);
    patch(check.ok ? { domain: check.value, domainError: "" } : { domainError: check.error });
  };

  const pollGoogle = async (run: number) => {
    const id = current.current.project ? String(current.current.project.id) : null;
    for (let attempt = 0; attempt < kPollLimit; attempt += 1) {
      await later(attempt === 0 ? kFirstPollMs : kNextPollMs);
      if (!alive.current || pollRun.current !== run) return;
      try {
        const google = await readGoogleStatus(id);
        if (!google.reachable) continue;
        patch((s) => ({ apiReachable: true, integration: { ...s.integration, gsc: google.gsc, ga4: google.ga4 } }));
        const services = (["gsc", "ga4"] as GoogleService[]).filter((service) => google[service]);
        await Promise.all(services.map((service) => loadOptions(service).catch(() => undefined)));
        if (!alive.current || pollRun.current !== run) return;
        if (google.gsc && google.ga4) {
          patch({ message: null });
          showNotice("Google account connected.", "success");
          return;
        }
      } catch {
        // A failed attempt is followed by the next.
      }
    }
    patch({ message: { text: "Authorization is still pending. Finish the browser step or use Refresh data as a fallback.", level: "info" } });
  };

  const connectGoogle = async () => {
    if (current.current.busy) return;
    patch({ busy: true, message: null });
    try {
      const reply = await startGoogleAuthorization();
      const url = httpsLinkOrNull(reply?.url);
      if (!url) throw new Error("Could not start Google authorization");
      await openUrl(url);
      patch({ busy: false, message: { text: "Authorize Google access in the browser. Quillon will refresh this step automatically.", level: "info" } });
      void pollGoogle(++pollRun.current);
    } catch (failure) {
      warn(failure);
    }
  };

  const chooseProperty = (service: GoogleService, value: string) =>
    patch((s) => ({ integration: { ...s.integration, [service === "gsc" ? "gscProperty" : "ga4Property"]: value } }));

  const saveGoogle = async () => {
    const s = current.current;
    if (s.busy) return;
    const { gscProperty, ga4Property } = s.integration;
    if (!s.project || !gscProperty || !ga4Property) {
      return patch({ message: { text: "Connect both services and select both properties.", level: "warning" } });
    }
    patch({ busy: true, message: null });
    try {
      const settings = await getSettings();
      await putSettings({ ...(settings ?? {}), gscProperty, ga4Property });
      await saveProjectGoogleProperties(String(s.project.id), gscProperty, ga4Property);
      patch({ busy: false, step: 2 });
    } catch (failure) {
      warn(failure);
    }
  };

  const runCrawl = async () => {
    const s = current.current;
    if (s.busy || !s.project) return;
    const id = String(s.project.id);
    patch({ busy: true, message: null });
    try {
      const job = await getCrawlJob(id);
      if (!active(job)) await startCrawlJob(id, startUrlOf(s.project.domain ?? s.domain), kCrawlLimit);
      patch({
        busy: false,
        crawlState: job?.state === "paused" ? "paused" : "running",
        crawlNote: active(job) ? collectedNote(job!) : "Starting background crawl…",
      });
      showNotice(`Site crawl for ${projectName()} is running in the background.`, "info");
      watch(id);
    } catch (failure) {
      warn(failure);
    }
  };

  const controlCrawl = async (action: "pause" | "resume" | "stop") => {
    const s = current.current;
    if (!s.project) return;
    if (action === "stop" && !window.confirm("Cancel this crawl? Collected URLs will not complete the onboarding step.")) return;
    const id = String(s.project.id);
    try {
      const job = await controlCrawlJob(id, action);
      if (action === "stop") {
        watchRun.current += 1;
        patch((p) => ({
          crawlState: "stopped",
          integration: { ...p.integration, crawl: false },
          crawlNote: `Crawl canceled · ${job?.urlCount ?? 0} URLs collected`,
        }));
        showNotice(`Site crawl for ${projectName()} was canceled.`, "warning");
        return;
      }
      patch({ crawlState: job ? crawlStateOf(job) : action === "pause" ? "paused" : "running", crawlNote: job ? collectedNote(job) : "" });
      showNotice(action === "pause" ? "Site crawl paused." : "Site crawl resumed.", "info");
      if (action === "resume") watch(id);
    } catch (failure) {
      warn(failure);
    }
  };

  const analyzeSerp = async () => {
    const s = current.current;
    if (s.busy || !s.project) return;
    const query = s.serpQuery.trim();
    if (query === "") return patch({ message: { text: "Enter a representative keyword.", level: "warning" } });
    patch({ busy: true, message: null });
    try {
      await searchSerp(query);
      localStorage.setItem(serpDoneKey(s.project.id), "true");
      patch((p) => ({ busy: false, integration: { ...p.integration, serp: true } }));
    } catch (failure) {
      warn(failure);
    }
  };

  return {
    state,
    done,
    open,
    patch,
    actions: {
      createOrContinue,
      checkDomain,
      connectGoogle,
      chooseProperty,
      saveGoogle,
      runCrawl,
      controlCrawl,
      analyzeSerp,
      refresh: () => void loadState(),
    },
  };
}
