// @vitest-environment jsdom
// The Site Strategy view over a fake core (selected project, latest crawl) and a fake cloud
// service (settings, Search Console rows): when it rebuilds, what it keeps and what it reports.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import type { CrawlRow } from "../../lib/crawlRow";
import { setTransport } from "../../lib/invoke";
import { clearPromiseCache } from "../../lib/promiseCache";
import { buildSiteStrategy, strategySnapshotKey, type GscRow, type SiteStrategySnapshot } from "./siteStrategy";
import { SiteStrategyView } from "./SiteStrategyView";
import { testPage } from "./testPages";

configure({ asyncUtilTimeout: 5000 });

const page = (path: string, title: string, inlinks = 1) => testPage(path, title, { inlinks });

const kRows = [
  page("/", "Home of mesh routers"),
  page("/guides/mesh-wifi-setup", "Mesh wifi setup guide"),
  page("/guides/mesh-wifi-setup-2", "Mesh wifi setup overview"),
  page("/blog/latency", "Latency explained", 0),
];

let selected = "p1";
let crawl: CrawlRow[] = kRows;
let crawlHeld: Promise<void> | null = null;
let crawlAsked = false;
let settings: Record<string, unknown> = { gscProperty: "https://shop.test/" };
let gscRows: GscRow[] = [];
let cloudCalls: string[] = [];

beforeAll(() => {
  setTransport({
    async invoke(name) {
      if (name === "load_selected_project") return selected;
      if (name === "load_latest_crawl") {
        crawlAsked = true;
        if (crawlHeld) await crawlHeld;
        return crawl;
      }
      throw `Command ${name} not found`;
    },
    listen: async () => () => undefined,
  });
});
afterAll(() => setTransport(null));
beforeEach(() => {
  selected = "p1";
  crawl = kRows;
  crawlHeld = null;
  crawlAsked = false;
  settings = { gscProperty: "https://shop.test/" };
  gscRows = [{ keys: ["mesh wifi setup", "https://shop.test/guides/mesh-wifi-setup"], impressions: 300, position: 5.25 }];
  cloudCalls = [];
  localStorage.clear();
  clearPromiseCache();
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const path = new URL(url).pathname.replace(/^.*\/api\/quillon/, "");
      cloudCalls.push(path);
      const body = path === "/settings" ? settings : path === "/keywords/gsc" ? { rows: gscRows } : {};
      return new Response(JSON.stringify(body), { status: 200, headers: { "Content-Type": "application/json" } });
    }),
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

const stored = (projectId = "p1"): SiteStrategySnapshot => JSON.parse(localStorage.getItem(strategySnapshotKey(projectId)) ?? "null");
const metric = (label: string) => screen.getByText(label).previousElementSibling?.textContent;
const gscButton = () => screen.getByRole("button", { name: /Load GSC evidence|Preparing strategy/ });

describe("opening", () => {
  test("builds and stores a snapshot when none is stored", async () => {
    render(<SiteStrategyView />);
    await waitFor(() => expect(stored()).not.toBeNull());
    expect(stored().crawlSignature).toBe("p1:4:https://shop.test/:https://shop.test/blog/latency:3");
    expect(metric("URL topic clusters")).toBe("3");
    expect(metric("orphan candidates")).toBe("1");
    await waitFor(() => expect((gscButton() as HTMLButtonElement).disabled).toBe(false));
  });

  test("a stored snapshot whose signature matches is kept, anchors and its own property included", async () => {
    const kept = buildSiteStrategy("p1", kRows, gscRows, "sc-domain:old.test", []);
    kept.generatedAt = "2026-01-02T03:04:05.000Z";
    localStorage.setItem(strategySnapshotKey("p1"), JSON.stringify(kept));
    settings = { gscProperty: "https://other.test/" };
    render(<SiteStrategyView />);
    await screen.findByText(/^Property: sc-domain:old\.test\. Anchors are real queries/);
    await waitFor(() => expect((gscButton() as HTMLButtonElement).disabled).toBe(false));
    expect(stored().generatedAt).toBe("2026-01-02T03:04:05.000Z");
    expect(metric("link opportunities")).toBe("1");
  });

  test("a new crawl rebuilds without anchors, and the card counts link opportunities", async () => {
    const old = buildSiteStrategy("p1", kRows.slice(0, 3), gscRows, "https://shop.test/", []);
    localStorage.setItem(strategySnapshotKey("p1"), JSON.stringify(old));
    render(<SiteStrategyView />);
    await waitFor(() => expect(stored().crawlSignature).toMatch(/^p1:4:/));
    expect(stored().queryAnchors).toEqual([]);
    expect(screen.queryByText("Query-aware internal anchors")).toBeNull();
    expect(metric("link opportunities")).toBe(String(stored().links.length));
  });

  test("a view closed while the crawl loads builds and stores nothing", async () => {
    let release = () => undefined as void;
    crawlHeld = new Promise<void>((resolve) => (release = resolve));
    const view = render(<SiteStrategyView />);
    await waitFor(() => expect(crawlAsked).toBe(true));
    view.unmount();
    release();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(localStorage.getItem(strategySnapshotKey("p1"))).toBeNull();
    expect(cloudCalls).toEqual([]);
  });

  test("text that does not parse is ignored and rebuilt", async () => {
    localStorage.setItem(strategySnapshotKey("p1"), "{broken");
    render(<SiteStrategyView />);
    await waitFor(() => expect(stored().pages).toHaveLength(4));
  });

  test("without a selected project every table shows its empty text", async () => {
    selected = "";
    render(<SiteStrategyView />);
    expect((await screen.findByRole("alert")).textContent).toContain("Select and crawl a project first.");
    expect(screen.getByText("No topical clusters loaded")).toBeTruthy();
    expect(screen.getByText("No SERP portfolio evidence")).toBeTruthy();
    expect((gscButton() as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Export strategy" }) as HTMLButtonElement).disabled).toBe(true);
  });

  test("a storage quota failure shows its text and keeps the new snapshot on screen", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    render(<SiteStrategyView />);
    expect((await screen.findByRole("alert")).textContent).toContain("The quota has been exceeded.");
    expect(metric("URL topic clusters")).toBe("3");
  });
});

describe("Load GSC evidence", () => {
  test("brings query anchors and the card counts them", async () => {
    render(<SiteStrategyView />);
    await waitFor(() => expect((gscButton() as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(gscButton());
    const table = await screen.findByRole("heading", { name: "Query-aware internal anchors" });
    expect(within(table.closest("section")!).getByText("mesh wifi setup")).toBeTruthy();
    expect(metric("link opportunities")).toBe("1");
    expect(cloudCalls).toContain("/keywords/gsc");
    expect(stored().gscProperty).toBe("https://shop.test/");
  });

  test("without a property it says so and changes nothing else", async () => {
    settings = {};
    render(<SiteStrategyView />);
    await waitFor(() => expect((gscButton() as HTMLButtonElement).disabled).toBe(false));
    const before = localStorage.getItem(strategySnapshotKey("p1"));
    fireEvent.click(gscButton());
    expect((await screen.findByRole("alert")).textContent).toContain("Select a Search Console property in Settings first.");
    expect(localStorage.getItem(strategySnapshotKey("p1"))).toBe(before);
    expect(cloudCalls).not.toContain("/keywords/gsc");
  });

  test("is disabled while the crawl has no rows", async () => {
    crawl = [];
    render(<SiteStrategyView />);
    await waitFor(() => expect(stored()).not.toBeNull());
    expect((gscButton() as HTMLButtonElement).disabled).toBe(true);
  });
});
