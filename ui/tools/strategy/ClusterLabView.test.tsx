// @vitest-environment jsdom
// The Cluster Lab view over a fake cloud service: one lookup per distinct keyword, the run list
// stored also after a failure, the clusters following the threshold field.
import { cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { ClusterLabView } from "./ClusterLabView";
import { kSerpClustersKey } from "./serpClusterList";

configure({ asyncUtilTimeout: 5000 });

// Keywords about routers share 4 links; the others have their own.
function resultsFor(query: string): string[] {
  const shared = ["https://a.test/r1", "https://a.test/r2/", "https://a.test/r3", "https://a.test/r4"];
  const own = Array.from({ length: 6 }, (_, k) => `https://${query.replace(/\W+/g, "-")}.test/${k}`);
  return query.includes("router") ? [...shared, ...own] : [...own, ...own.map((u) => `${u}x`)].slice(0, 10);
}

let lookups: string[] = [];
let failOn = "";
let held: Promise<void> | null = null;

beforeEach(() => {
  lookups = [];
  failOn = "";
  held = null;
  localStorage.clear();
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string) => {
      const target = new URL(url);
      const q = target.searchParams.get("q") ?? "";
      lookups.push(`${q}|${target.searchParams.get("limit")}|${target.searchParams.get("singlePage")}`);
      if (held && lookups.length === 2) await held;
      if (q === failOn) return new Response(JSON.stringify({ error: "SERP quota exhausted" }), { status: 429 });
      return new Response(JSON.stringify({ organic: resultsFor(q).map((link) => ({ link })) }), { status: 200 });
    }),
  );
});
afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

const keywords = () => screen.getByLabelText("Keywords, one per line");
const threshold = () => screen.getByLabelText("Minimum shared TOP 10 URLs");
const analyze = () => screen.getByRole("button", { name: /Analyze live SERPs|checked…/ });
const storedKeywords = () => (JSON.parse(localStorage.getItem(kSerpClustersKey) ?? "[]") as { keyword: string }[]).map((k) => k.keyword);

describe("a run", () => {
  test("looks each distinct keyword up once and stores the list", async () => {
    render(<ClusterLabView />);
    fireEvent.change(keywords(), { target: { value: "mesh router\nbest router, router\nmesh router;ping test" } });
    fireEvent.click(analyze());
    await waitFor(() => expect(storedKeywords()).toEqual(["mesh router", "best router", "router", "ping test"]));
    expect(lookups).toEqual(["mesh router|10|1", "best router|10|1", "router|10|1", "ping test|10|1"]);
    expect(screen.getByText("CLUSTER 1")).toBeTruthy();
    expect(screen.getByText("3 keywords")).toBeTruthy();
    expect(screen.getByText("Shared ranking evidence (4)")).toBeTruthy();
    expect(screen.getByText("CLUSTER 2")).toBeTruthy();
    // The threshold follows the field; above the overlap every keyword stands alone.
    fireEvent.change(threshold(), { target: { value: "5" } });
    expect(screen.getByText("CLUSTER 4")).toBeTruthy();
    fireEvent.change(threshold(), { target: { value: "" } });
    expect(screen.queryByText("CLUSTER 3")).toBeNull();
  });

  test("a failure stops the run and stores the keywords done", async () => {
    failOn = "router";
    render(<ClusterLabView />);
    fireEvent.change(keywords(), { target: { value: "mesh router\nrouter\nping test" } });
    fireEvent.click(analyze());
    expect((await screen.findByRole("alert")).textContent).toBe("SERP quota exhausted");
    expect(storedKeywords()).toEqual(["mesh router"]);
    expect(lookups.map((l) => l.split("|")[0])).toEqual(["mesh router", "router"]);
  });

  test("when the first lookup fails the stored list empties while the last clusters stay shown", async () => {
    localStorage.setItem(kSerpClustersKey, JSON.stringify([{ keyword: "old one", intent: "Informational", urls: ["u"] }]));
    failOn = "router";
    render(<ClusterLabView />);
    expect(screen.getByRole("heading", { name: "old one" })).toBeTruthy();
    fireEvent.change(keywords(), { target: { value: "router" } });
    fireEvent.click(analyze());
    await screen.findByRole("alert");
    expect(storedKeywords()).toEqual([]);
    expect(screen.getByRole("heading", { name: "old one" })).toBeTruthy();
  });

  test("leaving the view ends the run after the lookup in flight and stores the keywords done", async () => {
    let release = () => undefined as void;
    held = new Promise<void>((resolve) => (release = resolve));
    const view = render(<ClusterLabView />);
    fireEvent.change(keywords(), { target: { value: "mesh router\nrouter\nping test" } });
    fireEvent.click(analyze());
    await waitFor(() => expect(lookups).toHaveLength(2));
    view.unmount();
    release();
    await waitFor(() => expect(localStorage.getItem(kSerpClustersKey)).not.toBeNull());
    expect(storedKeywords()).toEqual(["mesh router", "router"]);
    expect(lookups).toHaveLength(2);
  });

  test("the button waits for a keyword; export waits for a cluster", () => {
    render(<ClusterLabView />);
    expect((analyze() as HTMLButtonElement).disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Export" }) as HTMLButtonElement).disabled).toBe(true);
    fireEvent.change(keywords(), { target: { value: "  " } });
    expect((analyze() as HTMLButtonElement).disabled).toBe(true);
  });

  test("the help dialog opens from the help button and closes from its close button or the backdrop", () => {
    render(<ClusterLabView />);
    fireEvent.click(screen.getByRole("button", { name: "How to use SERP-overlap Cluster Lab" }));
    expect(screen.getByRole("dialog", { name: "What is SERP-overlap clustering?" })).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Close help" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "How to use SERP-overlap Cluster Lab" }));
    fireEvent.mouseDown(screen.getByRole("dialog").parentElement!);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
