import { describe, expect, test } from "vitest";
import { DEFAULT_CONFIG } from "./crawlLogic";
import { readCrawlForm, startUrlFromDomain, startUrlProblem, writeCrawlForm } from "./crawlSettings";

class MemoryStorage {
  map = new Map<string, string>();
  getItem = (k: string) => this.map.get(k) ?? null;
  setItem = (k: string, v: string) => void this.map.set(k, v);
  removeItem = (k: string) => void this.map.delete(k);
}

describe("startUrlFromDomain", () => {
  const cases: [string | undefined, string][] = [
    ["example.com", "https://example.com/"],
    ["https://www.example.co.uk", "https://www.example.co.uk/"],
    ["http://127.0.0.1:8080/shop", "http://127.0.0.1:8080/shop"],
    ["ftp://files.example", ""],
    ["", ""],
    [undefined, ""],
    ["not a domain", ""],
  ];
  for (const [domain, want] of cases) test(`${domain} gives ${want || "nothing"}`, () => expect(startUrlFromDomain(domain)).toBe(want));
});

describe("startUrlProblem", () => {
  const cases: [string, string][] = [
    ["https://example.com/", ""],
    [" http://127.0.0.1:5/ ", ""],
    ["not a url", "Enter a valid absolute URL"],
    ["example.com", "Enter a valid absolute URL"],
    ["ftp://example.com/", "Only HTTP(S) URLs are allowed"],
    ["   ", "Enter the start URL of the crawl"],
  ];
  for (const [text, want] of cases) test(JSON.stringify(text), () => expect(startUrlProblem(text)).toBe(want));
});

describe("the stored form", () => {
  test("is kept per project and read back over the defaults", () => {
    const storage = new MemoryStorage() as unknown as Storage;
    writeCrawlForm(storage, "a", { startUrl: "https://a.test/", limit: "40", config: { ...DEFAULT_CONFIG, concurrency: "2", respectRobots: false } });
    expect(readCrawlForm(storage, "a", "ignored.test")).toEqual({
      startUrl: "https://a.test/",
      limit: "40",
      config: { ...DEFAULT_CONFIG, concurrency: "2", respectRobots: false },
    });
    expect(readCrawlForm(storage, "b", "b.test")).toEqual({ startUrl: "https://b.test/", limit: "500", config: DEFAULT_CONFIG });
  });
  test("never holds the login form fields or the cookies", () => {
    const storage = new MemoryStorage();
    const config = { ...DEFAULT_CONFIG, loginUrl: "https://a.test/login", loginFields: "password=pw-7c1", cookies: "sid=c-93f" };
    writeCrawlForm(storage as unknown as Storage, "a", { startUrl: "https://a.test/", limit: "40", config });
    expect(storage.getItem("quillon-crawl-form:a")).not.toMatch(/pw-7c1|c-93f/);
    expect(readCrawlForm(storage as unknown as Storage, "a").config).toEqual({ ...config, loginFields: "", cookies: "" });
  });
  test("an unreadable or ill-typed entry falls back field by field", () => {
    const storage = new MemoryStorage();
    storage.setItem("quillon-crawl-form:a", "{not json");
    expect(readCrawlForm(storage as unknown as Storage, "a")).toEqual({ startUrl: "", limit: "500", config: DEFAULT_CONFIG });
    storage.setItem("quillon-crawl-form:a", JSON.stringify({ startUrl: 5, limit: "9", config: { timeout: 30, maxDepth: "3" } }));
    expect(readCrawlForm(storage as unknown as Storage, "a", "a.test")).toEqual({
      startUrl: "https://a.test/",
      limit: "9",
      config: { ...DEFAULT_CONFIG, maxDepth: "3" },
    });
  });
});
