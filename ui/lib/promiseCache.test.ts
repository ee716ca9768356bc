import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { setTransport, type Transport } from "./invoke";
import {
  cachedCrawl,
  cachedCrawls,
  cachedIndexerAccess,
  cachedLatestCrawl,
  cachedPromise,
  cachedRecommendations,
  cachedRemote,
  cachedSelectedProject,
  clearPromiseCache,
  invalidateCrawlCache,
  invalidateRemoteCache,
  primeSelectedProject,
} from "./promiseCache";

// A core that counts calls per command and answers from `replies` (a function of the args).
let calls: Array<[string, Record<string, unknown>]>;
let replies: Record<string, (args: Record<string, unknown>) => Promise<unknown>>;

beforeEach(() => {
  calls = [];
  replies = {};
  const fake: Transport = {
    invoke(name, args) {
      calls.push([name, args]);
      const reply = replies[name];
      return reply ? reply(args) : Promise.resolve({ name, args });
    },
    listen: () => Promise.resolve(() => undefined),
  };
  setTransport(fake);
  clearPromiseCache();
});

afterEach(() => {
  vi.useRealTimers();
  setTransport(null);
});

const count = (name: string) => calls.filter(([n]) => n === name).length;

describe("cachedPromise", () => {
  it("shares one pending call between concurrent readers", async () => {
    let resolve!: (v: unknown) => void;
    replies.load_latest_crawl = () => new Promise((r) => (resolve = r));
    const a = cachedLatestCrawl("p1");
    const b = cachedLatestCrawl("p1");
    resolve({ id: 7 });
    await expect(Promise.all([a, b])).resolves.toEqual([{ id: 7 }, { id: 7 }]);
    expect(calls).toEqual([["load_latest_crawl", { projectId: "p1" }]]);
  });

  it("forgets a failed load so the next reader calls again", async () => {
    replies.load_latest_crawl = () => Promise.reject("database is locked");
    await expect(cachedLatestCrawl("p1")).rejects.toBe("database is locked");
    replies.load_latest_crawl = () => Promise.resolve({ id: 1 });
    await expect(cachedLatestCrawl("p1")).resolves.toEqual({ id: 1 });
    expect(count("load_latest_crawl")).toBe(2);
  });

  it("keeps a newer entry when an older forced-over call fails late", async () => {
    let rejectOld!: (e: unknown) => void;
    const old = cachedPromise("k", () => new Promise((_, reject) => (rejectOld = reject)));
    const fresh = cachedPromise("k", () => Promise.resolve("new"), undefined, true);
    rejectOld("late failure");
    await expect(old).rejects.toBe("late failure");
    const loader = vi.fn(() => Promise.resolve("third"));
    await expect(cachedPromise("k", loader)).resolves.toBe("new");
    expect(loader).not.toHaveBeenCalled();
    await fresh;
  });

  it("bypasses a live entry with the force flag", async () => {
    await cachedCrawls("p1");
    await cachedCrawls("p1", true);
    expect(count("list_crawls")).toBe(2);
  });
});

describe("lifetimes", () => {
  it.each([
    { what: "indexer access", read: () => cachedIndexerAccess("https://a.test/"), command: "inspect_indexer_access", lifetime: 5 * 60 * 1000 },
    { what: "remote reads", read: () => cachedRemote("projects", () => Promise.resolve([])), command: "", lifetime: 30_000 },
  ])("$what expire after their lifetime", async ({ read, command, lifetime }) => {
    vi.useFakeTimers();
    vi.setSystemTime(1_000_000);
    const loads = () => (command ? count(command) : remoteLoads);
    let remoteLoads = 0;
    const counted = command ? read : () => cachedRemote("projects", () => Promise.resolve(++remoteLoads));
    await counted();
    vi.setSystemTime(1_000_000 + lifetime - 1);
    await counted();
    expect(loads()).toBe(1);
    vi.setSystemTime(1_000_000 + lifetime);
    await counted();
    expect(loads()).toBe(2);
  });

  it("sends the indexer-access start URL under its key", async () => {
    await cachedIndexerAccess("https://a.test/");
    expect(calls).toEqual([["inspect_indexer_access", { startUrl: "https://a.test/" }]]);
  });
});

it("sends a numeric project id as text and shares its entry with the text form", async () => {
  await Promise.all([cachedLatestCrawl(7), cachedLatestCrawl("7"), cachedCrawls(7), cachedRecommendations(7)]);
  expect(calls).toEqual([
    ["load_latest_crawl", { projectId: "7" }],
    ["list_crawls", { projectId: "7" }],
    ["list_recommendations", { projectId: "7" }],
  ]);
});

describe("selected project", () => {
  it("serves a primed id without a call", async () => {
    primeSelectedProject("p9");
    await expect(cachedSelectedProject()).resolves.toBe("p9");
    expect(calls).toEqual([]);
  });
});

describe("invalidation", () => {
  async function fill() {
    await Promise.all([
      cachedLatestCrawl("p1"), cachedCrawls("p1"), cachedRecommendations("p1"),
      cachedLatestCrawl("p12"), cachedCrawls("p2"), cachedCrawl(5),
      cachedRemote("projects", () => Promise.resolve([])), cachedSelectedProject(),
    ]);
    calls = [];
  }
  async function reread() {
    await Promise.all([
      cachedLatestCrawl("p1"), cachedCrawls("p1"), cachedRecommendations("p1"),
      cachedLatestCrawl("p12"), cachedCrawls("p2"), cachedCrawl(5), cachedSelectedProject(),
    ]);
    return calls.map(([name, args]) => `${name}:${JSON.stringify(args)}`).sort();
  }

  it("of one project drops its crawl entries and those of ids it prefixes", async () => {
    await fill();
    invalidateCrawlCache("p1");
    expect(await reread()).toEqual([
      'list_crawls:{"projectId":"p1"}',
      'list_recommendations:{"projectId":"p1"}',
      'load_latest_crawl:{"projectId":"p1"}',
      'load_latest_crawl:{"projectId":"p12"}',
    ]);
  });

  it("of all projects drops every crawl entry and keeps the rest", async () => {
    await fill();
    invalidateCrawlCache();
    invalidateRemoteCache();
    expect(await reread()).toEqual([
      'list_crawls:{"projectId":"p1"}',
      'list_crawls:{"projectId":"p2"}',
      'list_recommendations:{"projectId":"p1"}',
      'load_crawl:{"crawlId":5}',
      'load_latest_crawl:{"projectId":"p1"}',
      'load_latest_crawl:{"projectId":"p12"}',
    ]);
    let remote = 0;
    await cachedRemote("projects", () => Promise.resolve(++remote));
    expect(remote).toBe(1);
  });
});
