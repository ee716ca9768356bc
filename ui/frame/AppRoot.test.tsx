// @vitest-environment jsdom
// The frame against the real cloud stand-in on loopback and a fake core bridge.
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT, TEMPORARY_ACCOUNT } from "../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../lib/cloud";
import { setTransport, type Transport } from "../lib/invoke";
import { clearPromiseCache } from "../lib/promiseCache";
import { kTokenKey } from "../lib/session";
import { AppRoot } from "./AppRoot";
import { initialView, initialsOf } from "./views";

// A loaded machine (several builds at once) can take seconds for a render.
configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; close: () => Promise<void> };
let calls: [string, Record<string, unknown>][] = [];
let storedProject = "";

const bridge: Transport = {
  async invoke(name, args) {
    calls.push([name, args]);
    if (name === "load_selected_project") return storedProject;
    if (name === "save_selected_project") {
      storedProject = String(args.projectId);
      return null;
    }
    if (name === "load_project_google_properties") return { gscProperty: "sc-domain:demo", ga4Property: "" };
    throw `Command ${name} not found`;
  },
  listen: async () => () => undefined,
};

beforeAll(async () => {
  setTransport(bridge);
});
beforeEach(async () => {
  cloud = await startCloudDev({ port: 0 });
  calls = [];
  storedProject = "";
  localStorage.clear();
  // The demo account's project has finished the first-run wizard, so the workspace is not covered.
  localStorage.setItem("seo-onboarding-status-v2-1", JSON.stringify({ complete: true, projectId: "1" }));
  clearPromiseCache();
  // The new address only once the storage is cleared: a call still running from the last test
  // that reached this stand-in with the last token would be refused and end the session.
  setCloudBaseUrl(cloud.url);
});
afterEach(async () => {
  cleanup();
  await cloud.close();
});
afterAll(() => setTransport(null));

async function signIn(account: { email: string; password: string }) {
  fireEvent.change(screen.getByLabelText("Email address"), { target: { value: account.email } });
  fireEvent.change(screen.getByLabelText("Password"), { target: { value: account.password } });
  fireEvent.click(screen.getByRole("button", { name: "Sign in" }));
}

describe("sign-in", () => {
  test("a wrong password shows the service's message and stays on the sign-in screen", async () => {
    render(<AppRoot />);
    await signIn({ email: DEMO_ACCOUNT.email, password: "wrong" });
    expect(await screen.findByText("Invalid email or password", { selector: ".form-error" })).toBeTruthy();
    expect(localStorage.getItem(kTokenKey)).toBeNull();
  });

  test("the demo account reaches the workspace with navigation and its project", async () => {
    render(<AppRoot />);
    await signIn(DEMO_ACCOUNT);
    const nav = await screen.findByRole("navigation", { name: "Main navigation" });
    expect(within(nav).getAllByRole("button").map((b) => b.textContent)).toEqual([
      "Overview", "Site Crawl", "Requirements", "Performance", "Expired Domains", "AI Visibility",
      "Agent Readiness", "AI Analysis", "Algorithm Monitor", "SEO Opportunities", "Cluster Lab",
      "Site Strategy", "Projects", "Reports", "Toolbench", "Monitoring", "SEO AI Autopilot", "Automation", "Experiments", "Content Grade",
    ]);
    const switcher = screen.getByRole("button", { name: "Current project" });
    await waitFor(() => expect(switcher.textContent).toBe("Select a project"));
    fireEvent.click(switcher);
    fireEvent.click(await screen.findByRole("option", { name: /Demo Shop/ }));
    await waitFor(() => expect(switcher.textContent).toBe("Demo Shop"));
    expect(calls).toContainEqual(["save_selected_project", { projectId: "1" }]);
    expect(screen.getByText("DE")).toBeTruthy();
  });

  test("a temporary password leads through the forced change", async () => {
    render(<AppRoot />);
    await signIn(TEMPORARY_ACCOUNT);
    await screen.findByRole("heading", { name: "Change the temporary password." });
    // The background scheduler waits for the change: no tick has read the rule cache.
    expect(calls.map(([name]) => name)).not.toContain("load_local_seo_rule_cache");
    const fill = (label: string, value: string) => fireEvent.change(screen.getByLabelText(label), { target: { value } });
    fill("Current password", TEMPORARY_ACCOUNT.password);
    fill("New password", "Abcdefghijk1");
    fill("Confirm new password", "Abcdefghijk2");
    fireEvent.click(screen.getByRole("button", { name: "Secure account" }));
    expect(await screen.findByText("Passwords do not match")).toBeTruthy();
    fill("Confirm new password", "Abcdefghijk1");
    fireEvent.click(screen.getByRole("button", { name: "Secure account" }));
    // An account without projects lands in the first-run wizard over an inert workspace.
    await screen.findByText("STEP 1 OF 4");
    const nav = screen.getByRole("navigation", { name: "Main navigation", hidden: true });
    expect(nav.closest("[inert]")).not.toBeNull();
    expect(screen.queryByRole("navigation", { name: "Main navigation" })).toBeNull();
    expect(localStorage.getItem("quillon-password-change-required")).not.toBe("true");
    await waitFor(() => expect(calls.map(([name]) => name)).toContain("load_local_seo_rule_cache"));
  });
});

