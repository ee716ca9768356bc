// @vitest-environment jsdom
// The Help view with a fake core bridge (the cache commands) and a fake service (fetch).
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import { HELP_CENTER_CONTENT } from "../../cloud-dev/src/helpCenter.js";
import { setCloudBaseUrl } from "../lib/cloud";
import { setTransport, type Transport } from "../lib/invoke";
import { faqOf, filterTopics, helpAccentClass, isCompleteHelpCenter, loadHelpCenter, supportFormProblem, type HelpTopic } from "./helpCenter";
import { HelpCenterView } from "./HelpCenterView";

configure({ asyncUtilTimeout: 5000 });

const kDay = 86_400;
const nowSeconds = () => Math.floor(Date.now() / 1000);
const content = () => structuredClone(HELP_CENTER_CONTENT);

// The core's cache as the commands answer it: freshness computed from the stored time.
let cacheRow: { content: unknown; fetchedAt: number } | null = null;
let saves: unknown[] = [];
let failSave = false;
const bridge: Transport = {
  async invoke(name, args) {
    if (name === "load_help_center_cache") {
      expect(args).toEqual({ cacheKey: "help-center:v1" });
      if (!cacheRow) return null;
      const expiresAt = cacheRow.fetchedAt + 7 * kDay;
      return { ...cacheRow, expiresAt, isFresh: cacheRow.fetchedAt > 0 && nowSeconds() < expiresAt };
    }
    if (name === "save_help_center_cache") {
      if (failSave) throw "database is locked";
      saves.push(args.content);
      cacheRow = { content: args.content, fetchedAt: nowSeconds() };
      return null;
    }
    throw `Command ${name} not found`;
  },
  listen: async () => () => undefined,
};

// The service: each request is recorded and answered by `reply`.
let requests: { url: string; method: string; body?: string }[] = [];
let reply: (url: string) => Response | Promise<Response> = () => Response.json(content());
const realFetch = globalThis.fetch;

beforeAll(() => {
  setTransport(bridge);
  setCloudBaseUrl("http://cloud.test/api/quillon");
  globalThis.fetch = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    requests.push({ url, method: init?.method ?? "GET", body: init?.body as string | undefined });
    return reply(url);
  }) as typeof fetch;
});
beforeEach(() => {
  cacheRow = null;
  saves = [];
  failSave = false;
  requests = [];
  reply = () => Response.json(content());
});
afterEach(cleanup);
afterAll(() => {
  setTransport(null);
  globalThis.fetch = realFetch;
});

const down = () => Promise.reject(new TypeError("Failed to fetch"));

