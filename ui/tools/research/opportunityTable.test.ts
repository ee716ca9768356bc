import { describe, expect, test } from "vitest";
import {
  effectivePreset,
  exportCells,
  filteredCannibalization,
  filteredOpportunities,
  minimumOf,
  opportunityEmptyText,
  rowPasses,
  topOpportunities,
  trailChips,
  webLinkOrNull,
  type OpportunityFilters,
} from "./opportunityTable";
import type { CannibalizationRow, OpportunityRow } from "./researchHelpers";

const row = (over: Partial<OpportunityRow> = {}): OpportunityRow => ({
  query: "router",
  page: "https://shop.example/routers",
  intent: "Commercial",
  clicks: 10,
  impressions: 500,
  ctr: 0.02,
  position: 8,
  ctrGap: 1.5,
  score: 50,
  action: "Rewrite the title",
  ...over,
});

const filters = (over: Partial<OpportunityFilters> = {}): OpportunityFilters => ({
  drilldown: {},
  intent: "all",
  preset: "all",
  minImpressions: "0",
  search: "",
  ...over,
});

describe("which rows the filters keep", () => {
  const range = (min: number, max: number) => ({ position: { min, max, label: `Positions ${min}–${max}` } });
  test.each<[string, Partial<OpportunityRow>, Partial<OpportunityFilters>, boolean]>([
    ["default range keeps 30", { position: 30 }, {}, true],
    ["default range drops 30.2", { position: 30.2 }, {}, false],
    ["default range drops 3.9", { position: 3.9 }, {}, false],
    ["default range keeps 4", { position: 4 }, {}, true],
    ["3.5 is not in Top 3", { position: 3.5 }, { preset: "top-3" }, false],
    ["3.5 is not in 4–10", { position: 3.5 }, { preset: "4-10" }, false],
    ["3 is in Top 3", { position: 3 }, { preset: "top-3" }, true],
    ["a preset lifts the default range", { position: 45 }, { preset: "21-50" }, true],
    ["11–20 drops 20.5", { position: 20.5 }, { preset: "11-20" }, false],
    ["a drill-down range includes its bounds", { position: 100 }, { drilldown: range(51, 100) }, true],
    ["a drill-down range drops what lies outside", { position: 50.9 }, { drilldown: range(51, 100) }, false],
    ["a drill-down range overrides the preset", { position: 60 }, { drilldown: range(51, 100), preset: "top-3" }, true],
    ["a keyword drill-down lifts the default range", { position: 3.5, query: "seo audit" }, { drilldown: { query: "SEO Audit" } }, true],
    ["a keyword matches whole text only", { query: "seo audit tool" }, { drilldown: { query: "SEO Audit" } }, false],
    ["low CTR keeps any position", { position: 70, impressions: 50, ctrGap: 0.1 }, { drilldown: { lowCtr: true } }, true],
    ["low CTR drops 49 impressions", { impressions: 49, ctrGap: 4 }, { drilldown: { lowCtr: true } }, false],
    ["low CTR drops a gap of 0", { impressions: 5000, ctrGap: 0 }, { drilldown: { lowCtr: true } }, false],
    ["intent must match", { intent: "Tool" }, { intent: "Commercial" }, false],
    ["below the minimum", { impressions: 99 }, { minImpressions: "100" }, false],
    ["at the minimum", { impressions: 100 }, { minImpressions: "100" }, true],
    ["a minimum that is not a number", { impressions: 1 }, { minImpressions: "lots" }, true],
    ["search over query, page, intent and action", { action: "Rewrite the TITLE" }, { search: "  the title " }, true],
    ["search misses", {}, { search: "fiber" }, false],
  ])("%s", (_name, over, filterOver, kept) => {
    expect(rowPasses(row(over), filters(filterOver))).toBe(kept);
  });
});

describe("the position select's effective preset", () => {
  test.each<[string, OpportunityFilters["drilldown"], OpportunityFilters["preset"], string]>([
    ["no range: its own value", {}, "21-50", "21-50"],
    ["Top 3 bucket", { position: { min: 0, max: 3, label: "Top 3" } }, "all", "top-3"],
    ["4–10 card", { position: { min: 4, max: 10, label: "Positions 4–10" } }, "all", "4-10"],
    ["a range from 1 to 10", { position: { min: 1, max: 10, label: "x" } }, "all", "4-10"],
    ["11–20 beside a stored Top 3", { position: { min: 11, max: 20, label: "Positions 11–20" } }, "top-3", "11-20"],
    ["21–50", { position: { min: 21, max: 50, label: "Positions 21–50" } }, "all", "21-50"],
    ["51–100 keeps the select's value", { position: { min: 51, max: 100, label: "Positions 51–100" } }, "all", "all"],
  ])("%s", (_name, drilldown, preset, expected) => {
    expect(effectivePreset(drilldown, preset)).toBe(expected);
  });
});

