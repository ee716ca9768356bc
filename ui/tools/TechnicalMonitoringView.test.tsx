// @vitest-environment jsdom
// The Technical Monitoring view over a fake core that keeps monitors and checks in memory, as the
// core's commands do, in a time zone far from UTC.
process.env.TZ = "America/Los_Angeles";

import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { setTransport } from "../lib/invoke";
import { MiniBars } from "./MiniBars";
import type { LocalMonitor, LocalMonitorInput, LocalMonitorSnapshot } from "./monitoringLogic";
import { TechnicalMonitoringView } from "./TechnicalMonitoringView";

configure({ asyncUtilTimeout: 5000 });

let selected: string | null = "p1";
let monitors: LocalMonitor[] = [];
let histories = new Map<number, LocalMonitorSnapshot[]>();
let nextStatus = 200;
let runFailure = "";
let calls: [string, Record<string, unknown>][] = [];
let nextId = 1;

const utcNow = (offsetMs = 0) => new Date(Date.now() - offsetMs).toISOString().slice(0, 19).replace("T", " ");

beforeAll(() => {
  setTransport({
    async invoke(name, args) {
      calls.push([name, args]);
      if (name === "load_selected_project") return selected;
      if (name === "list_local_monitors") {
        return monitors.filter((m) => m.projectId === args.projectId).map((m) => ({ ...m, latest: histories.get(m.id)?.[0] ?? null }));
      }
      if (name === "local_monitor_history") return histories.get(args.monitorId as number) ?? [];
      // The rank tracker panel in the view: no trackers.
      if (name === "list_local_rank_trackers") return [];
      if (name === "create_local_monitor") {
        const input = args.input as LocalMonitorInput;
        if (!/^https?:/i.test(input.url)) throw "Only HTTP(S) URLs are supported";
        const id = nextId++;
        monitors.unshift({ ...input, id, enabled: true, createdAt: utcNow(), latest: null });
        return id;
      }
      if (name === "run_local_monitor") {
        if (runFailure) throw runFailure;
        const id = args.monitorId as number;
        const snapshot: LocalMonitorSnapshot = {
          id: nextId++,
          status: nextStatus,
          responseMs: 42,
          contentHash: "ef09e0f4895a251d",
          noindex: false,
          error: "",
          createdAt: utcNow(),
          changed: false,
        };
        histories.set(id, [snapshot, ...(histories.get(id) ?? [])]);
        return snapshot;
      }
      if (name === "delete_local_monitor") {
        monitors = monitors.filter((m) => m.id !== args.monitorId);
        histories.delete(args.monitorId as number);
        return null;
      }
      throw `Command ${name} not found`;
    },
    listen: async () => () => undefined,
  });
});
afterAll(() => setTransport(null));
beforeEach(() => {
  selected = "p1";
  monitors = [];
  histories = new Map();
  nextStatus = 200;
  runFailure = "";
  calls = [];
});
afterEach(cleanup);

const kpi = (label: string) => within(screen.getByRole("region", { name: label }));
const table = () => within(screen.getByRole("region", { name: "Monitored pages" }));

async function addMonitor(url: string, name = "") {
  fireEvent.click(screen.getByRole("button", { name: "Add monitor" }));
  const drawer = within(screen.getByRole("dialog", { name: "Add monitor" }));
  if (name) fireEvent.change(drawer.getByPlaceholderText("e.g. Homepage availability"), { target: { value: name } });
  fireEvent.change(drawer.getByPlaceholderText("https://example.com/health"), { target: { value: url } });
  fireEvent.click(drawer.getByRole("button", { name: "Create monitor" }));
}

describe("MiniBars", () => {
  test.each([
    [Array.from({ length: 15 }, (_, i) => i % 2), 12, 6],
    [[], 10, 0],
    [[1, 1, 0], 3, 2],
  ])("of %j draws %i bars, %i lit", (values, bars, lit) => {
    const { container } = render(<MiniBars values={values} />);
    expect(container.querySelectorAll(".mini-bars i")).toHaveLength(bars);
    expect(container.querySelectorAll(".mini-bars i.on")).toHaveLength(lit);
  });
});

