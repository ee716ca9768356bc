// @vitest-environment jsdom
// The AI Analysis and Reports views against a fake core and a fake cloud service; elements are
// found by role and name.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { CrawlRow } from "../crawl/api";
import { NOTICE_EVENT, setCloudBaseUrl, type NoticeEventDetail } from "../lib/cloud";
import { setTransport, type Transport } from "../lib/invoke";
import { clearPromiseCache } from "../lib/promiseCache";
import { AiAnalysisView } from "./AiAnalysisView";
import type { BacklogItem } from "./backlog";
import { ReportsView } from "./ReportsView";
import { crawlRow } from "./testRows";

configure({ asyncUtilTimeout: 5000 });

type Args = Record<string, unknown>;
let calls: [string, Args][];
let replies: Record<string, (args: Args) => unknown>;
let notices: NoticeEventDetail[];

const bridge: Transport = {
  async invoke(name, args) {
    calls.push([name, args]);
    const reply = replies[name];
    if (!reply) throw `Command ${name} not found`;
    return reply(args);
  },
  async listen() {
    return () => undefined;
  },
};

const row = (url: string, fields: Partial<CrawlRow> = {}) => crawlRow({ url, wordCount: 10, ...fields });

const group = (fields: Partial<BacklogItem>): BacklogItem => ({
  id: "Page Titles::Missing",
  title: "Missing",
  detail: "Create a unique title.",
  impact: "High",
  confidence: "High",
  effort: "Low",
  count: 2,
  urls: ["https://s/a", "https://s/b"],
  priority: 300,
  lifecycle: "New",
  issueClass: "Page Titles",
  issueType: "Missing",
  fixability: "Automatable",
  status: "active",
  ...fields,
});

const groups = [
  group({}),
  group({ id: "H2::Missing H2", title: "Missing H2", issueClass: "H2", issueType: "Missing H2", impact: "Low", priority: 100 }),
];

function storedCrawl() {
  replies.load_selected_project = () => "p1";
  replies.load_latest_crawl = () => [row("https://s/a"), row("https://s/b")];
  replies.list_crawls = () => [{ id: 7, startUrl: "https://s/", urlCount: 2, createdAt: "", issueGroups: groups }];
  replies.get_crawl_job = () => null;
}

const lastNotice = () => notices.filter((n): n is Extract<NoticeEventDetail, { message: string }> => "message" in n).at(-1);
const onNotice = (event: Event) => notices.push((event as CustomEvent<NoticeEventDetail>).detail);

beforeEach(() => {
  calls = [];
  replies = {};
  notices = [];
  clearPromiseCache();
  sessionStorage.clear();
  setTransport(bridge);
  window.addEventListener(NOTICE_EVENT, onNotice);
});
afterEach(() => {
  cleanup();
  setTransport(null);
  window.removeEventListener(NOTICE_EVENT, onNotice);
  vi.unstubAllGlobals();
});

const backlogRow = (name: string) => screen.getAllByRole("row").find((r) => within(r).queryByText(name, { exact: true }));

