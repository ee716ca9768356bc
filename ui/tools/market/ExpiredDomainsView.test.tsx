// @vitest-environment jsdom
// The Expired Domains view over the real cloud stand-in and a fake core bridge: when it syncs,
// how syncs and imports change the stored list, and what the settings and filters do.
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, test } from "vitest";
import { startCloudDev } from "../../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../../cloud-dev/src/store.js";
import { setCloudBaseUrl } from "../../lib/cloud";
import { setTransport } from "../../lib/invoke";
import { clearPromiseCache } from "../../lib/promiseCache";
import { kTokenKey } from "../../lib/session";
import type { ExpiredDomainCandidate } from "./expiredDomains";
import { ExpiredDomainsView } from "./ExpiredDomainsView";

configure({ asyncUtilTimeout: 10_000 });

const kHourMs = 3_600_000;
let cloud: { url: string; close: () => Promise<void> };
let token = "";
let listCalls: string[] = [];
let failList = false;
// While set, list replies wait until it resolves.
let holdList: Promise<void> | null = null;
const realFetch = globalThis.fetch;

beforeAll(async () => {
  cloud = await startCloudDev({ port: 0 });
  setCloudBaseUrl(cloud.url);
  const reply = await realFetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  token = ((await reply.json()) as { token: string }).token;
  globalThis.fetch = (input, init) => {
    const url = String(input instanceof Request ? input.url : input);
    if (url.includes("/integrations/expired-domains")) {
      listCalls.push(url.slice(url.indexOf("?")));
      if (failList) return Promise.resolve(new Response(JSON.stringify({ error: "List unavailable" }), { status: 503 }));
      if (holdList) return holdList.then(() => realFetch(input, init));
    }
    return realFetch(input, init);
  };
  setTransport({
    async invoke(name) {
      if (name === "load_selected_project") return "1";
      throw `Command ${name} not found`;
    },
    listen: async () => () => undefined,
  });
});
afterAll(async () => {
  globalThis.fetch = realFetch;
  setTransport(null);
  await cloud.close();
});
beforeEach(() => {
  localStorage.clear();
  localStorage.setItem(kTokenKey, token);
  clearPromiseCache();
  listCalls = [];
  failList = false;
  holdList = null;
});
afterEach(() => cleanup());

const settle = (ms = 200) => act(() => new Promise((resolve) => setTimeout(resolve, ms)));
const stored = (): ExpiredDomainCandidate[] => JSON.parse(localStorage.getItem("expired-candidates") ?? "[]");
const figure = (label: string) => within(screen.getByRole("region", { name: label })).getByText(/^\d+$/).textContent;
const rowOf = (domain: string) => screen.getByRole("cell", { name: domain }).closest("tr") as HTMLElement;
const choose = (menu: string, option: string) => {
  fireEvent.click(screen.getByRole("button", { name: menu }));
  fireEvent.click(screen.getByRole("option", { name: option }));
};
function storeFreshList(candidates: ExpiredDomainCandidate[]) {
  localStorage.setItem("expired-candidates", JSON.stringify(candidates));
  localStorage.setItem("expired-last-sync", new Date().toISOString());
}

