// SEO AI Autopilot, Schedules & Alerts and Content Refresh Experiments end to end, as the demo
// account meets them: the real binary in serve mode, a loopback fixture shop that is crawled
// first, Google connected on the cloud-dev stand-in (with its demo data) reached through a route
// of the test, so nothing leaves the machine. Switching Autopilot on, changing its cadence (also
// while the service refuses the new schedule), the scheduled audit that fills the queue, the
// approval gate through to the 14-day measurement, a crawl schedule and an alert, and a refresh
// experiment measured after release.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT, Store } from "../../cloud-dev/src/store.js";
import {
  cloudCaller,
  forwardCloudToStandIn,
  launchChromium,
  markOnboarded,
  pageCommand as commandFromPage,
  startQuillon,
  stopQuillon,
  viewScreenshots,
} from "./support.mjs";

const kProject = "1";
const kProperty = "sc-domain:demo-shop.example";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let site;
let siteBase;
let cloud;
let bearer;
let cloudCall;
let app;
let appBase;
let root;
let context;
let page;

const kWords = Array.from({ length: 320 }, (_, i) => ["trail", "comfort", "fit", "grip", "cushion", "stride"][i % 6]).join(" ");
const html = (path, title, heading) =>
  `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title>` +
  `<meta name="description" content="${title}: sizes, fit and care advice from the fixture shop team.">` +
  `<link rel="canonical" href="${siteBase}${path}"></head>` +
  `<body><h1>${heading}</h1><p>${kWords}</p>` +
  `<a href="/">Home</a> <a href="/shoes/running">Running shoes</a> <a href="/boots/hiking">Boots</a> <a href="/guides/sizing">Sizing</a></body></html>`;

// The sample shop: a home page and three linked pages.
function startSite() {
  const pages = {
    "/": ["Sample shop for trail and road runners", "Sample Shop"],
    "/shoes/running": ["Running shoes for every distance", "Running shoes"],
    "/boots/hiking": ["Waterproof hiking boots", "Hiking boots"],
    "/guides/sizing": ["Shoe size guide", "Size guide"],
  };
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    if (pages[path]) {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      return res.end(html(path, ...pages[path]));
    }
    res.writeHead(404, { "Content-Type": "text/plain" });
    res.end("not found");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const pageCommand = (name, args) => commandFromPage(page, name, args);
const nav = (view) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: view, exact: true });
const message = (text) => page.locator(".Autopilot__message").filter({ hasText: text });
// A queue entry by its title, matched in its own letter case.
const entry = (title) =>
  page.locator(".Autopilot__entry").filter({ has: page.getByRole("heading", { name: title, exact: true }) });
const autopilotSchedules = async () => (await cloudCall("GET", "/schedules")).filter((s) => s.action === "seo-autopilot");

const shots = (name) => viewScreenshots(page, shotDir, name);

async function openAutopilot() {
  await nav("Overview").click();
  await nav("SEO AI Autopilot").click();
  await page.getByRole("heading", { name: "SEO AI Autopilot", level: 1 }).waitFor();
  await page.getByText("Sources available: Crawler, GSC.", { exact: false }).waitFor();
}

