import { describe, expect, it } from "vitest";
import { experimentMetrics, openingErrorText, percentChange, scheduleBody, scheduleLine, DEFAULT_SCHEDULE_FORM } from "./automationRules";
import { ApiError } from "../../lib/cloud";

describe("schedules", () => {
  const nextRun = "2026-03-01T09:30:00Z";
  const next = new Date(nextRun).toLocaleString();
  it.each([
    [{ action: "crawl", cadence: "weekly", config: { limit: 0, renderMode: "static" } }, ` · unlimited · static`],
    [{ action: "crawl", cadence: "weekly", config: {} }, ` · 500 URLs · static`],
    [{ action: "crawl", cadence: "weekly", config: { limit: 1000, renderMode: "javascript" } }, ` · 1000 URLs · javascript`],
    [{ action: "seo-autopilot", cadence: "weekly", config: { limit: 0 } }, ""],
  ])("%j lists its crawl size and rendering only for crawls", (schedule, tail) => {
    expect(scheduleLine({ id: 1, nextRun, ...schedule })).toBe(`${schedule.action} · weekly · next ${next}${tail}`);
  });

  it("sends the project id as a number and a config only for crawls", () => {
    expect(scheduleBody("42", { ...DEFAULT_SCHEDULE_FORM, action: "crawl", limit: "0" })).toEqual({
      projectId: 42,
      name: "SEO performance review",
      cadence: "30-days",
      action: "crawl",
      config: { limit: 0, renderMode: "static" },
    });
    expect(scheduleBody("42", { ...DEFAULT_SCHEDULE_FORM, limit: "0" }).config).toEqual({});
  });
});

describe("experiments", () => {
  it.each([
    [5, 0, 100],
    [0, 0, 0],
    [5, 10, -50],
    [15, 10, 50],
  ])("percentChange(%i, %i) is %i", (after, before, change) => expect(percentChange(after, before)).toBe(change));

  it("shows the figures of a card, 0 for absent GA4 values and the CTR in percent", () => {
    const rows = experimentMetrics({
      id: 1,
      url: "https://a.example/",
      releaseDate: "2026-01-15",
      baseline: { clicks: 10, impressions: 0, position: 8.44, ctr: 0.0345 },
      latest: { clicks: 5, impressions: 0, position: 7.06, ctr: 0.05 },
    });
    expect(rows.map((row) => [row.label, row.values, row.change?.text ?? "", row.change?.up ?? null, row.change?.icon ?? null])).toEqual([
      ["Clicks", "10 → 5", "-50.0%", false, true],
      ["GA4 sessions", "0 → 0", "0.0%", true, false],
      ["GA4 engaged sessions", "0 → 0", "", null, null],
      ["GA4 conversions", "0 → 0", "", null, null],
      ["Impressions", "0 → 0", "0.0%", true, true],
      ["Position", "8.4 → 7.1", "", null, null],
      ["CTR", "3.5% → 5.0%", "", null, null],
    ]);
  });

  it.each([
    [new ApiError("Settings are temporarily unavailable", 503), "ApiError: Settings are temporarily unavailable"],
    ["Command failed", "Command failed"],
  ])("an opening failure reads %s", (error, text) => expect(openingErrorText(error)).toBe(text));
});
