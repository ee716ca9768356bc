import { describe, expect, it } from "vitest";
import { chartX, chartY, kChartMetrics, metricLegend, metricSegments, tooltipX } from "./VitalsDistributionChart";
import { pageTemplateLabel, passesVitals, preferredVital, rateVital, runAtDate, scoreBand, type LighthouseResultEntry } from "./vitalsHelpers";

const entry = (lcp: number, inp: number, cls: number, extra: Partial<LighthouseResultEntry> = {}): LighthouseResultEntry => ({
  url: "https://a.example/",
  strategy: "mobile",
  performance: 80,
  lcp,
  inp,
  cls,
  fcp: 0,
  crux: "LOCAL_LAB",
  ...extra,
});
const [lcp, inp, cls] = kChartMetrics;

describe("the chart geometry", () => {
  it.each([
    [0, 1, 330],
    [0, 3, 48],
    [1, 3, 330],
    [2, 3, 612],
  ])("result %i of %i sits at x %d", (i, n, x) => expect(chartX(i, n)).toBe(x));

  it.each([
    [0, 116],
    [1, 65.5],
    [2, 15],
    [5, 15],
    [-1, 116],
  ])("ratio %d sits at y %d", (q, y) => expect(chartY(q)).toBe(y));

  it("keeps the tooltip inside the plot", () => {
    expect([tooltipX(48), tooltipX(330), tooltipX(612)]).toEqual([48, 200, 348]);
  });

  it("breaks a metric's line where a result has no drawable value", () => {
    const results = [entry(2500, 100, 0), entry(0, 0, 0.05), entry(5000, 300, 0.2)];
    expect(metricSegments(lcp, results)).toEqual(["48,65.5", "612,15"]);
    expect(metricSegments(cls, results)).toEqual(["48,116 330,90.75 612,15"]);
  });

  it("marks metrics without values and flat ones", () => {
    expect(metricLegend(inp, [entry(1, 0, 0), entry(1, 0, 0)])).toEqual({ state: "unavailable", note: "No lab data" });
    expect(metricLegend(lcp, [entry(1200.4, 0, 0), entry(1200.9, 0, 0)])).toEqual({ state: "flat", note: "Stable 1200.40" });
    expect(metricLegend(cls, [entry(1, 0, 0.1), entry(1, 0, 0.1004)])).toEqual({ state: "flat", note: "Stable 0.100" });
    expect(metricLegend(lcp, [entry(1000, 0, 0), entry(3000, 0, 0)])).toEqual({ state: "", note: "" });
    expect(metricLegend(lcp, [entry(1000, 0, 0)])).toEqual({ state: "", note: "" });
  });
});

describe("vitalsHelpers", () => {
  it.each([
    [2.5, "Good"],
    [3, "Needs improvement"],
    [4.1, "Poor"],
  ])("LCP %d s is %s", (value, rating) => expect(rateVital(value, 2.5, 4, true)).toBe(rating));
  it.each([
    [90, "Good", "good"],
    [50, "Needs improvement", "needs"],
    [49, "Poor", "poor"],
  ])("score %d is %s", (score, rating, band) => {
    expect(rateVital(score, 90, 50, false)).toBe(rating);
    expect(scoreBand(score)).toBe(band);
  });
  it.each([
    ["https://a.example/", "Homepage"],
    ["https://a.example/blog/x", "Article"],
    ["https://a.example/categories/x", "Category"],
    ["https://a.example/Blog", "Page"],
    ["nope", "Page"],
  ])("%s is a %s", (url, label) => expect(pageTemplateLabel(url)).toBe(label));

  it("prefers field values and passes pages within every threshold", () => {
    expect(preferredVital(entry(3000, 0, 0, { cruxLcp: 2000 }), "lcp")).toBe(2000);
    expect(preferredVital(entry(3000, 0, 0, { cruxLcp: null }), "lcp")).toBe(3000);
    expect(passesVitals(entry(2500, 0, 0.1))).toBe(true);
    expect(passesVitals(entry(2500, 201, 0.1))).toBe(false);
  });

  it("reads SQLite's UTC time of a cached result and ISO times", () => {
    expect(runAtDate("2026-12-01 10:00:00")?.toISOString()).toBe("2026-12-01T10:00:00.000Z");
    expect(runAtDate("2026-12-01T10:00:00.000Z")?.getTime()).toBe(Date.UTC(2026, 11, 1, 10));
    expect(runAtDate("junk")).toBeNull();
  });
});
