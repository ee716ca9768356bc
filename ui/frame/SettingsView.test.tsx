// @vitest-environment jsdom
// The Settings tab against the cloud stand-in on loopback and a fake core bridge.
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT, Store } from "../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../lib/cloud";
import { setTransport, type Transport } from "../lib/invoke";
import { kTokenKey } from "../lib/session";
import type { SystemUsageSnapshot } from "./api";
import { SettingsView } from "./SettingsView";

configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; close: () => Promise<void> };
let store: Store & { users: Map<string, { settings: Record<string, unknown> }> };
let token = "";
let usageCalls = 0;
// A reply is a snapshot, a failure's message, or null for a reading that never answers.
let usageReplies: (SystemUsageSnapshot | string | null)[] = [];

const kSnapshot: SystemUsageSnapshot = {
  processCpuPercent: 12.34,
  processMemoryBytes: 1536,
  systemMemoryUsedBytes: 4 * 1024 ** 3,
  systemMemoryTotalBytes: 16 * 1024 ** 3,
  localDatabaseBytes: 10_240,
  appDataBytes: 5 * 1024 ** 2,
  diskAvailableBytes: 100 * 1024 ** 3,
  diskTotalBytes: 400 * 1024 ** 3,
  logicalCpuCount: 8,
};

const bridge: Transport = {
  async invoke(name) {
    if (name !== "get_system_usage") throw `Command ${name} not found`;
    usageCalls += 1;
    const reply = usageReplies.length > 1 ? usageReplies.shift()! : usageReplies[0];
    if (reply === null) return new Promise(() => undefined);
    if (typeof reply === "string") throw reply;
    return reply;
  },
  listen: async () => () => undefined,
};

const settingsOf = () => store.users.get(DEMO_ACCOUNT.email)!.settings;

beforeAll(() => setTransport(bridge));
afterAll(() => setTransport(null));
beforeEach(async () => {
  store = new Store() as typeof store;
  cloud = await startCloudDev({ port: 0, store });
  const reply = await fetch(cloud.url + "/auth/login", { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  token = (await reply.json()).token;
  localStorage.setItem(kTokenKey, token);
  // The new address only once the new token is in: a call still running from the last test that
  // reached this stand-in with the last token would be refused and end the session.
  setCloudBaseUrl(cloud.url);
  usageCalls = 0;
  usageReplies = [kSnapshot];
});
afterEach(async () => {
  cleanup();
  vi.useRealTimers();
  await cloud.close();
});

const card = (name: string) => screen.getByRole("article", { name });

describe("usage", () => {
  test("the four cards show the snapshot; polling runs every 5 s and stops on leaving", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const view = render(<SettingsView />);
    await waitFor(() => expect(within(card("CPU")).getByText("12.3%")).toBeTruthy());
    expect(within(card("CPU")).getByText("Application process · 8 logical cores")).toBeTruthy();
    expect(within(card("Memory")).getByText("1.5 KB")).toBeTruthy();
    expect(within(card("Memory")).getByText("Application process · 4.0 GB of 16 GB system")).toBeTruthy();
    expect(within(card("Local SQL database")).getByText("10 KB")).toBeTruthy();
    expect(within(card("Local SQL database")).getByText("Total local app data: 5.0 MB")).toBeTruthy();
    expect(within(card("Disk space")).getByText("100 GB free")).toBeTruthy();
    expect(within(card("Disk space")).getByText("300 GB used of 400 GB")).toBeTruthy();
    expect(usageCalls).toBe(1);
    await act(async () => {
      vi.advanceTimersByTime(5000);
    });
    expect(usageCalls).toBe(2);
    // The quiet readings leave Refresh enabled.
    expect((screen.getByRole("button", { name: "Refresh" }) as HTMLButtonElement).disabled).toBe(false);
    view.unmount();
    await act(async () => {
      vi.advanceTimersByTime(20_000);
    });
    expect(usageCalls).toBe(2);
  });

  test("a failed reading shows the core's message and keeps the last figures until the next success", async () => {
    usageReplies = [kSnapshot, "Could not read application process usage", kSnapshot];
    render(<SettingsView />);
    await waitFor(() => expect(within(card("CPU")).getByText("12.3%")).toBeTruthy());
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    expect(await screen.findByText("Could not read application process usage")).toBeTruthy();
    expect(within(card("CPU")).getByText("12.3%")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Refresh" }));
    await waitFor(() => expect(screen.queryByText("Could not read application process usage")).toBeNull());
  });

  test("before the first reading every figure is unknown", () => {
    usageReplies = [null];
    render(<SettingsView />);
    expect(within(card("CPU")).getByText("—")).toBeTruthy();
    expect(within(card("Memory")).getByText("Loading…")).toBeTruthy();
    expect((screen.getByRole("button", { name: "Refresh" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("crawler defaults", () => {
  test("a save sends the loaded settings with the form over them, numbers as numbers", async () => {
    Object.assign(settingsOf(), { gscProperty: "sc-domain:demo", autopilotProjects: ["1"], maxUrls: 100, concurrency: 8 });
    render(<SettingsView />);
    await waitFor(() => expect(screen.getByRole("button", { name: "Default URL limit" }).textContent).toBe("Quick crawl"));
    fireEvent.change(screen.getByLabelText("Request timeout"), { target: { value: "45" } });
    fireEvent.change(screen.getByLabelText("Maximum depth"), { target: { value: "" } });
    fireEvent.click(screen.getByLabelText("Remove URL query strings"));
    fireEvent.click(screen.getByRole("button", { name: "Save settings" }));
    await screen.findByRole("button", { name: "Saved" });
    expect(settingsOf()).toEqual({
      gscProperty: "sc-domain:demo",
      autopilotProjects: ["1"],
      maxUrls: 100,
      concurrency: 8,
      userAgent: "Quillon/0.1",
      timeout: 45,
      maxDepth: 0,
      includeRegex: "",
      excludeRegex: "",
      respectRobots: true,
      removeQuery: true,
      customHeaders: "",
    });
  });

  test("when the settings cannot be read, the message shows and Save stays disabled", async () => {
    Object.assign(settingsOf(), { gscProperty: "sc-domain:demo" });
    (store as unknown as { failSettingsRead: boolean }).failSettingsRead = true;
    render(<SettingsView />);
    expect(await screen.findByText("Settings are temporarily unavailable")).toBeTruthy();
    const save = screen.getByRole("button", { name: "Save settings" }) as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    fireEvent.submit(save.closest("form")!);
    await new Promise((resolve) => setTimeout(resolve, 100));
    expect(settingsOf()).toEqual({ gscProperty: "sc-domain:demo" });
  });
});