describe("loading the content", () => {
  test("a 6-day-old cache is shown without a request", async () => {
    const cached = { ...content(), title: "Cached help" };
    cacheRow = { content: cached, fetchedAt: nowSeconds() - 6 * kDay };
    render(<HelpCenterView />);
    expect(await screen.findByRole("heading", { name: "Cached help", level: 1 })).toBeTruthy();
    expect(requests).toEqual([]);
  });

  test("an 8-day-old cache asks the service, and is shown when the service fails", async () => {
    cacheRow = { content: { ...content(), title: "Old help" }, fetchedAt: nowSeconds() - 8 * kDay };
    reply = down;
    render(<HelpCenterView />);
    expect(await screen.findByRole("heading", { name: "Old help", level: 1 })).toBeTruthy();
    expect(requests.map((r) => r.url)).toEqual(["http://cloud.test/api/quillon/help-center"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  test("an 8-day-old cache is replaced by the service's reply, which is stored", async () => {
    cacheRow = { content: { ...content(), title: "Old help" }, fetchedAt: nowSeconds() - 8 * kDay };
    render(<HelpCenterView />);
    expect(await screen.findByRole("heading", { name: "How can we help?", level: 1 })).toBeTruthy();
    expect(saves).toHaveLength(1);
  });

  test("an incomplete reply is neither shown nor stored", async () => {
    reply = () => Response.json({ ...content(), topics: [] });
    render(<HelpCenterView />);
    expect(await screen.findByRole("heading", { name: "Help Center is unavailable" })).toBeTruthy();
    expect(screen.getByText("The Help Center response is incomplete.")).toBeTruthy();
    expect(saves).toEqual([]);
    expect(screen.queryByRole("heading", { name: "How can we help?" })).toBeNull();
  });

  test("a failing save counts as a failed load; Try again loads once more", async () => {
    failSave = true;
    render(<HelpCenterView />);
    expect(await screen.findByText("database is locked")).toBeTruthy();
    failSave = false;
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByRole("heading", { name: "How can we help?", level: 1 })).toBeTruthy();
    expect(requests).toHaveLength(2);
  });

  test("two loads at once make one request", async () => {
    let release: (r: Response) => void = () => undefined;
    reply = () => new Promise<Response>((resolve) => (release = resolve));
    const first = loadHelpCenter();
    const second = loadHelpCenter();
    await waitFor(() => expect(requests).toHaveLength(1));
    release(Response.json(content()));
    expect(await first).toBe(await second);
    expect(requests).toHaveLength(1);
    await loadHelpCenter();
    expect(requests).toHaveLength(1); // the stored copy is fresh now
  });
});

describe("the pages", () => {
  test("search finds a topic by a word of its article body; a miss shows the no-results text", async () => {
    render(<HelpCenterView />);
    const search = await screen.findByLabelText("Search help articles");
    fireEvent.change(search, { target: { value: "  ORPHANS " } });
    const topics = screen.getByRole("list", { name: "Help topics" });
    expect(within(topics).getAllByRole("button").map((b) => b.textContent)).toEqual([
      expect.stringContaining("Links and redirects"),
    ]);
    fireEvent.change(search, { target: { value: "zebra" } });
    expect(screen.getByText(HELP_CENTER_CONTENT.noResultsText)).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear search" }));
    expect(within(screen.getByRole("list", { name: "Help topics" })).getAllByRole("button")).toHaveLength(6);
  });

  test("a topic page lists all topics, its article and its questions, and leads back", async () => {
    render(<HelpCenterView />);
    fireEvent.click(await screen.findByRole("button", { name: "Read the guide" }));
    expect(screen.getByRole("heading", { name: "Tune a crawl for your site", level: 1 })).toBeTruthy();
    const side = screen.getByRole("navigation", { name: "Help topics" });
    expect(within(side).getByRole("button", { name: "Crawl settings" }).getAttribute("aria-current")).toBe("page");
    expect(screen.getByText("What should I know about Crawl settings?")).toBeTruthy();
    expect(screen.getAllByText("What is the next step?")).toHaveLength(2);
    fireEvent.click(within(side).getByRole("button", { name: "Getting started" }));
    expect(screen.getByText("Do I need Search Console to crawl?")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Back to Help Center" }));
    expect(screen.getByLabelText("Search help articles")).toBeTruthy();
  });

  test("service text is shown as text, never as markup", async () => {
    const hostile = content();
    hostile.topics[0].title = '<img src=x onerror="alert(1)">';
    reply = () => Response.json(hostile);
    const { container } = render(<HelpCenterView />);
    expect(await screen.findByText('<img src=x onerror="alert(1)">')).toBeTruthy();
    expect(container.querySelector("img")).toBeNull();
  });

  test("the contact form checks both fields, sends them trimmed and empties them", async () => {
    render(<HelpCenterView />);
    fireEvent.click(await screen.findByRole("button", { name: "Contact support" }));
    const dialog = screen.getByRole("dialog", { name: "Contact support" });
    const subject = within(dialog).getByPlaceholderText("What do you need help with?");
    const message = within(dialog).getByPlaceholderText("Describe the issue, what you expected, and what happened.");
    const send = within(dialog).getByRole("button", { name: "Send message" });
    fireEvent.change(subject, { target: { value: "ab  " } });
    expect(subject.getAttribute("aria-invalid")).toBe("true");
    fireEvent.click(send);
    expect(within(dialog).getByRole("status").textContent).toBe("Subject must have at least 3 characters.");
    fireEvent.change(subject, { target: { value: " Crawl stops " } });
    fireEvent.change(message, { target: { value: "123456789" } });
    fireEvent.click(send);
    expect(within(dialog).getByRole("status").textContent).toBe("Message must have at least 10 characters. Current length: 9.");
    reply = () => Response.json({ ok: true });
    fireEvent.change(message, { target: { value: " It stops at 500 URLs. " } });
    fireEvent.click(send);
    await within(dialog).findByText("Message sent. Support will reply by email.");
    expect(requests.at(-1)).toMatchObject({ method: "POST", body: JSON.stringify({ subject: "Crawl stops", message: "It stops at 500 URLs." }) });
    expect((subject as HTMLInputElement).value).toBe("");
    fireEvent.click(within(dialog).getByRole("button", { name: "Close support form" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("pure logic", () => {
  test("completeness needs every required field", () => {
    const cases: [string, (c: ReturnType<typeof content>) => unknown, boolean][] = [
      ["complete", (c) => c, true],
      ["no version", (c) => ({ ...c, version: "" }), false],
      ["no topics", (c) => ({ ...c, topics: [] }), false],
      ["no featured id", (c) => ({ ...c, featured: { ...c.featured, articleId: "" } }), false],
      ["tips not a list", (c) => ({ ...c, quickTips: { ...c.quickTips, items: "x" } }), false],
      ["no support email", (c) => ({ ...c, support: { ...c.support, email: "" } }), false],
      ["an array", () => [], false],
    ];
    for (const [name, make, complete] of cases) expect(isCompleteHelpCenter(make(content())), name).toBe(complete);
  });

  test("accents, search and questions", () => {
    expect(helpAccentClass("rose")).toBe("help-accent-rose");
    expect(helpAccentClass("purple")).toBe("help-accent-emerald");
    const topic: HelpTopic = { id: "t", icon: "x", accent: "x", title: "T", description: "d", articleTitle: "a", articleBody: ["p1", "p2"] };
    expect(filterTopics([topic], " P2 ")).toEqual([topic]);
    expect(filterTopics([topic], "p3")).toEqual([]);
    expect(faqOf(topic).map((f) => f.question)).toEqual(["What should I know about T?", "What is the next step?"]);
    expect(supportFormProblem(" ab ", "long enough message")).toBe("Subject must have at least 3 characters.");
    expect(supportFormProblem("abc", " 123456789 ")).toBe("Message must have at least 10 characters. Current length: 9.");
    expect(supportFormProblem("abc", "1234567890")).toBe("");
  });
});
