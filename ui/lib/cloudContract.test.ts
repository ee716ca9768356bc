// @vitest-environment jsdom
// The front end's calls against the cloud-dev stand-in: every cloud function of the api modules
// is called as the demo account and its reply read as the view reads it; every cloud path written
// anywhere in the front end must reach one of the stand-in's routes; and every route must be
// called by the front end. A failure names the call, the missing field or the route.
import { readdirSync, readFileSync, statSync } from "node:fs";
import { join, relative } from "node:path";
import { afterAll, beforeAll, describe, expect, test } from "vitest";
import { routeTable, startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import * as analysisApi from "../analysis/analysisApi";
import * as requirementsApi from "../analysis/requirementsApi";
import * as crawlApi from "../crawl/api";
import * as frameApi from "../frame/api";
import { isCompleteHelpCenter, loadHelpCenter, sendSupportMessage } from "../frame/helpCenter";
import * as notifications from "../frame/notifications";
import { ga4OptionsOf, gscOptionsOf } from "../frame/onboarding";
import * as toolbenchApi from "../inspect/toolbenchApi";
import { normalizePrompts, normalizeResults } from "../tools/market/aiVisibility";
import * as marketApi from "../tools/market/api";
import * as autopilotApi from "../tools/autopilot/autopilotApi";
import * as rankApi from "../tools/rank/rankApi";
import * as contentApi from "../tools/content/contentApi";
import * as expiredDomainsApi from "../tools/market/expiredDomainsApi";
import * as strategyApi from "../tools/strategy/strategyApi";
import * as researchApi from "../tools/research/api";
import { applyResearchSnapshot } from "../tools/research/researchHelpers";
import { contentRequestBody, organicOf, questionsOf } from "../tools/research/serpHelpers";
import { findRanking, rankingHost } from "../tools/rank/rankLogic";
import { ApiError, cloudRequest, setCloudBaseUrl } from "./cloud";
import { setTransport } from "./invoke";
import { clearPromiseCache } from "./promiseCache";
import { kTokenKey } from "./session";

const kUiRoot = join(__dirname, "..");

// --- What a reply must carry --------------------------------------------------------------------

type Kind = "string" | "number" | "boolean" | "list" | "object" | "text-or-number";
type Shape = Record<string, Kind>;

const kindOf = (value: unknown): string => (Array.isArray(value) ? "list" : value === null ? "null" : typeof value);

function missing(value: unknown, shape: Shape, where: string): string[] {
  if (!value || typeof value !== "object") return [`${where}: not an object (${kindOf(value)})`];
  const record = value as Record<string, unknown>;
  return Object.entries(shape).flatMap(([field, kind]) => {
    const actual = kindOf(record[field]);
    const fits = kind === "text-or-number" ? actual === "string" || actual === "number" : actual === kind;
    return fits ? [] : [`${where}.${field}: ${kind} expected, ${actual} found`];
  });
}

function listOfShape(value: unknown, shape: Shape, where: string, atLeast = 1): string[] {
  if (!Array.isArray(value)) return [`${where}: list expected, ${kindOf(value)} found`];
  if (value.length < atLeast) return [`${where}: at least ${atLeast} entries expected, ${value.length} found`];
  return value.flatMap((item, i) => missing(item, shape, `${where}[${i}]`));
}

// --- The calls -----------------------------------------------------------------------------------

interface Row {
  fn: string; // "module:function", as the api module exports it
  call: () => Promise<unknown>;
  read?: (reply: unknown) => string[];
  // An error status the call is made to provoke: its reply must be {error} with that status.
  fails?: number;
}

const state: Record<string, unknown> = {};
const kProperty = "sc-domain:demo-shop.example";
const kProjectShape: Shape = { id: "number", name: "string", domain: "string", market: "string", language: "string" };

const rows: Row[] = [
  // Sign-in and the account
  { fn: "frame/api:login", call: () => frameApi.login(DEMO_ACCOUNT.email, DEMO_ACCOUNT.password), read: (r) => missing(r, { token: "string", user: "object" }, "login") },
  { fn: "frame/api:getMe", call: frameApi.getMe, read: (r) => missing(r, { name: "string", email: "string", role: "string", mustChangePassword: "boolean" }, "me") },
  { fn: "frame/api:updateProfile", call: () => frameApi.updateProfile("Demo Analyst"), read: (r) => missing(r, { name: "string" }, "profile") },
  { fn: "frame/api:requestPasswordReset", call: () => frameApi.requestPasswordReset(DEMO_ACCOUNT.email) },
  { fn: "frame/api:changePassword", call: () => frameApi.changePassword("not the password", "Another-pass-2026"), fails: 400 },
  { fn: "frame/api:deleteAccount", call: () => frameApi.deleteAccount("not the password"), fails: 403 },
  {
    fn: "frame/api:listSessions",
    call: frameApi.listSessions,
    read: (r) => listOfShape(r, { id: "string", token: "string", current: "boolean", createdAt: "string", lastSeenAt: "string" }, "sessions"),
  },
  {
    fn: "frame/api:deleteSession",
    call: async () => {
      await signIn(); // a second device
      const sessions = (await frameApi.listSessions()) as { token: string; current: boolean }[];
      return frameApi.deleteSession(sessions.find((session) => !session.current)?.token ?? "");
    },
  },
  // Projects and settings
  { fn: "frame/api:listProjects", call: frameApi.listProjects, read: (r) => listOfShape(r, kProjectShape, "projects") },
  { fn: "crawl/api:listUserProjects", call: crawlApi.listUserProjects, read: (r) => listOfShape(r, { id: "number", name: "string", domain: "string" }, "projects") },
  {
    fn: "analysis/requirementsApi:loadRequirementsProject",
    call: () => requirementsApi.loadRequirementsProject(true),
    read: (r) => missing(r, { id: "number", name: "string", domain: "string" }, "project"),
  },
  {
    fn: "frame/api:createProject",
    call: async () => (state.project = await frameApi.createProject({ name: "Contract", domain: "https://contract.example", language: "English", market: "Global" })),
    read: (r) => missing(r, kProjectShape, "created"),
  },
  {
    fn: "frame/api:updateProject",
    call: () => frameApi.updateProject({ ...(state.project as frameApi.CloudProject), name: "Contract renamed" }),
    read: (r) => missing(r, kProjectShape, "updated"),
  },
  { fn: "frame/api:deleteProject", call: () => frameApi.deleteProject(String((state.project as frameApi.CloudProject).id)) },
  { fn: "frame/api:deleteProject", call: () => frameApi.deleteProject("999"), fails: 404 },
  { fn: "frame/api:putSettings", call: () => frameApi.putSettings({ gscProperty: kProperty, ga4Property: "properties/424242" }), read: (r) => missing(r, { gscProperty: "string" }, "settings") },
  { fn: "frame/api:getSettings", call: frameApi.getSettings, read: (r) => missing(r, { gscProperty: "string", ga4Property: "string" }, "settings") },
  // Google
  { fn: "frame/api:startGoogleAuthorization", call: frameApi.startGoogleAuthorization, read: (r) => missing(r, { url: "string" }, "start") },
  {
    fn: "frame/api:getGoogleStatus",
    call: () => frameApi.getGoogleStatus(),
    read: (r) => [...missing((r as frameApi.GoogleStatus)?.gsc, { connected: "boolean" }, "status.gsc"), ...missing((r as frameApi.GoogleStatus)?.ga4, { connected: "boolean" }, "status.ga4")],
  },
  { fn: "frame/api:getGoogleProperties", call: () => frameApi.getGoogleProperties("gsc"), read: (r) => (gscOptionsOf(r).length > 0 ? [] : ["gsc properties: no option read"]) },
  { fn: "frame/api:getGoogleProperties", call: () => frameApi.getGoogleProperties("ga4"), read: (r) => (ga4OptionsOf(r).length > 0 ? [] : ["ga4 properties: no option read"]) },
  { fn: "frame/api:disconnectGoogle", call: () => frameApi.disconnectGoogle("ga4") },
  // Search results
  {
    fn: "frame/api:searchSerp",
    call: () => frameApi.searchSerp("running shoes"),
    read: (r) => [
      ...listOfShape((r as { organic?: unknown })?.organic, { link: "string", title: "string", snippet: "string" }, "serp.organic"),
      ...listOfShape((r as { peopleAlsoAsk?: unknown })?.peopleAlsoAsk, { question: "string" }, "serp.peopleAlsoAsk"),
    ],
  },
  // Rank tracking: the demo shop ranks third for "seo audit"
  {
    fn: "tools/rank/rankApi:searchSerp",
    call: () => rankApi.searchSerp("seo audit", "us", "en"),
    read: (r) => {
      const ranking = findRanking(r as Parameters<typeof findRanking>[0], "https://demo-shop.example", rankingHost);
      return ranking.position === 3 ? [] : [`rank: position 3 expected, ${ranking.position} found`];
    },
  },
  // The SEO AI Autopilot view
  { fn: "tools/autopilot/autopilotApi:listProjects", call: autopilotApi.listProjects, read: (r) => listOfShape(r, { id: "number", name: "string", domain: "string" }, "projects") },
  { fn: "tools/autopilot/autopilotApi:listReports", call: () => autopilotApi.listReports(true), read: (r) => (Array.isArray(r) ? [] : ["reports: list expected"]) },
  { fn: "tools/autopilot/autopilotApi:readSettings", call: autopilotApi.readSettings, read: (r) => missing(r, { gscProperty: "string" }, "settings") },
  { fn: "tools/autopilot/autopilotApi:writeSettings", call: () => autopilotApi.writeSettings({ gscProperty: kProperty, ga4Property: "properties/424242" }) },
  { fn: "tools/autopilot/autopilotApi:readGoogleStatus", call: autopilotApi.readGoogleStatus, read: (r) => missing((r as { gsc?: unknown })?.gsc, { connected: "boolean" }, "status.gsc") },
  { fn: "tools/autopilot/autopilotApi:listSchedules", call: autopilotApi.listSchedules, read: (r) => (Array.isArray(r) ? [] : ["schedules: list expected"]) },
  { fn: "tools/autopilot/autopilotApi:listRecommendations", call: () => autopilotApi.listRecommendations("1"), read: (r) => (r !== undefined ? [] : ["recommendations: no reply"]) },
  { fn: "tools/autopilot/autopilotApi:loadGscRows", call: () => autopilotApi.loadGscRows(kProperty), read: (r) => listOfShape(r, { query: "string", page: "string", clicks: "number", impressions: "number" }, "gsc rows") },
  {
    fn: "tools/autopilot/autopilotApi:deleteSchedule",
    call: async () => {
      const created = (await cloudRequest<{ id: string }>("/schedules", { method: "POST", body: JSON.stringify({ projectId: 1, action: "crawl", cadence: "daily" }) }))!;
      return autopilotApi.deleteSchedule(created.id);
    },
  },
  // Keyword Research
  { fn: "tools/research/api:getResearchSettings", call: researchApi.getResearchSettings, read: (r) => missing(r, { gscProperty: "string", ga4Property: "string" }, "settings") },
  {
    fn: "tools/research/api:getResearchReport",
    call: () => researchApi.getResearchReport(kProperty, "properties/424242"),
    read: (r) => {
      const data = applyResearchSnapshot(r as Parameters<typeof applyResearchSnapshot>[0]);
      return [
        ...listOfShape(data.gscRows, { keys: "list", clicks: "number", impressions: "number" }, "research.gscRows"),
        ...(data.rows.length > 0 ? [] : ["research.rows: none read"]),
      ];
    },
  },
  {
    fn: "tools/research/api:searchSerp",
    call: async () => (state.serp = await researchApi.searchSerp("seo audit", "us", "en", "desktop")),
    read: (r) => [
      ...listOfShape(organicOf(r as Parameters<typeof organicOf>[0]), { position: "number", link: "string", title: "string" }, "serp.organic", 10),
      ...listOfShape(questionsOf(r as Parameters<typeof questionsOf>[0]), { question: "string" }, "serp.peopleAlsoAsk"),
    ],
  },
  {
    fn: "tools/research/api:requestContentOpportunities",
    call: () =>
      researchApi.requestContentOpportunities(
        contentRequestBody({
          topic: "seo audit",
          gscProperty: kProperty,
          targetText: "",
          language: "en",
          gscRows: [{ keys: ["seo audit", "https://demo-shop.example/services/seo-audit"], clicks: 4, impressions: 120, ctr: 0.03, position: 8 }],
          serp: state.serp as Parameters<typeof contentRequestBody>[0]["serp"],
          insights: [],
          crawlEvidenceCount: 0,
          analyticsAvailable: false,
        }),
      ),
    read: (r) => listOfShape((r as { opportunities?: unknown })?.opportunities, { title: "string", primaryKeyword: "string" }, "opportunities"),
  },
  // Extraction schemas of the Toolbench
  {
    fn: "inspect/toolbenchApi:saveExtractionSchema",
    call: async () => (state.schema = await toolbenchApi.saveExtractionSchema("1", "Prices", "css", ".price")),
    read: (r) => missing(r, { id: "text-or-number", name: "string", mode: "string", expression: "string" }, "schema"),
  },
  {
    fn: "inspect/toolbenchApi:listExtractionSchemas",
    call: () => toolbenchApi.listExtractionSchemas("1"),
    read: (r) => listOfShape(r, { id: "text-or-number", name: "string", mode: "string", expression: "string" }, "schemas"),
  },
  { fn: "inspect/toolbenchApi:deleteExtractionSchema", call: () => toolbenchApi.deleteExtractionSchema(String((state.schema as { id: unknown }).id)) },
  // Reports and their evidence
  {
    fn: "analysis/analysisApi:storeReport",
    call: async () => (state.report = await analysisApi.storeReport("1", "Contract report", "<p>x</p>")),
    read: (r) => missing(r, { id: "text-or-number", name: "string", createdAt: "string" }, "report"),
  },
  { fn: "analysis/analysisApi:listReports", call: () => analysisApi.listReports("1"), read: (r) => listOfShape(r, { id: "text-or-number", name: "string", content: "string" }, "reports") },
  { fn: "analysis/analysisApi:deleteReport", call: () => analysisApi.deleteReport((state.report as { id: string }).id) },
  {
    fn: "analysis/analysisApi:listVisibilityAnswers",
    call: () => analysisApi.listVisibilityAnswers("1"),
    read: (r) => listOfShape(r, { engine: "string", mentioned: "boolean", sentiment: "string", citations: "list" }, "answers"),
  },
  { fn: "analysis/analysisApi:listExperiments", call: () => analysisApi.listExperiments("1"), read: (r) => listOfShape(r, { url: "string", releaseDate: "string", baseline: "object", latest: "object" }, "experiments") },
  { fn: "analysis/analysisApi:listMonitors", call: () => analysisApi.listMonitors("1"), read: (r) => listOfShape(r, { url: "string", expectedStatus: "number", latest: "object" }, "monitors") },
  // Algorithm updates
  {
    fn: "tools/market/api:fetchAlgorithmUpdates",
    call: () => marketApi.fetchAlgorithmUpdates(false),
    read: (r) => listOfShape((r as { updates?: unknown })?.updates, { id: "string", external_desc: "string", begin: "string", uri: "string" }, "updates"),
  },
  {
    fn: "tools/market/api:fetchAlgorithmUpdates",
    call: () => marketApi.fetchAlgorithmUpdates(true),
    read: (r) => listOfShape((r as { updates?: unknown })?.updates, { id: "string", begin: "string" }, "updates (forced)"),
  },
  {
    fn: "tools/market/api:fetchAlgorithmImpact",
    call: () => marketApi.fetchAlgorithmImpact(kProperty, "core-update-recent"),
    read: (r) => {
      const impact = r as Record<string, unknown>;
      return [
        ...missing(r, { risk: "string", confidence: "string", clickChangePct: "number", impressionChangePct: "number", actions: "list", disclaimer: "string" }, "impact"),
        ...missing(impact?.before, { clicks: "number", impressions: "number" }, "impact.before"),
        ...missing(impact?.during, { clicks: "number", impressions: "number", start: "string", end: "string" }, "impact.during"),
        ...listOfShape(impact?.affectedPages, { page: "string", clicksBefore: "number", clicksDuring: "number", clickDelta: "number" }, "impact.affectedPages"),
      ];
    },
  },
  { fn: "tools/market/api:fetchAlgorithmImpact", call: () => marketApi.fetchAlgorithmImpact(kProperty, "no-such-update"), fails: 404 },
  // AI visibility
  {
    fn: "tools/market/api:addTrackedPrompt",
    call: async () => (state.prompt = await marketApi.addTrackedPrompt({ projectId: 1, prompt: "Contract prompt", engines: ["openai", "perplexity"], competitors: ["Stride Supply"] })),
    read: (r) => missing(r, { id: "number" }, "prompt"),
  },
  {
    fn: "tools/market/api:listTrackedPrompts",
    call: marketApi.listTrackedPrompts,
    read: (r) => listOfShape(normalizePrompts(r), { id: "number", projectId: "text-or-number", prompt: "string", engines: "list", competitors: "list" }, "prompts"),
  },
  { fn: "tools/market/api:runTrackedPrompt", call: () => marketApi.runTrackedPrompt((state.prompt as { id: number }).id) },
  {
    fn: "tools/market/api:listVisibilityResults",
    call: () => marketApi.listVisibilityResults("1"),
    read: (r) =>
      listOfShape(
        normalizeResults(r),
        { id: "number", engine: "string", answer: "string", citations: "list", competitorMentions: "list", mentioned: "boolean", sentiment: "string", createdAt: "string" },
        "results",
      ),
  },
  { fn: "tools/market/api:deleteTrackedPrompt", call: () => marketApi.deleteTrackedPrompt((state.prompt as { id: number }).id) },
  // The account's feeds
  { fn: "frame/helpCenter:loadHelpCenter", call: loadHelpCenter, read: (r) => (isCompleteHelpCenter(r) ? [] : ["help centre: incomplete"]) },
  { fn: "frame/helpCenter:sendSupportMessage", call: () => sendSupportMessage("Crawl question", "How deep does a crawl go by default?") },
  {
    fn: "frame/notifications:listNotifications",
    call: async () => (state.notifications = await notifications.listNotifications()),
    read: (r) => listOfShape(r, { id: "text-or-number", title: "string", message: "string", kind: "string", createdAt: "string", actionUrl: "string" }, "notifications"),
  },
  { fn: "frame/notifications:markNotificationRead", call: () => notifications.markNotificationRead((state.notifications as { id: string }[])[0].id) },
  { fn: "frame/notifications:deleteNotification", call: () => notifications.deleteNotification((state.notifications as { id: string }[])[1].id) },
  { fn: "frame/notifications:markAllNotificationsRead", call: notifications.markAllNotificationsRead },
  { fn: "frame/notifications:clearNotifications", call: notifications.clearNotifications },
  // The writing desk and the content grade
  {
    fn: "tools/content/contentApi:saveContentVersion",
    call: async () => (state.content = await contentApi.saveContentVersion({ projectId: 1, title: "Contract draft", stage: "brief", body: "A short brief.", prompt: "" })),
    read: (r) => missing(r, { id: "text-or-number", title: "string", stage: "string", version: "number", updatedAt: "string" }, "content"),
  },
  {
    fn: "tools/content/contentApi:listContent",
    call: contentApi.listContent,
    read: (r) => listOfShape(r, { id: "text-or-number", title: "string", stage: "string", version: "number", updatedAt: "string", body: "string" }, "content"),
  },
  { fn: "tools/content/contentApi:publishContent", call: () => contentApi.publishContent((state.content as { id: string | number }).id) },
  { fn: "tools/content/contentApi:publishContent", call: () => contentApi.publishContent("no-such-version"), fails: 404 },
  {
    fn: "tools/content/contentApi:generateText",
    call: () => contentApi.generateText("brief", "router setup", "Topic: router setup"),
    read: (r) => (typeof r === "string" && r.length > 0 ? [] : ["generated text: empty"]),
  },
  {
    fn: "tools/content/contentApi:loadBrandVoice",
    call: () => contentApi.loadBrandVoice("1"),
    read: (r) => missing(r, { tone: "string", audience: "string", requiredTerms: "string", forbiddenClaims: "string", examples: "string" }, "brand voice"),
  },
  {
    fn: "tools/content/contentApi:saveBrandVoice",
    call: () => contentApi.saveBrandVoice("1", { projectId: 1, tone: "plain", audience: "home users", requiredTerms: "router", forbiddenClaims: "", examples: "Set it up in minutes." }),
  },
  {
    fn: "tools/content/contentApi:searchResultLinks",
    call: () => contentApi.searchResultLinks("seo audit"),
    read: (r) => (Array.isArray(r) && r.length > 0 && r.every((link) => typeof link === "string") ? [] : ["result links: a list of texts expected"]),
  },
  // Expired Domains
  {
    fn: "tools/market/expiredDomainsApi:fetchPublicExpiredDomains",
    call: () => expiredDomainsApi.fetchPublicExpiredDomains("15", "2", "all"),
    read: (r) => [
      ...missing(r, { pagesScanned: "number", stopReason: "string", fetchedAt: "string" }, "expired domains"),
      ...listOfShape((r as { candidates?: unknown })?.candidates, { domain: "string", dp: "number" }, "expired domains.candidates"),
    ],
  },
  { fn: "tools/market/expiredDomainsApi:fetchPublicExpiredDomains", call: () => expiredDomainsApi.fetchPublicExpiredDomains("many", "", ""), fails: 400 },
  {
    fn: "tools/market/expiredDomainsApi:selectedProjectDomain",
    call: expiredDomainsApi.selectedProjectDomain,
    read: (r) => (typeof r === "string" && r.length > 0 ? [] : ["the selected project's domain: empty"]),
  },
  // Cluster Lab and Site Strategy
  {
    fn: "tools/strategy/strategyApi:searchTopTen",
    call: () => strategyApi.searchTopTen("seo audit"),
    read: (r) => listOfShape((r as { organic?: unknown })?.organic, { link: "string" }, "top ten.organic"),
  },
  {
    fn: "tools/strategy/strategyApi:loadGscPropertySetting",
    call: strategyApi.loadGscPropertySetting,
    read: (r) => (typeof r === "string" && r.length > 0 ? [] : ["Search Console property: empty"]),
  },
  {
    fn: "tools/strategy/strategyApi:loadGscRows",
    call: () => strategyApi.loadGscRows(kProperty),
    read: (r) => listOfShape(r, { keys: "list", clicks: "number", impressions: "number", position: "number" }, "Search Console rows"),
  },
  // What the scheduled-task runner reads for an autopilot audit
  {
    fn: "frame/ScheduledTaskRunner:getMeasurements",
    call: () => cloudRequest("/autopilot/measurements?projectId=1"),
    read: (r) => missing(r, { configured: "boolean", evidence: "object" }, "measurements"),
  },
  // Last, as they end sessions.
  {
    fn: "frame/api:logout",
    call: async () => {
      const current = localStorage.getItem(kTokenKey);
      localStorage.setItem(kTokenKey, await signIn());
      await frameApi.logout();
      localStorage.setItem(kTokenKey, current ?? "");
    },
  },
  { fn: "frame/api:logoutAll", call: frameApi.logoutAll },
];

// --- The stand-in and the recorded requests -------------------------------------------------------

let cloud: { url: string; close: () => Promise<void> };
const requests: { method: string; path: string; status: number }[] = [];
const realFetch = globalThis.fetch;

async function signIn(): Promise<string> {
  const reply = await realFetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  return ((await reply.json()) as { token: string }).token;
}

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  globalThis.fetch = async (input: RequestInfo | URL, init?: RequestInit) => {
    const response = await realFetch(input, init);
    const url = new URL(String(input instanceof Request ? input.url : input));
    requests.push({ method: init?.method ?? "GET", path: url.pathname.replace(/^\/api\/quillon/, ""), status: response.status });
    return response;
  };
  setTransport({
    async invoke(name) {
      if (name === "load_selected_project") return "1";
      // The help centre's cache in the core is empty and takes what it is given.
      if (name === "load_help_center_cache" || name === "save_help_center_cache") return null;
      throw new Error(`no core here for ${name}`);
    },
    listen: async () => () => undefined,
  });
  clearPromiseCache();
  localStorage.setItem(kTokenKey, await signIn());
});

