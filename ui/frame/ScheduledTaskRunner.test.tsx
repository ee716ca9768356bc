// @vitest-environment jsdom
// The scheduled-task runner with fake services, a fake core and fake timers.
import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, test, vi } from "vitest";
import type { CrawlJobStatus } from "../crawl/api";
import type { NoticeLevel } from "../lib/cloud";
import {
  autopilotWindow,
  createScheduledTaskRunner,
  crawlRequestOf,
  firstDueSchedule,
  gscRowsOf,
  kScheduleTickMs,
  type AuditFunctions,
  type RunnerServices,
  type Schedule,
} from "./scheduledTasks";
import { ScheduledTaskRunner } from "./ScheduledTaskRunner";

const NOW = Date.parse("2026-12-15T12:00:00Z");
const past = "2026-12-15T11:00:00Z";
const future = "2026-12-15T13:00:00Z";
const demo = { id: "1", name: "Demo Shop", domain: "https://demo-shop.example" };
const other = { id: "2", name: "Other Site", domain: "https://other.example" };

const job = (state: string, extra: Partial<CrawlJobStatus> = {}): CrawlJobStatus =>
  ({ jobId: "j", projectId: "1", startUrl: "", state, startedAt: 0, urlCount: 0, crawlId: null, error: null, ...extra }) as CrawlJobStatus;

// Services whose core job goes through `jobs` one poll at a time (the last one repeats).
function fakes(schedules: Schedule[], jobs: (CrawlJobStatus | null)[] = [null, job("completed")]) {
  const notices: [string, NoticeLevel][] = [];
  const started: unknown[][] = [];
  const ran: unknown[] = [];
  const posted: unknown[] = [];
  let poll = 0;
  const services: RunnerServices = {
    listSchedules: vi.fn(async () => schedules),
    listProjects: vi.fn(async () => [demo, other]),
    getCrawlJob: vi.fn(async () => jobs[Math.min(poll++, jobs.length - 1)]),
    startCrawlJob: vi.fn(async (...args: unknown[]) => {
      started.push(args);
      return "job-1";
    }),
    markScheduleRun: vi.fn(async (id) => ran.push(id)),
    getSettings: vi.fn(async () => ({ gscProperty: "sc-domain:demo-shop.example" })),
    getGscKeywords: vi.fn(async () => ({ rows: [{ keys: ["shoes", "https://demo-shop.example/shoes"], clicks: 3, impressions: 90 }] })),
    getMeasurements: vi.fn(async () => ({ configured: true, evidence: [{ metric: "ctr" }] })),
    postAutopilotRun: vi.fn(async (run) => posted.push(run)),
    notify: (message, level) => notices.push([message, level]),
    sleep: vi.fn(async () => undefined),
    now: () => NOW,
    audit: null,
  };
  return { services, notices, started, ran, posted };
}

