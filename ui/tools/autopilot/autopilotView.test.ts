import { describe, expect, it } from "vitest";
import {
  analysedUrlCount,
  applyStoredSettings,
  DEFAULT_PROJECT_SETTINGS,
  estimatedMinutes,
  measureDue,
  queueLine,
  readAutopilotData,
  runLabel,
  settingsWithProject,
  statusTone,
} from "./autopilotView";

describe("stored settings", () => {
  it("drops analyzer ids the catalogue lacks and keeps only valid fields", () => {
    const applied = applyStoredSettings({
      analyzers: ["schema", "ghost", "technical"],
      scope: "everything",
      device: "desktop",
      briefs: "yes",
      cadence: "hourly",
      limit: "500",
    });
    expect(applied).toEqual({ ...DEFAULT_PROJECT_SETTINGS, analyzers: ["schema", "technical"], device: "desktop", limit: "500" });
  });

  it("replaces only this project's entry of the settings object", () => {
    const settings = { gscProperty: "sc-domain:x", autopilotProjects: { "7": { cadence: "daily" } } };
    const next = settingsWithProject(settings, "1", DEFAULT_PROJECT_SETTINGS);
    expect(next.gscProperty).toBe("sc-domain:x");
    expect(next.autopilotProjects).toEqual({ "7": { cadence: "daily" }, "1": DEFAULT_PROJECT_SETTINGS });
    expect(Object.keys((next.autopilotProjects as Record<string, object>)["1"])).toEqual([
      "analyzers", "category", "scope", "selectedUrls", "limit", "goal", "device", "briefs", "cadence",
    ]);
  });
});

describe("readAutopilotData", () => {
  const block = (json: string) => `<html><script>x</script><script id="autopilot-data" type="application/json">${json}</script></html>`;
  it.each([
    ["no data block", "<html><body>Complete SEO Analysis</body></html>", null],
    ["JSON that does not parse", block("{findings:"), null],
    ["escaped angle brackets", block('{"findings":[{"title":"\\u003cb> tags"}]}'), { findings: [{ title: "<b> tags" }] }],
    ["a block across lines", block('{\n"findings": []\n}'), { findings: [] }],
  ])("%s", (_name, html, data) => expect(readAutopilotData(html)).toEqual(data));
});

describe("run labels", () => {
  it.each([
    ["SEO Autopilot cron — 2026-01-05", 0, "2026-01-05"],
    ["SEO Autopilot cron - 2026-01-06", 0, "2026-01-06"],
    ["SEO Autopilot cron", 2, "Scheduled run 3"],
    ["SEO Autopilot cron  —  ", 0, "Scheduled run 1"],
  ])("%s at %i reads %s", (name, index, label) => expect(runLabel(name, index)).toBe(label));
});

describe("queue and figures", () => {
  const now = Date.parse("2026-03-01T12:00:00Z");
  it.each([
    ["no experiment", { id: 1, status: "published-draft", followUpAt: "2026-02-01T00:00:00Z" }, false],
    ["a future follow-up", { id: 1, status: "published-draft", experimentId: "e", followUpAt: "2026-03-02T00:00:00Z" }, false],
    ["a follow-up that has come", { id: 1, status: "published-draft", experimentId: "e", followUpAt: "2026-03-01T12:00:00Z" }, true],
  ])("measurement with %s", (_name, entry, due) => expect(measureDue(entry, now)).toBe(due));

  it.each([
    ["approved", "good"],
    ["published-draft", "good"],
    ["measured", "good"],
    ["rejected", "bad"],
    ["pending", "wait"],
    ["archived", "wait"],
  ])("status %s is %s", (status, tone) => expect(statusTone(status)).toBe(tone));

  it("writes the query line with one decimal and whole impressions, 0 when missing", () => {
    expect(queueLine({ id: 1, status: "pending", query: "q", metrics: { position: 7.25, impressions: 99.5 } })).toBe(
      "q · position 7.3 · 100 impressions",
    );
    expect(queueLine({ id: 1, status: "pending", query: "q" })).toBe("q · position 0.0 · 0 impressions");
  });

  it.each([
    [[], 1],
    [["technical", "links"], 2],
    [["technical", "content"], 4],
  ])("the estimate of %j starts at %i minutes", (selected, minutes) => expect(estimatedMinutes(selected)).toBe(minutes));

  it.each([
    ["site", "", 2],
    ["urls", "", 0],
    ["urls", "https://a.example/b\nhttps://a.example/c https://a.example/z", 1],
  ] as const)("scope %s with %j counts %i URLs", (scope, text, count) => {
    const rows = [{ url: "https://a.example/a" }, { url: "https://a.example/b" }, { url: "https://a.example/c" }];
    expect(analysedUrlCount(rows, "2", scope, text)).toBe(count);
  });
});