afterAll(async () => {
  globalThis.fetch = realFetch;
  setTransport(null);
  await cloud.close();
});

// --- The api modules and the front end's cloud paths ----------------------------------------------

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (name === "node_modules" || name === "dist") return [];
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !name.endsWith(".d.ts") ? [path] : [];
  });
}

const moduleName = (path: string) => relative(kUiRoot, path).replace(/\.tsx?$/, "");

// The exported functions of the api modules (api.ts, *Api.ts) that call the cloud service.
function cloudFunctionsOfApiModules(): string[] {
  return sourceFiles(kUiRoot)
    .filter((path) => /(^|\/)(api|[a-z][A-Za-z]*Api)\.ts$/.test(path))
    .flatMap((path) =>
      readFileSync(path, "utf8")
        .split(/^(?=export )/m)
        .filter((chunk) => chunk.includes("cloudRequest"))
        .map((chunk) => /^export (?:async )?(?:const|function) (\w+)/.exec(chunk)?.[1])
        .filter((name): name is string => Boolean(name))
        .map((name) => `${moduleName(path)}:${name}`),
    );
}

// A path literal with a sample value for each interpolation and without its query.
const samplePath = (literal: string) =>
  literal
    .replace(/\/\$\{[^}]*\}/g, "/1")
    .replace(/\$\{[^}]*\}/g, "")
    .split("?")[0];

