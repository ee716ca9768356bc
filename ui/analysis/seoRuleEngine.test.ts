// @vitest-environment jsdom
// The audit rule engine against the real cloud stand-in on loopback and a fake core bridge that
// keeps the rule cache in memory and records the findings synced.
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../lib/cloud";
import { setTransport, type Transport } from "../lib/invoke";
import { kTokenKey } from "../lib/session";
import type { RequirementFindingInput } from "./findingsSync";
import {
  acceptRuleCache,
  evaluateRuleCondition,
  evaluateSeoRules,
  forgetRuleCacheMemory,
  getSeoRules,
  loadRuleCache,
  ruleFacts,
  ruleValueHelpers,
  type RuleRow,
  type SeoRule,
} from "./seoRuleEngine";

let cloud: { url: string; close: () => Promise<void> };
let token = "";
const realFetch = globalThis.fetch;

// The core's side: the decrypted cache text, and what was saved and synced.
let disk = "";
let saveFailure: string | null = null;
let syncFailure: ((findings: RequirementFindingInput[]) => string | null) | null = null;
let syncs: { projectId: string; findings: RequirementFindingInput[] }[] = [];
let coreCalls: string[] = [];
// The cloud's side: every request, and paths told to fail.
let requests: { path: string; body: unknown }[] = [];
let failingPaths: string[] = [];

const recordingBridge: Transport = {
  async invoke(name, args) {
    coreCalls.push(name);
    if (name === "load_local_seo_rule_cache") return disk;
    if (name === "save_local_seo_rule_cache") {
      if (saveFailure) throw saveFailure;
      disk = String(args.payload);
      return null;
    }
    if (name === "sync_analysis_findings") {
      const findings = args.findings as RequirementFindingInput[];
      syncs.push({ projectId: String(args.projectId), findings });
      const failure = syncFailure?.(findings);
      if (failure) throw failure;
      return null;
    }
    throw `Command ${name} not found`;
  },
  listen: async () => () => undefined,
};

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  const reply = await realFetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  token = ((await reply.json()) as { token: string }).token;
  globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const path = new URL(String(input)).pathname.replace(/^\/api\/quillon/, "");
    requests.push({ path, body: init?.body ? JSON.parse(String(init.body)) : undefined });
    if (failingPaths.includes(path)) return new Response(JSON.stringify({ error: "Evaluation service is down" }), { status: 503 });
    return realFetch(input, init);
  }) as typeof fetch;
});
afterAll(async () => {
  globalThis.fetch = realFetch;
  setTransport(null);
  await cloud.close();
});
beforeEach(() => {
  setTransport(recordingBridge);
  forgetRuleCacheMemory();
  disk = "";
  saveFailure = null;
  syncFailure = null;
  syncs = [];
  coreCalls = [];
  requests = [];
  failingPaths = [];
  localStorage.setItem(kTokenKey, token);
});
afterEach(() => localStorage.clear());

const kHour = 3_600_000;
const cachedRule: SeoRule = {
  code: "CACHED_TITLE",
  name: "Cached title rule",
  severity: "high",
  confidence: "high",
  recommendation: "Add a title.",
  impact: "Titles drive clicks.",
  executionMode: "local",
  status: "executable",
  detectorId: "title",
  condition: { field: "title", operator: "is_empty" },
};
const cacheText = (ageMs: number, rules: SeoRule[] = [cachedRule]) =>
  JSON.stringify({ schemaVersion: 2, savedAt: Date.now() - ageMs, rules });

function row(url: string, fields: Partial<RuleRow> = {}): RuleRow {
  return {
    url,
    status: 200,
    contentType: "text/html; charset=utf-8",
    title: "A title",
    description: "A description",
    h1: "Heading",
    canonical: url,
    wordCount: 500,
    inlinks: 2,
    structuredDataCount: 1,
    ...fields,
  };
}

