// @vitest-environment jsdom
// The Requirements view with the real cloud stand-in (projects) and a fake core bridge.
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { NOTICE_EVENT, setCloudBaseUrl, type NoticeEventDetail } from "../lib/cloud";
import { setTransport } from "../lib/invoke";
import { clearPromiseCache } from "../lib/promiseCache";
import { kTokenKey } from "../lib/session";
import type { RequirementFindingInput } from "./findingsSync";
import type { IndexerAccess, RequirementSummary } from "./requirementsLogic";
import { RequirementsView } from "./RequirementsView";
import { forgetRequirementSyncSignatures } from "./useRequirements";

configure({ asyncUtilTimeout: 5000 });

let cloud: { url: string; close: () => Promise<void> };
let token = "";
let selected: string | null = "1";
let summary: RequirementSummary = { urlCount: 0, results: [] };
let access: IndexerAccess | string = "";
let syncFailure = "";
let syncs: RequirementFindingInput[][] = [];
let syncTimes: number[] = [];
let calls: [string, Record<string, unknown>][] = [];
let notices: { message: string; level: string }[] = [];

const kAccess: IndexerAccess = {
  robotsUrl: "https://demo-shop.example/robots.txt",
  robotsStatus: 200,
  sitemaps: ["https://demo-shop.example/sitemap.xml"],
  botAccess: { Googlebot: true, Bingbot: true, "OAI-SearchBot": true, GPTBot: false, ClaudeBot: true, PerplexityBot: true, "Google-Extended": true },
  indexnowHint: false,
};
const urls = (n: number) => Array.from({ length: n }, (_, i) => `https://demo-shop.example/p${i + 1}`);

const onNotice = (event: Event) => {
  const detail = (event as CustomEvent<NoticeEventDetail>).detail;
  if ("message" in detail) notices.push({ message: detail.message, level: detail.level });
};

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  const reply = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  token = ((await reply.json()) as { token: string }).token;
  setTransport({
    async invoke(name, args) {
      calls.push([name, args]);
      if (name === "load_selected_project") return selected;
      if (name === "load_requirements_summary") return summary;
      if (name === "inspect_indexer_access") {
        if (typeof access === "string") throw access;
        return access;
      }
      if (name === "sync_analysis_findings") {
        syncs.push(args.findings as RequirementFindingInput[]);
        syncTimes.push(performance.now());
        if (syncFailure) throw syncFailure;
        return null;
      }
      if (name === "plugin:opener|open_url") return null;
      throw `Command ${name} not found`;
    },
    listen: async () => () => undefined,
  });
  window.addEventListener(NOTICE_EVENT, onNotice);
});
afterAll(async () => {
  window.removeEventListener(NOTICE_EVENT, onNotice);
  setTransport(null);
  await cloud.close();
});
beforeEach(() => {
  localStorage.setItem(kTokenKey, token);
  clearPromiseCache();
  forgetRequirementSyncSignatures();
  selected = "1";
  summary = { urlCount: 4, results: [{ name: "Descriptive title", urls: urls(2) }] };
  access = kAccess;
  syncFailure = "";
  syncs = [];
  syncTimes = [];
  calls = [];
  notices = [];
});
afterEach(() => cleanup());

const settle = (ms: number) => act(() => new Promise((resolve) => setTimeout(resolve, ms)));
const tile = (label: string) => within(screen.getByRole("group", { name: label })).getByText(/./, { selector: "strong" }).textContent;

