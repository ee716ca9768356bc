// @vitest-environment jsdom
// The first-run wizard against the cloud stand-in on loopback and a fake core bridge.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT, FIRST_RUN_ACCOUNT, Store } from "../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../lib/cloud";
import { setTransport, type Transport } from "../lib/invoke";
import { clearPromiseCache } from "../lib/promiseCache";
import { kTokenKey } from "../lib/session";
import { OnboardingGate } from "./OnboardingGate";
import { ONBOARDING_DRAFT_KEY, onboardingStatusKey } from "./onboarding";

configure({ asyncUtilTimeout: 5000 });

interface CloudUser {
  projects: { id: string; name: string; domain: string }[];
  settings: Record<string, unknown>;
  google: { gsc: boolean; ga4: boolean; pending: boolean };
}
let cloud: { url: string; close: () => Promise<void> };
let store: Store & { users: Map<string, CloudUser> };
let calls: [string, Record<string, unknown>][] = [];
let core: {
  selected: string;
  properties: Map<string, { gscProperty: string; ga4Property: string }>;
  job: Record<string, unknown> | null;
  crawlRows: unknown[];
};
let openReports: boolean[] = [];
let changes: unknown[] = [];

const bridge: Transport = {
  async invoke(name, args) {
    calls.push([name, args]);
    const id = String(args.projectId ?? "");
    switch (name) {
      case "load_selected_project":
        return core.selected;
      case "save_selected_project":
        core.selected = id;
        return null;
      case "load_project_google_properties":
        return core.properties.get(id) ?? { gscProperty: "", ga4Property: "" };
      case "save_project_google_properties":
        core.properties.set(id, { gscProperty: String(args.gscProperty), ga4Property: String(args.ga4Property) });
        return null;
      case "load_latest_crawl":
        return [];
      case "get_crawl_job":
        return core.job;
      case "start_crawl_job":
        core.job = { jobId: "crawl-1", projectId: id, state: "running", urlCount: 0 };
        return "crawl-1";
      case "load_crawl":
        return core.crawlRows;
      default:
        throw `Command ${name} not found`;
    }
  },
  listen: async () => () => undefined,
};

const onChange = (event: Event) => changes.push((event as CustomEvent).detail);

beforeAll(() => {
  setTransport(bridge);
  window.addEventListener("quillon-project-change", onChange);
});
afterAll(() => {
  setTransport(null);
  window.removeEventListener("quillon-project-change", onChange);
});
beforeEach(async () => {
  store = new Store() as typeof store;
  cloud = await startCloudDev({ port: 0, store });
  localStorage.clear();
  clearPromiseCache();
  // The new address only once the storage is cleared: a call still running from the last test
  // that reached this stand-in with the last token would be refused and end the session.
  setCloudBaseUrl(cloud.url);
  calls = [];
  changes = [];
  openReports = [];
  core = { selected: "", properties: new Map(), job: null, crawlRows: [] };
});
afterEach(async () => {
  cleanup();
  await cloud.close();
});

async function signIn(account: { email: string; password: string }) {
  const reply = await fetch(cloud.url + "/auth/login", { method: "POST", body: JSON.stringify(account) });
  localStorage.setItem(kTokenKey, (await reply.json()).token);
}
const renderGate = () => render(<OnboardingGate onOpenChange={(open) => openReports.push(open)} />);
const wizard = () => screen.getByRole("dialog");

