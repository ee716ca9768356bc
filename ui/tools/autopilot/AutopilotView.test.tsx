// @vitest-environment jsdom
// The Autopilot view against the real cloud stand-in and a fake core bridge: stored settings,
// past runs and reports, the queue's size and measurement state, and the schedule switch when
// the service fails.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../../lib/cloud";
import { setTransport } from "../../lib/invoke";
import { clearPromiseCache } from "../../lib/promiseCache";
import { kTokenKey } from "../../lib/session";
import { AutopilotView } from "./AutopilotView";

configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; store: { failScheduleCreate?: boolean }; close: () => Promise<void> };
let token = "";
let selected = "1";
let navigated: string[] = [];

async function call(method: string, path: string, body?: unknown) {
  const reply = await fetch(cloud.url + path, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return reply.status === 204 ? null : reply.json();
}

const proposal = (i: number) => ({
  kind: "create",
  family: "guide",
  query: `query ${i}`,
  targetURL: "",
  proposedURL: `https://demo-shop.example/guides/query-${i}/`,
  title: `Create a data-backed guide page for “query ${i}”`,
  rationale: "r",
  evidence: ["e"],
  metrics: { clicks: 1, impressions: 100 - i, ctr: 0.01, position: 9 },
  draftBody: "# d",
});
const run = (n: number) =>
  call("POST", "/autopilot/runs", { projectId: 1, recommendations: Array.from({ length: n }, (_, i) => proposal(i)) });

beforeEach(async () => {
  cloud = await startCloudDev({ port: 0 });
  token = ((await (await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) })).json()) as { token: string }).token;
  localStorage.clear();
  localStorage.setItem(kTokenKey, token);
  // The new address only once the new token is in: a call still running from the last test that
  // reached this stand-in with the last token would be refused and end the session.
  setCloudBaseUrl(cloud.url);
  clearPromiseCache();
  selected = "1";
  navigated = [];
  setTransport({
    async invoke(name) {
      if (name === "load_selected_project") return selected;
      if (name === "load_latest_crawl") return [{ url: "https://demo-shop.example/", title: "Home", h1: "Shop" }];
      return null;
    },
    listen: async () => () => undefined,
  });
});
afterEach(async () => {
  cleanup();
  await cloud.close();
});

const view = () => render(<AutopilotView navigate={(name) => navigated.push(name)} />);

describe("opening", () => {
  test("an unknown stored analyzer is dropped and the settings are saved without it", async () => {
    await call("PUT", "/settings", { theme: "dark", autopilotProjects: { "1": { analyzers: ["schema", "ghost"], cadence: "monthly" }, "9": { briefs: false } } });
    view();
    await screen.findByText("1 selected");
    await waitFor(async () => {
      const settings = await call("GET", "/settings");
      expect(settings.autopilotProjects["1"].analyzers).toEqual(["schema"]);
    });
    const settings = await call("GET", "/settings");
    expect(settings.theme).toBe("dark");
    expect(settings.autopilotProjects["9"]).toEqual({ briefs: false });
    expect(settings.autopilotProjects["1"].cadence).toBe("monthly");
  });

  test("without a selected project the switch is disabled and no settings are saved", async () => {
    selected = "";
    view();
    const toggle = await screen.findByRole("switch", { name: /Autopilot off/ });
    expect((toggle as HTMLButtonElement).disabled).toBe(true);
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(await call("GET", "/settings")).toEqual({});
  });
});