describe("the Requirements view", () => {
  test("shows the tiles, the access panel and the list, and syncs once 750 ms after loading", async () => {
    const renderedAt = performance.now();
    render(<RequirementsView />);
    expect(screen.getByText("Analyzing…")).toBeTruthy();
    await screen.findByRole("button", { name: "2 affected" });
    expect(tile("URL checks passed")).toBe("92%");
    expect(tile("failed checks")).toBe("1");
    await screen.findByText("https://demo-shop.example/robots.txt · HTTP 200");
    expect(tile("blocked search/AI bots")).toBe("1");
    expect(screen.getByText(/1 sitemap declaration\(s\) found\. IndexNow is not advertised/)).toBeTruthy();
    expect(within(screen.getByRole("list", { name: "Crawler access" })).getByText("GPTBot").parentElement?.textContent).toBe("GPTBotBlocked");
    expect(screen.getAllByText("Passed")).toHaveLength(11);
    expect(screen.getAllByText("Opp.")).toHaveLength(3);

    // The sync waits 750 ms after everything is in, so it can come no sooner than that after the
    // view opened, however slow this machine is.
    await waitFor(() => expect(syncs).toHaveLength(1));
    expect(syncTimes[0] - renderedAt).toBeGreaterThanOrEqual(750);
    expect(syncs[0]).toHaveLength(13);
    expect(syncs[0][12]).toMatchObject({ name: "Search and AI crawler access", fix: "Allow required crawlers in robots.txt: GPTBot.", urls: [kAccess.robotsUrl] });
    expect(calls.find(([name]) => name === "inspect_indexer_access")?.[1]).toEqual({ startUrl: "https://demo-shop.example" });

    // Reopened without changes: nothing is sent again.
    cleanup();
    render(<RequirementsView />);
    await screen.findByRole("button", { name: "2 affected" });
    await settle(1000);
    expect(syncs).toHaveLength(1);

    // A new crawl that changes one count syncs once more.
    cleanup();
    summary = { urlCount: 5, results: [{ name: "Descriptive title", urls: urls(3) }] };
    render(<RequirementsView />);
    await screen.findByRole("button", { name: "3 affected" });
    await waitFor(() => expect(syncs).toHaveLength(2));
    await settle(1000);
    expect(syncs).toHaveLength(2);
  });

  test("affected lists open one at a time and grow by 50", async () => {
    summary = { urlCount: 200, results: [{ name: "Descriptive title", urls: urls(120) }, { name: "Primary heading", urls: urls(3) }] };
    render(<RequirementsView />);
    fireEvent.click(await screen.findByRole("button", { name: "120 affected" }));
    const list = screen.getByRole("region", { name: "Affected URLs: Descriptive title" });
    expect(within(list).getByText("Showing 50 of 120")).toBeTruthy();
    expect(within(list).getAllByRole("listitem")).toHaveLength(50);
    fireEvent.click(within(list).getByRole("button", { name: "Show 50 more" }));
    expect(within(list).getByText("Showing 100 of 120")).toBeTruthy();
    fireEvent.click(within(list).getByRole("button", { name: "Show 50 more" }));
    expect(within(list).getByText("Showing 120 of 120")).toBeTruthy();
    expect(within(list).queryByRole("button", { name: "Show 50 more" })).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "3 affected" }));
    expect(screen.queryByRole("region", { name: "Affected URLs: Descriptive title" })).toBeNull();
    expect(screen.getByRole("region", { name: "Affected URLs: Primary heading" })).toBeTruthy();
    fireEvent.click(within(screen.getByRole("region", { name: "Affected URLs: Primary heading" })).getByRole("link", { name: urls(3)[1] }));
    fireEvent.click(within(screen.getByRole("listitem", { name: "Primary heading" })).getByRole("button", { name: "Official guidance" }));
    await waitFor(() =>
      expect(calls.filter(([name]) => name === "plugin:opener|open_url").map(([, args]) => args.url)).toEqual([
        urls(3)[1],
        "https://developers.google.com/search/docs/fundamentals/seo-starter-guide",
      ]),
    );
  });

  test("without crawls it asks for one and syncs nothing", async () => {
    summary = { urlCount: 0, results: [] };
    render(<RequirementsView />);
    await screen.findByText("Run a crawl first.");
    expect(tile("URL checks passed")).toBe("0%");
    await settle(1000);
    expect(syncs).toEqual([]);
  });

  test("without a project it asks for one", async () => {
    selected = null;
    render(<RequirementsView />);
    await screen.findByText("Select a project first.");
    expect(calls.map(([name]) => name)).not.toContain("load_requirements_summary");
  });

  test("a failed access check warns, shows no panel and syncs the twelve rules", async () => {
    access = "Connection refused";
    render(<RequirementsView />);
    await waitFor(() => expect(notices).toContainEqual({ message: "Indexer access check could not be refreshed: Connection refused", level: "warning" }));
    await waitFor(() => expect(syncs).toHaveLength(1));
    expect(syncs[0]).toHaveLength(12);
    expect(screen.queryByRole("heading", { name: "Indexer access" })).toBeNull();
  });

  test("a failed sync warns and is tried again on the next visit; Recheck asks the core again", async () => {
    syncFailure = "Query returned no rows";
    render(<RequirementsView />);
    await waitFor(() =>
      expect(notices).toContainEqual({ message: "Requirements loaded locally, but findings could not be synchronized: Query returned no rows", level: "warning" }),
    );
    syncFailure = "";
    cleanup();
    render(<RequirementsView />);
    await waitFor(() => expect(syncs).toHaveLength(2));

    const accessCalls = () => calls.filter(([name]) => name === "inspect_indexer_access").length;
    const before = accessCalls();
    fireEvent.click(screen.getByRole("button", { name: "Recheck" }));
    await waitFor(() => expect(accessCalls()).toBe(before + 1));
    await screen.findByRole("button", { name: "2 affected" });
  });

  test("a failing summary is shown as the core's message", async () => {
    setTransport({
      async invoke(name) {
        if (name === "load_selected_project") return "1";
        if (name === "load_requirements_summary") throw "database is locked";
        return kAccess;
      },
      listen: async () => () => undefined,
    });
    render(<RequirementsView />);
    expect((await screen.findByRole("alert")).textContent).toBe("database is locked");
    await waitFor(() => expect(notices).toContainEqual({ message: "database is locked", level: "error" }));
  });
});