describe("one condition", () => {
  const facts = ruleFacts(row("https://a.test/", { title: "  Home  ", canonical: "https://a.test/x, https://a.test/y", wordCount: 10 }));
  const cases: [string, unknown, boolean, string?][] = [
    // operator, value, expected, field (default "title")
    ["is_empty", undefined, true, "absent_field"],
    ["missing", undefined, true, "absent_field"],
    ["is_empty", undefined, false],
    ["is_not_empty", undefined, true],
    ["equals", "home", true],
    ["equals", "HOME ", true],
    ["not_equals", "home", false],
    ["not_equals", "about", true],
    ["contains", "OM", true],
    ["not_contains", "om", false],
    ["greater_than", 9, true, "word_count"],
    ["greater_than", 10, false, "word_count"],
    ["less_than", "11", true, "word_count"],
    ["between", "10,20", true, "word_count"],
    ["between", " 1 , 10 ", true, "word_count"],
    ["between", "11,20", false, "word_count"],
    ["between", "10", false, "word_count"],
    ["between", "a,20", false, "word_count"],
    ["between", "10,", false, "word_count"],
    ["between", "1,5,20", false, "word_count"],
    ["count_gt", 1, true, "canonical"],
    ["count_gt", 2, false, "canonical"],
    ["count_lt", 3, true, "canonical"],
    ["no_such_operator", "x", false],
  ];
  test.each(cases)("%s %j → %s (%s)", (operator, value, expected, field = "title") => {
    expect(evaluateRuleCondition({ field, operator, value }, facts)).toBe(expected);
  });

  test("between includes both ends", () => {
    for (const [words, expected] of [[9, false], [10, true], [15, true], [20, true], [21, false]] as const) {
      expect(evaluateRuleCondition({ field: "word_count", operator: "between", value: "10,20" }, ruleFacts(row("u", { wordCount: words })))).toBe(expected);
    }
  });

  test("on a field the facts do not have, only is_empty and missing hold", () => {
    const operators = ["is_not_empty", "equals", "not_equals", "contains", "not_contains", "greater_than", "less_than", "between", "count_gt", "count_lt"];
    for (const operator of operators) {
      expect(evaluateRuleCondition({ field: "lcp", operator, value: "0,99" }, facts), operator).toBe(false);
    }
  });

  test("a condition without field or operator is false", () => {
    expect(evaluateRuleCondition({ operator: "is_empty" }, facts)).toBe(false);
    expect(evaluateRuleCondition({ field: "title", operator: "" }, facts)).toBe(false);
    expect(evaluateRuleCondition(undefined, facts)).toBe(false);
  });

  test("facts fill the absent description, inlinks and structured data", () => {
    const sparse = ruleFacts({ url: "https://a.test/", description: null, inlinks: null });
    expect(sparse).toMatchObject({ meta_description: "", internal_inlinks: 0, structured_data_count: 0 });
    expect(evaluateRuleCondition({ field: "title", operator: "is_empty" }, sparse)).toBe(true);
    expect(evaluateRuleCondition({ field: "title", operator: "equals", value: "" }, sparse)).toBe(true);
    // An empty canonical has no parts.
    const blank = ruleFacts(row("https://a.test/", { canonical: "" }));
    expect(evaluateRuleCondition({ field: "canonical", operator: "count_gt", value: 0 }, blank)).toBe(false);
    expect(evaluateRuleCondition({ field: "canonical", operator: "count_lt", value: 1 }, blank)).toBe(true);
  });
});

