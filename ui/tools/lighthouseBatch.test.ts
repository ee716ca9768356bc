// @vitest-environment jsdom
import { beforeEach, describe, expect, it } from "vitest";
import { setTransport } from "../lib/invoke";
import {
  lighthouseEntry,
  lighthouseInsights,
  readLighthouseResults,
  runLighthouseBatch,
  storeLighthouseResults,
  type LighthouseBatchContext,
} from "./lighthouseBatch";
import { lighthouseJob, subscribeLighthouseJob, type LighthouseJobSnapshot } from "./lighthouseJob";
import { customUrlList, estimateText, readRotationDays, readUrlLimit, selectionSummary } from "./performanceSettings";
import type { LighthouseResultEntry } from "./vitalsHelpers";

const audit = (score: number | null, extra: Record<string, unknown> = {}) => ({ title: `Audit ${score}`, score, ...extra });

describe("lighthouseInsights", () => {
  it("keeps failing, informative-free audits with a title, lowest score first, at most 12", () => {
    const audits: Record<string, unknown> = {
      good: audit(0.95),
      edge: audit(0.9),
      na: audit(0, { scoreDisplayMode: "notApplicable" }),
      info: audit(0, { scoreDisplayMode: "informative" }),
      untitled: { score: 0.1 },
      nullScore: audit(null),
      low: audit(0.2, { description: "See [the guide](https://x.example/g) and [docs](/d).", displayValue: "1.2 s" }),
      lowest: audit(0, { description: "x".repeat(400) }),
    };
    for (let i = 0; i < 15; i++) audits[`filler${i}`] = audit(0.5 + i / 100);
    const insights = lighthouseInsights(audits);
    expect(insights).toHaveLength(12);
    expect(insights.slice(0, 3).map((i) => i.id)).toEqual(["lowest", "low", "filler0"]);
    expect(insights[0].description).toHaveLength(320);
    expect(insights[0]).not.toHaveProperty("displayValue");
    expect(insights[1]).toMatchObject({ description: "See the guide and docs.", displayValue: "1.2 s", score: 0.2 });
    for (const id of ["good", "edge", "na", "info", "untitled", "nullScore"]) expect(insights.map((i) => i.id)).not.toContain(id);
  });
});

describe("lighthouseEntry", () => {
  it("reads score and vitals, missing values as 0, and leaves out a zero report id", () => {
    const entry = lighthouseEntry("p1", "https://a.example/", {
      lighthouseResult: {
        categories: { performance: { score: 0.876 } },
        audits: { "largest-contentful-paint": { numericValue: 4100 }, "cumulative-layout-shift": { numericValue: 0.12 } },
      },
      reportId: 0,
      cached: true,
      generatedAt: "2026-12-01 10:00:00",
    });
    expect(entry).toMatchObject({ performance: 88, lcp: 4100, cls: 0.12, inp: 0, fcp: 0, crux: "LOCAL_LAB", cached: true });
    expect(entry.runAt).toBe("2026-12-01 10:00:00");
    expect(entry).not.toHaveProperty("reportId");
    expect(lighthouseEntry("p1", "u", { lighthouseResult: null, reportId: 7 })).toMatchObject({ performance: 0, reportId: 7, cached: false });
  });
});

describe("the settings", () => {
  it.each<[string | null, number]>([
    [null, 5],
    ["200", 100],
    ["1", 5],
    ["25", 25],
    ["junk", 5],
  ])("stored %s reads as limit %i", (stored, limit) => {
    const storage = new Map<string, string>();
    const fake = { getItem: (k: string) => storage.get(k) ?? null } as Storage;
    if (stored !== null) storage.set("seo-lighthouse-url-limit", stored);
    expect(readUrlLimit(fake)).toBe(limit);
  });

  it("clamps the rotation period to 1..30", () => {
    const fake = (value: string) => ({ getItem: () => value }) as unknown as Storage;
    expect(readRotationDays(fake("0"))).toBe(1);
    expect(readRotationDays(fake("90"))).toBe(30);
  });

  it("keeps valid unique http(s) URLs split at lines and commas", () => {
    expect(customUrlList("not a url\nhttps://a.example/x, https://a.example/x\n ftp://a.example/ \nhttp://b.example")).toEqual([
      "https://a.example/x",
      "http://b.example",
    ]);
    const twelve = Array.from({ length: 12 }, (_, i) => `https://a.example/${i}`).join("\n");
    const list = customUrlList(twelve);
    expect(selectionSummary(list.length, 5)).toBe("12/5 URLs selected");
    expect(estimateText(list.length)).toBe("~9 minutes");
    expect(estimateText(1)).toBe("~2 minutes");
    expect(customUrlList(Array.from({ length: 150 }, (_, i) => `https://a.example/${i}`).join(","))).toHaveLength(100);
  });
});

