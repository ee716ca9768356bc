// @vitest-environment jsdom
// The rank tracker panel over a fake core that keeps trackers and snapshots as the store does
// (one tracker per five values, latest and previous by id) and a fake search service.
process.env.TZ = "America/Los_Angeles";

import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { setTransport } from "../../lib/invoke";
import { clearSession, storeSessionToken } from "../../lib/session";
import type { LocalRankTracker, SerpOrganicEntry } from "./rankLogic";
import { RankTrackerPanel } from "./RankTrackerPanel";

configure({ asyncUtilTimeout: 5000 });

interface Stored {
  id: number;
  projectId: string;
  keyword: string;
  domain: string;
  country: string;
  language: string;
  createdAt: string;
  snapshots: { position: number; rankingUrl: string; checkedAt: string }[];
}

let selected: string | null = "p1";
let stored: Stored[] = [];
let nextId = 1;
let calls: [string, Record<string, unknown>][] = [];
let searches: string[] = [];
let results = new Map<string, SerpOrganicEntry[]>();
let failingKeywords = new Set<string>();
let failingCommand = "";

const listed = (t: Stored): LocalRankTracker => {
  const [latest, previous] = [...t.snapshots].reverse();
  return {
    id: t.id,
    projectId: t.projectId,
    keyword: t.keyword,
    domain: t.domain,
    country: t.country,
    language: t.language,
    enabled: true,
    createdAt: t.createdAt,
    position: latest ? latest.position : null,
    previousPosition: previous ? previous.position : null,
    rankingUrl: latest ? latest.rankingUrl : null,
    checkedAt: latest ? latest.checkedAt : null,
  };
};

beforeAll(() => {
  setTransport({
    async invoke(name, args) {
      calls.push([name, args]);
      if (name === failingCommand) throw `${name} failed: database is locked`;
      if (name === "load_selected_project") return selected;
      if (name === "list_local_rank_trackers") {
        return stored
          .filter((t) => t.projectId === args.projectId)
          .sort((a, b) => b.id - a.id)
          .map(listed);
      }
      if (name === "create_local_rank_tracker") {
        const keys = ["projectId", "keyword", "domain", "country", "language"] as const;
        const same = stored.find((t) => keys.every((key) => t[key] === args[key]));
        if (same) return same.id;
        const id = nextId++;
        stored.push({ id, ...(args as Omit<Stored, "id" | "createdAt" | "snapshots">), createdAt: "2026-12-15 10:00:00", snapshots: [] });
        return id;
      }
      if (name === "save_local_rank_snapshot") {
        const t = stored.find((candidate) => candidate.id === args.trackerId);
        if (!t) throw "FOREIGN KEY constraint failed";
        t.snapshots.push({ position: args.position as number, rankingUrl: args.rankingUrl as string, checkedAt: "2026-12-15 18:30:00" });
        return null;
      }
      if (name === "delete_local_rank_tracker") {
        stored = stored.filter((t) => t.id !== args.trackerId);
        return null;
      }
      throw `Command ${name} not found`;
    },
    listen: async () => () => undefined,
  });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const target = new URL(url);
      searches.push(target.pathname.replace(/^.*\/api\/quillon/, "") + target.search);
      const keyword = target.searchParams.get("q") ?? "";
      if (failingKeywords.has(keyword)) return Response.json({ error: "SERP quota exceeded" }, { status: 429 });
      return Response.json({ organic: results.get(keyword) ?? [] });
    }),
  );
});
afterAll(() => {
  setTransport(null);
  vi.unstubAllGlobals();
});
beforeEach(() => {
  storeSessionToken("token");
  selected = "p1";
  stored = [];
  nextId = 1;
  calls = [];
  searches = [];
  results = new Map();
  failingKeywords = new Set();
  failingCommand = "";
});
afterEach(() => {
  cleanup();
  clearSession();
});

const rank = (position: number, link = "https://demo-shop.example/page") => [
  ...Array.from({ length: position - 1 }, (_, i) => ({ link: `https://other-${i}.example/`, position: i + 1 })),
  { link, position },
];

