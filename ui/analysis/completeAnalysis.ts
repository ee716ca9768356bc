// The one-button audit of a project: it makes sure crawl evidence exists (the running crawl's
// rows, the newest saved crawl, or a crawl it starts and waits for), runs every check of the front
// end over it, hands each check's findings to the core as issue groups of the newest crawl and
// stores one consolidated HTML report on the cloud service. Progress lives in one module-level
// state per loaded front end that views subscribe to; only one run is in progress at a time.
import type { CrawlJobStatus, CrawlRow } from "../crawl/api";
import { cloudRequest } from "../lib/cloud";
import { invoke } from "../lib/invoke";
import { cachedCrawl, cachedCrawls, cachedLatestCrawl, cachedRecommendations } from "../lib/promiseCache";
import type { CrawlSummary } from "./analysisApi";
import type { BacklogItem } from "./backlog";
import { syncFindings, type RequirementFindingInput } from "./findingsSync";
import {
  accessStartUrl,
  joinRequirements,
  requirementFindings,
  type IndexerAccess,
  type RequirementSummary,
} from "./requirementsLogic";
import {
  generateContentOpportunities,
  reviewAlgorithmImpact,
  reviewCannibalization,
  type ContentOpportunity,
  type GscRow,
  type ReviewProject,
  type ReviewSettings,
} from "./searchReviews";
import { evaluateSeoRules, type RuleRow } from "./seoRuleEngine";

export type CrawlSource = "live" | "saved" | "fresh";

export interface AnalysisProgress {
  projectId: string;
  running: boolean;
  progress: number;
  stage: string;
  error?: string;
  reportId?: string;
  summary?: { rows: CrawlRow[]; crawlSource: CrawlSource };
  aiMode?: "ai" | "static";
}

export interface AnalysisProject {
  id: string | number;
  name?: string;
  domain?: string;
}

export interface Recommendation {
  id?: string | number;
  title?: string;
  action?: string;
  affectedCount?: number;
  priority?: number;
}

type Listener = (state: AnalysisProgress) => void;
type ProgressCallback = (stage: string, percent: number) => void;

export const kCrawlFailed = "Background crawl failed";
export const kNoSavedEvidence = "The crawl did not produce saved evidence.";
export const kAnalysisFailed = "Analysis failed";
const kFreshCrawlLimit = 10_000;
const kMaxPolls = 720;
const kAgentResources = ["/llms.txt", "/llms-full.txt", "/pricing.md", "/okf/README.md"];

let state: AnalysisProgress = { projectId: "", running: false, progress: 0, stage: "" };
const listeners = new Set<Listener>();

// Waits between crawl-job polls; tests replace it to run without real seconds.
let sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));
export function setAnalysisSleep(next: (ms: number) => Promise<void>): void {
  sleep = next;
}

export const analysisProgress = (): AnalysisProgress => state;

function publish(update: Partial<AnalysisProgress>): void {
  state = { ...state, ...update };
  for (const listener of [...listeners]) listener(state);
}

export function subscribeAnalysisProgress(listener: Listener): () => void {
  listeners.add(listener);
  listener(state);
  return () => {
    listeners.delete(listener);
  };
}

// For tests: back to the state of a freshly loaded front end.
export function resetAnalysisProgress(): void {
  state = { projectId: "", running: false, progress: 0, stage: "" };
}

export function escapeReportText(value: unknown): string {
  if (value === null || value === undefined) return "";
  return String(value).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;").replace(/"/g, "&quot;");
}

// The project's domain as an origin: a bare host gets "https://" once. Every step that reaches the
// site (the crawl start, the access check, Lighthouse, the agent-readable files) goes through it.
export const siteOrigin = (domain: string) => accessStartUrl(domain ?? "");

const rowsOf = (value: unknown): CrawlRow[] => (Array.isArray(value) ? (value as CrawlRow[]) : []);

// --- Evidence gathering ----------------------------------------------------------------------

