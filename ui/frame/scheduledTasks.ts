// What the scheduled-task runner does on each tick: take the first due schedule of the account
// (in the service's order), run it (a background crawl job of the core, or a full audit whose
// analysis and proposal builders are given), and tell the service that it ran. Everything it
// needs comes in as functions, so that tests hand in fakes.
import type { CrawlJobStatus, CrawlOptions } from "../crawl/api";
import type { NoticeLevel } from "../lib/cloud";
import { messageOf } from "../lib/loadable";

export interface Schedule {
  id: string | number;
  projectId: string | number;
  name?: string;
  cadence?: string;
  action?: string;
  config?: { limit?: unknown; renderMode?: unknown } | null;
  enabled?: boolean;
  nextRun?: string;
}
export interface ScheduleProject {
  id: string | number;
  name?: string;
  domain?: string;
}
export interface GscRow {
  query: string;
  page: string;
  clicks: number;
  impressions: number;
  ctr: number;
  position: number;
}
export interface AuditSummary {
  rows?: unknown[];
}

// The audit's parts that live in other subsystems: the complete analysis, and the builders of
// autopilot proposals from Search Console evidence.
export interface AuditFunctions {
  runCompleteAnalysis: (project: ScheduleProject, options: { autopilot: true }) => Promise<{ summary?: AuditSummary | null }>;
  buildGscProposals: (project: ScheduleProject, rows: GscRow[], crawlRows: unknown[]) => unknown[];
  attachMeasurementEvidence: (proposals: unknown[], evidence: unknown) => unknown[];
}

export interface RunnerServices {
  listSchedules: () => Promise<Schedule[]>;
  listProjects: () => Promise<ScheduleProject[]>;
  getCrawlJob: (projectId: string) => Promise<CrawlJobStatus | null>;
  startCrawlJob: (projectId: string, startUrl: string, limit: number, options: CrawlOptions) => Promise<unknown>;
  markScheduleRun: (scheduleId: string | number) => Promise<unknown>;
  getSettings: () => Promise<Record<string, unknown>>;
  getGscKeywords: (property: string) => Promise<{ rows?: unknown[] }>;
  getMeasurements: (projectId: string) => Promise<{ configured?: boolean; evidence?: unknown }>;
  postAutopilotRun: (run: AutopilotRun) => Promise<unknown>;
  notify: (message: string, level: NoticeLevel) => void;
  sleep: (ms: number) => Promise<void>;
  now: () => number;
  // Null until the analysis and the proposal builders are part of the build: audits are not run.
  audit: AuditFunctions | null;
}

export interface AutopilotRun {
  projectId: string | number;
  gscProperty: string;
  windowStart: string;
  windowEnd: string;
  summary: { proposals: number; source: string };
  recommendations: unknown[];
}

export const kScheduleTickMs = 30_000;
export const kCrawlPollMs = 1_500;
const kDayMs = 86_400_000;

// The first schedule in the list that is enabled, of an action this build runs, and due.
export function firstDueSchedule(schedules: Schedule[], now: number, auditAvailable: boolean): Schedule | null {
  for (const schedule of schedules) {
    const runnable = schedule.action === "crawl" || (schedule.action === "seo-autopilot" && auditAvailable);
    if (!runnable || schedule.enabled !== true) continue;
    const due = Date.parse(String(schedule.nextRun ?? ""));
    if (Number.isFinite(due) && due <= now) return schedule;
  }
  return null;
}

// The crawl a schedule asks for: its config's limit (500 without one) and rendering only for
// "javascript".
export function crawlRequestOf(schedule: Schedule): { limit: number; options: CrawlOptions } {
  const config = schedule.config ?? {};
  const limit = config.limit === undefined || config.limit === null ? 500 : Number(config.limit);
  return { limit, options: { renderJavascript: config.renderMode === "javascript" } };
}

export function gscRowsOf(reply: { rows?: unknown[] } | null | undefined): GscRow[] {
  const rows = Array.isArray(reply?.rows) ? reply.rows : [];
  const number = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
  return rows.map((raw) => {
    const row = (raw ?? {}) as { keys?: unknown[]; clicks?: unknown; impressions?: unknown; ctr?: unknown; position?: unknown };
    const keys = Array.isArray(row.keys) ? row.keys : [];
    return {
      query: keys[0] === undefined ? "" : String(keys[0]),
      page: keys[1] === undefined ? "" : String(keys[1]),
      clicks: number(row.clicks),
      impressions: number(row.impressions),
      ctr: number(row.ctr),
      position: number(row.position),
    };
  });
}

const utcDate = (ms: number) => new Date(ms).toISOString().slice(0, 10);

