// @vitest-environment jsdom
// The Overview with the real cloud stand-in and a fake core bridge: the empty and crawled states,
// the hand-overs, the Search Console panels, the autopilot toggle, tracked phrases and progress
// updates of another project's analysis.
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../lib/cloud";
import { setTransport } from "../lib/invoke";
import { clearPromiseCache } from "../lib/promiseCache";
import { kTokenKey } from "../lib/session";
import { resetAnalysisProgress, runCompleteAnalysis, setAnalysisSleep } from "./completeAnalysis";
import { OverviewView } from "./OverviewView";

configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; close: () => Promise<void> };
let token = "";
let crawls: unknown[] = [];
let calls: string[] = [];
let gate: Promise<void> | null = null;
let navigated: string[] = [];

const urls = (n: number) => Array.from({ length: n }, (_, i) => `https://demo-shop.example/p${i}`);
const group = (id: string, title: string, priority: number, impact: string, n: number) => ({
  id, title, detail: "", impact, confidence: "High", effort: "Low", count: n, urls: urls(n), priority, lifecycle: "Active", issueClass: "Page Titles",
});

async function call(method: string, path: string, body?: unknown) {
  const reply = await fetch(cloud.url + path, { method, headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" }, body: body === undefined ? undefined : JSON.stringify(body) });
  return reply.status === 204 ? null : reply.json();
}

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  token = ((await (await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) })).json()) as { token: string }).token;
  setAnalysisSleep(() => Promise.resolve());
  setTransport({
    async invoke(name) {
      calls.push(name);
      if (name === "load_selected_project") return "1";
      if (name === "list_crawls") return crawls;
      if (name === "list_recommendations") return [{ title: "Improve page titles", affectedCount: 3, priority: 150 }];
      if (name === "run_local_lighthouse") throw "Lighthouse is not available";
      if (name === "get_crawl_job") {
        if (gate) await gate;
        return null;
      }
      return null;
    },
    listen: async () => () => undefined,
  });
});
afterAll(() => cloud.close());
beforeEach(async () => {
  localStorage.clear();
  sessionStorage.clear();
  localStorage.setItem(kTokenKey, token);
  clearPromiseCache();
  resetAnalysisProgress();
  crawls = [];
  calls = [];
  navigated = [];
  gate = null;
  await call("PUT", "/settings", {});
});
afterEach(() => cleanup());

const show = () => render(<OverviewView navigate={(view) => navigated.push(view)} />);
const figure = (label: string) => screen.getByText(label, { selector: ".Overview__figure-label" }).parentElement as HTMLElement;

