// A background run of local Lighthouse audits: one page after the other, each result saved as
// soon as it arrives, progress published on the window's job, and the four "Performance"
// findings handed to the analysis at the end.
import { syncFindings, type RequirementFindingInput } from "../analysis/findingsSync";
import { invoke } from "../lib/invoke";
import { lighthouseJob, publishLighthouseJob } from "./lighthouseJob";
import { auditNumericValue, preferredVital, type LighthouseInsight, type LighthouseResultEntry } from "./vitalsHelpers";

export const kResultsKey = "seo-local-lighthouse-results";
export const kStoredResultsLimit = 1000;
const kMaxInsights = 12;
const kMaxDescription = 320;

export interface LighthouseAnswer {
  lighthouseResult?: unknown;
  reportId?: number;
  cached?: boolean;
  generatedAt?: string;
}

type Audit = { title?: unknown; description?: unknown; displayValue?: unknown; score?: unknown; scoreDisplayMode?: unknown };

const asRecord = (value: unknown): Record<string, unknown> =>
  value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};

// Markdown links read as their text.
const withoutLinks = (text: string) => text.replace(/\[([^\]]*)\]\([^)]*\)/g, "$1");

export function lighthouseInsights(audits: unknown): LighthouseInsight[] {
  return Object.entries(asRecord(audits))
    .map(([id, value]) => [id, asRecord(value) as Audit] as const)
    .filter(
      ([, audit]) =>
        typeof audit.score === "number" &&
        audit.score < 0.9 &&
        typeof audit.title === "string" &&
        audit.scoreDisplayMode !== "notApplicable" &&
        audit.scoreDisplayMode !== "informative",
    )
    .sort(([, a], [, b]) => (a.score as number) - (b.score as number))
    .slice(0, kMaxInsights)
    .map(([id, audit]) => {
      const insight: LighthouseInsight = {
        id,
        title: audit.title as string,
        description: withoutLinks(typeof audit.description === "string" ? audit.description : "").slice(0, kMaxDescription),
        score: audit.score as number,
      };
      if (typeof audit.displayValue === "string") insight.displayValue = audit.displayValue;
      return insight;
    });
}

export function lighthouseEntry(projectId: string, url: string, answer: LighthouseAnswer): LighthouseResultEntry {
  const result = asRecord(answer.lighthouseResult);
  const audits = result.audits;
  const score = asRecord(asRecord(result.categories).performance).score;
  const entry: LighthouseResultEntry = {
    projectId,
    url,
    strategy: "mobile",
    performance: typeof score === "number" ? Math.round(score * 100) : 0,
    lcp: auditNumericValue(audits, "largest-contentful-paint"),
    cls: auditNumericValue(audits, "cumulative-layout-shift"),
    inp: auditNumericValue(audits, "interaction-to-next-paint"),
    fcp: auditNumericValue(audits, "first-contentful-paint"),
    crux: "LOCAL_LAB",
    runAt: typeof answer.generatedAt === "string" && answer.generatedAt !== "" ? answer.generatedAt : new Date().toISOString(),
    insights: lighthouseInsights(audits),
    cached: answer.cached === true,
  };
  if (typeof answer.reportId === "number" && answer.reportId !== 0) entry.reportId = answer.reportId;
  return entry;
}

// Writes the last 1,000 entries; when storage is full the oldest are dropped until the write
// fits. A storage that refuses every write leaves the list in memory only. Never throws.
export function storeLighthouseResults(list: LighthouseResultEntry[], storage: Storage = localStorage): void {
  let kept = list.slice(-kStoredResultsLimit);
  for (;;) {
    try {
      storage.setItem(kResultsKey, JSON.stringify(kept));
      return;
    } catch {
      if (kept.length === 0) return;
      kept = kept.slice(Math.max(1, Math.ceil(kept.length / 10)));
    }
  }
}

export function readLighthouseResults(storage: Storage = localStorage): LighthouseResultEntry[] {
  try {
    const parsed: unknown = JSON.parse(storage.getItem(kResultsKey) ?? "[]");
    return Array.isArray(parsed)
      ? parsed.filter((entry): entry is LighthouseResultEntry => !!entry && typeof entry === "object" && typeof entry.url === "string")
      : [];
  } catch {
    return [];
  }
}

export function performanceFindings(entries: LighthouseResultEntry[]): RequirementFindingInput[] {
  const where = (test: (entry: LighthouseResultEntry) => boolean) => entries.filter(test).map((entry) => entry.url);
  return [
    {
      source: "Performance",
      name: "Low Lighthouse performance score",
      severity: "High",
      fix: "Implement the highest-impact Lighthouse opportunities and rerun local Lighthouse.",
      urls: where((entry) => entry.performance < 90),
    },
    {
      source: "Performance",
      name: "Slow Largest Contentful Paint",
      severity: "High",
      fix: "Optimize the LCP resource, server response, critical CSS and image delivery until LCP is at most 2.5 seconds.",
      urls: where((entry) => preferredVital(entry, "lcp") > 2500),
    },
    {
      source: "Performance",
      name: "Poor Interaction to Next Paint",
      severity: "High",
      fix: "Reduce long main-thread tasks and JavaScript execution until INP is at most 200 ms.",
      urls: where((entry) => preferredVital(entry, "inp") > 200),
    },
    {
      source: "Performance",
      name: "Layout instability",
      severity: "Medium",
      fix: "Reserve dimensions for media and dynamic UI so CLS remains at or below 0.1.",
      urls: where((entry) => preferredVital(entry, "cls") > 0.1),
    },
  ];
}

// What a run works on: the view's project, its results and its error line.
export interface LighthouseBatchContext {
  projectId: string;
  // The view's own started mark, so that a second click never starts a second run.
  started: { current: boolean };
  results: () => LighthouseResultEntry[];
  saveResults: (list: LighthouseResultEntry[]) => void;
  setError: (message: string) => void;
}

function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  return String(error);
}

export async function runLighthouseBatch(context: LighthouseBatchContext, pages: string[]): Promise<void> {
  if (context.started.current || lighthouseJob().running || pages.length === 0) return;
  context.started.current = true;
  publishLighthouseJob({ running: true, projectId: context.projectId, done: 0, total: pages.length, activeUrl: pages[0] });
  context.setError("");
  const before = context.results();
  const entries: LighthouseResultEntry[] = [];
  try {
    for (const page of pages) {
      publishLighthouseJob({ activeUrl: page });
      let answer: LighthouseAnswer;
      try {
        answer = await invoke<LighthouseAnswer>("run_local_lighthouse", { projectId: context.projectId, url: page, force: false });
      } catch (error) {
        context.setError(
          `${errorText(error)}. Partial results were saved (${entries.length}/${pages.length}). ` +
            "Start or restart the local rendering service and retry.",
        );
        break;
      }
      entries.push(lighthouseEntry(context.projectId, page, answer));
      publishLighthouseJob({ done: entries.length });
      try {
        context.saveResults([...before, ...entries]);
      } catch {
        // Saving is best effort: the audit itself succeeded and stays in the core's store.
      }
    }
    if (entries.length > 0 && context.projectId !== "") {
      await syncFindings(context.projectId, performanceFindings(entries)).catch(() => undefined);
    }
  } finally {
    publishLighthouseJob({ running: false, activeUrl: "" });
    context.started.current = false;
  }
}