describe("value helpers", () => {
  const cases: [unknown, number, number, string][] = [
    // value, number, count, normal form
    ["12", 12, 1, "12"],
    ["abc", 0, 1, "abc"],
    ["a,b", 0, 2, "a,b"],
    ["  ", 0, 0, ""],
    ["", 0, 0, ""],
    [null, 0, 0, ""],
    [undefined, 0, 0, ""],
    [["x", "y", "z"], 0, 3, "x,y,z"],
    [7, 7, 7, "7"],
    [" MiXeD ", 0, 1, "mixed"],
  ];
  test.each(cases)("%j", (value, number, count, normal) => {
    expect(ruleValueHelpers.numberOf(value)).toBe(number);
    expect(ruleValueHelpers.countOf(value)).toBe(count);
    expect(ruleValueHelpers.normalOf(value)).toBe(normal);
  });
});

describe("the rule cache", () => {
  const cases: [string, string, boolean][] = [
    ["current shape", JSON.stringify({ schemaVersion: 2, savedAt: 5, rules: [] }), true],
    ["schema 1", JSON.stringify({ schemaVersion: 1, savedAt: 5, rules: [] }), false],
    ["savedAt text", JSON.stringify({ schemaVersion: 2, savedAt: "x", rules: [] }), false],
    ["rules not a list", JSON.stringify({ schemaVersion: 2, savedAt: 5, rules: {} }), false],
    ["not JSON", "{schemaVersion: 2", false],
    ["empty text", "", false],
    ["JSON null", "null", false],
  ];
  test.each(cases)("%s", async (_, text, accepted) => {
    expect(acceptRuleCache(text) !== null).toBe(accepted);
    disk = text;
    expect((await loadRuleCache()) !== null).toBe(accepted);
  });

  test("a cache that the core cannot decrypt counts as none", async () => {
    setTransport({
      invoke: async () => {
        throw "Decrypt SEO rule cache";
      },
      listen: async () => () => undefined,
    });
    try {
      expect(await loadRuleCache()).toBeNull();
    } finally {
      forgetRuleCacheMemory();
    }
  });
});

const ruleRequests = () => requests.filter((request) => request.path === "/seo/rules").length;

describe("getting the rules", () => {
  test("a cache 23 h 59 min old is used without a request", async () => {
    disk = cacheText(24 * kHour - 60_000);
    expect((await getSeoRules()).map((rule) => rule.code)).toEqual(["CACHED_TITLE"]);
    expect(ruleRequests()).toBe(0);
  });

  test("a cache 24 h old is refreshed, keeping only executable local rules with a detector", async () => {
    disk = cacheText(24 * kHour);
    const codes = (await getSeoRules()).map((rule) => rule.code);
    expect(ruleRequests()).toBe(1);
    expect(codes).toEqual(["TITLE_MISSING", "META_DESCRIPTION_MISSING", "THIN_CONTENT", "CANONICAL_MULTIPLE", "ORPHAN_PAGE"]);
    const saved = JSON.parse(disk);
    expect(saved.schemaVersion).toBe(2);
    expect(Math.abs(saved.savedAt - Date.now())).toBeLessThan(60_000);
    expect(saved.rules.map((rule: SeoRule) => rule.code)).toEqual(codes);
    // The refreshed copy is now the one in memory: the next call asks nobody.
    await getSeoRules();
    expect(ruleRequests()).toBe(1);
  });

  test("a young cache is refreshed when forced", async () => {
    disk = cacheText(kHour);
    expect(await getSeoRules(true)).toHaveLength(5);
    expect(ruleRequests()).toBe(1);
  });

  test("a failed save keeps the old rules and the next call tries again", async () => {
    disk = cacheText(25 * kHour);
    saveFailure = "Write SEO rule cache: No space left on device";
    expect((await getSeoRules()).map((rule) => rule.code)).toEqual(["CACHED_TITLE"]);
    saveFailure = null;
    expect(await getSeoRules()).toHaveLength(5);
    expect(ruleRequests()).toBe(2);
  });

  test("a failed request keeps the old rules, or none", async () => {
    failingPaths = ["/seo/rules"];
    disk = cacheText(30 * kHour);
    expect(await getSeoRules()).toHaveLength(1);
    forgetRuleCacheMemory();
    disk = "";
    expect(await getSeoRules()).toEqual([]);
  });

  test("signed out, an old cache is used as it is and no cache means no rules", async () => {
    localStorage.removeItem(kTokenKey);
    disk = cacheText(100 * kHour);
    expect(await getSeoRules()).toHaveLength(1);
    forgetRuleCacheMemory();
    disk = "";
    expect(await getSeoRules()).toEqual([]);
    expect(ruleRequests()).toBe(0);
  });
});

