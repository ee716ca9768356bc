// Daily rank tracking and the background scheduler end to end, signed in to the cloud-dev
// stand-in (reached through a route of the test, so nothing leaves the machine): the real binary
// in serve mode, a loopback page for an uptime monitor, and the browser's clock under the test's
// control so that the scheduler's next tick comes when the test moves the clock a minute on.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { forwardCloudToStandIn, launchChromium, markOnboarded, pageCommand as commandFromPage, startQuillon, stopQuillon } from "./support.mjs";

const kProject = "1"; // the demo account's "Demo Shop" on https://demo-shop.example
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let site;
let siteRequests = 0;
let cloud;
let bearer;
let app;
let appBase;
let root;
let dataDir;
let context;
let page;
const cloudPaths = [];
const commands = []; // [name, arguments] of every command the page sent

function startSite() {
  const server = http.createServer((req, res) => {
    siteRequests += 1;
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end("<html><head><title>Up</title></head><body>up</body></html>");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const pageCommand = async (name, args) => {
  const reply = await commandFromPage(page, name, args);
  assert.equal(reply.status, 200, `${name}: ${JSON.stringify(reply.body)}`);
  return reply.body;
};
const panel = () => page.getByRole("region", { name: "Daily rank tracking" });
const row = (keyword) => panel().getByRole("listitem").filter({ has: page.getByText(keyword, { exact: true }) });
const searchedPhrases = () => cloud.store.serpLog.map((entry) => entry.q);
const trackers = () => pageCommand("list_local_rank_trackers", { projectId: kProject, dueOnly: false });

// Waits for a condition that the page's background work makes true, checking every 200 ms.
async function eventually(what, check) {
  for (let attempt = 0; attempt < 150; attempt += 1) {
    if (await check()) return;
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
  assert.fail(`never: ${what}`);
}

// Moves the page's clock one scheduler period on, so that its interval fires once.
const nextTick = () => page.clock.fastForward("01:00");

async function shots(name) {
  for (const width of [1440, 700]) {
    await page.setViewportSize({ width, height: 1000 });
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(shotDir, `${name}-${width}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1440, height: 1000 });
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-rank-e2e-"));
  dataDir = join(root, "data");
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  site = await startSite();
  cloud = await startCloudDev({ port: 0 });
  const signIn = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  bearer = (await signIn.json()).token;
  const started = startQuillon({ QUILLON_DATA_DIR: dataDir, HOME: join(root, "home"), ALLOW_PRIVATE_OUTBOUND: "true" });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 }, timezoneId: "Europe/Warsaw" });
  await forwardCloudToStandIn(context, appBase, cloud.url);
  // Registered last, so it sees every request first; it only notes the cloud paths.
  await context.route("**/api/quillon/**", (route) => {
    const target = new URL(route.request().url());
    if (target.origin !== new URL(appBase).origin) cloudPaths.push(target.pathname.replace(/^\/api\/quillon/, ""));
    return route.fallback();
  });
  await context.route("**/ipc/**", (route) => {
    const request = route.request();
    commands.push([decodeURIComponent(new URL(request.url()).pathname.slice(5)), request.postDataJSON()]);
    return route.fallback();
  });
  await markOnboarded(context, [kProject]);
  await context.clock.install();
  page = await context.newPage();
  page.on("dialog", (dialog) => dialog.accept());
  await page.goto(appBase);
  await commandFromPage(page, "save_selected_project", { projectId: kProject });
  await page.evaluate((token) => {
    localStorage.setItem("quillon-token", token);
    localStorage.removeItem("quillon-active-view");
  }, bearer);
  await page.reload();
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  site?.close();
  await cloud?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("the scheduler and the rank tracker panel, signed in", async (t) => {
  await t.test("the first tick fetches the rules and leaves them encrypted in the data folder", async () => {
    await eventually("the rules were served", () => cloudPaths.includes("/seo/rules"));
    const cache = join(dataDir, "seo-audit-rules.cache");
    await eventually("the rule cache file exists", () => existsSync(cache));
    assert.ok(existsSync(join(dataDir, ".seo-audit-rules.key")));
    const bytes = readFileSync(cache);
    assert.ok(bytes.length > 28);
    assert.equal(bytes.includes("TITLE_MISSING"), false);
    assert.equal(bytes.includes("executionMode"), false);
    // The tick goes on to the selected project's monitors and due trackers (none yet).
    await eventually("the first tick listed the due trackers", () =>
      commands.some(([name, args]) => name === "list_local_rank_trackers" && args.projectId === kProject && args.dueOnly === true),
    );
  });

  await t.test("a monitor created by command alone is checked at the next tick, Monitoring closed", async () => {
    const monitorId = await pageCommand("create_local_monitor", {
      input: { projectId: kProject, name: "Up", url: `http://127.0.0.1:${site.address().port}/up`, expectedStatus: 200, intervalMinutes: 15, alertChannels: [] },
    });
    assert.equal(await page.getByRole("heading", { name: "Technical Monitoring" }).count(), 0);
    assert.deepEqual(await pageCommand("local_monitor_history", { monitorId }), []);
    await nextTick();
    await eventually("the monitor has its first snapshot", async () => (await pageCommand("local_monitor_history", { monitorId })).length === 1);
    const [snapshot] = await pageCommand("local_monitor_history", { monitorId });
    assert.equal(snapshot.status, 200);
    assert.equal(siteRequests, 1);
  });

  await t.test("three phrases for the project's domain are added and measured at once", async () => {
    await page.getByRole("group", { name: "Manage" }).getByRole("button", { name: "SEO AI Autopilot", exact: true }).click();
    await panel().getByText("0 keywords", { exact: true }).waitFor();
    // The project's domain stands in for an empty domain field, shown as its placeholder.
    await panel().getByPlaceholder("demo-shop.example").waitFor();
    await panel().getByText("Add keywords to start automated daily position history.").waitFor();
    await panel().getByLabel("Keywords to track").fill("seo audit, crawl budget; site map");
    await panel().getByRole("button", { name: "Add and check now" }).click();
    await panel().getByRole("status").filter({ hasText: "3 keywords added. The first measurement was requested now." }).waitFor();
    await panel().getByText("3 keywords", { exact: true }).waitFor();
    assert.equal(await panel().getByLabel("Keywords to track").inputValue(), "");
    assert.deepEqual(await row("seo audit").locator(".rank-tracker-position").innerText(), "#3");
    assert.equal(await row("seo audit").locator(".rank-tracker-movement").innerText(), "98 up");
    assert.equal(await row("crawl budget").locator(".rank-tracker-position").innerText(), "#38");
    assert.equal(await row("crawl budget").locator(".rank-tracker-movement").innerText(), "63 up");
    assert.equal(await row("site map").locator(".rank-tracker-position").innerText(), ">100");
    assert.equal(await row("site map").locator(".rank-tracker-movement").innerText(), "No change");
    assert.match(await row("seo audit").innerText(), /demo-shop\.example · us\/en · \d/);
    assert.deepEqual(searchedPhrases(), ["seo audit", "crawl budget", "site map"]);
    const stored = await trackers();
    assert.deepEqual(
      stored.map((tracker) => [tracker.keyword, tracker.domain, tracker.position, tracker.rankingUrl]),
      [
        ["site map", "demo-shop.example", 0, ""],
        ["crawl budget", "demo-shop.example", 38, "https://www.demo-shop.example/guides/crawl-budget"],
        ["seo audit", "demo-shop.example", 3, "https://demo-shop.example/services/seo-audit"],
      ],
    );
    await shots("rank-tracking");
  });

  await t.test("checking a phrase now adds a snapshot; deleting one removes its row", async () => {
    await row("seo audit").getByRole("button", { name: "Check seo audit now" }).click();
    await eventually("a second measurement", async () => (await trackers()).find((tracker) => tracker.keyword === "seo audit").previousPosition === 3);
    await row("seo audit").locator(".rank-tracker-movement", { hasText: "No change" }).waitFor();
    assert.equal(searchedPhrases().length, 4);

    await row("site map").getByRole("button", { name: "Delete site map" }).click();
    await panel().getByText("2 keywords", { exact: true }).waitFor();
    assert.equal(await row("site map").count(), 0);
    assert.deepEqual((await trackers()).map((tracker) => tracker.keyword), ["crawl budget", "seo audit"]);
  });

  await t.test("a due tracker is measured at the next tick", async () => {
    await pageCommand("create_local_rank_tracker", { projectId: kProject, keyword: "technical seo", domain: "demo-shop.example", country: "us", language: "en" });
    await nextTick();
    await eventually("the scheduler measured it", async () => (await trackers()).find((tracker) => tracker.keyword === "technical seo").position === 12);
    // Only the due one was looked up: the others were measured minutes ago.
    assert.deepEqual(searchedPhrases().slice(4), ["technical seo"]);
  });

  await t.test("after sign-out no further search is requested", async () => {
    await pageCommand("create_local_rank_tracker", { projectId: kProject, keyword: "log file analysis", domain: "demo-shop.example", country: "us", language: "en" });
    await page.getByRole("button", { name: "Open account menu" }).click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await page.getByRole("button", { name: "Sign in" }).waitFor();
    const before = searchedPhrases().length;
    for (let i = 0; i < 3; i += 1) await nextTick();
    await page.waitForTimeout(1500);
    assert.equal(searchedPhrases().length, before);
    assert.equal(searchedPhrases().includes("log file analysis"), false);
  });
});