export async function runFullAudit(
  projectId: string,
  domain: string,
  onProgress: ProgressCallback = () => undefined,
): Promise<{ rows: CrawlRow[]; crawlSource: CrawlSource }> {
  onProgress("Checking current and saved crawl evidence…", 5);
  const job = await invoke<CrawlJobStatus | null>("get_crawl_job", { projectId });
  const state = job?.state as string | undefined;
  let rows: CrawlRow[] = [];
  let crawlSource: CrawlSource = "fresh";
  if (job && (state === "running" || state === "paused" || state === "interrupted") && job.urlCount > 0) {
    rows = rowsOf(await invoke<CrawlRow[]>("get_live_crawl_rows", { projectId }));
    if (rows.length > 0) {
      crawlSource = "live";
      onProgress(`Using current ${state} crawl snapshot · ${rows.length} URLs`, 78);
    }
  }
  if (rows.length === 0) {
    rows = rowsOf(await cachedLatestCrawl<CrawlRow[]>(projectId, true));
    if (rows.length > 0) {
      crawlSource = "saved";
      onProgress(`Using existing crawl · ${rows.length} URLs`, 78);
    }
  }
  if (rows.length === 0) {
    crawlSource = "fresh";
    rows = await crawlAfresh(projectId, domain, onProgress);
  }
  onProgress("Analyzing technical, content and linking evidence…", 84);
  onProgress("Audit complete", 100);
  return { rows, crawlSource };
}

async function crawlAfresh(projectId: string, domain: string, onProgress: ProgressCallback): Promise<CrawlRow[]> {
  onProgress("No saved crawl found · starting background crawl…", 5);
  await invoke<string>("start_crawl_job", { projectId, startUrl: siteOrigin(domain), limit: kFreshCrawlLimit, options: null });
  let last: CrawlJobStatus | null = null;
  for (let poll = 0; poll < kMaxPolls; poll += 1) {
    await sleep(1000);
    const job = await invoke<CrawlJobStatus | null>("get_crawl_job", { projectId });
    if (!job) continue;
    last = job;
    onProgress(`Crawling website · ${job.urlCount} URLs collected`, Math.min(78, Math.round(10 + job.urlCount / 15)));
    if (job.state === "failed") throw new Error(job.error || kCrawlFailed);
    if (job.state === "completed" || job.state === "stopped") break;
  }
  if (!last || last.crawlId === null || last.crawlId === undefined) throw new Error(kNoSavedEvidence);
  return rowsOf(await cachedCrawl<CrawlRow[]>(last.crawlId, true));
}

// --- The steps -------------------------------------------------------------------------------

async function syncRequirementFindings(projectId: string, domain: string): Promise<void> {
  const access = await invoke<IndexerAccess>("inspect_indexer_access", { startUrl: siteOrigin(domain) });
  const summary = await invoke<RequirementSummary>("load_requirements_summary", { projectId });
  const findings = requirementFindings(joinRequirements(summary ?? { urlCount: 0, results: [] }), { status: "ready", value: access });
  // The crawler-access finding is always sent, so that an earlier blocked state is cleared.
  if (!findings.some((finding) => finding.name === "Search and AI crawler access")) {
    findings.push({
      source: "Requirements",
      name: "Search and AI crawler access",
      severity: "Critical",
      fix: "Allow required crawlers in robots.txt: .",
      urls: [],
    });
  }
  await syncFindings(projectId, findings);
}

interface LighthouseReply {
  lighthouseResult?: {
    categories?: { performance?: { score?: number | null } };
    audits?: Record<string, { numericValue?: number }>;
  };
}

