// @vitest-environment jsdom
// The background scheduler mounted as the frame mounts it, over a fake core and a fake cloud
// service, with fake timers, in a time zone far from UTC (stored times are UTC without a mark).
process.env.TZ = "Asia/Kolkata";

import { act, cleanup, render } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { forgetRuleCacheMemory } from "../../analysis/seoRuleEngine";
import { setTransport } from "../../lib/invoke";
import { clearSession, storeSessionToken } from "../../lib/session";
import type { LocalMonitor } from "../monitoringLogic";
import { BackgroundScheduler } from "./BackgroundScheduler";
import { kSchedulerTickMs } from "./backgroundScheduler";
import type { LocalRankTracker, SerpOrganicEntry } from "./rankLogic";

const NOW = Date.parse("2026-12-15T12:00:00Z");
const utc = (msBefore: number) => new Date(NOW - msBefore).toISOString().slice(0, 19).replace("T", " ");

let selected: string | null = "p1";
let monitors: LocalMonitor[] = [];
let trackers: LocalRankTracker[] = [];
let calls: [string, Record<string, unknown>][] = [];
let requests: string[] = [];
let failingKeywords = new Set<string>();
let results = new Map<string, SerpOrganicEntry[]>();
// When set, run_local_monitor waits for it.
let monitorGate: Promise<void> | null = null;

const monitor = (id: number, intervalMinutes: number, createdAt: string | null): LocalMonitor =>
  ({
    id,
    projectId: "p1",
    name: `m${id}`,
    url: "https://demo.example/",
    expectedStatus: 200,
    intervalMinutes,
    alertChannels: [],
    enabled: true,
    createdAt: utc(86_400_000),
    latest: createdAt === null ? null : { id: 1, status: 200, responseMs: 1, contentHash: "", noindex: false, error: "", createdAt, changed: false },
  }) as LocalMonitor;

const tracker = (id: number, keyword: string, extra: Partial<LocalRankTracker> = {}): LocalRankTracker => ({
  id,
  projectId: "p1",
  keyword,
  domain: "demo.example",
  country: "us",
  language: "en",
  enabled: true,
  createdAt: utc(0),
  position: null,
  previousPosition: null,
  rankingUrl: null,
  checkedAt: null,
  ...extra,
});

const others = (count: number) => Array.from({ length: count }, (_, i) => ({ link: `https://other-${i}.example/`, position: i + 1 }));

beforeAll(() => {
  setTransport({
    async invoke(name, args) {
      calls.push([name, args]);
      if (name === "load_local_seo_rule_cache") return "";
      if (name === "save_local_seo_rule_cache") return null;
      if (name === "load_selected_project") return selected;
      if (name === "list_local_monitors") return monitors;
      if (name === "run_local_monitor") {
        if (monitorGate) await monitorGate;
        return {};
      }
      if (name === "list_local_rank_trackers") return trackers;
      if (name === "save_local_rank_snapshot") return null;
      throw `Command ${name} not found`;
    },
    listen: async () => () => undefined,
  });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const target = new URL(url);
      requests.push(target.pathname.replace(/^.*\/api\/quillon/, "") + target.search);
      if (target.pathname.endsWith("/seo/rules")) return Response.json({ rules: [] });
      const keyword = target.searchParams.get("q") ?? "";
      if (failingKeywords.has(keyword)) return Response.json({ error: "SERP provider unavailable" }, { status: 503 });
      return Response.json({ organic: results.get(keyword) ?? others(100) });
    }),
  );
});
afterAll(() => {
  setTransport(null);
  vi.unstubAllGlobals();
});
beforeEach(() => {
  vi.useFakeTimers();
  vi.setSystemTime(NOW);
  storeSessionToken("token");
  forgetRuleCacheMemory();
  selected = "p1";
  monitors = [];
  trackers = [];
  calls = [];
  requests = [];
  failingKeywords = new Set();
  results = new Map();
  monitorGate = null;
});
afterEach(() => {
  cleanup();
  clearSession();
  vi.useRealTimers();
});

// Lets every pending promise chain run, without moving the clock.
async function settle() {
  for (let i = 0; i < 20; i += 1) await act(() => vi.advanceTimersByTimeAsync(0));
}
async function nextFiring() {
  await act(() => vi.advanceTimersByTimeAsync(kSchedulerTickMs));
  await settle();
}
const named = (name: string) => calls.filter(([called]) => called === name).map(([, args]) => args);

