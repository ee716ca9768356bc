// The Autopilot queue, schedules, alerts and refresh experiments of the stand-in over loopback.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startCloudDev } from "../src/server.js";
import { baselineOf } from "../src/routes/experiments.js";
import { DEMO_ACCOUNT, Store, TEMPORARY_ACCOUNT } from "../src/store.js";

let service;
let demo;
let other;
before(async () => {
  service = await startCloudDev({ port: 0 });
  demo = await signIn(DEMO_ACCOUNT);
  other = await signIn(TEMPORARY_ACCOUNT);
});
after(() => service.close());

async function signIn(account, url = service.url) {
  const reply = await fetch(`${url}/auth/login`, { method: "POST", body: JSON.stringify(account) });
  return (await reply.json()).token;
}

async function call(method, path, { body, bearer = demo, url = service.url } = {}) {
  const response = await fetch(url + path, {
    method,
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${bearer}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : undefined };
}

const kDayMs = 86_400_000;
const proposal = (query, extra = {}) => ({
  kind: "create",
  family: "guide",
  query,
  targetURL: "",
  proposedURL: `https://demo-shop.example/guides/${query.replace(/ /g, "-")}/`,
  title: `Create a data-backed guide page for “${query}”`,
  rationale: "r",
  evidence: ["Google Search Console: average position 9.0, 120 impressions, 3 clicks, 2.5% CTR"],
  metrics: { clicks: 3, impressions: 120, ctr: 0.025, position: 9 },
  draftBody: `# ${query}`,
  ...extra,
});

describe("schedules", () => {
  test("every cadence gets a first run one cadence ahead; unknown values are refused", async () => {
    const cases = [["daily", 1], ["weekly", 7], ["monthly", 30], ["7-days", 7], ["30-days", 30], ["90-days", 90]];
    for (const [cadence, days] of cases) {
      const before = Date.now();
      const created = await call("POST", "/schedules", { body: { projectId: 1, name: "n", cadence, action: "performance-review", config: {} } });
      assert.equal(created.status, 200, cadence);
      assert.equal(created.body.enabled, true);
      const ahead = Date.parse(created.body.nextRun) - before;
      assert.ok(ahead >= days * kDayMs && ahead < days * kDayMs + 60_000, `${cadence}: ${created.body.nextRun}`);
      await call("DELETE", `/schedules/${created.body.id}`);
    }
    for (const body of [{ projectId: 1, action: "crawl", cadence: "yearly" }, { projectId: 1, action: "archive", cadence: "daily" }]) {
      assert.equal((await call("POST", "/schedules", { body })).status, 400, JSON.stringify(body));
    }
  });

  test("another account's schedule is not found, and the hook makes one due", async () => {
    const created = (await call("POST", "/schedules", { body: { projectId: 1, cadence: "weekly", action: "seo-autopilot" } })).body;
    for (const path of [`/schedules/${created.id}`]) {
      assert.deepEqual((await call("DELETE", path, { bearer: other })).body, { error: "Schedule not found" });
    }
    assert.equal((await call("POST", `/dev/schedules/${created.id}/due`, { bearer: other })).status, 404);
    const due = (await call("POST", `/dev/schedules/${created.id}/due`)).body;
    assert.ok(Date.parse(due.nextRun) <= Date.now());
    await call("DELETE", `/schedules/${created.id}`);
  });

  test("the store's switch makes a create fail and leaves the list as it was", async () => {
    service.store.failScheduleCreate = true;
    try {
      assert.equal((await call("POST", "/schedules", { body: { projectId: 1, cadence: "daily", action: "seo-autopilot" } })).status, 503);
    } finally {
      service.store.failScheduleCreate = false;
    }
    assert.deepEqual((await call("GET", "/schedules")).body, []);
  });
});

describe("autopilot queue", () => {
  test("a run makes pending entries and an Autopilot cron report with its data block", async () => {
    const run = await call("POST", "/autopilot/runs", {
      body: { projectId: 1, gscProperty: "sc-domain:demo-shop.example", windowStart: "2026-09-01", windowEnd: "2026-11-30", summary: { proposals: 2 }, recommendations: [proposal("shoe care"), proposal("lacing <tips>", { kind: "update", targetURL: "https://demo-shop.example/lacing", proposedURL: "" })] },
    });
    assert.equal(run.status, 200);
    const entries = (await call("GET", "/autopilot/recommendations?projectId=1")).body;
    assert.deepEqual(entries.map((e) => [e.status, e.query, e.targetUrl, e.proposedUrl]), [
      ["pending", "shoe care", "", "https://demo-shop.example/guides/shoe-care/"],
      ["pending", "lacing <tips>", "https://demo-shop.example/lacing", ""],
    ]);
    const reports = (await call("GET", "/reports")).body;
    const report = reports.find((r) => r.id === run.body.reportId);
    assert.equal(report.name, `SEO Autopilot cron — ${new Date().toISOString().slice(0, 10)}`);
    const block = report.content.match(/<script id="autopilot-data" type="application\/json">([\s\S]*?)<\/script>/)[1];
    assert.ok(!block.includes("<"));
    const data = JSON.parse(block.replace(/\\u003c/g, "<"));
    assert.deepEqual(data.findings.map((f) => f.urls), [["https://demo-shop.example/lacing"], ["https://demo-shop.example/guides/shoe-care/"]]);
    assert.equal((await call("GET", "/autopilot/recommendations?projectId=1", { bearer: other })).status, 404);
    assert.equal((await call("POST", "/autopilot/runs", { body: { projectId: 1, recommendations: {} } })).status, 400);
  });

  test("review, publish and two measurements, each refused out of turn with 409", async () => {
    const [entry, second] = (await call("GET", "/autopilot/recommendations?projectId=1")).body;
    const step = (id, name, body = {}, bearer = demo) => call("POST", `/autopilot/recommendations/${id}/${name}`, { body, bearer });
    assert.equal((await step(entry.id, "publish")).status, 409);
    assert.equal((await step(entry.id, "measure", { outcome: {} })).status, 409);
    assert.equal((await step(entry.id, "review", { decision: "approve" }, other)).status, 404);
    assert.equal((await step(entry.id, "review", { decision: "maybe" })).status, 400);
    assert.equal((await step(second.id, "review", { decision: "reject", note: "Rejected by reviewer." })).body.status, "rejected");
    assert.equal((await step(second.id, "review", { decision: "approve" })).status, 409);

    assert.equal((await step(entry.id, "review", { decision: "approve", note: "Approved for editorial review." })).body.status, "approved");
    const content = (await call("GET", "/content")).body;
    assert.deepEqual(content.map((d) => [d.recommendationId, d.status, d.body]), [[entry.id, "review", "# shoe care"]]);
    assert.equal((await step(entry.id, "review", { decision: "approve" })).status, 409);

    const published = (await step(entry.id, "publish")).body;
    assert.equal(published.status, "published-draft");
    const window = Date.parse(published.followUpAt) - Date.now();
    assert.ok(window > 14 * kDayMs - 60_000 && window <= 14 * kDayMs, published.followUpAt);
    const experiments = (await call("GET", "/experiments?projectId=1")).body;
    assert.ok(experiments.some((e) => e.id === published.experimentId && e.url === "https://demo-shop.example/guides/shoe-care/"));
    assert.equal((await step(entry.id, "publish")).status, 409);

    const early = await step(entry.id, "measure", { outcome: { clicks: 1 } });
    assert.equal(early.status, 409);
    assert.match(early.body.error, /measurement window ends/);
    await call("POST", `/dev/autopilot/recommendations/${entry.id}/due`);
    assert.equal((await step(entry.id, "measure", {})).status, 400);
    const first = (await step(entry.id, "measure", { outcome: { clicks: 5 } })).body;
    assert.deepEqual([first.status, first.outcome], ["published-draft", { clicks: 5 }]);
    assert.ok(Date.parse(first.followUpAt) > Date.now() + 13 * kDayMs);
    assert.equal((await step(entry.id, "measure", { outcome: { clicks: 6 } })).status, 409);
    await call("POST", `/dev/autopilot/recommendations/${entry.id}/due`);
    const last = (await step(entry.id, "measure", { outcome: { clicks: 7 } })).body;
    assert.deepEqual([last.status, last.outcome, last.followUpAt], ["measured", { clicks: 7 }, undefined]);
    assert.equal((await step(entry.id, "measure", { outcome: { clicks: 8 } })).status, 409);
  });

  test("measurements are configured with an evidence object", async () => {
    const reply = (await call("GET", "/autopilot/measurements?projectId=1")).body;
    assert.equal(reply.configured, true);
    assert.equal(typeof reply.evidence.sampleSize, "number");
    assert.equal((await call("GET", "/autopilot/measurements?projectId=1", { bearer: other })).status, 404);
  });
});

describe("experiments", () => {
  test("a new experiment's baseline is the page's 28 days before release, until a measurement moves it", async () => {
    const url = "https://demo-shop.example/boots/hiking";
    const body = { projectId: 1, url, property: "sc-domain:demo-shop.example", ga4Property: "", releaseDate: "2026-03-02", note: "FAQ" };
    const created = (await call("POST", "/experiments", { body })).body;
    assert.deepEqual(created.baseline, baselineOf(url, "2026-03-02"));
    assert.deepEqual(created.latest, created.baseline);
    assert.equal(created.lastMeasured, undefined);
    assert.equal(created.ga4Baseline, undefined);
    const listed = (await call("GET", "/experiments?projectId=1")).body;
    assert.equal(listed[0].id, created.id);
    const measured = (await call("POST", `/experiments/${created.id}/measure`)).body;
    assert.notDeepEqual(measured.latest, measured.baseline);
    assert.ok(measured.lastMeasured);
    const again = (await call("POST", `/experiments/${created.id}/measure`)).body;
    assert.deepEqual(again.latest, measured.latest);
    assert.equal((await call("POST", `/experiments/${created.id}/measure`, { bearer: other })).status, 404);
    assert.equal((await call("DELETE", `/experiments/${created.id}`)).status, 204);
    assert.equal((await call("DELETE", `/experiments/${created.id}`)).status, 404);
  });

  test("a baseline differs by window: a later release reads other days", () => {
    assert.notDeepEqual(baselineOf("https://a.example/", "2026-03-02"), baselineOf("https://a.example/", "2026-04-02"));
  });

  test("bad addresses and dates are refused; an empty project lists nothing", async () => {
    const base = { projectId: 1, property: "p", releaseDate: "2026-03-02" };
    for (const body of [{ ...base, url: "ftp://demo-shop.example/x" }, { ...base, url: "javascript:alert(1)" }, { ...base, url: "https://demo-shop.example/", releaseDate: "2026-02-30" }, { ...base, url: "https://demo-shop.example/", releaseDate: "soon" }]) {
      assert.equal((await call("POST", "/experiments", { body })).status, 400, JSON.stringify(body));
    }
    assert.deepEqual((await call("GET", "/experiments?projectId=")).body, []);
  });
});

test("the demo data seeds alerts, schedules, entries of every status and past runs", async () => {
  const store = new Store();
  store.demoData = true;
  const seeded = await startCloudDev({ port: 0, store });
  try {
    const bearer = await signIn(DEMO_ACCOUNT, seeded.url);
    const get = async (path) => (await call("GET", path, { bearer, url: seeded.url })).body;
    const alerts = await get("/alerts");
    assert.deepEqual(alerts.map((a) => a.read), [false, true]);
    assert.equal((await call("POST", `/alerts/${alerts[0].id}/read`, { bearer, url: seeded.url })).body.read, true);
    assert.equal((await call("POST", `/alerts/${alerts[0].id}/read`, { bearer: await signIn(TEMPORARY_ACCOUNT, seeded.url), url: seeded.url })).status, 404);
    const schedules = await get("/schedules");
    assert.deepEqual(schedules.map((s) => [s.action, s.cadence]), [["crawl", "weekly"], ["performance-review", "30-days"]]);
    assert.ok(schedules.every((s) => Date.parse(s.nextRun) > Date.now() && s.lastRun));
    const entries = await get("/autopilot/recommendations?projectId=1");
    assert.deepEqual([...new Set(entries.map((e) => e.status))].sort(), ["approved", "measured", "pending", "published-draft", "rejected"]);
    assert.ok(entries.some((e) => e.status === "published-draft" && Date.parse(e.followUpAt) <= Date.now()));
    const reports = await get("/reports");
    assert.equal(reports.filter((r) => r.name.startsWith("SEO Autopilot cron — ")).length, 2);
    assert.equal(reports.filter((r) => r.name.startsWith("SEO Autopilot — ") && !r.content.includes("autopilot-data")).length, 1);
  } finally {
    await seeded.close();
  }
});