async function chooseCadence(label) {
  await page.getByRole("button", { name: "Autopilot schedule" }).click();
  await page.getByRole("option", { name: label }).click();
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-autopilot-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  const store = new Store();
  store.demoData = true;
  cloud = await startCloudDev({ port: 0, store });
  const signIn = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  bearer = (await signIn.json()).token;
  cloudCall = cloudCaller(cloud.url, bearer);
  await cloudCall("PUT", `/projects/${kProject}`, { domain: siteBase });
  store.users.get(DEMO_ACCOUNT.email).google = { gsc: true, ga4: true, pending: false };
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home"), ALLOW_PRIVATE_OUTBOUND: "true" });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 } });
  await forwardCloudToStandIn(context, appBase, cloud.url);
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  await page.goto(appBase);
  await pageCommand("save_selected_project", { projectId: kProject });
  await pageCommand("save_project_google_properties", { projectId: kProject, gscProperty: kProperty, ga4Property: "properties/424242" });
  await page.evaluate((token) => localStorage.setItem("quillon-token", token), bearer);
  await page.reload();
  for (let i = 0; i < 100 && (await cloudCall("GET", "/settings")).gscProperty !== kProperty; i += 1) await page.waitForTimeout(100);

  // The shop is crawled before Autopilot is set up.
  await nav("Site Crawl").click();
  await page.getByRole("textbox", { name: "Start URL" }).fill(`${siteBase}/`);
  await page.getByRole("textbox", { name: "URL limit" }).fill("20");
  await page.getByRole("button", { name: "Start crawl" }).click();
  await page.getByRole("status").filter({ hasText: "Crawl completed" }).waitFor({ timeout: 60_000 });
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("the Autopilot opens full from its link, and switching it on schedules a weekly audit listed in Automation", async () => {
  await openAutopilot();
  await page.getByText("2 pending").waitFor();
  await page.getByRole("list", { name: "Autopilot runs" }).getByText(/^\d{4}-\d{2}-\d{2}$/).first().waitFor();
  await page.getByText("Autopilot is paused").waitFor();
  await shots("autopilot-off");

  await page.getByRole("switch", { name: /Autopilot off/ }).click();
  await message("Autopilot scheduled weekly. It will run automatically while the desktop app is active.").waitFor();
  await page.getByRole("switch", { name: /Autopilot on/ }).waitFor();
  await page.getByText("Autopilot is enabled").waitFor();
  const [schedule] = await autopilotSchedules();
  assert.deepEqual([schedule.projectId, schedule.name, schedule.cadence], [Number(kProject), "SEO Autopilot full audit", "weekly"]);

  await nav("Automation").click();
  await page.getByRole("heading", { name: "Schedules & Alerts", level: 1 }).waitFor();
  const row = page.getByRole("list", { name: "Active schedules" }).locator("li").filter({ hasText: "SEO Autopilot full audit" });
  await row.getByText(/^seo-autopilot · weekly · next .+/).waitFor();
});

test("a cadence change leaves one schedule, and when the service refuses the new one the old one stays on", async () => {
  await openAutopilot();
  await chooseCadence("Every day");
  await message("Autopilot scheduled daily.").waitFor();
  let schedules = await autopilotSchedules();
  assert.deepEqual(schedules.map((s) => s.cadence), ["daily"]);

  cloud.store.failScheduleCreate = true;
  try {
    await chooseCadence("Every month");
    await page.getByRole("alert").filter({ hasText: "Schedules are temporarily unavailable" }).waitFor();
    await page.getByRole("switch", { name: /Autopilot on/ }).waitFor();
    await page.getByRole("button", { name: "Autopilot schedule" }).filter({ hasText: "Every day" }).waitFor();
  } finally {
    cloud.store.failScheduleCreate = false;
  }
  schedules = await autopilotSchedules();
  assert.deepEqual(schedules.map((s) => [s.id, s.cadence]), [[schedules[0].id, "daily"]]);
  await shots("autopilot-on");
});

test("the due schedule's audit fills the queue, and an entry goes through approval, publishing and its 14-day measurement", async () => {
  const before = (await cloudCall("GET", `/autopilot/recommendations?projectId=${kProject}`)).length;
  const [schedule] = await autopilotSchedules();
  await cloudCall("POST", `/dev/schedules/${schedule.id}/due`);
  // The runner's next pass (every 30 s) runs the complete analysis, sends the proposals and
  // reports the run, which moves the schedule on.
  const runs = [];
  page.on("request", (request) => {
    if (request.method() === "POST" && new URL(request.url()).pathname.endsWith("/autopilot/runs")) runs.push(JSON.parse(request.postData()));
  });
  const notices = new Set();
  let ran = null;
  for (let i = 0; i < 600 && !ran; i += 1) {
    const shown = await page.locator(".global-notice__message").allInnerTexts();
    for (const text of shown) notices.add(text);
    ran = (await autopilotSchedules()).find((s) => s.id === schedule.id && s.lastRun);
    if (!ran) await page.waitForTimeout(300);
  }
  assert.ok(ran, [...notices].join(" | "));
  assert.ok(notices.has("SEO Autopilot started a scheduled audit for Demo Shop."), [...notices].join(" | "));
  assert.ok(Date.parse(ran.nextRun) > Date.now());
  assert.equal(runs.length, 1);
  assert.deepEqual([runs[0].projectId, runs[0].gscProperty, runs[0].summary.source], [1, kProperty, "scheduled GSC + local crawl"]);
  assert.equal(runs[0].summary.proposals, runs[0].recommendations.length);
  const entries = await cloudCall("GET", `/autopilot/recommendations?projectId=${kProject}`);
  assert.ok(entries.length > before, `${entries.length} entries`);
  const fresh = entries.slice(0, entries.length - before);
  assert.ok(fresh.every((e) => e.status === "pending"));
  const chosen = fresh[0];
  assert.equal(chosen.proposedUrl.startsWith(`${siteBase}/`), true, chosen.proposedUrl);
  assert.ok(chosen.evidence.some((line) => line.startsWith("First-party measurements: Demo Shop fitting-room panel · sample size 1280")));

  await openAutopilot();
  await page.getByText(`${2 + fresh.length} pending`).waitFor();
  // Today's run exports its stored report document unchanged.
  const today = page.getByRole("list", { name: "Autopilot runs" }).locator("li").filter({ hasText: new Date().toISOString().slice(0, 10) });
  const report = (await cloudCall("GET", "/reports")).find((r) => r.name === `SEO Autopilot cron — ${new Date().toISOString().slice(0, 10)}`);
  const [download] = await Promise.all([page.waitForEvent("download"), today.getByRole("button", { name: "Export report" }).click()]);
  assert.equal(download.suggestedFilename(), `demo-shop-seo-autopilot-${report.id}.html`);
  assert.equal(readFileSync(await download.path(), "utf8"), report.content);
  const card = entry(chosen.title);
  await card.getByRole("button", { name: "Approve" }).click();
  await message("Approved. An editable review document was created in Content.").waitFor();
  assert.equal((await cloudCall("GET", "/content")).filter((d) => d.recommendationId === chosen.id).length, 1);
  await card.getByText("Approved", { exact: true }).waitFor();
  await card.getByRole("button", { name: "Publish as draft" }).click();
  await message("CMS draft published after approval. A 14-day measurement window is scheduled.").waitFor();
  await card.getByText(/^Measure from /).waitFor();
  assert.equal(await card.getByRole("button", { name: "Measure outcome" }).count(), 0);
  await shots("autopilot-queue");

  await cloudCall("POST", `/dev/autopilot/recommendations/${chosen.id}/due`);
  await openAutopilot();
  await entry(chosen.title).getByRole("button", { name: "Measure outcome" }).click();
  await message("14-day outcome saved. Final measurement scheduled in 14 days.").waitFor();
  const measured = (await cloudCall("GET", `/autopilot/recommendations?projectId=${kProject}`)).find((e) => e.id === chosen.id);
  assert.equal(measured.status, "published-draft");
  assert.ok(measured.outcome.lastMeasured);
});

test("Automation adds an unlimited static crawl schedule and marks an alert read", async () => {
  await nav("Automation").click();
  await page.getByRole("heading", { name: "Schedules & Alerts", level: 1 }).waitFor();
  await page.getByRole("list", { name: "Notifications" }).locator("li").first().waitFor();
  await shots("automation-open");
  await page.getByRole("textbox", { name: "Name" }).fill("Unlimited shop crawl");
  await page.getByRole("button", { name: "Workflow" }).click();
  await page.getByRole("option", { name: "Crawl reminder" }).click();
  await page.getByRole("button", { name: "Scheduled crawl size" }).click();
  await page.getByRole("option", { name: "Unlimited" }).click();
  const sent = page.waitForRequest((request) => request.method() === "POST" && new URL(request.url()).pathname.endsWith("/schedules"));
  await page.getByRole("button", { name: "Add schedule" }).click();
  const body = JSON.parse((await sent).postData());
  assert.deepEqual([body.projectId, body.action, body.cadence, body.config], [1, "crawl", "30-days", { limit: 0, renderMode: "static" }]);
  const row = page.getByRole("list", { name: "Active schedules" }).locator("li").filter({ hasText: "Unlimited shop crawl" });
  await row.getByText(/^crawl · 30-days · next .+ · unlimited · static$/).waitFor();
  assert.equal(await page.getByRole("textbox", { name: "Name" }).inputValue(), "Unlimited shop crawl");

  const unread = page.getByRole("list", { name: "Notifications" }).locator("li").filter({ has: page.getByRole("button", { name: "Read" }) });
  assert.equal(await unread.count(), 1);
  await unread.getByRole("button", { name: "Read" }).click();
  await page.getByRole("list", { name: "Notifications" }).getByRole("button", { name: "Read" }).waitFor({ state: "detached" });
  assert.equal(await page.locator(".read-alert").count(), 2);
  await shots("automation-added");
});

test("Experiments start a refresh, keep the release date, and measure it after release", async () => {
  await nav("Experiments").click();
  await page.getByRole("heading", { name: "Content Refresh Experiments", level: 1 }).waitFor();
  await page.getByText(`GSC property: ${kProperty}.`, { exact: false }).waitFor();
  await page.getByRole("article").first().waitFor();
  const url = page.getByRole("textbox", { name: "Updated page URL" });
  const hypothesis = page.getByRole("textbox", { name: "Change hypothesis" });
  const date = page.getByLabel("Release date");
  await url.fill(`${siteBase}/boots/hiking`);
  await date.fill("2026-02-10");
  await hypothesis.fill("Added a waterproofing comparison table");
  await page.getByRole("button", { name: "Start experiment" }).click();
  const card = page.getByRole("article", { name: `${siteBase}/boots/hiking` });
  await card.waitFor();
  assert.equal(await url.inputValue(), "");
  assert.equal(await hypothesis.inputValue(), "");
  assert.equal(await date.inputValue(), "2026-02-10");
  await card.getByText("Added a waterproofing comparison table").waitFor();
  await card.getByText("0.0%").first().waitFor();
  await card.getByRole("button", { name: "Measure post-release" }).click();
  await card.getByRole("button", { name: "Refresh measurement" }).waitFor();
  await card.getByText(/^Last measured .+/).waitFor();
  await shots("experiments");
});