// A core whose audits answer per URL; a URL containing "fail" fails.
let calls: Array<[string, Record<string, unknown>]>;
beforeEach(() => {
  calls = [];
  delete window.__seoLighthouseJob;
  localStorage.clear();
  setTransport({
    invoke(name, args) {
      calls.push([name, args]);
      if (name === "run_local_lighthouse") {
        const url = String(args.url);
        if (url.includes("fail")) return Promise.reject("Local Lighthouse runner is unavailable at http://localhost:18081: refused");
        const slow = url.includes("slow");
        return Promise.resolve({
          lighthouseResult: {
            categories: { performance: { score: slow ? 0.4 : 0.99 } },
            audits: { "largest-contentful-paint": { numericValue: slow ? 5200 : 900 } },
          },
          reportId: calls.length,
          cached: false,
        });
      }
      return Promise.resolve(null);
    },
    listen: () => Promise.resolve(() => undefined),
  });
});

function context(saved: LighthouseResultEntry[][], errors: string[]): LighthouseBatchContext {
  let results: LighthouseResultEntry[] = [{ url: "https://old.example/", strategy: "mobile", performance: 1, lcp: 0, cls: 0, inp: 0, fcp: 0, crux: "LOCAL_LAB" }];
  return {
    projectId: "p1",
    started: { current: false },
    results: () => results,
    saveResults: (list) => {
      results = list;
      saved.push(list);
      storeLighthouseResults(list);
    },
    setError: (message) => errors.push(message),
  };
}

describe("runLighthouseBatch", () => {
  it("stops at the first failed audit, keeps what it saved and syncs findings for those pages", async () => {
    const saved: LighthouseResultEntry[][] = [];
    const errors: string[] = [];
    const snapshots: LighthouseJobSnapshot[] = [];
    subscribeLighthouseJob((s) => snapshots.push(s));
    const pages = ["https://a.example/", "https://a.example/slow", "https://a.example/fail", "https://a.example/4", "https://a.example/5"];
    await runLighthouseBatch(context(saved, errors), pages);

    expect(calls.filter(([name]) => name === "run_local_lighthouse").map(([, a]) => a.url)).toEqual(pages.slice(0, 3));
    expect(calls[0][1]).toEqual({ projectId: "p1", url: pages[0], force: false });
    expect(errors.at(-1)).toBe(
      "Local Lighthouse runner is unavailable at http://localhost:18081: refused. Partial results were saved (2/5). " +
        "Start or restart the local rendering service and retry.",
    );
    expect(saved.at(-1)!.map((e) => e.url)).toEqual(["https://old.example/", pages[0], pages[1]]);
    expect(readLighthouseResults().map((e) => e.url)).toEqual(["https://old.example/", pages[0], pages[1]]);
    const sync = calls.find(([name]) => name === "sync_analysis_findings")!;
    const findings = sync[1].findings as Array<{ name: string; urls: string[]; source: string }>;
    expect(findings.map((f) => [f.name, f.urls])).toEqual([
      ["Low Lighthouse performance score", [pages[1]]],
      ["Slow Largest Contentful Paint", [pages[1]]],
      ["Poor Interaction to Next Paint", []],
      ["Layout instability", []],
    ]);
    expect(findings.every((f) => f.source === "Performance")).toBe(true);
    expect(snapshots[1]).toMatchObject({ running: true, projectId: "p1", done: 0, total: 5 });
    expect(snapshots.at(-1)).toMatchObject({ running: false, done: 2, total: 5, activeUrl: "" });
  });

  it("ignores a request while any run is going", async () => {
    lighthouseJob().running = true;
    await runLighthouseBatch(context([], []), ["https://a.example/"]);
    expect(calls).toEqual([]);
  });

  it("succeeds when storage refuses the write for its quota, keeping the newest entries that fit", async () => {
    const stored: string[] = [];
    const original = Storage.prototype.setItem;
    let quota = 2;
    Storage.prototype.setItem = function (key: string, value: string) {
      if ((JSON.parse(value) as unknown[]).length > quota) throw new DOMException("full", "QuotaExceededError");
      stored.push(value);
      original.call(this, key, value);
    };
    try {
      const errors: string[] = [];
      const saved: LighthouseResultEntry[][] = [];
      await runLighthouseBatch(context(saved, errors), ["https://a.example/1", "https://a.example/2"]);
      expect(errors.filter(Boolean)).toEqual([]);
      expect(saved.at(-1)).toHaveLength(3);
      expect(readLighthouseResults().map((e) => e.url)).toEqual(["https://a.example/1", "https://a.example/2"]);
      quota = -1;
      storeLighthouseResults(saved.at(-1)!);
    } finally {
      Storage.prototype.setItem = original;
    }
  });
});
