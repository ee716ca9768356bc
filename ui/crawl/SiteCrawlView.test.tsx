// @vitest-environment jsdom
// The view against a fake core with canned replies; elements are found by role and name.
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { setTransport, type EventHandler, type Transport } from "../lib/invoke";
import { cachedRemote, clearPromiseCache } from "../lib/promiseCache";
import type { CrawlJobStatus, CrawlRow, CrawlViewSummary } from "./api";
import { SiteCrawlView } from "./SiteCrawlView";

// A loaded machine (several builds at once) can take seconds for the first render.
configure({ asyncUtilTimeout: 5000 });

type Args = Record<string, unknown>;
let calls: [string, Args][];
let handlers: Map<string, EventHandler>;
let replies: Record<string, (args: Args) => unknown>;

function page(n: number, prefix = "https://site.test/p"): CrawlRow[] {
  return Array.from({ length: n }, (_, i) => ({
    url: `${prefix}${i}`,
    status: i === 1 ? 404 : 200,
    contentType: "text/html",
    title: `Page ${i}`,
    description: "",
    h1: "",
    canonical: "",
    wordCount: 10 * i,
    depth: 1,
    internalLinks: 1,
    externalLinks: 0,
    indexability: "Indexable",
    inlinks: i === 0 ? 59 : 0,
    outgoingUrls: i === 0 ? [] : [`${prefix}0`],
  }));
}

const stored: CrawlViewSummary = {
  id: 11,
  startUrl: "https://site.test/",
  urlCount: 60,
  createdAt: "2026-12-01 10:00:00",
  facets: {
    tabCounts: { Internal: 60, "Page Titles": 4, "Response Codes": 60 },
    tabIssueCounts: { "Page Titles": 4 },
    issueSummaries: {
      "Page Titles": [
        { label: "Missing title", count: 3 },
        { label: "Duplicate title", count: 1 },
      ],
    },
    successCount: 59,
    redirectCount: 0,
    issueCount: 4,
  },
};

const bridge: Transport = {
  async invoke(name, args) {
    calls.push([name, args]);
    const reply = replies[name];
    if (!reply) throw `Command ${name} not found`;
    return reply(args);
  },
  async listen(event, handler) {
    handlers.set(event, handler);
    return () => handlers.delete(event);
  },
};

// The signed-in user's project list, as the cloud service would answer it.
function primeProjects(list: { id: string; name: string; domain: string }[]) {
  cachedRemote("projects", () => Promise.resolve(list), 30_000, true);
}

const callsOf = (name: string) => calls.filter(([n]) => n === name).map(([, a]) => a);
const lastCall = (name: string) => callsOf(name).at(-1);

beforeEach(() => {
  calls = [];
  handlers = new Map();
  sessionStorage.clear();
  localStorage.clear();
  clearPromiseCache();
  primeProjects([{ id: "p1", name: "Site", domain: "site.test" }]);
  setTransport(bridge);
  replies = {
    load_selected_project: () => "p1",
    get_crawl_job: () => null,
    get_crawl_progress: () => ({ discoveredCount: 0, queuedCount: 0, limit: 0 }),
    list_crawl_views: () => [stored],
    list_crawl_segments: () => [],
    load_crawl_page: (a) => ({ rows: page(Math.min(Number(a.limit), 25)), total: 60 }),
    inspect_url_html: () => ({
      sourceHtml: "<html>source</html>",
      renderedHtml: "<html>rendered</html>",
      finalUrl: "https://site.test/p1",
      redirectChain: [
        { url: "http://site.test/p1", status: 301, location: "https://site.test/p1" },
        { url: "https://site.test/p1", status: 200, location: "" },
      ],
      extractionResult: null,
    }),
  };
});
afterEach(() => {
  cleanup();
  setTransport(null);
});

async function openStored() {
  render(<SiteCrawlView />);
  await screen.findByRole("cell", { name: "https://site.test/p0" });
}