export function performanceFindings(reply: LighthouseReply | null, domain: string): RequirementFindingInput[] {
  const result = reply?.lighthouseResult;
  const score = Math.round((result?.categories?.performance?.score ?? 0) * 100);
  const lcp = result?.audits?.["largest-contentful-paint"]?.numericValue ?? 0;
  const cls = result?.audits?.["cumulative-layout-shift"]?.numericValue ?? 0;
  const urls = (failing: boolean) => (failing ? [domain] : []);
  return [
    {
      source: "Performance",
      name: "Low Lighthouse performance score",
      severity: "High",
      fix: "Implement the highest-impact Lighthouse opportunities and rerun local Lighthouse.",
      urls: urls(score < 90),
    },
    {
      source: "Performance",
      name: "Slow Largest Contentful Paint",
      severity: "High",
      fix: "Optimize the LCP resource, server response, critical CSS and image delivery until LCP is at most 2.5 seconds.",
      urls: urls(lcp > 2500),
    },
    {
      source: "Performance",
      name: "Layout instability",
      severity: "Medium",
      fix: "Reserve dimensions for media and dynamic UI so CLS remains at or below 0.1.",
      urls: urls(cls > 0.1),
    },
  ];
}

async function syncPerformanceFindings(projectId: string, domain: string): Promise<void> {
  const reply = await invoke<LighthouseReply>("run_local_lighthouse", { projectId, url: siteOrigin(domain), force: false });
  await syncFindings(projectId, performanceFindings(reply, domain));
}

const kNoCannibalization: RequirementFindingInput = {
  source: "Cannibalization",
  name: "No current cannibalization candidates",
  severity: "Opportunity",
  confidence: "Medium",
  effort: "Low",
  fixability: "Assisted",
  fix: "No query currently has more than one observed landing page in the loaded GSC window.",
  urls: [],
};

interface HtmlInspection {
  sourceHtml?: string;
  redirectChain?: { status?: number }[];
}

async function resourceMissing(url: string): Promise<boolean> {
  try {
    const inspection = await invoke<HtmlInspection>("inspect_url_html", { url, renderJavascript: false });
    const chain = inspection?.redirectChain ?? [];
    const status = chain.length > 0 ? (chain[chain.length - 1].status ?? 0) : 0;
    return status < 200 || status >= 300 || (inspection?.sourceHtml ?? "").trim().length <= 20;
  } catch {
    return true;
  }
}

async function syncAgentReadiness(projectId: string, domain: string): Promise<void> {
  const root = siteOrigin(domain);
  const findings: RequirementFindingInput[] = [];
  for (const path of kAgentResources) {
    let url: string;
    try {
      url = new URL(path, root).href;
    } catch {
      url = root.replace(/\/+$/, "") + path;
    }
    const missing = await resourceMissing(url);
    findings.push({
      source: "Agent Readiness",
      name: `Missing agent-readable resource: ${path}`,
      severity: "Opportunity",
      fix: `Generate, review and publish ${path} at the expected site-root path, then rerun the live-file audit.`,
      urls: missing ? [url] : [],
    });
  }
  await syncFindings(projectId, findings);
}

interface TrackedPrompt {
  id?: string | number;
  promptId?: string | number;
  projectId?: string | number;
  enabled?: boolean;
}

async function runVisibilityPrompts(projectId: string): Promise<void> {
  try {
    const prompts = await cloudRequest<TrackedPrompt[]>("/visibility/prompts");
    const mine = (Array.isArray(prompts) ? prompts : []).filter(
      (prompt) => String(prompt.projectId ?? "") === projectId && prompt.enabled !== false,
    );
    await Promise.allSettled(
      mine.map((prompt) =>
        cloudRequest(`/visibility/prompts/${encodeURIComponent(String(prompt.id ?? prompt.promptId ?? ""))}/run`, { method: "POST" }),
      ),
    );
  } catch {
    // A failed read has shown its notice; the analysis goes on without visibility runs.
  }
}

// --- The report ------------------------------------------------------------------------------

export interface ReportInput {
  projectName: string;
  generatedAt: string;
  autopilot: boolean;
  aiMode: "ai" | "static";
  rowCount: number;
  groups: BacklogItem[];
  recommendations: Recommendation[];
  opportunityCount: number;
  gscRowCount: number;
  cannibalizationCount: number;
  affectedCount: number;
  updateName: string;
}