describe("past runs and reports", () => {
  test("runs are listed by date, and a report without a data block is not an Autopilot report", async () => {
    await call("POST", "/reports", { projectId: 1, name: "SEO Autopilot — 5 Jan", content: "<html><body>Complete SEO Analysis</body></html>" });
    await call("POST", "/reports", { projectId: 1, name: "SEO Autopilot cron — 2026-01-05", content: "<p>run</p>" });
    await call("POST", "/reports", { projectId: 1, name: "Complete SEO Analysis", content: "<p>other</p>" });
    view();
    const runs = await screen.findByRole("list", { name: "Autopilot runs" });
    expect(within(runs).getByText("2026-01-05")).toBeTruthy();
    expect(screen.getByText("1 runs")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Past reports/ }));
    const past = screen.getByRole("region", { name: "Past Autopilot reports" });
    expect(within(past).getAllByRole("button")).toHaveLength(2);
    fireEvent.click(within(past).getByRole("button", { name: /SEO Autopilot — 5 Jan/ }));
    await screen.findByText("This report is not an Autopilot report.");
  });

  test("a run's report opens as the action plan, whose evidence leads to Research", async () => {
    await run(2);
    view();
    fireEvent.click(await screen.findByRole("button", { name: /Past reports/ }));
    fireEvent.click(await screen.findByRole("button", { name: /SEO Autopilot cron — / }));
    await screen.findByText("1 evidence-backed action groups");
    expect(screen.getByText(/^1 URLs analyzed · 50% source coverage · goal: Grow organic visibility · mobile$/)).toBeTruthy();
    expect(screen.queryByRole("list", { name: "Autopilot runs" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Open evidence" }));
    expect(navigated).toEqual(["Research"]);
  });
});

describe("queue", () => {
  test("60 entries show 50 and count 60 pending", async () => {
    await run(60);
    view();
    const queue = await screen.findByRole("list", { name: "Optimization queue" });
    expect(within(queue).getAllByRole("button", { name: "Approve" })).toHaveLength(50);
    expect(screen.getByText("60 pending")).toBeTruthy();
  });

  test("a published entry shows its measurement date and no measure button until it is due", async () => {
    await run(1);
    const [entry] = await call("GET", "/autopilot/recommendations?projectId=1");
    await call("POST", `/autopilot/recommendations/${entry.id}/review`, { decision: "approve" });
    const published = await call("POST", `/autopilot/recommendations/${entry.id}/publish`, {});
    view();
    await screen.findByText(`Measure from ${new Date(published.followUpAt).toLocaleDateString()}`);
    expect(screen.getByText("Published-draft")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Measure outcome" })).toBeNull();
  });
});

describe("schedule switch", () => {
  test("a cadence change whose create fails keeps the old schedule and the switch on", async () => {
    view();
    fireEvent.click(await screen.findByRole("switch", { name: /Autopilot off/ }));
    await screen.findByText("Autopilot scheduled weekly. It will run automatically while the desktop app is active.");
    const [before] = await call("GET", "/schedules");
    cloud.store.failScheduleCreate = true;
    fireEvent.click(screen.getByRole("button", { name: "Autopilot schedule" }));
    fireEvent.click(await screen.findByRole("option", { name: "Every day" }));
    await waitFor(() => expect(screen.getByRole("switch").textContent).toContain("Autopilot on"));
    await waitFor(() => expect(screen.getByRole("button", { name: "Autopilot schedule" }).textContent).toContain("Every week"));
    expect(await call("GET", "/schedules")).toEqual([before]);

    cloud.store.failScheduleCreate = false;
    fireEvent.click(screen.getByRole("button", { name: "Autopilot schedule" }));
    fireEvent.click(await screen.findByRole("option", { name: "Every month" }));
    await screen.findByText("Autopilot scheduled monthly. It will run automatically while the desktop app is active.");
    const after = await call("GET", "/schedules");
    expect(after.map((s: { cadence: string; action: string }) => [s.cadence, s.action])).toEqual([["monthly", "seo-autopilot"]]);
  });

  test("a failed switch-on reads the schedules again and stays off", async () => {
    cloud.store.failScheduleCreate = true;
    view();
    fireEvent.click(await screen.findByRole("switch", { name: /Autopilot off/ }));
    await screen.findByText("Schedules are temporarily unavailable");
    await waitFor(() => expect(screen.getByRole("switch").textContent).toContain("Autopilot off"));
    expect(await call("GET", "/schedules")).toEqual([]);
  });
});
