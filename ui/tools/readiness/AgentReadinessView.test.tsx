// @vitest-environment jsdom
// The agent-readable files view over the cloud-dev stand-in and a fake core: what a stored audit
// shows, what a failed load says, and that a failed hand-over of findings is not shown.
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import { startCloudDev } from "../../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../../lib/cloud";
import { setTransport } from "../../lib/invoke";
import { clearPromiseCache } from "../../lib/promiseCache";
import { kTokenKey } from "../../lib/session";
import { AgentReadinessView } from "./AgentReadinessView";

configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; close: () => Promise<void> };
let crawlFailure = "";
let syncFailure = "";
let calls: [string, Record<string, unknown>][] = [];
const key = "agent-readiness-audit:1:v1";
const check = (path: string, status: number, present: boolean, content = "") => ({ path, status, present, content });

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  const reply = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  localStorage.setItem(kTokenKey, ((await reply.json()) as { token: string }).token);
  setTransport({
    async invoke(name, args) {
      calls.push([name, args]);
      if (name === "load_selected_project") return "1";
      if (name === "load_latest_crawl") {
        if (crawlFailure) throw crawlFailure;
        return [];
      }
      if (name === "inspect_url_html") {
        const url = String(args.url);
        if (url.endsWith("/llms.txt")) return { sourceHtml: "# Demo Shop\n\n> Navigation for agents.\n", redirectChain: [{ status: 200 }] };
        if (url.endsWith("/pricing.md")) throw "URL hostname could not be resolved";
        return { sourceHtml: "", redirectChain: [{ status: 404 }] };
      }
      if (name === "sync_analysis_findings") {
        if (syncFailure) throw syncFailure;
        return null;
      }
      throw `Command ${name} not found`;
    },
    listen: async () => () => undefined,
  });
});

afterEach(() => {
  cleanup();
  clearPromiseCache();
  localStorage.removeItem(key);
  crawlFailure = "";
  syncFailure = "";
  calls = [];
});

afterAll(async () => {
  setTransport(null);
  await cloud.close();
});

describe("AgentReadinessView", () => {
  test.each([
    { stored: "{broken", shows: "0/4 resources detected", kept: false },
    { stored: JSON.stringify({ projectId: "2", savedAt: "x", checks: [check("/llms.txt", 200, true, "x".repeat(30))] }), shows: "0/4 resources detected", kept: true },
    { stored: JSON.stringify({ projectId: 1, savedAt: "x", checks: [check("/llms.txt", 200, true, "x".repeat(30)), check("/pricing.md", 0, false)] }), shows: "1/2 resources detected", kept: true },
  ])("a stored audit $stored shows $shows", async ({ stored, shows, kept }) => {
    localStorage.setItem(key, stored);
    render(<AgentReadinessView />);
    await screen.findByText(shows);
    await waitFor(() => expect(localStorage.getItem(key) !== null).toBe(kept));
  });

  test("a failed crawl load is shown; the audit still runs, and a refused hand-over is not shown", async () => {
    crawlFailure = "database is locked";
    syncFailure = "Query returned no rows";
    render(<AgentReadinessView />);
    await screen.findByText("database is locked");
    fireEvent.click(await screen.findByRole("button", { name: "Audit live files" }));
    await screen.findByText("1/4 resources detected");
    expect(screen.getByText("25%")).toBeTruthy();
    expect(screen.getByRole("button", { name: /\/pricing\.md HTTP error/ })).toBeTruthy();
    expect(screen.queryByText("Query returned no rows")).toBeNull();
    expect((screen.getByRole("button", { name: "Audit live files" }) as HTMLButtonElement).disabled).toBe(false);
    const sync = calls.find(([name]) => name === "sync_analysis_findings")?.[1] as { projectId: string; findings: { name: string }[] };
    expect(sync.projectId).toBe("1");
    expect(sync.findings.map((finding) => finding.name)).toEqual([
      "Production agent-readable file is missing: /llms-full.txt",
      "Production agent-readable file could not be fetched: /pricing.md",
      "Production agent-readable file is missing: /okf/README.md",
    ]);
    expect(JSON.parse(localStorage.getItem(key) ?? "{}").checks).toHaveLength(4);
  });

  test("a live file is previewed as text, never as markup", async () => {
    render(<AgentReadinessView />);
    const audit = await screen.findByRole("button", { name: "Audit live files" });
    await waitFor(() => expect((audit as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(audit);
    fireEvent.click(await screen.findByRole("button", { name: /\/llms\.txt HTTP 200/ }));
    await screen.findByRole("heading", { name: "Preview · /llms.txt · live" });
    expect(screen.getByLabelText("Preview text").textContent).toBe("# Demo Shop\n\n> Navigation for agents.\n");
    fireEvent.click(screen.getByRole("button", { name: /\/okf\/README\.md HTTP 404/ }));
    await screen.findByText("The audited file is empty.");
  });
});