describe("start", () => {
  test("a listed project with a completion record keeps the wizard closed, whatever is selected", async () => {
    await signIn(DEMO_ACCOUNT);
    const demo = store.users.get(DEMO_ACCOUNT.email)!;
    demo.projects.push({ ...demo.projects[0], id: "9", name: "Other" });
    core.selected = "9";
    localStorage.setItem(onboardingStatusKey("1"), JSON.stringify({ complete: true }));
    localStorage.setItem(ONBOARDING_DRAFT_KEY, JSON.stringify({ step: 2 }));
    renderGate();
    await waitFor(() => expect(openReports.at(-1)).toBe(false));
    expect(openReports[0]).toBe(true);
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(localStorage.getItem(ONBOARDING_DRAFT_KEY)).toBeNull();
  });

  test("an account without projects starts at step 1; a path is refused and a root creates the project", async () => {
    await signIn(FIRST_RUN_ACCOUNT);
    renderGate();
    await screen.findByText("STEP 1 OF 4");
    expect(openReports.at(-1)).toBe(true);
    fireEvent.click(within(wizard()).getByRole("button", { name: "Create project" }));
    expect(await within(wizard()).findByText("Project name is required.")).toBeTruthy();
    fireEvent.change(within(wizard()).getByLabelText("Project name"), { target: { value: "  My Shop " } });
    fireEvent.change(within(wizard()).getByLabelText("Website URL"), { target: { value: "Shop.Example/products" } });
    fireEvent.blur(within(wizard()).getByLabelText("Website URL"));
    expect(within(wizard()).getByText("Enter the website root without a path, query or fragment.")).toBeTruthy();
    fireEvent.change(within(wizard()).getByLabelText("Website URL"), { target: { value: "shop.example" } });
    fireEvent.click(within(wizard()).getByRole("button", { name: "Create project" }));
    await screen.findByText("STEP 2 OF 4");
    const created = store.users.get(FIRST_RUN_ACCOUNT.email)!.projects;
    expect(created).toMatchObject([{ name: "My Shop", domain: "https://shop.example", language: "English", market: "Global" }]);
    expect(core.selected).toBe(String(created[0].id));
    expect(changes).toEqual([{ projectId: String(created[0].id) }]);
    expect(JSON.parse(localStorage.getItem(ONBOARDING_DRAFT_KEY)!)).toMatchObject({ step: 1, projectName: "  My Shop ", domain: "https://shop.example" });
  });

  test("with the service out of reach, only the selected project's completion record keeps it closed", async () => {
    await signIn(DEMO_ACCOUNT);
    setCloudBaseUrl("http://127.0.0.1:9/api/quillon");
    core.selected = "1";
    renderGate();
    expect(await screen.findByText(/^Quillon API is unavailable at /, { selector: "[role=alert]" })).toBeTruthy();
    cleanup();
    openReports = [];
    localStorage.setItem(onboardingStatusKey("1"), JSON.stringify({ complete: true }));
    renderGate();
    await waitFor(() => expect(openReports.at(-1)).toBe(false));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("Google data", () => {
  test("after a restart in step 2 the draft's properties come back and are stored for the project", async () => {
    await signIn(DEMO_ACCOUNT);
    store.users.get(DEMO_ACCOUNT.email)!.google = { gsc: true, ga4: true, pending: false };
    core.selected = "1";
    localStorage.setItem(
      ONBOARDING_DRAFT_KEY,
      JSON.stringify({ projectId: 1, step: 1, gscProperty: "sc-domain:demo-shop.example", ga4Property: "properties/515151" }),
    );
    renderGate();
    await screen.findByText("STEP 2 OF 4");
    await waitFor(() => expect(within(wizard()).getByRole("button", { name: "GA4 property" }).textContent).toBe("Demo Shop app"));
    expect(within(wizard()).getByRole("button", { name: "Search Console property" }).textContent).toBe("sc-domain:demo-shop.example");
    expect(core.properties.get("1")).toEqual({ gscProperty: "sc-domain:demo-shop.example", ga4Property: "properties/515151" });
    expect(within(wizard()).getAllByText("Connected")).toHaveLength(2);
    fireEvent.click(within(wizard()).getByRole("button", { name: "Save & continue" }));
    await screen.findByText("STEP 3 OF 4");
    expect(store.users.get(DEMO_ACCOUNT.email)!.settings).toMatchObject({ gscProperty: "sc-domain:demo-shop.example", ga4Property: "properties/515151" });
  });

  test("a draft of another project is cleared and gives nothing", async () => {
    await signIn(DEMO_ACCOUNT);
    core.selected = "1";
    localStorage.setItem(ONBOARDING_DRAFT_KEY, JSON.stringify({ projectId: 5, step: 3, gscProperty: "sc-domain:other", serpQuery: "shoes" }));
    renderGate();
    await screen.findByText("STEP 2 OF 4");
    expect(within(wizard()).getAllByText("Waiting for Google account")).toHaveLength(2);
    expect(core.properties.get("1")).toBeUndefined();
    expect(JSON.parse(localStorage.getItem(ONBOARDING_DRAFT_KEY)!)).toMatchObject({ projectId: 1, serpQuery: "" });
    // Consent given elsewhere shows after "Refresh data".
    store.users.get(DEMO_ACCOUNT.email)!.google = { gsc: true, ga4: false, pending: false };
    fireEvent.click(within(wizard()).getByRole("button", { name: "Refresh data" }));
    await waitFor(() => expect(within(wizard()).getAllByText("Connected")).toHaveLength(1));
    expect(within(wizard()).getByRole("button", { name: "Reconnect Google account" })).toBeTruthy();
  });
});

describe("site crawl", () => {
  beforeEach(async () => {
    await signIn(DEMO_ACCOUNT);
    store.users.get(DEMO_ACCOUNT.email)!.google = { gsc: true, ga4: true, pending: false };
    core.selected = "1";
    core.properties.set("1", { gscProperty: "sc-domain:demo-shop.example", ga4Property: "properties/424242" });
  });

  test("a crawl that completes with no rows moves to step 4 but leaves step 3 undone", async () => {
    renderGate();
    await screen.findByText("STEP 3 OF 4");
    fireEvent.click(within(wizard()).getByRole("button", { name: "Run crawl in background" }));
    await within(wizard()).findByText("Starting background crawl…");
    expect(calls).toContainEqual(["start_crawl_job", { projectId: "1", startUrl: "https://demo-shop.example", limit: 10_000, options: null }]);
    core.job = { jobId: "crawl-1", projectId: "1", state: "completed", urlCount: 0, crawlId: 4 };
    await screen.findByText("STEP 4 OF 4");
    expect(calls).toContainEqual(["load_crawl", { crawlId: 4 }]);
    const crawlStep = within(wizard()).getByRole("button", { name: /Site crawl/ });
    expect(crawlStep.textContent).not.toContain("Complete");
    expect(openReports.at(-1)).toBe(true);
  });

  test("a stopped job found at start offers Restart crawl", async () => {
    core.job = { jobId: "crawl-1", projectId: "1", state: "stopped", urlCount: 3 };
    renderGate();
    await screen.findByText("STEP 3 OF 4");
    expect(within(wizard()).getByRole("button", { name: "Restart crawl" })).toBeTruthy();
  });
});