const kReportStyle =
  "body{font:14px system-ui,-apple-system,'Segoe UI',sans-serif;color:#1d2421;margin:0;padding:24px;background:#fff}" +
  "main{max-width:1100px;margin:0 auto}section{border:1px solid #d5ddd9;border-radius:8px;padding:14px 18px;margin:14px 0}" +
  "h1{font-size:22px}h2{font-size:16px;margin:0 0 6px}small{color:#5b6a63}";

export function buildAnalysisReport(input: ReportInput): string {
  const e = escapeReportText;
  const intro =
    `Generated ${e(input.generatedAt)}${input.autopilot ? " by AI Autopilot" : ""}. Mode: ` +
    `${input.aiMode === "ai" ? "AI-assisted analysis" : "standard analysis"}. Sources: crawl, Requirements, PageSpeed, Search Console, ` +
    `GA4, SERP, Algorithm Monitor and AI Visibility when connected${input.aiMode === "ai" ? ", plus AI growth analysis" : ""}.`;
  const coverage =
    `${e(input.rowCount)} crawled URLs · ${e(input.groups.length)} issue groups · ${e(input.recommendations.length)} recommendations · ` +
    `${e(input.opportunityCount)} AI content and growth opportunities · ${e(input.gscRowCount)} GSC observations · ` +
    `${e(input.cannibalizationCount)} cannibalization review groups · ${e(input.affectedCount)} URLs with supported negative movement` +
    (input.updateName !== "" ? ` during ${e(input.updateName)}` : "");
  const groups = input.groups
    .map(
      (group) =>
        `<section><h2>${e(group.issueClass)}: ${e(group.title)}</h2><p>${e(group.detail)}</p>` +
        `<p><strong>${e(group.count)} affected URLs</strong></p></section>`,
    )
    .join("");
  const actions = input.recommendations
    .map(
      (item) =>
        `<li><strong>${e(item.title)}</strong><p>${e(item.action)}</p>` +
        `<small>${e(item.affectedCount ?? 0)} affected · priority ${e(item.priority ?? 0)}</small></li>`,
    )
    .join("");
  return (
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>Complete SEO Analysis</title>` +
    `<style>${kReportStyle}</style></head><body><main><h1>Complete SEO Analysis — ${e(input.projectName)}</h1>` +
    `<p>${intro}</p><section><h2>Coverage</h2><p>${coverage}</p></section>${groups}` +
    `<section><h2>Recommended actions</h2><ul>${actions}</ul></section></main></body></html>`
  );
}

// --- The run ---------------------------------------------------------------------------------

interface StoredReportReply {
  id?: string | number;
}

async function readGscRows(settings: ReviewSettings): Promise<GscRow[]> {
  if (!settings.gscProperty) return [];
  try {
    const reply = await cloudRequest<{ rows?: GscRow[] } | GscRow[]>(`/keywords/gsc?property=${encodeURIComponent(settings.gscProperty)}`);
    const rows = Array.isArray(reply) ? reply : reply?.rows;
    return Array.isArray(rows) ? rows : [];
  } catch {
    return [];
  }
}

// The flag may come as an options record too ({ autopilot: true }), as the scheduled-task runner
// passes it.
export async function runCompleteAnalysis(
  project: AnalysisProject,
  options: boolean | { autopilot?: boolean } = false,
): Promise<AnalysisProgress> {
  if (state.running) return state;
  const autopilot = typeof options === "object" && options !== null ? options.autopilot === true : options === true;
  const projectId = String(project.id);
  const domain = project.domain ?? "";
  publish({
    projectId,
    running: true,
    progress: 1,
    stage: "Preparing complete project analysis…",
    error: undefined,
    reportId: undefined,
    summary: undefined,
    aiMode: undefined,
  });
  const step = (progress: number, stage: string) => publish({ progress: Math.max(state.progress, progress), stage });
  try {
    const summary = await runFullAudit(projectId, domain, (stage, percent) => step(Math.min(55, Math.round(percent * 0.55)), stage));
    publish({ summary });
    const rows = summary.rows;

    step(58, "Evaluating crawler evidence against executable SEO rules…");
    const rules = await evaluateSeoRules(projectId, rows as unknown as RuleRow[]);

    step(60, "Checking Requirements and crawler access…");
    await syncRequirementFindings(projectId, domain);

    step(68, "Running local Lighthouse performance analysis…");
    try {
      await syncPerformanceFindings(projectId, domain);
    } catch {
      // Lighthouse is optional evidence: its "Performance" groups stay as they were.
    }

    step(77, "Loading search-position and traffic evidence…");
    const settings = ((await cloudRequest<ReviewSettings>("/settings")) ?? {}) as ReviewSettings;
    const gscRows = await readGscRows(settings);
    const cannibalization = reviewCannibalization(gscRows, rows);
    await syncFindings(projectId, cannibalization.length > 0 ? cannibalization : [kNoCannibalization]);

    let impact = { affectedCount: 0, updateName: "" };
    if (settings.gscProperty) {
      step(80, "Comparing URL performance around the latest Google update…");
      try {
        impact = await reviewAlgorithmImpact(projectId, settings.gscProperty);
      } catch {
        impact = { affectedCount: 0, updateName: "" };
      }
    }

    step(81, "Generating one consolidated AI SEO growth analysis…");
    let opportunities: ContentOpportunity[] = [];
    let aiMode: "ai" | "static" = "static";
    try {
      opportunities = await generateContentOpportunities(
        project as ReviewProject,
        projectId,
        settings,
        gscRows,
        rows,
        rules.findings ?? [],
      );
      aiMode = opportunities.length > 0 ? "ai" : "static";
      publish({ aiMode });
    } catch (failure) {
      if (/waiting for complete evidence/i.test(messageOf(failure))) {
        publish({ aiMode: "static" });
        step(82, "AI evidence is incomplete · continuing with static analysis…");
      }
    }

    step(82, "Auditing agent-readable resources…");
    await syncAgentReadiness(projectId, domain);

    step(87, "Running AI visibility analyses…");
    await runVisibilityPrompts(projectId);

    step(92, "Materializing issues and repair recommendations…");
    const recommendations = await cachedRecommendations<Recommendation[]>(projectId, true);
    const crawls = (await cachedCrawls<CrawlSummary[]>(projectId, true)) ?? [];
    const groups = (Array.isArray(crawls) && crawls[0]?.issueGroups) || [];

    step(96, "Generating consolidated evidence report…");
    const generatedAt = new Date().toLocaleString();
    const content = buildAnalysisReport({
      projectName: project.name ?? "",
      generatedAt,
      autopilot,
      aiMode,
      rowCount: rows.length,
      groups,
      recommendations: Array.isArray(recommendations) ? recommendations : [],
      opportunityCount: opportunities.length,
      gscRowCount: gscRows.length,
      cannibalizationCount: cannibalization.length,
      affectedCount: impact.affectedCount,
      updateName: impact.updateName,
    });
    const stored = await cloudRequest<StoredReportReply>("/reports", {
      method: "POST",
      body: JSON.stringify({
        projectId: /^\d+$/.test(projectId) ? Number(projectId) : projectId,
        name: `${autopilot ? "SEO Autopilot" : "Complete SEO Analysis"} — ${generatedAt}`,
        content,
      }),
    });

    publish({
      running: false,
      progress: 100,
      aiMode,
      reportId: stored?.id === undefined ? undefined : String(stored.id),
      stage:
        aiMode === "ai"
          ? "AI analysis complete · issues, recommendations and report are ready."
          : "Standard analysis complete · issues and report are ready.",
    });
    return state;
  } catch (failure) {
    publish({ running: false, stage: kAnalysisFailed, error: messageOf(failure) });
    throw failure;
  }
}

function messageOf(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  return typeof failure === "string" ? failure : String(failure);
}
