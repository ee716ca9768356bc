// @vitest-environment jsdom
// The complete analysis with a fake core bridge, the real cloud stand-in and instant poll waits:
// where its evidence comes from, which failures end a run and which are ignored, one run at a
// time, and the stored report.
import { afterAll, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import type { CrawlJobStatus, CrawlRow } from "../crawl/api";
import type { AuditFunctions } from "../frame/scheduledTasks";
import { setCloudBaseUrl } from "../lib/cloud";
import { setTransport } from "../lib/invoke";
import { clearPromiseCache } from "../lib/promiseCache";
import { kTokenKey } from "../lib/session";
import {
  analysisProgress,
  escapeReportText,
  resetAnalysisProgress,
  runCompleteAnalysis,
  setAnalysisSleep,
  subscribeAnalysisProgress,
  type AnalysisProgress,
} from "./completeAnalysis";
import type { RequirementFindingInput } from "./findingsSync";
import { crawlRow } from "./testRows";

// The scheduled-task runner takes the analysis as it is.
export const asScheduledAudit: AuditFunctions["runCompleteAnalysis"] = runCompleteAnalysis;

let cloud: { url: string; close: () => Promise<void>; store: unknown };
let token = "";
let calls: [string, Record<string, unknown>][] = [];
let syncs: RequirementFindingInput[][] = [];
// The core as the test sets it up.
let job: CrawlJobStatus | null = null;
let jobs: (CrawlJobStatus | null)[] = [];
let liveRows: CrawlRow[] = [];
let savedRows: CrawlRow[] = [];
let crawlRows: CrawlRow[] = [];
let gate: Promise<void> | null = null;
let files: Record<string, { status: number; body: string }> = {};

const kRows = [crawlRow({ url: "https://demo-shop.example/", title: "Demo <Shop>" }), crawlRow({ url: "https://demo-shop.example/shoes/running" })];
const kProject = { id: "1", name: "Demo & Shop", domain: "https://demo-shop.example" };
const jobOf = (fields: Partial<CrawlJobStatus>): CrawlJobStatus => ({
  jobId: "j",
  projectId: "1",
  startUrl: "",
  state: "running",
  startedAt: 0,
  urlCount: 0,
  crawlId: null,
  error: null,
  ...fields,
});
const groups = [
  { id: "g1", title: "Missing <title>", detail: "Pages & titles", count: 2, urls: [], issueClass: "Page Titles", issueType: "Missing", priority: 150, impact: "High" },
];

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  const reply = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  token = ((await reply.json()) as { token: string }).token;
  setAnalysisSleep(() => Promise.resolve());
  setTransport({
    async invoke(name, args) {
      calls.push([name, args]);
      switch (name) {
        case "get_crawl_job":
          if (gate) await gate;
          return jobs.length > 0 ? jobs.shift() ?? null : job;
        case "get_live_crawl_rows":
          return liveRows;
        case "load_latest_crawl":
          return savedRows;
        case "load_crawl":
          return crawlRows;
        case "start_crawl_job":
          return "j";
        case "inspect_indexer_access":
          return { robotsUrl: `${args.startUrl}/robots.txt`, robotsStatus: 200, sitemaps: [], botAccess: { GPTBot: false, Googlebot: true }, indexnowHint: false };
        case "load_requirements_summary":
          return { urlCount: 2, results: [] };
        case "run_local_lighthouse":
          throw "Lighthouse is not available";
        case "inspect_url_html": {
          const file = files[String(args.url)];
          if (!file) throw "connection refused";
          return { sourceHtml: file.body, redirectChain: [{ url: args.url, status: file.status, location: null }] };
        }
        case "sync_analysis_findings":
          syncs.push(args.findings as RequirementFindingInput[]);
          return null;
        case "list_recommendations":
          return [{ title: "Fix <titles>", action: "Write \"unique\" titles", affectedCount: 2, priority: 150 }];
        case "list_crawls":
          return [{ id: 7, startUrl: "", urlCount: 2, createdAt: "", issueGroups: groups }];
        case "list_seo_rules":
        case "load_local_seo_rule_cache":
          return null;
        default:
          return null;
      }
    },
    listen: async () => () => undefined,
  });
});
afterAll(() => cloud.close());
beforeEach(async () => {
  calls = [];
  syncs = [];
  job = null;
  jobs = [];
  liveRows = [];
  savedRows = [];
  crawlRows = [];
  gate = null;
  files = {};
  localStorage.clear();
  localStorage.setItem(kTokenKey, token);
  clearPromiseCache();
  resetAnalysisProgress();
  await put("/settings", {});
});

