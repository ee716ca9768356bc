// @vitest-environment jsdom
// The Algorithm Monitor with the real cloud stand-in and a fake core bridge whose property read
// can be held: the stored list shown at once, the property known only once the feed load is
// done, a failed feed that keeps the stored list, and the official source that opens only the
// dashboard's own pages.
import { cleanup, configure, fireEvent, render, screen, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../../lib/cloud";
import { setTransport } from "../../lib/invoke";
import { clearPromiseCache } from "../../lib/promiseCache";
import { kTokenKey } from "../../lib/session";
import { ALGORITHM_UPDATES_KEY } from "./algorithmMonitor";
import { AlgorithmMonitorView } from "./AlgorithmMonitorView";

configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; close: () => Promise<void> };
let token = "";
let opened: string[] = [];
let hold: Promise<void> | null = null;

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  token = ((await (await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) })).json()) as { token: string }).token;
  setTransport({
    async invoke(name, args) {
      if (name === "load_selected_project") return "1";
      if (name === "load_project_google_properties") {
        if (hold) await hold;
        return { gscProperty: "sc-domain:demo-shop.example", ga4Property: "" };
      }
      if (name === "plugin:opener|open_url") {
        opened.push(String(args.url));
        return null;
      }
      throw new Error(`unexpected command ${name}`);
    },
    listen: async () => () => undefined,
  });
});
afterAll(() => cloud.close());
beforeEach(() => {
  setCloudBaseUrl(cloud.url);
  localStorage.clear();
  localStorage.setItem(kTokenKey, token);
  clearPromiseCache();
  opened = [];
  hold = null;
});
afterEach(cleanup);

const stored = [
  { id: "core-update-recent", external_desc: "Stored core update", begin: "2026-12-01T00:00:00Z", uri: "//evil.example/x" },
  { id: "spam-update-older", external_desc: "Stored spam update", begin: "2026-11-01T00:00:00Z", end: "2026-11-10T00:00:00Z", uri: "@evil.example/x" },
];

describe("the Algorithm Monitor", () => {
  test("a stored list shows at once; an analysis before the property is known asks for one; the fresh list replaces it", async () => {
    localStorage.setItem(ALGORITHM_UPDATES_KEY, JSON.stringify(stored));
    let release = () => undefined as void;
    hold = new Promise((resolve) => (release = resolve));
    render(<AlgorithmMonitorView />);
    expect(screen.getByRole("row", { name: /Stored core update/ })).toBeTruthy();
    expect(screen.getByText("2 verified Search Status events")).toBeTruthy();
    // The quiet refresh leaves the buttons usable, and the property is not known yet.
    fireEvent.click(screen.getByRole("button", { name: "Analyze impact" }));
    expect(screen.getByRole("alert").textContent).toBe("Select and save a Search Console property in Settings first.");
    release();
    await screen.findByText("12 verified Search Status events");
    await screen.findByText("sc-domain:demo-shop.example");
    expect(JSON.parse(localStorage.getItem(ALGORITHM_UPDATES_KEY)!)).toHaveLength(12);
    // The stored selection stays.
    expect(within(screen.getByRole("row", { name: /December core update/ })).getByRole("button", { name: /^Select/ }).textContent).toBe("Selected");
  });

  test("a failed feed keeps the stored list and shows the service's message", async () => {
    localStorage.setItem(ALGORITHM_UPDATES_KEY, JSON.stringify(stored));
    setCloudBaseUrl(`${cloud.url}/missing`);
    render(<AlgorithmMonitorView />);
    expect((await screen.findByRole("alert")).textContent).toMatch(/^No route for GET /);
    expect(screen.getByRole("row", { name: /Stored core update/ })).toBeTruthy();
    expect(screen.getByText("Not selected")).toBeTruthy();
  });

  test("official sources open only on the dashboard", async () => {
    localStorage.setItem(ALGORITHM_UPDATES_KEY, JSON.stringify(stored));
    setCloudBaseUrl(`${cloud.url}/missing`);
    render(<AlgorithmMonitorView />);
    await screen.findByRole("alert");
    fireEvent.click(screen.getByRole("button", { name: "Open official source for Stored core update" }));
    fireEvent.click(screen.getByRole("button", { name: "Open official source for Stored spam update" }));
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(opened).toEqual(["https://status.search.google.com/@evil.example/x"]);
  });
});