describe("the Expired Domains view", () => {
  test("without a stored sync it syncs at opening, stores the list and scores it for the project's site", async () => {
    render(<ExpiredDomainsView />);
    await screen.findByText(/^\d+ pages scanned · \d+ domains · stopped: DP fell below 15$/);
    expect(listCalls).toEqual(["?minDp=15&maxPages=100&tld=all"]);
    await waitFor(() => expect((screen.getByRole("textbox", { name: /Target website/ }) as HTMLInputElement).value).toBe("demo-shop.example"));
    expect(localStorage.getItem("expired-target")).toBeNull();
    const list = stored();
    expect(list.length).toBeGreaterThan(300);
    expect(list.every((c) => c.source === "public-paginated" && c.seenAt === localStorage.getItem("expired-last-sync"))).toBe(true);
    const status = screen.getByRole("status").textContent ?? "";
    expect(status).toContain(`${list.length} domains`);
    expect(figure("Tracked domains")).toBe(String(list.length));
    expect(screen.getByText(/^Last sync: /)).toBeTruthy();
    expect(screen.getByText(`${list.length} of ${list.length} candidates after table filters`)).toBeTruthy();
  });

  test.each([
    [5, false],
    [7, true],
  ])("a stored sync %d hours old syncs at opening: %s", async (hours, syncs) => {
    localStorage.setItem("expired-last-sync", new Date(Date.now() - hours * kHourMs).toISOString());
    render(<ExpiredDomainsView />);
    await settle(syncs ? 0 : 500);
    if (syncs) await waitFor(() => expect(listCalls).toHaveLength(1));
    else expect(listCalls).toEqual([]);
    expect(screen.getByText(syncs ? /pages scanned|Following Next Page links/ : "Not crawled in this session")).toBeTruthy();
  });

  test("a failed sync keeps the list and the sync time", async () => {
    const old = new Date(Date.now() - 8 * kHourMs).toISOString();
    localStorage.setItem("expired-last-sync", old);
    localStorage.setItem("expired-candidates", JSON.stringify([{ domain: "kept.net", dp: 20 }]));
    failList = true;
    render(<ExpiredDomainsView />);
    await waitFor(() => expect(listCalls).toHaveLength(1));
    await screen.findByRole("button", { name: "Sync public list" });
    expect(localStorage.getItem("expired-last-sync")).toBe(old);
    expect(stored()).toEqual([{ domain: "kept.net", dp: 20 }]);
    expect(screen.getByRole("status").textContent).toBe("Not crawled in this session");
  });

  test("an import replaces a known domain in place, closes the panel and ranks the new rows", async () => {
    storeFreshList([{ domain: "first.net", dp: 10 }, { domain: "broadbanddemo.net", dp: 5 }, { domain: "last.org", dp: 3 }]);
    render(<ExpiredDomainsView />);
    fireEvent.click(screen.getByRole("button", { name: "Import export" }));
    const area = screen.getByRole("textbox", { name: "Pasted export" });
    fireEvent.change(area, { target: { value: "Domain\tBL\tDP\nnodot\t1\t2" } });
    fireEvent.click(screen.getByRole("button", { name: "Analyze domains" }));
    expect(screen.getByRole("alert").textContent).toBe(
      "No valid domains found. Paste CSV/TSV with Domain, BL, DP, ABY and optional ACR columns.",
    );
    expect(screen.getByRole("textbox", { name: "Pasted export" })).toBeTruthy();

    fireEvent.change(area, {
      target: {
        value:
          "Domain\tBL\tDP\tABY\tACR\tStatus\tQuality_Links\tTopic_Changes\tHistory_Clean\tReferring_Domains\n" +
          "broadbanddemo.net\t120\t45\t2011\t80\tavailable\t3\t0\ttrue\tcs.state.edu|fcc.gov|ox.ac.uk\n" +
          "fresh.io\t10\t12\t2019\t5\tavailable\t0\t0\tfalse\t",
      },
    });
    fireEvent.click(screen.getByRole("button", { name: "Analyze domains" }));
    expect(screen.queryByRole("textbox", { name: "Pasted export" })).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(stored().map((c) => c.domain)).toEqual(["first.net", "broadbanddemo.net", "last.org", "fresh.io"]);
    expect(stored()[1]).toMatchObject({ dp: 45, source: "import" });
    expect(within(rowOf("broadbanddemo.net")).getByText("Buy candidate")).toBeTruthy();
    expect(within(rowOf("broadbanddemo.net")).getByText("100/100")).toBeTruthy();
    expect(figure("Buy candidates")).toBe("1");
    fireEvent.click(screen.getByRole("button", { name: "Import export" }));
    expect((screen.getByRole("textbox", { name: "Pasted export" }) as HTMLInputElement).value).toBe("");
    expect(listCalls).toEqual([]);
  });

  test("candidates imported while a sync runs survive its reply", async () => {
    let release: () => void = () => {};
    holdList = new Promise((resolve) => (release = resolve));
    render(<ExpiredDomainsView />);
    await screen.findByText("Following Next Page links\u2026");
    expect((screen.getByRole("button", { name: "Syncing\u2026" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.click(screen.getByRole("button", { name: "Import export" }));
    fireEvent.change(screen.getByRole("textbox", { name: "Pasted export" }), { target: { value: "imported-first.net,10,20" } });
    fireEvent.click(screen.getByRole("button", { name: "Analyze domains" }));
    expect(stored().map((c) => c.domain)).toEqual(["imported-first.net"]);
    release();
    await screen.findByText(/pages scanned/);
    const list = stored();
    expect(list[0].domain).toBe("imported-first.net");
    expect(list.length).toBeGreaterThan(300);
  });

  test("a topic or keyword change rescores every candidate without a request", async () => {
    storeFreshList([{ domain: "quarkcloud.de", dp: 40, bl: 100, aby: 2009, acr: 50 }]);
    localStorage.setItem("expired-target", "example.net");
    render(<ExpiredDomainsView />);
    const score = () => within(rowOf("quarkcloud.de")).getByText(/\/100$/).textContent;
    expect(score()).toBe("49/100");
    choose("Topic category", "Hosting, Web & DNS");
    expect(score()).not.toBe("49/100");
    expect(localStorage.getItem("expired-category")).toBe("hosting");
    choose("Topic category", "Cybersecurity");
    expect(score()).toBe("49/100");
    fireEvent.change(screen.getByRole("textbox", { name: "Custom topic keywords" }), { target: { value: "Quark, fcc" } });
    expect(within(rowOf("quarkcloud.de")).getByText(/Strong relevance: quark/)).toBeTruthy();
    expect(localStorage.getItem("expired-keywords")).toBe("Quark, fcc");
    await settle();
    expect(listCalls).toEqual([]);
  });

  test("the target field stores the bare host of whatever is pasted or typed", () => {
    storeFreshList([]);
    render(<ExpiredDomainsView />);
    const field = screen.getByRole("textbox", { name: /Target website/ }) as HTMLInputElement;
    fireEvent.change(field, { target: { value: "HTTPS://WWW.Example.COM/blog/post" } });
    expect(field.value).toBe("example.com");
    expect(localStorage.getItem("expired-target")).toBe("example.com");
    fireEvent.change(field, { target: { value: "example.com/" } });
    expect(field.value).toBe("example.com");
  });

  test("the extension filter and the table filters; Clear filters resets all three", () => {
    storeFreshList([
      { domain: "fiberhub.co", dp: 45, bl: 100, aby: 2005, acr: 90, historyClean: true },
      { domain: "fiberhub.co.uk", dp: 20, bl: 100, aby: 2015 },
      { domain: "nodp.net" },
      { domain: "applefiber.org", dp: 10 },
    ]);
    localStorage.setItem("expired-target", "example.net");
    render(<ExpiredDomainsView />);
    expect(screen.getByText("4 of 4 candidates after table filters")).toBeTruthy();
    expect([figure("Buy candidates"), figure("Manual review"), figure("Rejected"), figure("Tracked domains")]).toEqual(["1", "1", "2", "4"]);
    choose("Domain extensions", ".co");
    expect(screen.getByText("1 of 1 candidates after table filters")).toBeTruthy();
    expect(screen.queryByRole("cell", { name: "fiberhub.co.uk" })).toBeNull();
    choose("Domain extensions", "All extensions");

    expect(screen.queryByRole("button", { name: "Clear filters" })).toBeNull();
    choose("Minimum domain pop", "DP 30+");
    expect(screen.getByText("1 of 4 candidates after table filters")).toBeTruthy();
    const decisions = screen.getByRole("group", { name: "Filter candidates by decision" });
    fireEvent.click(within(decisions).getByRole("button", { name: /^Reject/ }));
    expect(within(decisions).getByRole("button", { name: /^Reject/ }).getAttribute("aria-pressed")).toBe("true");
    expect(screen.getByText("No candidates match this view. Change the filters, sync the public list or import an account export.")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Clear filters" }));
    expect(screen.getByText("4 of 4 candidates after table filters")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Clear filters" })).toBeNull();
    expect(within(rowOf("nodp.net")).getAllByText("\u2014").length).toBeGreaterThanOrEqual(4);
  });

  test("Verify links to the marketplace's search for the domain in a new window without a referrer", () => {
    storeFreshList([{ domain: "fiber&hub.net", dp: 20 }]);
    render(<ExpiredDomainsView />);
    const link = screen.getByRole("link", { name: "Verify fiber&hub.net" });
    expect(link.getAttribute("href")).toMatch(/^https:\/\/.+fiber%26hub\.net$/);
    expect(link.getAttribute("target")).toBe("_blank");
    expect(link.getAttribute("rel")).toContain("noreferrer");
  });
});