async function put(path: string, body: unknown) {
  await fetch(cloud.url + path, { method: "PUT", headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" }, body: JSON.stringify(body) });
}
async function reports(): Promise<{ name: string; content: string; id: string }[]> {
  return (await fetch(`${cloud.url}/reports?projectId=1`, { headers: { Authorization: `Bearer ${token}` } })).json();
}
const synced = (source: string) => syncs.filter((list) => list[0]?.source === source);
const called = (name: string) => calls.filter(([n]) => n === name);

describe("evidence", () => {
  test.each([
    ["live rows of a running job", () => { job = jobOf({ urlCount: 2 }); liveRows = kRows; savedRows = [kRows[0]]; }, "live", 2],
    ["saved rows when the job has none", () => { job = jobOf({ state: "paused", urlCount: 2 }); savedRows = [kRows[0]]; }, "saved", 1],
    ["saved rows when the job has finished", () => { job = jobOf({ state: "completed", urlCount: 9 }); savedRows = kRows; }, "saved", 2],
  ])("%s", async (_, setup, source, count) => {
    setup();
    const state = await runCompleteAnalysis(kProject);
    expect(state.summary?.crawlSource).toBe(source);
    expect(state.summary?.rows).toHaveLength(count);
    expect(called("start_crawl_job")).toEqual([]);
  });

  test("a bare host is crawled, inspected, audited and probed as https, polled until the job stops", async () => {
    jobs = [null, jobOf({ urlCount: 30 }), jobOf({ state: "stopped", urlCount: 45, crawlId: 7 })];
    job = null;
    crawlRows = kRows;
    const stages: [number, string][] = [];
    const stop = subscribeAnalysisProgress((s) => stages.push([s.progress, s.stage]));
    const state = await runCompleteAnalysis({ id: "1", name: "Bare", domain: "demo-shop.example" });
    stop();
    expect(state.summary?.crawlSource).toBe("fresh");
    expect(called("start_crawl_job").map(([, a]) => a)).toEqual([{ projectId: "1", startUrl: "https://demo-shop.example", limit: 10_000, options: null }]);
    expect(called("load_crawl").map(([, a]) => a.crawlId)).toEqual([7]);
    expect(called("inspect_indexer_access").map(([, a]) => a.startUrl)).toEqual(["https://demo-shop.example"]);
    expect(called("run_local_lighthouse").map(([, a]) => a.url)).toEqual(["https://demo-shop.example"]);
    expect(called("inspect_url_html").map(([, a]) => a.url)).toEqual([
      "https://demo-shop.example/llms.txt",
      "https://demo-shop.example/llms-full.txt",
      "https://demo-shop.example/pricing.md",
      "https://demo-shop.example/okf/README.md",
    ]);
    // Crawl polls at 55 % of round(10 + n / 15): 30 URLs → 12 → 7.
    expect(stages).toContainEqual([7, "Crawling website · 30 URLs collected"]);
    const percents = stages.map(([p]) => p);
    expect(percents).toEqual([...percents].sort((a, b) => a - b));
    expect(stages.find(([, stage]) => stage === "Audit complete")?.[0]).toBe(55);
  });

  test.each([
    ["failed without text", [jobOf({ state: "failed" })], "Background crawl failed"],
    ["failed with text", [jobOf({ state: "failed", error: "Invalid URL" })], "Invalid URL"],
    ["completed without a crawl", [jobOf({ state: "completed", urlCount: 1 })], "The crawl did not produce saved evidence."],
  ])("a fresh crawl %s ends the run", async (_, replies, message) => {
    jobs = [null, ...replies];
    await expect(runCompleteAnalysis(kProject)).rejects.toThrow(message);
    expect(analysisProgress()).toMatchObject({ running: false, stage: "Analysis failed", error: message });
    expect(syncs).toEqual([]);
  });
});

describe("one run at a time", () => {
  test("a second start returns the running state and starts nothing", async () => {
    savedRows = kRows;
    let open: () => void = () => undefined;
    gate = new Promise((resolve) => (open = resolve));
    const first = runCompleteAnalysis(kProject);
    const second = await runCompleteAnalysis({ id: "2", name: "Other", domain: "other.example" });
    expect(second).toMatchObject({ projectId: "1", running: true });
    expect(called("get_crawl_job")).toHaveLength(1);
    open();
    gate = null;
    expect((await first).running).toBe(false);
    expect(called("get_crawl_job")).toHaveLength(1);
  });
});

describe("a complete run", () => {
  test("without Search Console: requirements, no cannibalization, agent files, and an escaped report", async () => {
    savedRows = kRows;
    files = { "https://demo-shop.example/llms.txt": { status: 200, body: "# Demo Shop\n\nEverything an agent needs to know." } };
    files["https://demo-shop.example/pricing.md"] = { status: 200, body: "short" };
    const state: AnalysisProgress = await runCompleteAnalysis(kProject);
    expect(state).toMatchObject({ running: false, progress: 100, aiMode: "static", stage: "Standard analysis complete · issues and report are ready." });

    const requirements = synced("Requirements");
    expect(requirements).toHaveLength(1);
    expect(requirements[0].at(-1)).toMatchObject({ name: "Search and AI crawler access", urls: ["https://demo-shop.example/robots.txt"], fix: "Allow required crawlers in robots.txt: GPTBot." });
    // Lighthouse failed: the performance groups are left alone.
    expect(synced("Performance")).toEqual([]);
    expect(synced("Cannibalization")).toEqual([[expect.objectContaining({ name: "No current cannibalization candidates", urls: [] })]]);
    expect(synced("Algorithm Monitor")).toEqual([]);
    expect(synced("Agent Readiness")[0].map((f) => f.urls)).toEqual([
      [],
      ["https://demo-shop.example/llms-full.txt"],
      ["https://demo-shop.example/pricing.md"],
      ["https://demo-shop.example/okf/README.md"],
    ]);

    const report = (await reports()).find((r) => String(r.id) === state.reportId);
    if (!report) throw new Error("the run's report is not stored");
    expect(report.name).toMatch(/^Complete SEO Analysis — /);
    expect(report.content).toContain("<h1>Complete SEO Analysis — Demo &amp; Shop</h1>");
    expect(report.content).toContain("<h2>Page Titles: Missing &lt;title&gt;</h2><p>Pages &amp; titles</p><p><strong>2 affected URLs</strong></p>");
    expect(report.content).toContain("<strong>Fix &lt;titles&gt;</strong><p>Write &quot;unique&quot; titles</p><small>2 affected · priority 150</small>");
    expect(report.content).toContain("2 crawled URLs · 1 issue groups · 1 recommendations · 0 AI content and growth opportunities · 0 GSC observations");
    expect(report.content).not.toMatch(/<(script|link|img)\b/);
  });

  test("with both Google properties: cannibalization, the update review and AI opportunities; autopilot names the report", async () => {
    await put("/settings", { gscProperty: "sc-domain:demo-shop.example", ga4Property: "properties/424242" });
    savedRows = kRows;
    // The scheduled-task runner's form of the flag.
    const state = await runCompleteAnalysis(kProject, { autopilot: true });
    expect(state).toMatchObject({ aiMode: "ai", stage: "AI analysis complete · issues, recommendations and report are ready." });
    expect(synced("Cannibalization")[0][0].name).toMatch(/^Review cannibalization for “running shoes”$/i);
    expect(synced("Algorithm Monitor")[0][0].urls).toEqual(["https://demo-shop.example/shoes/trail"]);
    expect(synced("AI · Cannibalization")[0].map((f) => f.name)).toEqual(["Consolidate the running shoes pages", "Consolidate the running shoes pages"]);
    const report = (await reports()).find((r) => String(r.id) === state.reportId);
    expect(report?.name).toMatch(/^SEO Autopilot — /);
    expect(report?.content).toContain(" by AI Autopilot. Mode: AI-assisted analysis.");
    expect(report?.content).toContain("3 AI content and growth opportunities · 7 GSC observations · 1 cannibalization review groups · 1 URLs with supported negative movement during December core update");
  });

  test("a failing sync ends the run with the core's message", async () => {
    job = jobOf({ urlCount: 2 });
    liveRows = kRows;
    const failing = (name: string) => name === "sync_analysis_findings";
    setTransport({
      async invoke(name) {
        calls.push([name, {}]);
        if (failing(name)) throw "Query returned no rows";
        if (name === "get_crawl_job") return job;
        if (name === "get_live_crawl_rows") return liveRows;
        if (name === "inspect_indexer_access") return { robotsUrl: "", robotsStatus: 200, sitemaps: [], botAccess: {}, indexnowHint: false };
        if (name === "load_requirements_summary") return { urlCount: 0, results: [] };
        return null;
      },
      listen: async () => () => undefined,
    });
    await expect(runCompleteAnalysis(kProject)).rejects.toBe("Query returned no rows");
    expect(analysisProgress()).toMatchObject({ running: false, stage: "Analysis failed", error: "Query returned no rows" });
  });
});

test.each([
  [null, ""],
  [undefined, ""],
  [`<a href="x">Tom & Jerry</a>`, "&lt;a href=&quot;x&quot;&gt;Tom &amp; Jerry&lt;/a&gt;"],
  [42, "42"],
])("escapeReportText(%j)", (value, escaped) => expect(escapeReportText(value)).toBe(escaped));
