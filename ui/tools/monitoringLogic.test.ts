// The monitoring view's pure logic, under a time zone far from UTC: stored times are UTC text and
// must be read as such whatever the zone.
process.env.TZ = "Asia/Kolkata";

import { describe, expect, test } from "vitest";
import {
  allChecks,
  chartPoints,
  formatRelativeTime,
  formatUptime,
  isMonitorDue,
  isMonitorHealthy,
  parseUtc,
  summarize,
  visibleMonitors,
  type LocalMonitor,
  type LocalMonitorSnapshot,
} from "./monitoringLogic";

const kNow = Date.UTC(2026, 11, 15, 12, 0, 0);
// SQLite's CURRENT_TIMESTAMP text of an instant.
const utcText = (ms: number) => new Date(ms).toISOString().slice(0, 19).replace("T", " ");
const ago = (ms: number) => utcText(kNow - ms);

function check(change: Partial<LocalMonitorSnapshot> = {}): LocalMonitorSnapshot {
  return { id: 1, status: 200, responseMs: 80, contentHash: "ef09e0f4895a251d", noindex: false, error: "", createdAt: ago(0), changed: false, ...change };
}
function monitor(change: Partial<LocalMonitor> = {}): LocalMonitor {
  return {
    id: 1,
    projectId: "p",
    name: "Home",
    url: "https://a.example/",
    expectedStatus: 200,
    intervalMinutes: 5,
    alertChannels: [],
    enabled: true,
    createdAt: ago(0),
    latest: check(),
    ...change,
  };
}

describe("stored times", () => {
  test("are read as UTC instants", () => {
    expect(new Date().getTimezoneOffset()).toBe(-330);
    expect(parseUtc("2026-12-15 12:00:00")).toBe(kNow);
    expect(parseUtc("not a time")).toBeNaN();
  });

  test.each([
    [20_000, "just now"],
    [31_000, "1 min ago"],
    [59 * 60_000, "59 min ago"],
    [90 * 60_000, "2 h ago"],
    [(23 * 60 + 40) * 60_000, "24 h ago"],
    [-120_000, "just now"],
  ])("%i ms ago reads %s", (elapsed, text) => {
    expect(formatRelativeTime(ago(elapsed), kNow)).toBe(text);
  });

  test("older than a day shows the local date, and nothing shows Not checked", () => {
    const at = kNow - 25 * 3_600_000;
    expect(formatRelativeTime(utcText(at), kNow)).toBe(new Date(at).toLocaleDateString());
    expect(formatRelativeTime(undefined, kNow)).toBe("Not checked");
    expect(formatRelativeTime(null, kNow)).toBe("Not checked");
  });
});

describe("due checks", () => {
  test.each([
    ["4:59 after the latest check", check({ createdAt: ago(4 * 60_000 + 59_000) }), false],
    ["5:00 after the latest check", check({ createdAt: ago(5 * 60_000) }), true],
    ["never checked", null, true],
  ])("a 5-minute monitor %s is due: %s", (_, latest, due) => {
    expect(isMonitorDue(monitor({ latest }), kNow)).toBe(due);
  });
});

describe("health and uptime", () => {
  test.each([
    ["its expected status", monitor(), true],
    ["another status", monitor({ latest: check({ status: 301 }) }), false],
    ["an error", monitor({ latest: check({ status: 0, error: "refused" }) }), false],
    ["noindex", monitor({ latest: check({ noindex: true }) }), false],
    ["no check", monitor({ latest: null }), false],
    ["a redirect it expects", monitor({ expectedStatus: 301, latest: check({ status: 301 }) }), true],
  ])("a monitor with %s is healthy: %s", (_, m, healthy) => {
    expect(isMonitorHealthy(m)).toBe(healthy);
  });

  test("uptime counts every loaded check; a 404 without error fails", () => {
    const a = monitor({ id: 1 });
    const b = monitor({ id: 2, latest: null });
    const histories = new Map([
      [1, [check({ id: 4 }), check({ id: 3, status: 404 }), check({ id: 2 })]],
      [2, [check({ id: 1, status: 302 })]],
    ]);
    const summary = summarize([a, b], histories);
    expect(formatUptime(summary)).toBe("75.00%");
    expect(summary.healthy).toBe(1);
    expect(summary.attention).toBe(0); // the unchecked monitor needs no attention yet
    expect(formatUptime(summarize([], new Map()))).toBe("—");
  });

  test("checks merge newest first, the lower monitor id first at equal times", () => {
    const histories = new Map([
      [7, [check({ id: 70, createdAt: ago(0) }), check({ id: 71, createdAt: ago(60_000) })]],
      [3, [check({ id: 30, createdAt: ago(0) }), check({ id: 31, createdAt: ago(0) })]],
    ]);
    expect(allChecks(histories).map((c) => c.id)).toEqual([30, 31, 70, 71]);
  });
});

test("the search matches the name and URL without case, within the tab", () => {
  const monitors = [
    monitor({ id: 1, name: "Homepage", url: "https://a.example/" }),
    monitor({ id: 2, name: "Pricing", url: "https://a.example/home/pricing", latest: null }),
    monitor({ id: 3, name: "Blog", url: "https://a.example/blog" }),
  ];
  expect(visibleMonitors(monitors, "home", "all").map((m) => m.id)).toEqual([1, 2]);
  expect(visibleMonitors(monitors, "HOME", "issues").map((m) => m.id)).toEqual([2]);
  expect(visibleMonitors(monitors, "", "healthy").map((m) => m.id)).toEqual([1, 3]);
});

test("chart points scale into the box without rounding", () => {
  expect(chartPoints([100, 98, 100], false)).toBe("8,25 293,26.5 578,25");
  expect(chartPoints([0, 300], true)).toBe("8,18 578,93");
  expect(chartPoints([5], false)).toBe("8,25");
});