describe("AiAnalysisView", () => {
  test("the category hand-over is taken once: critical first, All on the next visit", async () => {
    storedCrawl();
    sessionStorage.setItem("analysis-category-filter", "critical");
    render(<AiAnalysisView navigate={() => undefined} />);
    await screen.findByRole("tab", { name: /^Critical/, selected: true });
    expect(screen.queryByText("Missing H2")).toBeNull();
    expect(screen.getByText("Missing")).toBeTruthy();
    expect(sessionStorage.getItem("analysis-category-filter")).toBeNull();
    cleanup();
    render(<AiAnalysisView navigate={() => undefined} />);
    await screen.findByRole("tab", { name: /^All/, selected: true });
    expect(screen.getByText("Missing H2")).toBeTruthy();
  });

  test("the request to scroll to the list is taken once the backlog has loaded", async () => {
    storedCrawl();
    const scrolled = vi.fn();
    Element.prototype.scrollIntoView = scrolled;
    sessionStorage.setItem("analysis-scroll-to-list", "1");
    render(<AiAnalysisView navigate={() => undefined} />);
    await screen.findByText("Missing H2");
    await waitFor(() => expect(scrolled).toHaveBeenCalledWith({ behavior: "smooth", block: "start" }));
    expect(sessionStorage.getItem("analysis-scroll-to-list")).toBeNull();
  });

  test("a failed ignore shows the core's message as an error and keeps the list", async () => {
    storedCrawl();
    replies.set_issue_ignored = () => {
      throw "database is locked";
    };
    render(<AiAnalysisView navigate={() => undefined} />);
    await screen.findByText("Missing H2");
    fireEvent.click(within(backlogRow("Missing H2")!).getByRole("button", { name: "Ignore issue" }));
    await waitFor(() => expect(lastNotice()).toEqual({ message: "database is locked", level: "error", action: undefined }));
    expect(screen.getByText("Missing H2")).toBeTruthy();
  });

  test("with a running crawl the backlog comes from its live rows and cannot be re-checked", async () => {
    storedCrawl();
    replies.get_crawl_job = () => ({ jobId: "j", projectId: "p1", state: "running", urlCount: 1, crawlId: null, error: null, startUrl: "", startedAt: 0 });
    replies.get_live_crawl_rows = () => [row("https://s/live", { issues: { "Page Titles": ["Missing"] } })];
    render(<AiAnalysisView navigate={() => undefined} />);
    await screen.findByText("Analyzing the current crawl snapshot");
    expect(screen.getByText(/1 collected URLs · crawl running/)).toBeTruthy();
    fireEvent.click(within(backlogRow("Missing")!).getByRole("button", { name: "Recheck" }));
    await waitFor(() => expect(lastNotice()?.message).toBe("No stored crawl is available for retest."));
    expect(calls.some(([name]) => name === "retest_crawl_url")).toBe(false);
  });

  test("opening the pages of an item without a type writes no issue filter", async () => {
    replies.load_selected_project = () => "p1";
    replies.load_latest_crawl = () => [row("https://s/a")];
    replies.list_crawls = () => [{ id: 7, startUrl: "", urlCount: 1, createdAt: "", issueGroups: [] }];
    replies.get_crawl_job = () => null;
    const navigate = vi.fn();
    sessionStorage.setItem("crawl-review-issue", "left over");
    render(<AiAnalysisView navigate={navigate} />);
    const titles = await screen.findByText("Improve page titles");
    fireEvent.click(within(titles.closest("tr")!).getByRole("button", { name: "Open affected pages" }));
    expect(navigate).toHaveBeenCalledWith("Site Crawl");
    expect(sessionStorage.getItem("crawl-review-tab")).toBe("Issue Pages");
    expect(sessionStorage.getItem("crawl-review-title")).toBe("SEO: Improve page titles");
    expect(sessionStorage.getItem("crawl-review-issue")).toBeNull();
  });
});

describe("ReportsView", () => {
  let stored: { id: string; name: string; status: string; createdAt: string; content?: string }[];

  beforeEach(() => {
    setCloudBaseUrl("http://cloud.test/api/quillon");
    stored = [{ id: "r1", name: "Evidence one", status: "completed", createdAt: "2026-03-01T10:00:00Z", content: "<p>doc</p>" }];
    replies.load_selected_project = () => "1";
    vi.stubGlobal(
      "fetch",
      vi.fn(async (url: string, init?: RequestInit) => {
        const path = new URL(url).pathname.replace("/api/quillon", "");
        if (init?.method === "DELETE") {
          stored = stored.filter((report) => `/reports/${report.id}` !== path);
          return new Response(null, { status: 204 });
        }
        return new Response(JSON.stringify(stored), { status: 200 });
      }),
    );
  });

  test("one report reads in the singular; deleting the previewed report closes its preview", async () => {
    vi.stubGlobal("confirm", vi.fn(() => true));
    render(<ReportsView />);
    await screen.findByText("1 report");
    const listed = screen.getByText("Evidence one").closest("tr")!;
    fireEvent.click(within(listed).getByRole("button", { name: "Open" }));
    const frame = (await screen.findByTitle("Preview of Evidence one")) as HTMLIFrameElement;
    expect(frame.getAttribute("sandbox")).toBe("");
    expect(frame.getAttribute("srcdoc")).toBe("<p>doc</p>");
    // The row's Delete, as a keyboard user reaches it behind the preview.
    fireEvent.click(within(listed).getByRole("button", { name: "Delete" }));
    expect(window.confirm).toHaveBeenCalledWith("Delete “Evidence one”?");
    await screen.findByText("0 reports");
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("a legacy report without a document says so instead of downloading", async () => {
    stored = [{ id: "r2", name: "Old one", status: "completed", createdAt: "2025-01-01T00:00:00Z" }];
    render(<ReportsView />);
    const listed = (await screen.findByText("Old one")).closest("tr")!;
    fireEvent.click(within(listed).getByRole("button", { name: "Download" }));
    await screen.findByText("This legacy report has no stored document. Generate it again.");
    expect(calls.some(([name]) => name === "export_analysis_file")).toBe(false);
  });
});
