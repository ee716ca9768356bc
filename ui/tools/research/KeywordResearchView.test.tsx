// @vitest-environment jsdom
// The Keyword Research view with the real cloud stand-in (its test hooks on) and a fake core
// bridge whose pages come from small fixtures: the help dialog, the actions that fill the SERP
// field without searching, a failing SERP request, a failing target page and the content request
// without a topic.
import { cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev, type CloudDev } from "../../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../../lib/cloud";
import { setTransport } from "../../lib/invoke";
import { clearPromiseCache } from "../../lib/promiseCache";
import { kTokenKey } from "../../lib/session";
import { KeywordResearchView } from "./KeywordResearchView";
import { SERP_HISTORY_KEY } from "./serpHelpers";

configure({ asyncUtilTimeout: 5000 });

let cloud: CloudDev;
let token = "";
let inspected: string[] = [];
let requested: string[] = [];
const send = globalThis.fetch;

const page = (title: string) => `<html><head><title>${title}</title></head><body><h1>${title}</h1><h2>Coverage</h2><p>router coverage signal</p></body></html>`;

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0, hooks: true });
  setCloudBaseUrl(cloud.url);
  token = ((await (await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) })).json()) as { token: string }).token;
  await fetch(`${cloud.url}/settings`, {
    method: "PUT",
    headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
    body: JSON.stringify({ gscProperty: "sc-domain:demo-shop.example" }),
  });
  window.scrollTo = () => undefined;
  globalThis.fetch = (input, init) => {
    requested.push(String(input));
    return send(input, init);
  };
  setTransport({
    async invoke(name, args) {
      if (name === "load_selected_project") return "1";
      if (name === "load_latest_crawl") return [];
      if (name === "inspect_url_html") {
        const url = String(args.url);
        inspected.push(url);
        if (!/^https?:\/\//.test(url)) throw "Invalid URL";
        return { sourceHtml: page(url) };
      }
      return null;
    },
    listen: async () => () => undefined,
  });
});
afterAll(async () => {
  globalThis.fetch = send;
  await cloud.close();
});
beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
  localStorage.setItem(kTokenKey, token);
  clearPromiseCache();
  cloud.hooks!.reset();
  inspected = [];
  requested = [];
});
afterEach(cleanup);

const searches = () => cloud.hooks!.calls("GET /serp/search");
const keywordField = () => screen.getByRole("textbox", { name: "Keyword" }) as HTMLInputElement;

async function openView() {
  render(<KeywordResearchView />);
  await screen.findByText("Google data connected");
}

describe("the help dialog", () => {
  test("closes on its button and on a press of the backdrop, not on a press inside", async () => {
    await openView();
    fireEvent.click(screen.getByRole("button", { name: "How to use GSC and GA4 ranking opportunities" }));
    const dialog = screen.getByRole("dialog", { name: "GSC + GA4 ranking opportunities" });
    fireEvent.mouseDown(within(dialog).getByText("How to use it"));
    expect(screen.getByRole("dialog")).toBeTruthy();
    fireEvent.mouseDown(dialog.parentElement!);
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "How to use GSC and GA4 ranking opportunities" }));
    fireEvent.click(screen.getByRole("button", { name: "Close help" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("the SERP side", () => {
  test("Improve now fills the SERP field without searching", async () => {
    await openView();
    const card = (await screen.findAllByRole("button", { name: "Improve now" }))[0].closest("article")!;
    const query = /for “(.+)”/.exec(card.querySelector("h3")!.textContent ?? "")![1];
    fireEvent.click(within(card).getByRole("button", { name: "Improve now" }));
    expect(keywordField().value).toBe(query);
    expect(searches()).toBe(0);
  });

  test("a failing search shows the service's message and saves nothing", async () => {
    cloud.hooks!.failNext("GET /serp/search", 502, "Search provider unavailable");
    await openView();
    fireEvent.change(keywordField(), { target: { value: "mesh wifi" } });
    fireEvent.click(screen.getByRole("button", { name: "Analyze SERP" }));
    await within(await screen.findByRole("alert")).findByText("Search provider unavailable");
    await screen.findByRole("button", { name: "Analyze SERP" });
    expect(inspected).toEqual([]);
    expect(localStorage.getItem(SERP_HISTORY_KEY)).toBeNull();
  });

  test("a bare-domain target ends the analysis with Invalid URL after the 20 pages; the results stay", async () => {
    await openView();
    fireEvent.change(keywordField(), { target: { value: "  seo audit " } });
    fireEvent.change(screen.getByRole("textbox", { name: "Comparison URL or domain" }), { target: { value: "demo-shop.example" } });
    fireEvent.click(screen.getByRole("button", { name: "Analyze SERP" }));
    await within(await screen.findByRole("alert")).findByText("Invalid URL");
    expect(inspected).toHaveLength(21);
    expect(inspected.at(-1)).toBe("demo-shop.example");
    expect(screen.queryByText(/pages inspected/)).toBeNull();
    expect(localStorage.getItem(SERP_HISTORY_KEY)).toBeNull();
    expect(within(screen.getByRole("region", { name: "Keyword research summary" })).getByText("100")).toBeTruthy();
  });

  test("a search with blanks around the keyword sends them and saves the trimmed query", async () => {
    await openView();
    fireEvent.change(keywordField(), { target: { value: "  seo audit " } });
    fireEvent.click(screen.getByRole("button", { name: "Analyze SERP" }));
    await screen.findByText("1/10 saved");
    const saved = JSON.parse(localStorage.getItem(SERP_HISTORY_KEY)!);
    expect(saved[0].query).toBe("seo audit");
    expect(saved[0].trackedDomain).toBe("demo-shop.example");
    expect(saved[0].serpInsights).toHaveLength(20);
    expect(requested.some((url) => url.includes("/serp/search?q=%20%20seo%20audit%20&country=us&language=en&device=desktop"))).toBe(true);
    await screen.findByText("Selected domain position");
    expect(screen.getByText("#3")).toBeTruthy();
  });
});

describe("content opportunities", () => {
  test("without a topic nothing is sent", async () => {
    await openView();
    fireEvent.click(screen.getByRole("button", { name: /^Content gaps/ }));
    fireEvent.click(screen.getByRole("button", { name: "Generate opportunities" }));
    await within(await screen.findByRole("alert")).findByText("Enter a topic or run a SERP search first.");
    expect(cloud.hooks!.calls("POST /ai/content-opportunities")).toBe(0);
    await waitFor(() => expect(screen.getByText("No content recommendations generated yet")).toBeTruthy());
  });
});