describe("TechnicalMonitoringView", () => {
  test("without a project it shows an empty dashboard and asks for one", async () => {
    selected = "";
    render(<TechnicalMonitoringView />);
    await waitFor(() => expect(calls.map((c) => c[0])).toContain("load_selected_project"));
    expect(kpi("Overall status").getByText("No monitors configured")).toBeTruthy();
    expect(kpi("Uptime").getByText("—")).toBeTruthy();
    expect(screen.getByText("Last check Not checked")).toBeTruthy();
    expect(screen.getByText("Monitoring history will appear after the first check.")).toBeTruthy();
    await addMonitor("https://a.example/");
    expect((await screen.findByRole("status")).textContent).toBe("Select a project and enter a URL.");
    expect(calls.map((c) => c[0])).not.toContain("create_local_monitor");
  });

  test("a new monitor is created, checked and shown healthy; a failing check needs attention", async () => {
    render(<TechnicalMonitoringView />);
    await waitFor(() => expect(calls.map((c) => c[0])).toContain("list_local_monitors"));
    await addMonitor("https://shop.example/health");
    expect((await screen.findByRole("status")).textContent).toBe("Monitor created. Its history is stored only on this device.");
    expect(screen.queryByRole("dialog", { name: "Add monitor" })).toBeNull();
    const input = calls.find((c) => c[0] === "create_local_monitor")?.[1].input;
    expect(input).toEqual({
      projectId: "p1",
      name: "shop.example",
      url: "https://shop.example/health",
      expectedStatus: 200,
      intervalMinutes: 15,
      alertChannels: ["in-app", "email"],
    });
    const row = within(table().getByRole("row", { name: /shop\.example/ }));
    expect(row.getByText("200 OK")).toBeTruthy();
    expect(row.getByText("42 ms")).toBeTruthy();
    expect(row.getByText("just now")).toBeTruthy();
    expect(kpi("Overall status").getByText("All systems operational")).toBeTruthy();
    expect(kpi("Active monitors").getByText("1 of 1 healthy")).toBeTruthy();
    expect(kpi("Uptime").getByText("100.00%")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Recent activity" })).getByText("Endpoint check passed")).toBeTruthy();
    expect(within(screen.getByRole("region", { name: "Alert delivery" })).getAllByText("Enabled")).toHaveLength(2);

    nextStatus = 500;
    fireEvent.click(row.getByRole("button", { name: "View" }));
    await waitFor(() => expect(row.getByText("500 Attention")).toBeTruthy());
    expect(kpi("Overall status").getByText("1 monitors need attention")).toBeTruthy();
    expect(kpi("Uptime").getByText("50.00%")).toBeTruthy();
    expect(kpi("Open incidents").getByText("Action required")).toBeTruthy();
  });

  test("a failed first check keeps the drawer open with the core's message", async () => {
    runFailure = "Private, local and special-use destinations are not allowed";
    render(<TechnicalMonitoringView />);
    await waitFor(() => expect(calls.map((c) => c[0])).toContain("list_local_monitors"));
    await addMonitor("http://10.0.0.1/", "Router");
    expect((await screen.findByRole("status")).textContent).toBe(runFailure);
    expect(screen.getByRole("dialog", { name: "Add monitor" })).toBeTruthy();
    expect((screen.getByPlaceholderText("https://example.com/health") as HTMLInputElement).value).toBe("http://10.0.0.1/");
  });

  test("an unchecked monitor is pending, listed under Issues but not counted as an incident", async () => {
    monitors = [
      { id: 9, projectId: "p1", name: "Homepage", url: "https://a.example/", expectedStatus: 200, intervalMinutes: 5, alertChannels: ["slack"], enabled: true, createdAt: utcNow(), latest: null },
    ];
    render(<TechnicalMonitoringView />);
    const row = within(await table().findByRole("row", { name: /Homepage/ }));
    expect(row.getByText("Pending")).toBeTruthy();
    expect(row.getByText("—")).toBeTruthy();
    expect(row.getByText("Not checked")).toBeTruthy();
    expect(kpi("Open incidents").getByText("No action required")).toBeTruthy();
    fireEvent.click(table().getByRole("button", { name: "Issues 0" }));
    expect(table().getByRole("row", { name: /Homepage/ })).toBeTruthy();
    fireEvent.click(table().getByRole("button", { name: "Healthy 0" }));
    expect(table().getByText("No monitors match this view.")).toBeTruthy();
  });

  test("every 30 s the due pass checks the monitors whose interval has passed, in list order", async () => {
    const monitor = (id: number, name: string): LocalMonitor => ({
      id, projectId: "p1", name, url: `https://a.example/${id}`, expectedStatus: 200, intervalMinutes: 5, alertChannels: [], enabled: true, createdAt: utcNow(), latest: null,
    });
    const checked = (id: number, ageMs: number): LocalMonitorSnapshot => ({
      id: 100 + id, status: 200, responseMs: 10, contentHash: "", noindex: false, error: "", createdAt: utcNow(ageMs), changed: false,
    });
    monitors = [monitor(3, "Fresh"), monitor(2, "Never checked"), monitor(1, "Stale")];
    histories.set(3, [checked(3, 4 * 60_000 + 50_000)]);
    histories.set(1, [checked(1, 5 * 60_000 + 1_000)]);
    // Lets the view's promises run on real time while the interval timer stays in the test's hand.
    const settle = async (done: () => boolean, rounds = 100) => {
      for (let i = 0; i < rounds && !done(); i++) await act(() => new Promise((resolve) => setTimeout(resolve, 10)));
    };
    const runs = () => calls.filter((c) => c[0] === "run_local_monitor").map((c) => c[1].monitorId);
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    try {
      render(<TechnicalMonitoringView />);
      await settle(() => calls.filter((c) => c[0] === "local_monitor_history").length === 3);
      expect(runs()).toEqual([]); // nothing at opening
      act(() => void vi.advanceTimersByTime(29_999));
      await settle(() => false, 20);
      expect(runs()).toEqual([]);
      act(() => void vi.advanceTimersByTime(1));
      await settle(() => runs().length === 2 && calls.filter((c) => c[0] === "local_monitor_history").length === 6);
      expect(runs()).toEqual([2, 1]);
    } finally {
      vi.useRealTimers();
    }
  });
});