const crawlSchedule = (id: string, extra: Partial<Schedule> = {}): Schedule => ({
  id,
  projectId: "1",
  name: `Crawl ${id}`,
  cadence: "daily",
  action: "crawl",
  enabled: true,
  nextRun: past,
  ...extra,
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("a tick", () => {
  test("of two due schedules only the first runs; the second runs at a later tick", async () => {
    const { services, started, ran, notices } = fakes([
      crawlSchedule("a", { config: { limit: 50, renderMode: "javascript" } }),
      crawlSchedule("b", { projectId: "2" }),
    ]);
    const runner = createScheduledTaskRunner(services);
    await runner.tick();
    expect(started).toEqual([["1", "https://demo-shop.example", 50, { renderJavascript: true }]]);
    expect(ran).toEqual(["a"]);
    expect(notices).toEqual([
      ["Scheduled crawl started for Demo Shop.", "info"],
      ["Scheduled crawl for Demo Shop is complete and saved locally.", "success"],
    ]);
    // The service moved the first one on; the next tick takes the second.
    (services.listSchedules as ReturnType<typeof vi.fn>).mockResolvedValue([
      crawlSchedule("a", { nextRun: future }),
      crawlSchedule("b", { projectId: "2" }),
    ]);
    (services.getCrawlJob as ReturnType<typeof vi.fn>).mockResolvedValue(job("completed"));
    await runner.tick();
    expect(ran).toEqual(["a", "b"]);
    expect(started[1].slice(0, 2)).toEqual(["2", "https://other.example"]);
  });

  test("a tick while one runs does nothing", async () => {
    let finish: () => void = () => undefined;
    const { services, started } = fakes([crawlSchedule("a"), crawlSchedule("b", { projectId: "2" })]);
    services.sleep = () => new Promise<void>((resolve) => (finish = resolve));
    const runner = createScheduledTaskRunner(services);
    const first = runner.tick();
    await vi.waitFor(() => expect(started).toHaveLength(1));
    await runner.tick();
    expect(started).toHaveLength(1);
    expect(services.listSchedules).toHaveBeenCalledTimes(1);
    runner.stop();
    finish();
    await first;
  });

  test("a schedule without config crawls with limit 500 and no rendering", async () => {
    const { services, started } = fakes([crawlSchedule("a")]);
    await createScheduledTaskRunner(services).tick();
    expect(started).toEqual([["1", "https://demo-shop.example", 500, { renderJavascript: false }]]);
  });

  test("a paused job makes the crawl wait, and the schedule stays due", async () => {
    const { services, started, ran, notices } = fakes([crawlSchedule("a")], [job("paused")]);
    await createScheduledTaskRunner(services).tick();
    expect(notices).toEqual([["Scheduled crawl for Demo Shop is waiting for the active crawl to finish.", "warning"]]);
    expect(started).toEqual([]);
    expect(ran).toEqual([]);
  });

  test("a job that ends failed, stopped or interrupted is an error and leaves the schedule due", async () => {
    const cases: [CrawlJobStatus, string][] = [
      [job("failed", { error: "Start URL is not reachable" }), "Start URL is not reachable"],
      [job("stopped"), "Scheduled crawl ended as stopped"],
      [job("interrupted"), "Scheduled crawl ended as interrupted"],
    ];
    for (const [ended, text] of cases) {
      const { services, ran, notices } = fakes([crawlSchedule("a")], [null, job("running"), ended]);
      await createScheduledTaskRunner(services).tick();
      expect(notices.at(-1)).toEqual([text, "error"]);
      expect(ran).toEqual([]);
    }
  });

  test("a refused start shows the core's message", async () => {
    const { services, notices, ran } = fakes([crawlSchedule("a", { config: { limit: "many" } })]);
    services.startCrawlJob = vi.fn(async () => Promise.reject("invalid args `limit` for command `start_crawl_job`: invalid type: null, expected u64"));
    await createScheduledTaskRunner(services).tick();
    expect(notices).toEqual([["invalid args `limit` for command `start_crawl_job`: invalid type: null, expected u64", "error"]]);
    expect(ran).toEqual([]);
  });

  test("nothing runs for an unknown project, a future, disabled, unreadable or other schedule", async () => {
    const { services, started, notices } = fakes([
      crawlSchedule("a", { projectId: "99" }),
      crawlSchedule("b", { nextRun: future }),
      crawlSchedule("c", { enabled: false }),
      crawlSchedule("d", { nextRun: "soon" }),
      crawlSchedule("e", { action: "report" }),
    ]);
    await createScheduledTaskRunner(services).tick();
    expect(started).toEqual([]);
    expect(notices).toEqual([]);
  });

  test("an unreachable service ends the tick with an error notice", async () => {
    const { services, notices } = fakes([]);
    services.listSchedules = vi.fn(async () => Promise.reject(new Error("Quillon API is unavailable at x.")));
    await createScheduledTaskRunner(services).tick();
    expect(notices).toEqual([["Quillon API is unavailable at x.", "error"]]);
  });

  test("a removed runner reports nothing and does not mark the crawl as run", async () => {
    const { services, ran, notices } = fakes([crawlSchedule("a")], [null]);
    const runner = createScheduledTaskRunner(services);
    let polls = 0;
    services.sleep = vi.fn(async () => {
      if (++polls === 3) runner.stop();
    });
    await runner.tick();
    expect(polls).toBe(3);
    expect(ran).toEqual([]);
    expect(notices).toEqual([["Scheduled crawl started for Demo Shop.", "info"]]);
  });
});

describe("a scheduled audit", () => {
  const auditSchedule = (extra: Partial<Schedule> = {}): Schedule => ({ ...crawlSchedule("s"), action: "seo-autopilot", name: "Audit", ...extra });
  const audit = (proposals: unknown[] = [{ id: "p1" }]): AuditFunctions => ({
    runCompleteAnalysis: vi.fn(async () => ({ summary: { rows: [{ url: "https://demo-shop.example/" }] } })),
    buildGscProposals: vi.fn(() => proposals),
    attachMeasurementEvidence: vi.fn((list: unknown[], evidence: unknown) => list.map((p) => ({ ...(p as object), evidence }))),
  });

  test("waits while the analysis is not part of the build", async () => {
    const { services, notices } = fakes([auditSchedule()]);
    await createScheduledTaskRunner(services).tick();
    expect(notices).toEqual([]);
  });

  test("runs the analysis, posts the proposals and marks the schedule", async () => {
    const { services, notices, posted, ran } = fakes([auditSchedule()]);
    services.audit = audit();
    await createScheduledTaskRunner(services).tick();
    expect(services.audit.runCompleteAnalysis).toHaveBeenCalledWith(demo, { autopilot: true });
    expect(services.getGscKeywords).toHaveBeenCalledWith("sc-domain:demo-shop.example");
    expect(services.audit.buildGscProposals).toHaveBeenCalledWith(
      demo,
      [{ query: "shoes", page: "https://demo-shop.example/shoes", clicks: 3, impressions: 90, ctr: 0, position: 0 }],
      [{ url: "https://demo-shop.example/" }],
    );
    expect(posted).toEqual([
      {
        projectId: "1",
        gscProperty: "sc-domain:demo-shop.example",
        windowStart: "2026-09-14",
        windowEnd: "2026-12-13",
        summary: { proposals: 1, source: "scheduled GSC + local crawl" },
        recommendations: [{ id: "p1", evidence: [{ metric: "ctr" }] }],
      },
    ]);
    expect(ran).toEqual(["s"]);
    expect(notices).toEqual([
      ["SEO Autopilot started a scheduled audit for Demo Shop.", "info"],
      ["Scheduled SEO audit for Demo Shop is complete. The report is ready.", "success"],
    ]);
  });

  test("without a property or without proposals nothing is posted, yet the schedule is marked", async () => {
    for (const [settings, proposals] of [[{}, [{ id: "p" }]], [{ gscProperty: "sc-domain:x" }, []]] as const) {
      const { services, posted, ran } = fakes([auditSchedule()]);
      services.getSettings = vi.fn(async () => settings);
      services.audit = audit([...proposals]);
      await createScheduledTaskRunner(services).tick();
      expect(posted).toEqual([]);
      expect(ran).toEqual(["s"]);
    }
  });

  test("a Search Console failure is a warning and the audit still counts as run", async () => {
    const { services, notices, ran } = fakes([auditSchedule()]);
    services.getGscKeywords = vi.fn(async () => Promise.reject(new Error("GSC is not connected")));
    services.audit = audit();
    await createScheduledTaskRunner(services).tick();
    expect(notices).toContainEqual(["Scheduled crawl completed, but GSC recommendations failed: GSC is not connected", "warning"]);
    expect(ran).toEqual(["s"]);
  });

  test("an analysis without a summary fails and leaves the schedule due", async () => {
    const { services, notices, ran } = fakes([auditSchedule()]);
    services.audit = { ...audit(), runCompleteAnalysis: vi.fn(async () => ({})) };
    await createScheduledTaskRunner(services).tick();
    expect(notices.at(-1)).toEqual(["SEO Autopilot analysis did not produce a crawl summary.", "error"]);
    expect(ran).toEqual([]);
  });
});

describe("the component", () => {
  test("ticks at mount and every 30 seconds, and stops when removed", async () => {
    vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] });
    const { services } = fakes([]);
    const { unmount } = render(<ScheduledTaskRunner services={services} />);
    await act(async () => undefined);
    expect(services.listSchedules).toHaveBeenCalledTimes(1);
    await act(async () => {
      vi.advanceTimersByTime(kScheduleTickMs * 2);
    });
    expect(services.listSchedules).toHaveBeenCalledTimes(3);
    unmount();
    await act(async () => {
      vi.advanceTimersByTime(kScheduleTickMs * 2);
    });
    expect(services.listSchedules).toHaveBeenCalledTimes(3);
  });
});

describe("pure logic", () => {
  test("due schedules, crawl requests, Search Console rows and the audit window", () => {
    expect(firstDueSchedule([crawlSchedule("a", { nextRun: NOW.toString() })], NOW, false)).toBeNull();
    expect(firstDueSchedule([crawlSchedule("a", { nextRun: new Date(NOW).toISOString() })], NOW, false)?.id).toBe("a");
    expect(crawlRequestOf(crawlSchedule("a", { config: { limit: "20", renderMode: "html" } }))).toEqual({ limit: 20, options: { renderJavascript: false } });
    expect(gscRowsOf({ rows: [{}] })).toEqual([{ query: "", page: "", clicks: 0, impressions: 0, ctr: 0, position: 0 }]);
    expect(gscRowsOf({})).toEqual([]);
    expect(autopilotWindow(Date.parse("2026-03-03T01:00:00Z"))).toEqual({ windowStart: "2025-12-01", windowEnd: "2026-03-01" });
  });
});
