// Runs the account's due schedules while the application is open: a tick at mount, then one every
// 30 seconds, one schedule at a time. It draws nothing; it reports through the page-wide notices.
import { useEffect } from "react";
import { runCompleteAnalysis } from "../analysis/completeAnalysis";
import { getCrawlJob, startCrawlJob } from "../crawl/api";
import { cloudRequest, showNotice } from "../lib/cloud";
import {
  createScheduledTaskRunner,
  kScheduleTickMs,
  type AuditFunctions,
  type RunnerServices,
  type Schedule,
  type ScheduleProject,
} from "./scheduledTasks";
import { numericProjectId } from "../tools/autopilot/autopilotApi";
import {
  attachMeasurementEvidence,
  buildGscProposals,
  type GscQueryRow,
  type ProposalCrawlRow,
} from "../tools/autopilot/autopilotProposals";

// A scheduled audit: the complete analysis with the autopilot flag, then the proposals built
// from its crawl rows and the Search Console rows.
export const kAutopilotAudit: AuditFunctions = {
  runCompleteAnalysis: (project, options) => runCompleteAnalysis(project, options),
  buildGscProposals: (project, rows, crawlRows) =>
    buildGscProposals(project, rows as GscQueryRow[], crawlRows as ProposalCrawlRow[]),
  attachMeasurementEvidence: (proposals, evidence) =>
    attachMeasurementEvidence(proposals as ReturnType<typeof buildGscProposals>, evidence),
};

const post = (path: string, body?: unknown) =>
  cloudRequest<unknown>(path, { method: "POST", body: body === undefined ? undefined : JSON.stringify(body) });

export function defaultRunnerServices(audit: AuditFunctions | null): RunnerServices {
  return {
    listSchedules: () => cloudRequest<Schedule[]>("/schedules"),
    listProjects: () => cloudRequest<ScheduleProject[]>("/projects"),
    getCrawlJob,
    startCrawlJob: (projectId, startUrl, limit, options) => startCrawlJob(projectId, startUrl, limit, options),
    markScheduleRun: (id) => post(`/schedules/${encodeURIComponent(String(id))}/run`),
    getSettings: () => cloudRequest<Record<string, unknown>>("/settings"),
    getGscKeywords: (property) => cloudRequest(`/keywords/gsc?property=${encodeURIComponent(property)}`),
    getMeasurements: (projectId) => cloudRequest(`/autopilot/measurements?projectId=${encodeURIComponent(projectId)}`),
    // The service's project ids travel as JSON numbers.
    postAutopilotRun: (run) =>
      post("/autopilot/runs", { ...run, projectId: numericProjectId(String(run.projectId)) }),
    notify: showNotice,
    sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
    now: () => Date.now(),
    audit,
  };
}

export interface ScheduledTaskRunnerProps {
  // The complete analysis and the proposal builders; null leaves scheduled audits waiting.
  audit?: AuditFunctions | null;
  services?: RunnerServices;
}

export function ScheduledTaskRunner({ audit = kAutopilotAudit, services }: ScheduledTaskRunnerProps) {
  useEffect(() => {
    const runner = createScheduledTaskRunner(services ?? defaultRunnerServices(audit));
    void runner.tick();
    const timer = setInterval(() => void runner.tick(), kScheduleTickMs);
    return () => {
      runner.stop();
      clearInterval(timer);
    };
  }, [audit, services]);
  return null;
}