describe("a stored crawl", () => {
  test("shows the tabs with their counts and the first page of Internal", async () => {
    await openStored();
    const tabs = screen.getByRole("tablist", { name: "Result tabs" });
    expect(within(tabs).getAllByRole("tab")).toHaveLength(24);
    expect(within(tabs).getByRole("tab", { name: "Internal, 60 URLs" })).toHaveProperty("ariaSelected", "true");
    expect(within(tabs).getByRole("tab", { name: "Page Titles, 4 URLs, 4 with issues" })).toBeTruthy();
    expect(lastCall("load_crawl_page")).toEqual({
      crawlId: 11,
      tab: "Internal",
      issueFilter: "all",
      query: "",
      sort: "",
      direction: "asc",
      segment: "all",
      offset: 0,
      limit: 25,
    });
    expect(screen.getByText("1–25 of 60")).toBeTruthy();
  });

  const steps: { what: string; act: () => Promise<unknown>; want: Partial<Record<string, unknown>> }[] = [
    {
      what: "a tab",
      act: async () => fireEvent.click(screen.getByRole("tab", { name: /^Page Titles/ })),
      want: { tab: "Page Titles", issueFilter: "all", offset: 0 },
    },
    {
      what: "an issue of the tab",
      act: async () => {
        fireEvent.click(screen.getByRole("tab", { name: /^Page Titles/ }));
        fireEvent.click(screen.getByRole("button", { name: "Issue filter" }));
        fireEvent.click(await screen.findByRole("option", { name: /Missing title \(3\)/ }));
      },
      want: { tab: "Page Titles", issueFilter: "Missing title" },
    },
    {
      what: "a quick filter",
      act: async () => {
        fireEvent.click(screen.getByRole("button", { name: "Quick filter" }));
        fireEvent.click(await screen.findByRole("option", { name: "Non-indexable" }));
      },
      want: { segment: "nonindexable" },
    },
    {
      what: "a search",
      act: async () => fireEvent.change(screen.getByRole("searchbox", { name: "Search table" }), { target: { value: "blog" } }),
      want: { query: "blog", offset: 0 },
    },
    {
      what: "a sort, clicked twice",
      act: async () => {
        fireEvent.click(screen.getByRole("button", { name: "Sort by Status" }));
        fireEvent.click(await screen.findByRole("button", { name: "Sort by Status, currently ascending" }));
      },
      want: { sort: "status", direction: "desc" },
    },
    {
      what: "the next page",
      act: async () => fireEvent.click(screen.getByRole("button", { name: "Next page" })),
      want: { offset: 25, limit: 25 },
    },
  ];
  for (const step of steps) {
    test(`asks the core for ${step.what}`, async () => {
      await openStored();
      await step.act();
      await waitFor(() => expect(lastCall("load_crawl_page")).toMatchObject(step.want));
    });
  }

  test("counts carry thousands separators and a file that is not a page shows no word count", async () => {
    const [big, image] = page(2);
    replies.load_crawl_page = () => ({
      rows: [
        { ...big, wordCount: 12345, inlinks: 1234 },
        { ...image, url: "https://site.test/logo.gif", contentType: "image/gif", title: "", wordCount: 0 },
      ],
      total: 2,
    });
    render(<SiteCrawlView />);
    const bigRow = (await screen.findByRole("cell", { name: "https://site.test/p0" })).closest("tr")!;
    const headers = screen.getAllByRole("columnheader").map((cell) => cell.textContent);
    const cellOf = (row: HTMLElement, header: string) => within(row).getAllByRole("cell")[headers.indexOf(header)].textContent;
    expect(cellOf(bigRow, "Words")).toBe("12,345");
    expect(cellOf(bigRow, "Inlinks")).toBe("1,234");
    const imageRow = screen.getByRole("cell", { name: "https://site.test/logo.gif" }).closest("tr")!;
    expect(cellOf(imageRow, "Words")).toBe("—");
    expect(cellOf(imageRow, "Title")).toBe("—");
  });

  test("a segment narrows the rows of the page", async () => {
    replies.list_crawl_segments = () => [
      { id: 5, projectId: "p1", name: "Errors", field: "status", operator: "range", value: "400-499", position: 0 },
    ];
    await openStored();
    fireEvent.click(screen.getByRole("button", { name: "Segment" }));
    fireEvent.click(await screen.findByRole("option", { name: /Errors/ }));
    await waitFor(() => expect(screen.queryByRole("cell", { name: "https://site.test/p0" })).toBeNull());
    expect(screen.getByRole("cell", { name: "https://site.test/p1" })).toBeTruthy();
  });

  test("delete asks first, then drops the crawl and lists again", async () => {
    let views = [stored];
    replies.list_crawl_views = () => views;
    replies.delete_crawl = () => {
      views = [];
      return null;
    };
    await openStored();
    fireEvent.click(screen.getByRole("button", { name: "Delete crawl" }));
    const dialog = screen.getByRole("dialog", { name: "Delete this crawl?" });
    expect(callsOf("delete_crawl")).toEqual([]);
    fireEvent.click(within(dialog).getByRole("button", { name: "Delete" }));
    await screen.findByText("No stored crawl yet: start a crawl above.");
    expect(callsOf("delete_crawl")).toEqual([{ crawlId: 11 }]);
    expect(callsOf("list_crawl_views")).toHaveLength(2);
  });

  test("the core's failure text is shown unchanged", async () => {
    replies.load_crawl_page = () => {
      throw "Query returned no rows";
    };
    render(<SiteCrawlView />);
    expect((await screen.findByRole("alert")).textContent).toBe("Query returned no rows");
  });
});

