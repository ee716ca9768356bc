// @vitest-environment jsdom
// The search evidence reviews: tables for the pure parts, and the reviews that call the cloud
// service against the real stand-in with a fake core bridge that records the syncs.
import { afterAll, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { algorithmImpact } from "../../cloud-dev/src/routes/algorithm.js";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../lib/cloud";
import { setTransport } from "../lib/invoke";
import { kTokenKey } from "../lib/session";
import type { RequirementFindingInput } from "./findingsSync";
import {
  buildPageQueryClusters,
  fnv1aBase36,
  generateContentOpportunities,
  opportunityFinding,
  positionFactor,
  reviewAlgorithmImpact,
  reviewCannibalization,
  syncOpportunityFindings,
  type GscRow,
} from "./searchReviews";
import { crawlRow } from "./testRows";

let cloud: { url: string; close: () => Promise<void> };
let token = "";
let syncs: RequirementFindingInput[][] = [];

const gsc = (query: string, page: string, clicks: number, impressions: number, position?: number): GscRow => ({
  keys: [query, page],
  clicks,
  impressions,
  ...(position === undefined ? {} : { position }),
});

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  const reply = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  token = ((await reply.json()) as { token: string }).token;
  setTransport({
    async invoke(name, args) {
      if (name === "sync_analysis_findings") syncs.push(args.findings as RequirementFindingInput[]);
      return null;
    },
    listen: async () => () => undefined,
  });
});
afterAll(() => cloud.close());
beforeEach(() => {
  syncs = [];
  localStorage.clear();
  localStorage.setItem(kTokenKey, token);
});

describe("hash and factors", () => {
  test.each([
    ["", "ztntfp"],
    ["abc", "7aigaz"],
  ])("fnv1aBase36(%j) is %s", (input, hash) => expect(fnv1aBase36(input)).toBe(hash));

  test("hashes UTF-16 code units, not UTF-8 bytes", () => {
    // "é" is one code unit (0xE9); its UTF-8 form would be two bytes.
    let hash = 2166136261;
    hash = Math.imul(hash ^ 0xe9, 16777619) >>> 0;
    expect(fnv1aBase36("é")).toBe(hash.toString(36));
  });

  test.each([
    [2, 1.3],
    [4, 1.8],
    [20, 1.8],
    [25, 1.3],
    [30, 1.3],
    [31, 0.7],
  ])("mean position %d gives the factor %d", (position, factor) => expect(positionFactor(position)).toBe(factor));
});

describe("cannibalization", () => {
  test("one page with many rows gives nothing; one query in two letter cases on two pages gives one finding", () => {
    expect(reviewCannibalization([gsc("shoes", "https://s.example/a", 1, 10), gsc("shoes", "https://s.example/a", 2, 20)], [])).toEqual([]);
    const findings = reviewCannibalization(
      [gsc("Shoes", "https://s.example/b", 0, 30, 8), gsc("shoes", "https://s.example/a/", 2, 20, 4.25), gsc(" ", "https://s.example/c", 9, 9)],
      [crawlRow({ url: "https://s.example/a", title: "Shoe shop" })],
    );
    expect(findings).toHaveLength(1);
    expect(findings[0]).toMatchObject({
      source: "Cannibalization",
      name: "Review cannibalization for “shoes”",
      severity: "High",
      urls: ["https://s.example/a/", "https://s.example/b"],
    });
    expect(findings[0].fix).toBe(
      "Preferred URL candidate: https://s.example/a/ (“Shoe shop”). Differentiate the competing pages by intent, or consolidate them " +
        "when their purpose and content overlap. Validate intent, titles, H1, canonical tags and internal links before changing URLs. " +
        "Evidence: https://s.example/a/ (position 4.3, 2 clicks, 20 impressions); https://s.example/b (position 8.0, 0 clicks, 30 impressions).",
    );
  });

  test.each([
    [49, "Medium"],
    [50, "High"],
  ])("no clicks and %i impressions is %s", (impressions, severity) => {
    const [finding] = reviewCannibalization([gsc("q", "https://s.example/a", 0, impressions - 10), gsc("q", "https://s.example/b", 0, 10)], []);
    expect(finding.severity).toBe(severity);
  });

  test("a missing position sorts after any known one and reads 0.0", () => {
    const [finding] = reviewCannibalization([gsc("q", "https://s.example/x", 0, 5), gsc("q", "https://s.example/y", 0, 5, 90)], []);
    expect(finding.urls).toEqual(["https://s.example/y", "https://s.example/x"]);
    expect(finding.fix).toContain("https://s.example/x (position 0.0, 0 clicks, 5 impressions)");
  });
});

describe("page clusters", () => {
  test("grouped by page without a trailing slash, weighted by impressions, thin pages preferred", () => {
    const clusters = buildPageQueryClusters(
      [gsc("a", "https://s.example/p/", 1, 100, 6), gsc("b", "https://s.example/p", 0, 300, 10), gsc("c", "https://s.example/q", 50, 400, 2)],
      [crawlRow({ url: "https://s.example/q", wordCount: 900 })],
    );
    expect(clusters.map((c) => [c.targetUrl, c.seed, c.totals.position, c.score])).toEqual([
      // 400 × 1.8 × 1.5 (ctr 0.0025) × 1.25 (not crawled)
      ["https://s.example/p", "b", 9, 1350],
      // 400 × 1.3 × 1 (ctr 0.125) × 1 (crawled, 900 words)
      ["https://s.example/q", "c", 2, 520],
    ]);
    expect(clusters[0].id).toBe(fnv1aBase36("https://s.example/p"));
    expect(clusters[1].page?.wordCount).toBe(900);
  });
});