const panel = () => within(screen.getByRole("region", { name: "Daily rank tracking" }));
const addButton = () => panel().getByRole("button", { name: /Add and check now|Adding…/ }) as HTMLButtonElement;
const valueOf = (label: string) => (panel().getByLabelText(label) as HTMLInputElement).value;
const classOf = (element: HTMLElement) => element.className;
const row = (keyword: string) => {
  const item = panel()
    .getAllByRole("listitem")
    .find((entry) => within(entry).queryByText(keyword, { selector: "strong" }));
  if (!item) throw new Error(`no row for ${keyword}`);
  return within(item);
};

async function openPanel(defaultDomain = "https://demo-shop.example") {
  render(<RankTrackerPanel defaultDomain={defaultDomain} />);
  await waitFor(() => expect(calls.some(([name]) => name === "load_selected_project")).toBe(true));
  await waitFor(() => expect(addButton().disabled).toBe(false));
}

async function add(keywords: string, domain = "") {
  fireEvent.change(panel().getByLabelText("Domain to track"), { target: { value: domain } });
  fireEvent.change(panel().getByLabelText("Keywords to track"), { target: { value: keywords } });
  fireEvent.click(addButton());
  await waitFor(() => expect(addButton().textContent).toBe("Add and check now"));
}

const created = () => calls.filter(([name]) => name === "create_local_rank_tracker").map(([, args]) => args);