describe("the URL inspector", () => {
  test("opens on a row, fetches the live page and lists the derived facts", async () => {
    await openStored();
    fireEvent.click(screen.getByRole("cell", { name: "https://site.test/p1" }));
    const drawer = screen.getByRole("dialog", { name: "Page 1" });
    expect(within(drawer).getByText("Fetching live HTML and redirect chain…")).toBeTruthy();
    await within(drawer).findByText("301 · http://site.test/p1 → https://site.test/p1");
    expect(lastCall("inspect_url_html")).toEqual({ url: "https://site.test/p1", renderJavascript: true, extractionScript: null });
    expect(within(drawer).getByRole("region", { name: "Redirect chain (2)" })).toBeTruthy();
    expect(within(drawer).getByRole("region", { name: "Issues (4)" })).toBeTruthy();
    expect(within(drawer).getByText("HTTP status 404")).toBeTruthy();
    expect(within(drawer).getByRole("region", { name: "Incoming links (0 on this page of results; 0 in the whole crawl)" })).toBeTruthy();
    expect(within(drawer).getByRole("region", { name: "Outgoing links (1)" })).toBeTruthy();
    fireEvent.click(within(drawer).getByRole("tab", { name: "Source HTML" }));
    expect(within(drawer).getByText("<html>source</html>")).toBeTruthy();
    fireEvent.click(within(drawer).getByRole("button", { name: "Close inspector" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  test("counts incoming links from the rows of the page only", async () => {
    await openStored();
    fireEvent.click(screen.getByRole("cell", { name: "https://site.test/p0" }));
    const drawer = screen.getByRole("dialog", { name: "Page 0" });
    expect(within(drawer).getByRole("region", { name: "Incoming links (24 on this page of results; 59 in the whole crawl)" })).toBeTruthy();
  });

  test("a failed fetch shows its text and keeps the crawl's data", async () => {
    replies.inspect_url_html = () => {
      throw "Operation timed out";
    };
    await openStored();
    fireEvent.click(screen.getByRole("cell", { name: "https://site.test/p2" }));
    const drawer = screen.getByRole("dialog", { name: "Page 2" });
    expect((await within(drawer).findByRole("alert")).textContent).toBe("Operation timed out");
    const chain = within(drawer).getByRole("region", { name: "Redirect chain (0)" });
    expect(within(chain).getByText("None")).toBeTruthy();
  });
});

describe("a crawl job", () => {
  test("starts with the form's values, pages live rows and opens the stored crawl when it ends", async () => {
    let job: CrawlJobStatus | null = null;
    let views: CrawlViewSummary[] = [];
    replies.list_crawl_views = () => views;
    replies.get_crawl_job = () => job;
    replies.get_crawl_progress = () => ({ discoveredCount: 8, queuedCount: 5, limit: 20 });
    replies.get_live_crawl_page = () => ({ rows: page(3, "https://live.test/"), total: 3 });
    replies.start_crawl_job = (a) => {
      job = { jobId: "crawl-1", projectId: "p1", startUrl: String(a.startUrl), state: "running", startedAt: 1, urlCount: 3, crawlId: null, error: null };
      return "crawl-1";
    };
    replies.control_crawl_job = (a) => {
      job = { ...job!, state: a.action === "pause" ? "paused" : "running" };
      return job;
    };
    render(<SiteCrawlView />);
    fireEvent.change(await screen.findByRole("textbox", { name: "Start URL" }), { target: { value: " https://live.test/ " } });
    fireEvent.change(screen.getByRole("textbox", { name: "URL limit" }), { target: { value: "20" } });
    fireEvent.click(screen.getByRole("button", { name: "Crawl settings" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Timeout (seconds)" }), { target: { value: "15" } });
    fireEvent.click(screen.getByRole("button", { name: "Start crawl" }));

    await screen.findByRole("cell", { name: "https://live.test/0" });
    expect(callsOf("start_crawl_job")[0]).toEqual({
      projectId: "p1",
      startUrl: "https://live.test/",
      limit: 20,
      options: { respectRobots: true, renderJavascript: false, removeQuery: false, timeout: 15 },
    });
    expect(screen.getByRole("status").textContent).toBe("Crawl running");
    // 3 rows of the 8 discovered URLs (the limit of 20 is not reached).
    expect(screen.getByRole("progressbar", { name: "Crawled share" }).getAttribute("aria-valuenow")).toBe("38");

    fireEvent.click(screen.getByRole("button", { name: "Pause" }));
    await screen.findByRole("button", { name: "Resume" });
    expect(lastCall("control_crawl_job")).toEqual({ projectId: "p1", action: "pause" });

    job = { ...job!, state: "completed", crawlId: 11 };
    views = [stored];
    act(() => handlers.get("crawl-job-finished")?.({ jobId: "crawl-1", projectId: "p1", success: true, urlCount: 3, crawlId: 11, error: null }));
    await screen.findByRole("cell", { name: "https://site.test/p0" });
    expect(lastCall("load_crawl_page")).toMatchObject({ crawlId: 11, tab: "Internal" });
    await waitFor(() => expect(screen.getByRole("status").textContent).toBe("Crawl completed"));
    expect(screen.getByRole("progressbar", { name: "Crawled share" }).getAttribute("aria-valuenow")).toBe("100");
  });

  test("the event of another project changes nothing", async () => {
    await openStored();
    const before = callsOf("list_crawl_views").length;
    act(() => handlers.get("crawl-job-finished")?.({ jobId: "x", projectId: "p2", success: true, urlCount: 1, crawlId: 99, error: null }));
    await new Promise((r) => setTimeout(r, 50));
    expect(callsOf("list_crawl_views")).toHaveLength(before);
  });
});

describe("hand-over from another view", () => {
  test("opens the named tab and issue, and Show all results clears it", async () => {
    sessionStorage.setItem("crawl-review-tab", "Page Titles");
    sessionStorage.setItem("crawl-review-issue", "Missing title");
    sessionStorage.setItem("crawl-review-title", "SEO: Missing title");
    await openStored();
    expect(lastCall("load_crawl_page")).toMatchObject({ tab: "Page Titles", issueFilter: "Missing title" });
    expect(sessionStorage.length).toBe(0);
    const note = screen.getByRole("note");
    expect(note.textContent).toContain("Dashboard issue: SEO: Missing title · 60 affected URLs");
    fireEvent.click(within(note).getByRole("button", { name: "Show all results" }));
    await waitFor(() => expect(lastCall("load_crawl_page")).toMatchObject({ tab: "Internal", issueFilter: "all" }));
    expect(screen.queryByRole("note")).toBeNull();
  });
});

describe("whose crawls are shown", () => {
  test("a stored project that is not the signed-in user's shows nothing of it", async () => {
    primeProjects([{ id: "p2", name: "Mine", domain: "mine.test" }]);
    render(<SiteCrawlView />);
    await screen.findByText("Select a project to crawl its site.");
    expect(callsOf("list_crawl_views")).toEqual([]);
    expect(callsOf("get_crawl_job")).toEqual([]);
  });
});

describe("the crawl form", () => {
  test("an invalid start URL is refused next to the field and the stored crawl stays", async () => {
    replies.start_crawl_job = () => "crawl-x";
    await openStored();
    const field = screen.getByRole("textbox", { name: "Start URL" });
    fireEvent.change(field, { target: { value: "not a url" } });
    fireEvent.click(screen.getByRole("button", { name: "Start crawl" }));
    const message = await screen.findByText("Enter a valid absolute URL");
    expect(field.getAttribute("aria-describedby")).toBe(message.id);
    expect(callsOf("start_crawl_job")).toEqual([]);
    expect(screen.getByRole("cell", { name: "https://site.test/p0" })).toBeTruthy();
  });

  test("starts prefilled from the project's domain and keeps its values per project", async () => {
    await openStored();
    const field = screen.getByRole("textbox", { name: "Start URL" }) as HTMLInputElement;
    expect(field.value).toBe("https://site.test/");
    fireEvent.change(field, { target: { value: "https://site.test/blog/" } });
    fireEvent.change(screen.getByRole("textbox", { name: "URL limit" }), { target: { value: "80" } });
    fireEvent.click(screen.getByRole("button", { name: "Crawl settings" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Max depth" }), { target: { value: "4" } });
    cleanup();

    await openStored();
    expect((screen.getByRole("textbox", { name: "Start URL" }) as HTMLInputElement).value).toBe("https://site.test/blog/");
    expect((screen.getByRole("textbox", { name: "URL limit" }) as HTMLInputElement).value).toBe("80");
    fireEvent.click(screen.getByRole("button", { name: "Crawl settings" }));
    expect((screen.getByRole("textbox", { name: "Max depth" }) as HTMLInputElement).value).toBe("4");
  });
});

describe("keyboard", () => {
  test("rows take focus, Enter opens the inspector, Escape closes it and focus returns to the row", async () => {
    await openStored();
    const first = screen.getByRole("cell", { name: "https://site.test/p0" }).closest("tr")!;
    first.focus();
    fireEvent.keyDown(first, { key: "ArrowDown" });
    const second = screen.getByRole("cell", { name: "https://site.test/p1" }).closest("tr")!;
    expect(document.activeElement).toBe(second);
    fireEvent.keyDown(second, { key: "Enter" });
    const drawer = screen.getByRole("dialog", { name: "Page 1" });
    expect(drawer.contains(document.activeElement)).toBe(true);
    // Tab from the last control wraps to the first one inside the drawer.
    within(drawer).getByRole("tab", { name: "Rendered HTML" }).focus();
    fireEvent.keyDown(document.activeElement!, { key: "Tab" });
    expect(document.activeElement).toBe(within(drawer).getByRole("button", { name: "Close inspector" }));
    fireEvent.keyDown(document.activeElement!, { key: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(within(drawer).getByRole("tab", { name: "Rendered HTML" }));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(second);
  });

  test("the arrow keys move along the result tabs", async () => {
    await openStored();
    const internal = screen.getByRole("tab", { name: "Internal, 60 URLs" });
    internal.focus();
    fireEvent.keyDown(internal, { key: "ArrowRight" });
    await waitFor(() => expect(lastCall("load_crawl_page")).toMatchObject({ tab: "Issue Pages" }));
    expect(document.activeElement?.getAttribute("aria-label")).toMatch(/^Issue Pages/);
    fireEvent.keyDown(document.activeElement!, { key: "End" });
    await waitFor(() => expect(lastCall("load_crawl_page")).toMatchObject({ tab: "Custom Extraction" }));
  });

  test("Escape closes the delete confirmation", async () => {
    await openStored();
    fireEvent.click(screen.getByRole("button", { name: "Delete crawl" }));
    const dialog = screen.getByRole("dialog", { name: "Delete this crawl?" });
    fireEvent.keyDown(dialog, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(callsOf("delete_crawl")).toEqual([]);
  });
});

describe("a crawl that ended at its limit", () => {
  test("says how many URLs were left, with elapsed time and speed", async () => {
    replies.get_crawl_job = () => ({
      jobId: "crawl-9",
      projectId: "p1",
      startUrl: "https://site.test/",
      state: "completed",
      startedAt: Date.UTC(2026, 11, 1, 9, 59, 40) / 1000,
      urlCount: 60,
      crawlId: 11,
      error: null,
    });
    replies.get_crawl_progress = () => ({ discoveredCount: 272, queuedCount: 212, limit: 60 });
    await openStored();
    await screen.findByText("The crawl stopped at its limit of 60 URLs: 212 discovered URLs were left uncrawled.");
    const figures = screen.getByRole("progressbar", { name: "Crawled share" }).parentElement!;
    expect(figures.textContent).toContain("Elapsed20 s");
    expect(figures.textContent).toContain("Pages per second3.0");
    expect(screen.getByRole("progressbar", { name: "Crawled share" }).getAttribute("aria-valuenow")).toBe("100");
  });
});