describe("the Overview", () => {
  test("without a crawl it asks for one and leads to Site Crawl", async () => {
    show();
    expect(screen.getByText(/Loading verified SEO evidence/)).toBeTruthy();
    await screen.findByRole("heading", { name: "Demo Shop", level: 1 });
    expect(screen.getByText("No crawl evidence is available.")).toBeTruthy();
    expect(within(figure("Passed Checks")).getByText("—")).toBeTruthy();
    expect(screen.getByText("No issues detected by the current crawl checks.")).toBeTruthy();
    expect(screen.getByText("Connect Search Console or GA4 to display the 28-day trend.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Run a crawl" }));
    expect(navigated).toEqual(["Site Crawl"]);
  });

  test("with a crawl: health, figures, top issues by severity and the hand-over to AI Analysis", async () => {
    crawls = [{ id: 1, urlCount: 200, issueGroups: [group("a", "Missing titles", 160, "High", 20), group("b", "Thin pages", 90, "Medium", 10), { ...group("c", "Gone", 999, "High", 50), status: "ignored" }] }];
    show();
    await screen.findByText("Excellent");
    expect(within(figure("Crawled Pages")).getByText("200")).toBeTruthy();
    expect(within(figure("Crawled Pages")).getByText("1 critical issue groups")).toBeTruthy();
    expect(within(figure("Affected URLs")).getByText("20")).toBeTruthy();
    expect(within(figure("Passed Checks")).getByText("71%")).toBeTruthy();
    expect(screen.getByRole("img", { name: "Site health 90 of 100" })).toBeTruthy();
    const list = screen.getByRole("list", { name: "Top issues" });
    expect(within(list).getAllByRole("listitem").map((li) => li.querySelector("strong")?.textContent)).toEqual(["Missing titles", "Thin pages"]);
    expect(within(list).getByText("Priority 160 · Page Titles · 20 affected pages")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Warning 1" }));
    expect(within(screen.getByRole("list", { name: "Top issues" })).getAllByRole("listitem")).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: "Review Thin pages" }));
    expect(navigated).toEqual(["AI Analysis"]);
    expect(sessionStorage.getItem("analysis-category-filter")).toBe("warning");
    expect(sessionStorage.getItem("analysis-scroll-to-list")).toBe("1");
    expect(screen.getByText("3 affected URLs")).toBeTruthy();
    expect(calls).toContain("run_local_lighthouse");
  });

  test("with Search Console and GA4: search figures, trend, keywords, distribution hand-over and phrases", async () => {
    await call("PUT", "/settings", { gscProperty: "sc-domain:demo-shop.example", ga4Property: "properties/424242" });
    crawls = [{ id: 1, urlCount: 2, issueGroups: [] }];
    show();
    await screen.findByText(/% vs previous period$/);
    expect(screen.getByRole("group", { name: "Traffic Trend chart" })).toBeTruthy();
    const keywords = within(screen.getByRole("table")).getAllByRole("row").slice(1);
    expect(keywords).toHaveLength(5);
    // The two letter cases of one query are one keyword, the first by impressions.
    expect(keywords[0].textContent).toMatch(/^running shoes/i);
    expect(keywords.filter((row) => /^running shoes\d/i.test(row.textContent ?? ""))).toHaveLength(1);
    fireEvent.click(screen.getByRole("button", { name: /^Positions 4–10/ }));
    expect(navigated).toEqual(["SEO Opportunities"]);
    expect(JSON.parse(sessionStorage.getItem("research-drilldown-filters") ?? "")).toEqual({ position: { min: 4, max: 10, label: "Positions 4–10" } });

    fireEvent.click(screen.getByRole("button", { name: "View all keywords" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Add a phrase to track" }), { target: { value: " Running Shoes " } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Add a phrase to track" }), { target: { value: "running shoes" } });
    fireEvent.click(screen.getByRole("button", { name: "Add" }));
    fireEvent.click(screen.getByRole("button", { name: "Recommend with AI" }));
    await waitFor(() => expect(within(screen.getByRole("list", { name: "Tracked phrases" })).getAllByRole("listitem")).toHaveLength(9));
    const stored = JSON.parse(localStorage.getItem("tracked-keywords:1") ?? "[]");
    expect(stored.slice(0, 3)).toEqual([
      { phrase: "Running Shoes", source: "Manual" },
      { phrase: "running shoes for flat feet", source: "AI" },
      { phrase: "trail running shoes women", source: "AI" },
    ]);
  });

  test("the autopilot toggle adds and removes a weekly seo-autopilot schedule", async () => {
    // The schedules arrive late: a toggle pressed before them must not be undone by their arrival.
    const realFetch = globalThis.fetch;
    let held: (() => void) | null = null;
    globalThis.fetch = async (input, init) => {
      const reply = await realFetch(input, init);
      if (String(input).endsWith("/schedules") && (init?.method ?? "GET") === "GET") await new Promise<void>((go) => (held = go));
      return reply;
    };
    try {
      show();
      const enable = (await screen.findByRole("button", { name: "Enable AI Autopilot" })) as HTMLButtonElement;
      expect(enable.disabled).toBe(true);
      await waitFor(() => expect(held).not.toBeNull());
      act(() => held?.());
      await waitFor(() => expect(enable.disabled).toBe(false));
    } finally {
      globalThis.fetch = realFetch;
    }
    fireEvent.click(screen.getByRole("button", { name: "Enable AI Autopilot" }));
    await screen.findByRole("button", { name: "Disable AI Autopilot" });
    expect(await call("GET", "/schedules")).toEqual([expect.objectContaining({ projectId: 1, cadence: "weekly", action: "seo-autopilot", name: "SEO Autopilot full audit" })]);
    fireEvent.click(screen.getByRole("button", { name: "Disable AI Autopilot" }));
    await screen.findByRole("button", { name: "Enable AI Autopilot" });
    expect(await call("GET", "/schedules")).toEqual([]);
  });

  test("an analysis of another project leaves the view alone; this project's run shows its progress", async () => {
    show();
    await screen.findByRole("button", { name: "Run AI analysis" });
    let open: () => void = () => undefined;
    gate = new Promise((resolve) => (open = resolve));
    const other = runCompleteAnalysis({ id: "2", name: "Other", domain: "other.example" }).catch(() => undefined);
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(screen.queryByRole("status")).toBeNull();
    expect(screen.getByRole("button", { name: "Run AI analysis" })).toBeTruthy();
    open();
    gate = null;
    await other;

    fireEvent.click(screen.getByRole("button", { name: "Run AI analysis" }));
    // No crawl job, no saved crawl and a job that never appears: the run fails, and says so.
    await screen.findByText(/Analysis failed: The crawl did not produce saved evidence\./, undefined, { timeout: 8000 });
    expect(screen.getByRole("button", { name: "Run AI analysis" })).toBeTruthy();
  }, 15_000);
});