describe("the filter trail", () => {
  test("a range chip stands beside the select's own top-3 chip", () => {
    expect(
      trailChips({ drilldown: { position: { min: 11, max: 20, label: "Positions 11–20" } }, intent: "all", preset: "top-3", minImpressions: "0" }),
    ).toEqual([
      { kind: "range", label: "Position", value: "Positions 11–20" },
      { kind: "preset", label: "Position", value: "top-3" },
    ]);
  });

  test("every chip in its order", () => {
    const chips = trailChips({
      drilldown: { position: { min: 4, max: 10, label: "Positions 4–10" }, query: "mesh", lowCtr: true },
      intent: "Tool",
      preset: "4-10",
      minImpressions: "25",
    });
    expect(chips.map((chip) => `${chip.label} ${chip.value}`)).toEqual([
      "Position Positions 4–10",
      "Keyword mesh",
      "Performance CTR gap",
      "Intent Tool",
      "Position 4-10",
      "Impressions ≥25",
    ]);
  });

  test.each(["0", "-5", "abc", ""])("a minimum of %j shows no chip", (minImpressions) => {
    expect(trailChips({ drilldown: {}, intent: "all", preset: "all", minImpressions })).toEqual([]);
    expect(minimumOf(minImpressions)).toBe(0);
  });
});

describe("the opportunity table's empty text", () => {
  const base = { busy: false, connected: false, gscRowCount: 0, opportunityCount: 0, property: "sc-domain:x.example" };
  test.each([
    [{ ...base, busy: true, connected: true }, "Loading Google data…"],
    [{ ...base, connected: true }, "No Search Console rows for sc-domain:x.example."],
    [{ ...base, connected: true, gscRowCount: 5, opportunityCount: 5 }, "No rows match the selected filters."],
    [{ ...base, connected: true, gscRowCount: 5 }, "No queries currently rank in the selected position range."],
    [base, "Load Search Console data."],
  ])("%j", (context, text) => {
    expect(opportunityEmptyText(context)).toBe(text);
  });
});

describe("sorting", () => {
  const rows = [
    row({ query: "b", score: 40, metric: { sessions: 5 } }),
    row({ query: "a", score: 70, metric: { sessions: 2 } }),
    row({ query: "C", score: 40, metric: { sessions: 2 } }),
    row({ query: "d", score: 70, metric: { sessions: 9 } }),
  ];
  test.each<[string, "asc" | "desc", string[]]>([
    ["score", "desc", ["a", "d", "b", "C"]],
    ["score", "asc", ["b", "C", "a", "d"]],
    ["query", "asc", ["C", "a", "b", "d"]],
    ["sessions", "desc", ["d", "b", "a", "C"]],
  ])("by %s %s, equal values in report order", (id, direction, expected) => {
    const sorted = filteredOpportunities(rows, filters({ preset: "4-10" }), { id, direction });
    expect(sorted.map((r) => r.query)).toEqual(expected);
  });

  test("the top three are the highest scores, equal scores in report order", () => {
    expect(topOpportunities(rows).map((r) => r.query)).toEqual(["a", "d", "b"]);
    expect(topOpportunities(rows.slice(0, 1))).toHaveLength(1);
  });

  test("cannibalization sorts by the number of pages and searches the pages too", () => {
    const conflicts: CannibalizationRow[] = [
      { query: "mesh", pages: ["https://x/a", "https://x/b", "https://x/c"], impressions: 1, clicks: 0, recommendation: "Merge" },
      { query: "ping", pages: ["https://x/p", "https://x/q"], impressions: 1, clicks: 0, recommendation: "Review" },
    ];
    expect(filteredCannibalization(conflicts, "", { id: "urls", direction: "asc" }).map((r) => r.query)).toEqual(["ping", "mesh"]);
    expect(filteredCannibalization(conflicts, " X/Q ", { id: "urls", direction: "desc" }).map((r) => r.query)).toEqual(["ping"]);
  });
});

test("the export holds the raw values of every filtered row", () => {
  expect(exportCells([row({ ctr: 0.0123, position: 7.25 })])).toEqual([["router", "https://shop.example/routers", 10, 500, 0.0123, 7.25, "Commercial"]]);
});

test.each([
  ["https://x.example/a", "https://x.example/a"],
  ["HTTP://x.example/", "HTTP://x.example/"],
  ["javascript:alert(1)", null],
  ["/relative", null],
])("only http(s) pages are links: %j", (value, link) => {
  expect(webLinkOrNull(value)).toBe(link);
});
