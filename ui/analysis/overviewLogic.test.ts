// The Overview's figures and formats as tables of cases.
import { describe, expect, test } from "vitest";
import type { BacklogItem } from "./backlog";
import {
  addPhrases,
  aggregateQueryRows,
  affectedUrls,
  chartFormatHelpers,
  ctrChange,
  ga4Date,
  healthVerdict,
  impressionChange,
  keywordChangeText,
  phrasesFromAnswer,
  positionBands,
  positionChange,
  searchFigures,
  siteHealth,
  topIssues,
  topKeywords,
} from "./overviewLogic";

const group = (fields: Partial<BacklogItem>): BacklogItem => ({
  id: "g",
  title: "Group",
  detail: "",
  impact: "Medium",
  confidence: "Medium",
  effort: "Low",
  count: 0,
  urls: [],
  priority: 100,
  lifecycle: "Active",
  issueClass: "Page Titles",
  ...fields,
});
const urls = (from: number, n: number) => Array.from({ length: n }, (_, i) => `https://s.example/${from + i}`);

describe("site health", () => {
  test.each([
    [30, 85, "Excellent"],
    [31, 84, "Good, but needs attention"],
    [70, 65, "Good, but needs attention"],
    [71, 64, "Action required"],
    [400, 0, "Action required"],
  ])("%i of 200 URLs affected gives %i (%s)", (affected, health, label) => {
    // Two overlapping groups: the affected URLs are counted once.
    const items = topIssues([group({ id: "a", urls: urls(0, affected) }), group({ id: "b", urls: urls(0, Math.min(5, affected)) })]);
    expect(affectedUrls(items)).toBe(affected);
    expect(siteHealth(200, affected)).toBe(health);
    expect(healthVerdict(health, affected).label).toBe(label);
  });

  test("without a crawl there is no score and the verdict asks for one", () => {
    expect(siteHealth(null, 0)).toBeNull();
    expect(healthVerdict(null, 0)).toEqual({ label: "Run a crawl", text: "No crawl evidence is available." });
  });

  test("top issues skip ignored groups and order by priority, then URL count", () => {
    const items = topIssues([
      group({ id: "low", priority: 90, urls: urls(0, 9) }),
      group({ id: "few", priority: 160, impact: "High", urls: urls(0, 1), count: 1 }),
      group({ id: "many", priority: 160, urls: urls(0, 3), count: 3, issueClass: "Cannibalization" }),
      group({ id: "gone", priority: 999, status: "ignored" }),
    ]);
    expect(items.map((item) => [item.id, item.severity])).toEqual([
      ["many", "Warning"],
      ["few", "Critical"],
      ["low", "Warning"],
    ]);
    expect(items[0].detail).toBe("Priority 160 · Cannibalization · 3 affected pages");
  });
});

describe("search figures", () => {
  const row = (query: string, clicks: number, impressions: number, position: number) => ({ keys: [query, "https://s.example/"], clicks, impressions, position });

  test("without a previous period the changes say so", () => {
    const current = searchFigures([row("a", 5, 100, 4)]);
    const none = searchFigures([]);
    expect(impressionChange(current, none)).toBe("Connect previous GSC period");
    expect(positionChange(current, none)).toBe("No comparison");
    expect(ctrChange(current, none)).toBe("No comparison");
  });

  test("changes against the previous period", () => {
    const current = searchFigures([row("a", 6, 150, 4), row("b", 0, 50, 8)]);
    const previous = searchFigures([row("a", 4, 100, 7), row("b", 0, 100, 9)]);
    expect(impressionChange(current, previous)).toBe("↑ 0.0% vs previous period");
    expect(positionChange(current, previous)).toBe("↑ 2.0");
    expect(ctrChange(current, previous)).toBe("↑ 1.0 pp");
    expect(impressionChange(searchFigures([row("a", 0, 150, 1)]), previous)).toBe("↓ 25.0% vs previous period");
  });

  test("top keywords merge letter cases, weight positions by impressions and mark new queries", () => {
    const keywords = topKeywords(
      [row("Shoes", 1, 300, 2), row("shoes", 1, 100, 6), row("boots", 0, 0, 9), row("socks", 0, 50, 10)],
      [row("shoes", 0, 100, 5), row("socks", 0, 10, 10)],
    );
    expect(keywords.map((k) => [k.query, k.impressions, k.position, keywordChangeText(k.change)])).toEqual([
      ["Shoes", 400, 3, "↑ 2.0"],
      ["socks", 50, 10, "0.0"],
      ["boots", 0, 9, "New"],
    ]);
    expect(aggregateQueryRows([{ query: "x", impressions: 0, position: 7 }])[0].position).toBe(7);
  });

  test("position bands", () => {
    expect(positionBands([3, 3.5, 10, 11, 20.5, 50, 51, 100, 101].map((p) => row("q", 0, 1, p))).map((b) => b.count)).toEqual([1, 2, 1, 2, 2]);
  });
});

describe("formats", () => {
  test.each([
    ["20260801", "2026-08-01"],
    ["2026-08-01", "2026-08-01"],
    ["2026081", "2026081"],
  ])("GA4 date %s reads %s", (input, shown) => expect(ga4Date(input)).toBe(shown));

  test.each([
    [0, 1],
    [-3, 1],
    [1, 1],
    [7, 10],
    [12, 20],
    [41, 50],
    [100, 100],
    [1001, 2000],
  ])("nice maximum of %d is %d", (value, max) => expect(chartFormatHelpers.niceMax(value)).toBe(max));

  test("figures: a dash for none, compact above 9,999", () => {
    expect(chartFormatHelpers.figure(null)).toBe("—");
    expect(chartFormatHelpers.figure(9999)).toBe(new Intl.NumberFormat().format(9999));
    expect(chartFormatHelpers.figure(12_500)).toBe(new Intl.NumberFormat(undefined, { notation: "compact", maximumFractionDigits: 0 }).format(12_500));
  });
});

describe("tracked phrases", () => {
  test("AI lines lose their list markers", () => {
    expect(phrasesFromAnswer("1. x\n- y\n2) z\n\n* w \n  10. long phrase")).toEqual(["x", "y", "z", "w", "long phrase"]);
  });

  test("a phrase that differs only in letter case is not added twice; AI adds at most the limit", () => {
    const list = addPhrases([], ["Running Shoes"], "Manual");
    expect(addPhrases(list, ["running shoes", "  "], "Manual")).toEqual(list);
    const ai = addPhrases(list, ["a", "RUNNING SHOES", "b", "c"], "AI", 2);
    expect(ai.map((p) => `${p.source}:${p.phrase}`)).toEqual(["Manual:Running Shoes", "AI:a", "AI:b"]);
  });
});