describe("RankTrackerPanel", () => {
  test("opens with its heading, the project's host as placeholder and the empty state", async () => {
    await openPanel("https://www.demo-shop.example/");
    panel().getByText("LOCAL AUTOMATION · DAILY · 1 SERP REQUEST PER KEYWORD");
    panel().getByText("Checks TOP 100 while the desktop app is open. Position history stays in local SQLite on this device.");
    panel().getByText("0 keywords");
    expect(panel().getByLabelText("Domain to track").getAttribute("placeholder")).toBe("demo-shop.example");
    expect(panel().getByLabelText("Keywords to track").getAttribute("placeholder")).toBe("One keyword per line");
    panel().getByText("Add keywords to start automated daily position history.");
  });

  test("four phrases split at a comma, a semicolon and a line break make four measured trackers", async () => {
    results.set("seo audit", rank(5));
    results.set("crawl budget", rank(12));
    await openPanel();
    await add("seo audit, crawl budget; site map\nlog files");
    expect(panel().getByRole("status").textContent).toContain("4 keywords added. The first measurement was requested now.");
    expect(created().map((args) => args.keyword)).toEqual(["seo audit", "crawl budget", "site map", "log files"]);
    expect(created().every((args) => args.domain === "demo-shop.example" && args.country === "us" && args.language === "en" && args.projectId === "p1")).toBe(true);
    panel().getByText("4 keywords");
    expect(valueOf("Keywords to track")).toBe("");
    row("seo audit").getByText("#5");
    expect(classOf(row("seo audit").getByText("96 up"))).toContain("up");
    row("crawl budget").getByText("89 up");
    row("site map").getByText(">100");
    expect(classOf(row("site map").getByText("No change"))).toContain("same");
    row("log files").getByText(/demo-shop\.example · us\/en · /);
    expect(searches[0]).toBe("/serp/search?q=seo%20audit&country=us&language=en&device=desktop");
  });

  test("one phrase twice is one tracker measured twice, and the message counts 2", async () => {
    results.set("seo audit", rank(3));
    await openPanel();
    await add("seo audit\nseo audit");
    expect(panel().getByRole("status").textContent).toContain("2 keywords added.");
    expect(stored).toHaveLength(1);
    expect(stored[0].snapshots).toHaveLength(2);
    expect(panel().getAllByRole("listitem")).toHaveLength(1);
  });

  test("a full URL with www. and a path in the domain field stores only the host; one phrase reads singular", async () => {
    await openPanel("");
    await add("seo audit", "https://www.client.example/blog/post?x=1");
    expect(created()[0].domain).toBe("client.example");
    expect(panel().getByRole("status").textContent).toContain("1 keyword added. The first measurement was requested now.");
  });

  test.each([
    ["an empty domain without a project domain", "seo audit", ""],
    ["only commas and blanks", " , ; ,\n ", "https://demo-shop.example"],
  ])("%s asks for a domain and a keyword and creates nothing", async (_, keywords, defaultDomain) => {
    await openPanel(defaultDomain);
    await add(keywords);
    expect(panel().getByRole("status").textContent).toContain("Enter a domain and at least one keyword.");
    expect(created()).toEqual([]);
  });

  test("measuring again shows the fall since the measurement before; an unmeasured tracker waits", async () => {
    stored = [
      { id: 7, projectId: "p1", keyword: "crawl budget", domain: "demo-shop.example", country: "us", language: "en", createdAt: "2026-12-15 10:00:00", snapshots: [{ position: 12, rankingUrl: "https://demo-shop.example/a", checkedAt: "2026-12-14 18:30:00" }] },
      { id: 8, projectId: "p1", keyword: "site map", domain: "demo-shop.example", country: "us", language: "en", createdAt: "2026-12-15 10:00:00", snapshots: [] },
      { id: 9, projectId: "p2", keyword: "elsewhere", domain: "x.example", country: "us", language: "en", createdAt: "2026-12-15 10:00:00", snapshots: [] },
    ];
    await openPanel();
    await waitFor(() => panel().getByText("2 keywords"));
    row("crawl budget").getByText("89 up");
    // The stored UTC time shown in local time (Los Angeles: 8 hours behind).
    row("crawl budget").getByText(/· 12\/14\/2026, 10:30:00 AM$/);
    row("site map").getByText("demo-shop.example · us/en · Waiting for first check");
    expect(panel().queryByText("elsewhere")).toBeNull();

    results.set("crawl budget", rank(15));
    fireEvent.click(row("crawl budget").getByRole("button", { name: "Check crawl budget now" }));
    await waitFor(() => expect(classOf(row("crawl budget").getByText("3 down"))).toContain("down"));
    row("crawl budget").getByText("#15");

    fireEvent.click(row("site map").getByRole("button", { name: "Delete site map" }));
    await waitFor(() => expect(panel().queryByText("site map")).toBeNull());
    panel().getByText("1 keywords");
  });

  test("a failed lookup stops the add at that phrase; earlier trackers stay and the text is kept", async () => {
    failingKeywords.add("crawl budget");
    await openPanel();
    await add("seo audit, crawl budget, site map");
    expect(panel().getByRole("status").textContent).toContain("SERP quota exceeded");
    expect(created().map((args) => args.keyword)).toEqual(["seo audit", "crawl budget"]);
    expect(valueOf("Keywords to track")).toBe("seo audit, crawl budget, site map");
    expect(panel().queryByRole("listitem")).toBeNull(); // not reloaded
  });

  test("row actions that fail change nothing and say nothing; a failed list read shows its message", async () => {
    stored = [{ id: 4, projectId: "p1", keyword: "seo audit", domain: "demo-shop.example", country: "us", language: "en", createdAt: "2026-12-15 10:00:00", snapshots: [] }];
    await openPanel();
    await waitFor(() => panel().getByText("1 keywords"));
    failingCommand = "delete_local_rank_tracker";
    fireEvent.click(row("seo audit").getByRole("button", { name: "Delete seo audit" }));
    failingKeywords.add("seo audit");
    fireEvent.click(row("seo audit").getByRole("button", { name: "Check seo audit now" }));
    await waitFor(() => expect(calls.filter(([name]) => name === "delete_local_rank_tracker")).toHaveLength(1));
    await waitFor(() => expect(searches).toHaveLength(1));
    expect(panel().queryByRole("status")).toBeNull();
    row("seo audit").getByText("Waiting for first check", { exact: false });

    cleanup();
    failingCommand = "list_local_rank_trackers";
    render(<RankTrackerPanel defaultDomain="demo-shop.example" />);
    await waitFor(() => expect(panel().getByRole("status").textContent).toContain("list_local_rank_trackers failed: database is locked"));
  });

  test("without a selected project the add button stays disabled and nothing is listed", async () => {
    selected = "";
    render(<RankTrackerPanel defaultDomain="demo-shop.example" />);
    await waitFor(() => expect(calls.map(([name]) => name)).toEqual(["load_selected_project"]));
    expect(addButton().disabled).toBe(true);
  });
});
