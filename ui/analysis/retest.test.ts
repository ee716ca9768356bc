import { describe, expect, test } from "vitest";
import type { CrawlRow } from "../crawl/api";
import type { BacklogItem } from "./backlog";
import { kRetestTimeoutMessage, runRetest, stillDetected } from "./retest";
import { crawlRow } from "./testRows";

const row = (url: string, fields: Partial<CrawlRow> = {}) =>
  crawlRow({ url, title: "A descriptive page title of forty chars", wordCount: 10, ...fields });

const item: BacklogItem = {
  id: "Page Titles::Missing title",
  title: "Missing title",
  detail: "",
  impact: "Medium",
  confidence: "High",
  effort: "Low",
  count: 3,
  urls: ["https://s/a", "https://s/b", "https://s/c"],
  priority: 200,
  lifecycle: "New",
  issueClass: "Page Titles",
  issueType: "Missing title",
};
const missing = { issues: { "Page Titles": ["Missing title"] } };

describe("stillDetected", () => {
  const cases = [
    { what: "class and type listed", item, row: row("u", missing), want: true },
    { what: "class and type absent", item, row: row("u"), want: false },
    { what: "catalogue item whose check still fails", item: { ...item, id: "titles", issueClass: "", issueType: "" }, row: row("u", { title: "" }), want: true },
    { what: "catalogue item whose check passes", item: { ...item, id: "titles", issueClass: "", issueType: "" }, row: row("u"), want: false },
    { what: "neither", item: { ...item, id: "other", issueClass: "", issueType: "" }, row: row("u", { title: "" }), want: false },
  ];
  for (const c of cases) test(c.what, () => expect(stillDetected(c.item, c.row)).toBe(c.want));
});

describe("runRetest", () => {
  test("stops at the first URL still detected", async () => {
    const checked: string[] = [];
    const run = await runRetest(
      item,
      async (url) => {
        checked.push(url);
        return row(url, url.endsWith("/b") ? { ...missing, status: 200 } : { status: 200 });
      },
      () => undefined,
    );
    expect(checked).toEqual(["https://s/a", "https://s/b"]);
    expect(run.stoppedOnDetection).toBe(true);
    expect(run.results.map((r) => [r.status, r.httpStatus, r.evidence])).toEqual([
      ["Fixed", 200, "The issue was not found in fresh crawl evidence."],
      ["Still detected", 200, "Page Titles: Missing title is present in fresh crawl evidence."],
    ]);
  });

  test("a check that outlasts the limit fails with the time-out message and the next URL is checked", async () => {
    const seen: string[] = [];
    const run = await runRetest(
      item,
      (url) => (url.endsWith("/a") ? new Promise<CrawlRow>(() => undefined) : Promise.resolve(row(url))),
      (result) => seen.push(result.status),
      20,
    );
    expect(run.results[0]).toEqual({ url: "https://s/a", status: "Check failed", evidence: kRetestTimeoutMessage });
    expect(seen).toEqual(["Check failed", "Fixed", "Fixed"]);
    expect(run.stoppedOnDetection).toBe(false);
  });

  test("a failed check carries the core's message", async () => {
    const run = await runRetest({ ...item, urls: ["https://s/a"] }, () => Promise.reject("Invalid final URL"), () => undefined);
    expect(run.results).toEqual([{ url: "https://s/a", status: "Check failed", evidence: "Invalid final URL" }]);
  });
});
