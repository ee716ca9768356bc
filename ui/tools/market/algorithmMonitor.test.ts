// The Algorithm Monitor's pure parts: badges, windows, chips, sort keys, the stored list and the
// address that "Open official source" may open.
import { describe, expect, test } from "vitest";
import { sortRows } from "../../lib/kit/Table";
import {
  ALGORITHM_UPDATES_KEY,
  deltaChip,
  endSortValue,
  evidenceDays,
  formatPosition,
  loadStoredAlgorithmUpdates,
  officialSourceUrl,
  positionSortValue,
  severityBadge,
  signedDelta,
  updateDescription,
  type AlgorithmUpdate,
} from "./algorithmMonitor";

describe("severity badge", () => {
  test.each([
    ["HIGH IMPACT", "High impact", "table-severity-badge high-impact"],
    [undefined, "Update", "table-severity-badge update"],
    ["   ", "Update", "table-severity-badge update"],
    [" medium ", "Medium", "table-severity-badge medium"],
    ["Core/Spam 2", "Core/spam 2", "table-severity-badge core-spam-"],
  ])("%j reads %j with %j", (severity, text, className) => {
    expect(severityBadge(severity)).toEqual({ text, className });
  });
});

describe("evidence window", () => {
  test.each([
    [{ start: "2026-03-01", end: "2026-03-14" }, 14],
    [{ start: "2026-03-01", end: "2026-03-01" }, 1],
    [{ start: "2026-03-29", end: "2026-04-04" }, 7],
    [{}, 0],
  ])("%j is %i days", (window, days) => expect(evidenceDays(window)).toBe(days));
});

describe("chips and numbers", () => {
  test.each([
    [-15.55, "-15.6%", "algorithm-delta down", true],
    [0, "0.0%", "algorithm-delta up", false],
    [4.2, "4.2%", "algorithm-delta up", false],
    [undefined, "0.0%", "algorithm-delta up", false],
  ])("delta %j", (percent, text, className, down) => expect(deltaChip(percent)).toEqual({ text, className, down }));

  test.each([
    [12, "+12"],
    [0, "0"],
    [-1500, "-1,500"],
  ])("click change %j reads %j", (delta, text) => expect(signedDelta(delta)).toBe(text));

  test("a missing position reads a dash and sorts as 101", () => {
    expect([formatPosition(undefined), formatPosition(null), formatPosition(3.25)]).toEqual(["—", "—", "3.3"]);
    expect([positionSortValue(undefined), positionSortValue(null), positionSortValue(100.5)]).toEqual([101, 101, 100.5]);
    const pages = [{ p: 4 }, { p: undefined }, { p: 100.9 }];
    expect(sortRows(pages, (row) => positionSortValue(row.p), "desc").map((row) => row.p)).toEqual([undefined, 100.9, 4]);
  });
});

describe("timeline", () => {
  const updates: AlgorithmUpdate[] = [
    { id: "rolling", begin: "2026-12-10T00:00:00Z" },
    { id: "old", begin: "2026-01-01T00:00:00Z", end: "2026-01-15T00:00:00Z" },
    { id: "mid", begin: "2026-06-01T00:00:00Z", end: "2026-06-20T00:00:00Z" },
  ];
  test("an update still rolling out sorts last by end, ascending", () => {
    expect(sortRows(updates, endSortValue, "asc").map((update) => update.id)).toEqual(["old", "mid", "rolling"]);
  });
  test("the menu describes an update by its start and whether it ended", () => {
    expect(updateDescription(updates[0])).toMatch(/ · Rolling out$/);
    expect(updateDescription(updates[1])).toMatch(/ · Completed$/);
  });
});

describe("stored list", () => {
  const storage = (text: string | null) => ({ getItem: (key: string) => (key === ALGORITHM_UPDATES_KEY ? text : null) });
  test.each([
    [null, []],
    ["not json", []],
    ['{"updates":[]}', []],
    ['[{"id":"a"}]', [{ id: "a" }]],
  ])("%j reads %j", (text, list) => expect(loadStoredAlgorithmUpdates(storage(text))).toEqual(list));
});

describe("official source", () => {
  const dashboard = "https://status.search.google.com/";
  test.each([
    ["/incidents/abc", "https://status.search.google.com/incidents/abc"],
    ["incidents/abc?x=1", "https://status.search.google.com/incidents/abc?x=1"],
    ["@evil.example/x", "https://status.search.google.com/@evil.example/x"],
    ["//evil.example", null],
    ["//evil.example/incidents/abc", null],
    ["https://evil.example/incidents/abc", null],
    ["http://status.search.google.com/incidents/abc", null],
    ["https://user:secret@status.search.google.com/incidents/abc", null],
    ["//user@status.search.google.com/x", null],
    ["javascript:alert(1)", null],
    ["https://[broken", null],
  ])("%j opens %j", (uri, url) => expect(officialSourceUrl(uri, dashboard)).toBe(url));
});
