// @vitest-environment jsdom
// The Schedules & Alerts and Content Refresh Experiments views against the real cloud stand-in
// and a fake core bridge: what the forms send, what they keep, and the views without a project.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../../lib/cloud";
import { setTransport } from "../../lib/invoke";
import { clearPromiseCache } from "../../lib/promiseCache";
import { kTokenKey } from "../../lib/session";
import { AutomationView } from "./AutomationView";
import { ExperimentsView } from "./ExperimentsView";

configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; close: () => Promise<void> };
let token = "";
let selected = "1";
let sent: { path: string; body: unknown }[] = [];
const realFetch = globalThis.fetch;

async function call(method: string, path: string, body?: unknown) {
  const reply = await realFetch(cloud.url + path, {
    method,
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return reply.status === 204 ? null : reply.json();
}

beforeEach(async () => {
  cloud = await startCloudDev({ port: 0 });
  token = ((await (await realFetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) })).json()) as { token: string }).token;
  localStorage.clear();
  localStorage.setItem(kTokenKey, token);
  // The new address only once the new token is in: a call still running from the last test that
  // reached this stand-in with the last token would be refused and end the session.
  setCloudBaseUrl(cloud.url);
  clearPromiseCache();
  selected = "1";
  sent = [];
  globalThis.fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input));
    if (init?.method && init.method !== "GET") sent.push({ path: url.pathname + url.search, body: init.body ? JSON.parse(String(init.body)) : undefined });
    else sent.push({ path: url.pathname + url.search, body: undefined });
    return realFetch(input, init);
  }) as typeof fetch;
  setTransport({
    async invoke(name) {
      if (name === "load_selected_project") return selected;
      return null;
    },
    listen: async () => () => undefined,
  });
});
afterEach(async () => {
  cleanup();
  globalThis.fetch = realFetch;
  await cloud.close();
});

const choose = async (menu: string, option: string | RegExp) => {
  fireEvent.click(screen.getByRole("button", { name: menu }));
  fireEvent.click(await screen.findByRole("option", { name: option }));
};
// The add button is enabled once the selected project has been read.
const addReady = () =>
  waitFor(() => expect((screen.getByRole("button", { name: "Add schedule" }) as HTMLButtonElement).disabled).toBe(false));
const posted = (suffix: string) => sent.filter((s) => s.body !== undefined && s.path.endsWith(suffix)).map((s) => s.body);

describe("Schedules & Alerts", () => {
  test("the crawl menus hide for other workflows, which send an empty config, and keep their values", async () => {
    render(<AutomationView />);
    await screen.findByText("No schedules configured.");
    await addReady();
    await choose("Workflow", "Crawl reminder");
    await choose("Scheduled crawl size", "Unlimited");
    await choose("Scheduled crawl rendering", /^JavaScript/);
    await choose("Workflow", "Publishing review");
    expect(screen.queryByRole("button", { name: "Scheduled crawl size" })).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "Add schedule" }));
    await screen.findByText(/^publishing-review · 30-days · next /);
    await choose("Workflow", "Crawl reminder");
    expect(screen.getByRole("button", { name: "Scheduled crawl size" }).textContent).toContain("Unlimited");
    fireEvent.click(screen.getByRole("button", { name: "Add schedule" }));
    await screen.findByText(/^crawl · 30-days · next .+ · unlimited · javascript$/);
    expect(posted("/schedules")).toEqual([
      { projectId: 1, name: "SEO performance review", cadence: "30-days", action: "publishing-review", config: {} },
      { projectId: 1, name: "SEO performance review", cadence: "30-days", action: "crawl", config: { limit: 0, renderMode: "javascript" } },
    ]);
    const rows = within(screen.getByRole("list", { name: "Active schedules" })).getAllByRole("listitem");
    fireEvent.click(within(rows[0]).getByRole("button", { name: "Delete SEO performance review" }));
    await waitFor(() => expect(within(screen.getByRole("list", { name: "Active schedules" })).getAllByRole("listitem")).toHaveLength(1));
  });

  test("a refused schedule shows the service's message and keeps the form", async () => {
    render(<AutomationView />);
    await screen.findByText("No schedules configured.");
    await addReady();
    fireEvent.change(screen.getByRole("textbox", { name: "Name" }), { target: { value: "Audit for a gone project" } });
    await call("DELETE", "/projects/1");
    fireEvent.click(screen.getByRole("button", { name: "Add schedule" }));
    expect((await screen.findByRole("alert")).textContent).toContain("Project not found");
    expect((screen.getByRole("textbox", { name: "Name" }) as HTMLInputElement).value).toBe("Audit for a gone project");
  });

  test("without a project the add button is disabled and the lists still load", async () => {
    selected = "";
    render(<AutomationView />);
    await screen.findByText("No due workflows or alerts.");
    expect((screen.getByRole("button", { name: "Add schedule" }) as HTMLButtonElement).disabled).toBe(true);
  });
});

describe("Content Refresh Experiments", () => {
  test("without a project the list is asked for an empty project and nothing can be started", async () => {
    selected = "";
    await call("PUT", "/settings", { gscProperty: "sc-domain:demo-shop.example" });
    render(<ExperimentsView />);
    await screen.findByText("No controlled content refreshes yet.");
    await waitFor(() => expect(sent.some((s) => s.path.endsWith("/experiments?projectId="))).toBe(true));
    expect((screen.getByRole("button", { name: "Start experiment" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("without a Search Console property the start stays disabled and the hint says so", async () => {
    render(<ExperimentsView />);
    await screen.findByText(/^GSC property: not selected in Settings\./);
    expect(screen.getByText(/GA4 property: optional \/ not selected\.$/)).toBeTruthy();
    expect((screen.getByRole("button", { name: "Start experiment" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("a refused start shows the service's message and keeps the fields", async () => {
    await call("PUT", "/settings", { gscProperty: "sc-domain:demo-shop.example" });
    render(<ExperimentsView />);
    const url = await screen.findByRole("textbox", { name: "Updated page URL" });
    const start = screen.getByRole("button", { name: "Start experiment" }) as HTMLButtonElement;
    await waitFor(() => expect(start.disabled).toBe(false));
    fireEvent.change(url, { target: { value: "ftp://demo-shop.example/x" } });
    fireEvent.click(start);
    expect((await screen.findByRole("alert")).textContent).toContain("The page URL must be an http or https address");
    expect((url as HTMLInputElement).value).toBe("ftp://demo-shop.example/x");
    expect(posted("/experiments")).toEqual([
      { projectId: 1, url: "ftp://demo-shop.example/x", property: "sc-domain:demo-shop.example", ga4Property: "", releaseDate: new Date().toISOString().slice(0, 10), note: "" },
    ]);
  });
});