describe("evaluating a crawl", () => {
  const titleless = (n: number) => Array.from({ length: n }, (_, i) => row(`https://shop.test/p${i}`, { title: i % 2 === 0 ? "" : "Titled" }));

  test("650 pages go in batches of 300, 300 and 50 and merge into one finding per code", async () => {
    const rows = titleless(650);
    rows[649] = row("https://shop.test/p649", { wordCount: 42 });
    const summary = await evaluateSeoRules("1", rows);
    const batches = requests.filter((request) => request.path === "/seo/evaluations").map((request) => request.body as { projectId: unknown; pages: unknown[] });
    expect(batches.map((batch) => batch.pages.length)).toEqual([300, 300, 50]);
    expect(batches.every((batch) => batch.projectId === 1)).toBe(true);
    expect(summary).toMatchObject({ source: "api", ruleCount: 2, findingCount: 2, detectedRuleCodes: ["TITLE_MISSING", "THIN_CONTENT"] });
    expect(summary.evaluationIds).toEqual([expect.stringMatching(/^eval-/), expect.stringMatching(/^eval-/), expect.stringMatching(/^eval-/)]);
    expect(new Set(summary.evaluationIds).size).toBe(3);
    expect(summary.evaluationId).toBe(summary.evaluationIds?.[0]);
    expect(summary.findings.find((finding) => finding.code === "THIN_CONTENT")?.affectedUrls).toEqual(["https://shop.test/p649"]);

    expect(syncs).toHaveLength(1);
    const title = syncs[0].findings.find((finding) => finding.name === "Page title is missing");
    expect(title).toEqual({
      source: "Audit Rules · API",
      name: "Page title is missing",
      severity: "High",
      confidence: "High",
      effort: "Medium",
      fixability: "Assisted",
      fix:
        "Write a unique, descriptive <title> for every indexable page. Validate: Every indexable page has one non-empty <title>. Titles are unique across the site. Impact: Search engines generate a result link from other text, which lowers click-through.",
      urls: rows.filter((_, i) => i % 2 === 0 && i !== 649).map((r) => r.url),
    });
    expect(syncs[0].findings.every((finding) => finding.source === "Audit Rules · API")).toBe(true);
  });

  test("a finding without validation items joins recommendation and impact as the service wrote them", async () => {
    const summary = await evaluateSeoRules(1, [row("https://shop.test/", { description: "" })]);
    expect(summary.source).toBe("api");
    const description = syncs[0].findings.find((finding) => finding.name === "Meta description is missing");
    expect(description?.fix).toBe("Add a page-specific meta description of one or two sentences.  Impact: Result snippets fall back to page text that may not sell the page.");
    expect(description?.severity).toBe("Medium");
  });

  test("a remote evaluation that finds nothing syncs nothing", async () => {
    const summary = await evaluateSeoRules("1", [row("https://shop.test/")]);
    expect(summary).toMatchObject({ source: "api", ruleCount: 0, findingCount: 0, findings: [] });
    expect(syncs).toEqual([]);
  });

  test("a failing evaluation route falls back to the local rules, URL-less findings included", async () => {
    failingPaths = ["/seo/evaluations"];
    const rows = [row("https://shop.test/", { title: "" }), row("https://shop.test/a", { canonical: "https://x.test/a,https://x.test/b" })];
    const summary = await evaluateSeoRules("1", rows);
    expect(summary).toEqual({
      ruleCount: 5,
      findingCount: 2,
      detectedRuleCodes: ["TITLE_MISSING", "CANONICAL_MULTIPLE"],
      findings: [],
      source: "encrypted-cache",
    });
    expect(syncs).toHaveLength(1);
    expect(syncs[0].findings.map((finding) => [finding.source, finding.name, finding.urls])).toEqual([
      ["Audit Rules · Local", "Page title is missing", ["https://shop.test/"]],
      ["Audit Rules · Local", "Meta description is missing", []],
      ["Audit Rules · Local", "Thin content (1 to 299 words)", []],
      ["Audit Rules · Local", "Canonical names more than one URL", ["https://shop.test/a"]],
      ["Audit Rules · Local", "Page has no internal inlinks", []],
    ]);
    expect(syncs[0].findings[0]).toMatchObject({
      severity: "High",
      confidence: "High",
      effort: "Medium",
      fixability: "Assisted",
      fix: "Write a unique, descriptive <title> for every indexable page. Impact: Search engines generate a result link from other text, which lowers click-through.",
    });
    expect(syncs[0].findings[2].confidence).toBe("Medium");
    expect(syncs[0].findings[3].severity).toBe("Critical");
    expect(syncs[0].findings[4].severity).toBe("Opportunity");
  });

  test("a failing sync of the remote findings falls back to the local rules", async () => {
    syncFailure = (findings) => (findings[0]?.source === "Audit Rules · API" ? "Query returned no rows" : null);
    const summary = await evaluateSeoRules("1", [row("https://shop.test/", { title: "" })]);
    expect(summary.source).toBe("encrypted-cache");
    expect(syncs.map((sync) => sync.findings[0].source)).toEqual(["Audit Rules · API", "Audit Rules · Local"]);
  });

  test("a failing sync of the local findings reaches the caller", async () => {
    failingPaths = ["/seo/evaluations"];
    syncFailure = () => "Query returned no rows";
    await expect(evaluateSeoRules("1", [row("https://shop.test/")])).rejects.toBe("Query returned no rows");
  });

  test.each(["0", "-3", "demo-project", ""])("project id %j is evaluated locally only", async (projectId) => {
    disk = cacheText(kHour);
    const summary = await evaluateSeoRules(projectId, [row("https://shop.test/", { title: "" })]);
    expect(requests).toEqual([]);
    expect(summary).toMatchObject({ source: "encrypted-cache", ruleCount: 1, findingCount: 1 });
    expect(syncs.map((sync) => sync.projectId)).toEqual(projectId === "" ? [] : [projectId]);
  });

  test("signed out without a cache there are no rules and nothing is synced", async () => {
    localStorage.removeItem(kTokenKey);
    const summary = await evaluateSeoRules("demo", [row("https://shop.test/", { title: "" })]);
    expect(summary).toMatchObject({ ruleCount: 0, findingCount: 0, source: "encrypted-cache" });
    expect(syncs).toEqual([]);
    expect(coreCalls).not.toContain("sync_analysis_findings");
  });

  test("page types decide which rows a local rule sees", async () => {
    const rules: SeoRule[] = [
      { ...cachedRule, code: "ASSET_ONLY", name: "Asset only", applicablePageTypes: ["asset"] },
      { ...cachedRule, code: "ALL", name: "All pages", applicablePageTypes: ["all"] },
      { ...cachedRule, code: "HTML", name: "HTML pages" },
    ];
    disk = cacheText(kHour, rules);
    const rows = [row("https://shop.test/", { title: "" }), row("https://shop.test/logo.png", { title: "", contentType: "image/png" })];
    const summary = await evaluateSeoRules("local", rows);
    expect(summary.detectedRuleCodes).toEqual(["ALL", "HTML"]);
    expect(syncs[0].findings.map((finding) => finding.urls)).toEqual([[], ["https://shop.test/", "https://shop.test/logo.png"], ["https://shop.test/"]]);
  });
});