describe("BackgroundScheduler", () => {
  test("without a selected project a tick only refreshes the rules", async () => {
    selected = "";
    render(<BackgroundScheduler />);
    await settle();
    expect(calls.map(([name]) => name)).toEqual(["load_local_seo_rule_cache", "save_local_seo_rule_cache", "load_selected_project"]);
    expect(requests).toEqual(["/seo/rules?executionMode=local&status=executable"]);
  });

  test("a 15-minute monitor runs at 15 minutes, not at 14; unchecked and unreadable times are due", async () => {
    monitors = [monitor(3, 15, utc(14 * 60_000)), monitor(2, 15, null), monitor(1, 15, "not a time")];
    render(<BackgroundScheduler />);
    await settle();
    expect(named("run_local_monitor")).toEqual([{ monitorId: 2 }, { monitorId: 1 }]);
    calls = [];
    monitors = [monitor(3, 15, utc(14 * 60_000))];
    await nextFiring(); // now 15 minutes after the check
    expect(named("run_local_monitor")).toEqual([{ monitorId: 3 }]);
  });

  test("a measurement stores the place of a position-less entry, or 0 and '' past the first 100", async () => {
    const guide = [...others(37), { link: "https://www.DEMO.example/guide" }];
    results.set("crawl budget", guide);
    results.set("late find", [...others(100), { link: "https://demo.example/late", position: 101 }]);
    trackers = [tracker(2, "crawl budget"), tracker(1, "late find")];
    render(<BackgroundScheduler />);
    await settle();
    expect(named("list_local_rank_trackers")).toEqual([{ projectId: "p1", dueOnly: true }]);
    expect(named("save_local_rank_snapshot")).toEqual([
      { trackerId: 2, position: 38, rankingUrl: "https://www.DEMO.example/guide" },
      { trackerId: 1, position: 0, rankingUrl: "" },
    ]);
  });

  test("a failed lookup stores nothing, the next tracker goes on, and it is tried again next tick", async () => {
    failingKeywords.add("seo audit");
    results.set("site map", [{ link: "https://demo.example/map", position: 4 }]);
    trackers = [tracker(2, "seo audit"), tracker(1, "site map")];
    render(<BackgroundScheduler />);
    await settle();
    expect(named("save_local_rank_snapshot")).toEqual([{ trackerId: 1, position: 4, rankingUrl: "https://demo.example/map" }]);
    trackers = [tracker(2, "seo audit")];
    failingKeywords.clear();
    results.set("seo audit", [{ link: "https://demo.example/audit", position: 3 }]);
    await nextFiring();
    expect(named("save_local_rank_snapshot").at(-1)).toEqual({ trackerId: 2, position: 3, rankingUrl: "https://demo.example/audit" });
    expect(requests.filter((path) => path.includes("q=seo%20audit"))).toHaveLength(2);
  });

  test("firings during a tick longer than 60 s do nothing; the next tick starts at the first firing after it", async () => {
    let open = () => undefined as void;
    monitorGate = new Promise<void>((resolve) => (open = resolve));
    monitors = [monitor(1, 15, null)];
    render(<BackgroundScheduler />);
    await settle();
    await nextFiring();
    await nextFiring();
    expect(named("load_selected_project")).toHaveLength(1);
    monitorGate = null;
    open();
    await settle();
    expect(named("list_local_rank_trackers")).toHaveLength(1);
    expect(named("load_selected_project")).toHaveLength(1);
    await nextFiring();
    expect(named("load_selected_project")).toHaveLength(2);
  });

  test("a stored country and language reach the request encoded", async () => {
    trackers = [tracker(1, "seo audit", { country: "u s&x", language: "en#y" }), tracker(2, "crawl budget")];
    render(<BackgroundScheduler />);
    await settle();
    const searches = requests.filter((path) => path.startsWith("/serp/search"));
    expect(searches).toEqual([
      "/serp/search?q=seo%20audit&country=u%20s%26x&language=en%23y&device=desktop",
      "/serp/search?q=crawl%20budget&country=us&language=en&device=desktop",
    ]);
  });

  test("the selected project is read afresh each tick, and nothing runs after unmount", async () => {
    const { unmount } = render(<BackgroundScheduler />);
    await settle();
    selected = "p2";
    await nextFiring();
    expect(named("list_local_monitors")).toEqual([{ projectId: "p1" }, { projectId: "p2" }]);
    unmount();
    calls = [];
    await nextFiring();
    await nextFiring();
    expect(calls).toEqual([]);
  });
});