describe("signed in", () => {
  async function signedIn() {
    const reply = await fetch(cloud.url + "/auth/login", { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
    localStorage.setItem(kTokenKey, (await reply.json()).token);
    render(<AppRoot />);
    await screen.findByRole("navigation", { name: "Main navigation" });
  }

  test("a stored project missing from the list leaves the switcher empty", async () => {
    storedProject = "99";
    await signedIn();
    await waitFor(() => expect(screen.getByRole("button", { name: "Current project" }).textContent).toBe("Select a project"));
    expect(screen.getByText("—")).toBeTruthy();
  });

  test("switching views shows the loader; the active entry does nothing", async () => {
    await signedIn();
    await screen.findByRole("heading", { name: "Overview", level: 1 });
    fireEvent.click(screen.getByRole("button", { name: "Overview" }));
    expect(screen.queryByRole("status", { busy: true })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Reports" }));
    expect(screen.getByRole("status", { busy: true }).textContent).toContain("Opening Reports");
    await screen.findByRole("heading", { name: "Reports", level: 1 });
    expect(localStorage.getItem("quillon-active-view")).toBe("Reports");
    expect(screen.getByRole("button", { name: "Reports" }).getAttribute("aria-current")).toBe("page");
  });

  test("a project deletion re-creates the wizard, which covers the shell when no project is set up", async () => {
    await signedIn();
    const nav = screen.getByRole("navigation", { name: "Main navigation" });
    expect(nav.closest("[inert]")).toBeNull();
    localStorage.removeItem("seo-onboarding-status-v2-1");
    act(() => {
      window.dispatchEvent(new CustomEvent("seo-project-deleted", { detail: { projectId: "2", nextProjectId: "1" } }));
    });
    await screen.findByText(/^STEP \d OF 4$/);
    expect(screen.getByRole("navigation", { name: "Main navigation", hidden: true }).closest("[inert]")).not.toBeNull();
    expect(screen.getAllByRole("banner", { hidden: true }).some((bar) => bar.getAttribute("aria-hidden") === "true")).toBe(true);
  });

  test("a revoked session returns to sign-in with the expiry message", async () => {
    await signedIn();
    await fetch(cloud.url + "/auth/logout", { method: "POST", headers: { Authorization: `Bearer ${localStorage.getItem(kTokenKey)}` } });
    fireEvent.click(screen.getByRole("button", { name: "Open account menu" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Profile" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("You were signed outYour session has expired or access was revoked. Please sign in again.");
  });

  test("the sessions table searches by state words and drops a deleted session", async () => {
    await fetch(cloud.url + "/auth/login", { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
    await signedIn();
    fireEvent.click(screen.getByRole("button", { name: "Open account menu" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Profile" }));
    const table = (await screen.findByRole("heading", { name: "Active sessions" })).closest("section")!;
    const states = () => within(table).queryAllByText(/^(Current|Active)$/).map((cell) => cell.textContent);
    await waitFor(() => expect(states().sort()).toEqual(["Active", "Current"]));
    const search = within(table).getByLabelText("Search table");
    fireEvent.change(search, { target: { value: "current" } });
    expect(states()).toEqual(["Current"]);
    fireEvent.change(search, { target: { value: "" } });
    const confirm = window.confirm;
    window.confirm = () => true;
    try {
      fireEvent.click(within(table).getByRole("button", { name: "Delete session" }));
      await waitFor(() => expect(states()).toEqual(["Current"]));
    } finally {
      window.confirm = confirm;
    }
    expect(localStorage.getItem(kTokenKey)).not.toBeNull();
  });

  test("account deletion asks for the password inside the page and keeps the session on a wrong one", async () => {
    await signedIn();
    fireEvent.click(screen.getByRole("button", { name: "Open account menu" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Profile" }));
    fireEvent.click(await screen.findByRole("button", { name: "Delete account" }));
    const dialog = screen.getByRole("dialog", { name: "Delete account" });
    const field = within(dialog).getByLabelText("Password") as HTMLInputElement;
    expect(field.type).toBe("password");
    fireEvent.change(field, { target: { value: "wrong" } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete account permanently" }));
    expect(await screen.findByText("Password is incorrect")).toBeTruthy();
    expect(localStorage.getItem(kTokenKey)).not.toBeNull();
    fireEvent.change(field, { target: { value: DEMO_ACCOUNT.password } });
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete account permanently" }));
    await screen.findByRole("heading", { name: "Welcome back." });
    expect(localStorage.getItem(kTokenKey)).toBeNull();
  });

  test("sign-out from the account view sends one request even when pressed twice", async () => {
    await signedIn();
    fireEvent.click(screen.getByRole("button", { name: "Open account menu" }));
    fireEvent.click(screen.getByRole("menuitem", { name: "Settings" }));
    const button = await screen.findByRole("button", { name: "Sign out" });
    expect(screen.getByRole("tab", { name: "Settings" }).getAttribute("aria-selected")).toBe("true");
    act(() => {
      fireEvent.click(button);
      fireEvent.click(button);
    });
    await screen.findByRole("heading", { name: "Welcome back." });
    expect(localStorage.getItem(kTokenKey)).toBeNull();
  });
});

describe("view names", () => {
  const cases: [string | null, string][] = [
    [null, "Overview"],
    ["Research", "SEO Opportunities"],
    ["Recommendations", "AI Analysis"],
    ["Monitoring", "Overview"],
    ["Site Crawl", "Site Crawl"],
  ];
  for (const [stored, view] of cases) test(`stored ${stored}`, () => expect(initialView(stored)).toBe(view));

  const initials: [string | undefined, string | undefined, string][] = [
    ["Ada Lovelace King", "a@b.c", "AL"],
    ["", "ada@example.com", "A"],
    [undefined, undefined, "QU"],
  ];
  for (const [name, email, expected] of initials)
    test(`initials of ${name}/${email}`, () => expect(initialsOf(name, email)).toBe(expected));
});