describe("opportunities", () => {
  test("findings per category source, confidence and URL fallbacks, and the fix parts in order", async () => {
    const finding = opportunityFinding({
      category: "internal-linking",
      title: "Link the guides",
      impact: "Low",
      confidence: "Low",
      effort: "Low",
      proposedUrl: "https://s.example/new",
      ruleCodes: ["R1", "R2"],
      internalLinks: [{ fromUrl: "/a", toUrl: "/b", anchor: "guide" }],
      evidence: ["GSC"],
    });
    expect(finding).toMatchObject({ source: "AI · Internal Linking", severity: "Opportunity", confidence: "Medium", urls: ["https://s.example/new"] });
    expect(finding.fix).toBe("Audit rules: R1, R2. Internal links: /a → /b (guide). Acceptance: . Measure: . Evidence: GSC.");

    await syncOpportunityFindings("1", [
      { category: "new-page", title: "A" },
      { category: "free-tool", title: "B" },
      { category: "long-tail", title: "C" },
    ]);
    expect(syncs.map((list) => [list[0].source, list.map((f) => f.name)])).toEqual([
      ["AI · Content Strategy", ["A", "C"]],
      ["AI · Marketing Tools", ["B"]],
    ]);
  });

  test("a stored analysis with the same fingerprint is reused for 7 days; a changed audit finding asks again", async () => {
    const rows = ((await (await fetch(`${cloud.url}/keywords/gsc?property=sc-domain%3Ademo-shop.example`, { headers: { Authorization: `Bearer ${token}` } })).json()) as { rows: GscRow[] }).rows;
    const crawl = [crawlRow({ url: "https://demo-shop.example/shoes/running", wordCount: 200 })];
    const settings = { gscProperty: "sc-domain:demo-shop.example", ga4Property: "properties/424242" };
    const project = { id: "1", domain: "https://demo-shop.example" };
    const fetchSpy = vi.spyOn(globalThis, "fetch");
    const aiCalls = () => fetchSpy.mock.calls.filter(([url]) => String(url).endsWith("/ai/content-opportunities")).length;
    const now = Date.now();

    const first = await generateContentOpportunities(project, "1", settings, rows, crawl, [], now);
    expect(first).toHaveLength(3);
    expect(aiCalls()).toBe(1);
    expect(JSON.parse(localStorage.getItem("research-content-opportunities-1") ?? "[]")).toHaveLength(3);

    syncs = [];
    const again = await generateContentOpportunities(project, "1", settings, rows, crawl, [], now + 6 * 86_400_000);
    expect(again).toEqual(first);
    expect(aiCalls()).toBe(1);
    expect(syncs.map((list) => list[0].source)).toEqual(["AI · Cannibalization", "AI · Content Strategy"]);

    await generateContentOpportunities(project, "1", settings, rows, crawl, [{ code: "R9", name: "changed" }], now + 6 * 86_400_000);
    expect(aiCalls()).toBe(2);
    fetchSpy.mockRestore();
  });

  test("without a GA4 property nothing is asked", async () => {
    expect(await generateContentOpportunities({ id: "1" }, "1", { gscProperty: "p" }, [gsc("q", "https://s.example/", 1, 1)], [crawlRow()], [])).toEqual([]);
    expect(syncs).toEqual([]);
  });
});

describe("algorithm impact", () => {
  test("without a property nothing is read or synced", async () => {
    expect(await reviewAlgorithmImpact("1", "")).toEqual({ affectedCount: 0, updateName: "" });
    expect(syncs).toEqual([]);
  });

  test("the update of five days ago is reviewed; one of 47 hours is skipped, 48 hours is enough", async () => {
    const result = await reviewAlgorithmImpact("1", "sc-domain:demo-shop.example");
    expect(result).toEqual({ affectedCount: 1, updateName: "December core update" });
    expect(syncs[0][0]).toMatchObject({
      source: "Algorithm Monitor",
      name: "Review negative URL movement during December core update",
      severity: "Medium",
      urls: ["https://demo-shop.example/shoes/trail"],
    });
    // The summary is written from the stand-in's reply for that update.
    const { before, during, clickChangePct, impressionChangePct } = algorithmImpact("sc-domain:demo-shop.example", "core-update-recent")!;
    expect(syncs[0][0].fix).toContain(
      `Clicks ${before.clicks} → ${during.clicks} (${clickChangePct.toFixed(1)}%); impressions ${before.impressions} → ${during.impressions} ` +
        `(${impressionChangePct.toFixed(1)}%). Before: ${before.start}–${before.end}; during: ${during.start}–${during.end}.`,
    );

    // Five days ago seen from 3 days + 1 hour earlier is 47 hours: the older update is taken.
    syncs = [];
    const earlier = Date.now() - 3 * 86_400_000 - 3_600_000;
    expect((await reviewAlgorithmImpact("1", "p", earlier)).updateName).toBe("November spam update");
    expect((await reviewAlgorithmImpact("1", "p", Date.now() - 3 * 86_400_000 + 60_000)).updateName).toBe("December core update");
  });
});