// The Search Console window of a scheduled audit: 90 days ending two days ago (UTC dates).
export function autopilotWindow(now: number): { windowStart: string; windowEnd: string } {
  const end = now - 2 * kDayMs;
  return { windowStart: utcDate(end - 90 * kDayMs), windowEnd: utcDate(end) };
}

const projectName = (project: ScheduleProject) => project.name ?? String(project.id);

export interface ScheduledTaskRunner {
  tick: () => Promise<void>;
  stop: () => void;
}

export function createScheduledTaskRunner(services: RunnerServices): ScheduledTaskRunner {
  let running = false;
  let alive = true;

  async function runCrawl(schedule: Schedule, project: ScheduleProject) {
    const projectId = String(project.id);
    const name = projectName(project);
    const active = await services.getCrawlJob(projectId);
    if (active && (active.state === "running" || active.state === "paused")) {
      services.notify(`Scheduled crawl for ${name} is waiting for the active crawl to finish.`, "warning");
      return;
    }
    const { limit, options } = crawlRequestOf(schedule);
    await services.startCrawlJob(projectId, String(project.domain ?? ""), limit, options);
    services.notify(`Scheduled crawl started for ${name}.`, "info");
    while (alive) {
      await services.sleep(kCrawlPollMs);
      if (!alive) break;
      const job = await services.getCrawlJob(projectId);
      if (!job) continue;
      const state: string = job.state;
      if (state === "completed") break;
      if (state === "failed" || state === "interrupted" || state === "stopped") {
        throw new Error(job.error || `Scheduled crawl ended as ${state}`);
      }
    }
    if (!alive) return;
    await services.markScheduleRun(schedule.id);
    services.notify(`Scheduled crawl for ${name} is complete and saved locally.`, "success");
  }

  async function buildProposals(audit: AuditFunctions, project: ScheduleProject, property: string, summary: AuditSummary) {
    const rows = gscRowsOf(await services.getGscKeywords(property));
    let evidence: unknown = undefined;
    try {
      const measured = await services.getMeasurements(String(project.id));
      if (measured?.configured === true) evidence = measured.evidence;
    } catch {
      evidence = undefined;
    }
    const crawlRows = Array.isArray(summary.rows) ? summary.rows : [];
    const proposals = audit.attachMeasurementEvidence(audit.buildGscProposals(project, rows, crawlRows), evidence);
    if (proposals.length === 0) return;
    await services.postAutopilotRun({
      projectId: project.id,
      gscProperty: property,
      ...autopilotWindow(services.now()),
      summary: { proposals: proposals.length, source: "scheduled GSC + local crawl" },
      recommendations: proposals,
    });
  }

  async function runAudit(audit: AuditFunctions, schedule: Schedule, project: ScheduleProject) {
    const name = projectName(project);
    services.notify(`SEO Autopilot started a scheduled audit for ${name}.`, "info");
    const state = await audit.runCompleteAnalysis(project, { autopilot: true });
    if (!state?.summary) throw new Error("SEO Autopilot analysis did not produce a crawl summary.");
    const settings = await services.getSettings();
    const property = typeof settings?.gscProperty === "string" ? settings.gscProperty : "";
    if (property !== "") {
      try {
        await buildProposals(audit, project, property, state.summary);
      } catch (error) {
        const message = messageOf(error);
        services.notify(
          message ? `Scheduled crawl completed, but GSC recommendations failed: ${message}` : "Scheduled GSC recommendations failed",
          "warning",
        );
      }
    }
    await services.markScheduleRun(schedule.id);
    services.notify(`Scheduled SEO audit for ${name} is complete. The report is ready.`, "success");
  }

  async function tick() {
    if (running || !alive) return;
    let schedules: Schedule[];
    let projects: ScheduleProject[];
    try {
      [schedules, projects] = await Promise.all([services.listSchedules(), services.listProjects()]);
    } catch (error) {
      services.notify(messageOf(error) || "Scheduled tasks could not be loaded", "error");
      return;
    }
    if (running || !alive) return;
    const schedule = firstDueSchedule(Array.isArray(schedules) ? schedules : [], services.now(), services.audit !== null);
    if (!schedule) return;
    const project = (Array.isArray(projects) ? projects : []).find((candidate) => String(candidate.id) === String(schedule.projectId));
    if (!project) return;
    running = true;
    try {
      if (schedule.action === "crawl") await runCrawl(schedule, project);
      else if (services.audit) await runAudit(services.audit, schedule, project);
    } catch (error) {
      const fallback = schedule.action === "crawl" ? "Scheduled crawl failed" : "Scheduled SEO audit failed";
      if (alive) services.notify(messageOf(error) || fallback, "error");
    } finally {
      running = false;
    }
  }

  return {
    tick,
    stop: () => {
      alive = false;
    },
  };
}