// Every cloud path the front end hands to the cloud client as a literal, or keeps in a constant
// named as a path: { where, path }.
function cloudPathsInSource(): { where: string; path: string }[] {
  const found: { where: string; path: string }[] = [];
  for (const file of sourceFiles(kUiRoot)) {
    const text = readFileSync(file, "utf8");
    const literals = [
      ...text.matchAll(/cloudRequest\b[^(]*\(\s*(["`])([^"`]*)\1/g),
      ...(text.includes("cloudRequest") ? text.matchAll(/const k\w*Path\s*=\s*(["`])([^"`]*)\1/g) : []),
    ];
    for (const match of literals) {
      if (!match[2].startsWith("/")) continue;
      const line = text.slice(0, match.index).split("\n").length;
      found.push({ where: `${moduleName(file)}:${line}`, path: samplePath(match[2]) });
    }
  }
  return found;
}

// Every path-like literal of the files that call the cloud client, also those handed to a helper
// of their own that calls it: what the front end may call.
function pathLiteralsOfCloudCallers(): string[] {
  return sourceFiles(kUiRoot).flatMap((file) => {
    const text = readFileSync(file, "utf8");
    if (!text.includes("cloudRequest")) return [];
    return [...text.matchAll(/(["`])(\/[a-z][^"`\s]*)\1/g)].map((match) => samplePath(match[2]));
  });
}

const table = routeTable();
const routeName = ([method, pattern]: [string, RegExp]) => `${method} ${pattern.source}`;
// Fetched by the shell's updater and the connection check, not through the cloud client.
const kNotThroughTheClient = ["GET /releases/latest.json", "GET /releases/files/x", "GET /health"];
// Canned for views this build does not carry yet; a route that the front end calls leaves the list.
const kForViewsNotBuilt: string[] = [];
// The stand-in's own switches for tests, never called by the front end.
const kTestHooks = ["POST /dev/schedules/1/due", "POST /dev/autopilot/recommendations/1/due"];
const listed = (names: string[], method: string, pattern: RegExp) =>
  names.some((name) => name.startsWith(`${method} `) && pattern.test(name.slice(method.length + 1)));

describe("every cloud function of the api modules answers what its view reads", () => {
  test.each(rows.map((row, index) => [`${index + 1}. ${row.fn}${row.fails ? ` (${row.fails})` : ""}`, row] as const))("%s", async (_, row) => {
    const before = requests.length;
    let reply: unknown;
    let failure: unknown = null;
    try {
      reply = await row.call();
    } catch (error) {
      failure = error;
    }
    const made = requests.slice(before);
    const unrouted = made.filter((request) => request.status === 404 && !table.some(([method, pattern]) => method === request.method && pattern.test(request.path)));
    expect(unrouted.map((request) => `${request.method} ${request.path} reaches no route`)).toEqual([]);
    if (row.fails) {
      expect(failure).toBeInstanceOf(ApiError);
      expect([(failure as ApiError).status, typeof (failure as ApiError).message]).toEqual([row.fails, "string"]);
      expect((failure as ApiError).message).not.toMatch(/^HTTP \d+$/);
      return;
    }
    expect(failure).toBeNull();
    expect(row.read ? row.read(reply) : []).toEqual([]);
  });

  test("the table calls every cloud function of the api modules", () => {
    const called = new Set(rows.map((row) => row.fn));
    expect(cloudFunctionsOfApiModules().filter((name) => !called.has(name))).toEqual([]);
  });
});

describe("the front end's cloud paths and the stand-in's routes", () => {
  test("every cloud path in the front end reaches a route", () => {
    const lost = cloudPathsInSource().filter(({ path }) => !table.some(([, pattern]) => pattern.test(path)));
    expect(lost.map(({ where, path }) => `${where} ${path}`)).toEqual([]);
  });

  test("every route is called by the front end", () => {
    const paths = pathLiteralsOfCloudCallers();
    const called = ([method, pattern]: [string, RegExp]) =>
      requests.some((request) => request.method === method && pattern.test(request.path)) || paths.some((path) => pattern.test(path));
    const uncalled = table.filter((route) => !listed([...kNotThroughTheClient, ...kForViewsNotBuilt, ...kTestHooks], ...route) && !called(route));
    expect(uncalled.map(routeName)).toEqual([]);
    const nowCalled = table.filter((route) => listed(kForViewsNotBuilt, ...route) && called(route));
    expect(nowCalled.map(routeName)).toEqual([]);
  });

  test("without a valid bearer token every route but sign-in and the public ones is 401 with {error}", async () => {
    const open = ["POST /auth/login", "POST /auth/password/request", ...kNotThroughTheClient, ...kTestHooks];
    const sample = (pattern: RegExp) => pattern.source.replace(/^\^|\$$/g, "").replace(/\(\[\^\/\]\+\)/g, "1").replace(/\\\//g, "/").replace(/\\\./g, ".");
    const refused: string[] = [];
    for (const [method, pattern] of table) {
      const path = sample(pattern);
      if (listed(open, method, pattern)) continue;
      const reply = await realFetch(`${cloud.url}${path}`, { method, headers: { Authorization: "Bearer forged", "Content-Type": "application/json" } });
      const body = (await reply.json().catch(() => null)) as { error?: unknown } | null;
      if (reply.status !== 401 || typeof body?.error !== "string") refused.push(`${method} ${path}: ${reply.status}`);
    }
    expect(refused).toEqual([]);
  });
});
