// The Technical Monitoring view end to end, as a new user meets it: the real binary in serve mode,
// a loopback page that answers 200 and later 500, and a browser in a time zone far from UTC. The
// user finds Monitoring in the sidebar, adds the page, sees its status, latency and history,
// checks it again, and deletes it. The cloud service's API is answered inside the browser.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerCloudInBrowser, launchChromium, markOnboarded, pageCommand, startQuillon, stopQuillon } from "./support.mjs";

const kProject = "e2e-monitoring";
const kCloudApiPath = "/api/quillon";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let site;
let siteBase;
let siteStatus = 200;
let siteRequests = 0;
let app;
let appBase;
let root;
let context;
let page;

function startSite() {
  const server = http.createServer((req, res) => {
    siteRequests += 1;
    res.writeHead(siteStatus, { "Content-Type": "text/html; charset=utf-8" });
    res.end(`<html><head><title>Health</title></head><body>status ${siteStatus}</body></html>`);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function cloudReply(url) {
  const path = new URL(url).pathname.slice(kCloudApiPath.length);
  if (path === "/projects") return [{ id: kProject, name: "Monitoring Fixture", domain: siteBase }];
  if (path === "/auth/me") return { name: "Test User", email: "test@example.com" };
  if (path === "/settings") return {};
  if (path === "/health") return { ok: true };
  return [];
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-monitoring-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home"), ALLOW_PRIVATE_OUTBOUND: "true" });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 }, timezoneId: "Pacific/Auckland" });
  await answerCloudInBrowser(context, appBase, cloudReply, kCloudApiPath);
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  page.on("dialog", (dialog) => dialog.accept());
  await page.goto(appBase);
  await pageCommand(page, "save_selected_project", { projectId: kProject });
  await page.evaluate(() => {
    localStorage.setItem("quillon-token", "e2e-token");
    localStorage.removeItem("quillon-active-view");
  });
  await page.reload();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

const nav = (view) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: view, exact: true });
const kpi = (label) => page.getByRole("region", { name: label, exact: true });
const table = () => page.getByRole("region", { name: "Monitored pages" });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const notice = () => page.locator(".monitoring-page").getByRole("status");

test("a user adds a loopback page monitor, checks it and deletes it", async (t) => {
  await t.test("Monitoring is found in the sidebar's Manage group", async () => {
    const manage = page.getByRole("group", { name: "Manage" });
    await manage.getByRole("button", { name: "Monitoring", exact: true }).click();
    await page.getByRole("heading", { name: "Technical Monitoring" }).waitFor();
    await kpi("Overall status").getByText("No monitors configured").waitFor();
    assert.equal(await page.getByText("Monitoring history will appear after the first check.").count(), 1);
  });

  await t.test("the new monitor is created, checked at once and shown healthy", async () => {
    assert.notEqual(await page.evaluate(() => new Date().getTimezoneOffset()), 0);
    await page.getByRole("button", { name: "Add monitor" }).click();
    const drawer = page.getByRole("dialog", { name: "Add monitor" });
    await drawer.getByPlaceholder("https://example.com/health").fill(`${siteBase}/health`);
    await drawer.getByRole("button", { name: "Create monitor" }).click();
    await notice().filter({ hasText: "Monitor created. Its history is stored only on this device." }).waitFor();
    assert.equal(await drawer.count(), 0);
    const row = table().getByRole("row", { name: /127\.0\.0\.1/ });
    await row.getByText("200 OK").waitFor();
    assert.match(await row.innerText(), /\d+ ms/);
    await row.getByText("just now").waitFor();
    await kpi("Overall status").getByText("All systems operational").waitFor();
    await kpi("Active monitors").getByText("1 of 1 healthy").waitFor();
    await kpi("Uptime").getByText("100.00%").waitFor();
    await page.getByRole("region", { name: "Recent activity" }).getByText("Endpoint check passed").waitFor();
    assert.equal(await page.getByRole("img", { name: "Uptime and response time of the latest checks" }).count(), 1);
    assert.equal(siteRequests, 1);
    await page.screenshot({ path: join(shotDir, "monitoring-1440.png"), fullPage: true });
  });

  await t.test("a check of the page answering 500 needs attention, with its history kept", async () => {
    siteStatus = 500;
    const row = table().getByRole("row", { name: /127\.0\.0\.1/ });
    await row.getByRole("button", { name: "View" }).click();
    await row.getByText("500 Attention").waitFor();
    await kpi("Overall status").getByText("1 monitors need attention").waitFor();
    await kpi("Uptime").getByText("50.00%").waitFor();
    await page.getByRole("region", { name: "Evidence & incidents" }).getByText("evidence snapshots").waitFor();
    assert.match(await page.getByRole("region", { name: "Evidence & incidents" }).innerText(), /2\s+evidence snapshots/);
    const monitors = await pageCommand(page, "list_local_monitors", { projectId: kProject });
    const history = await pageCommand(page, "local_monitor_history", { monitorId: monitors.body[0].id });
    assert.deepEqual(
      history.body.map((check) => check.status),
      [500, 200],
    );
    await page.setViewportSize({ width: 700, height: 1000 });
    await pause(400); // the sidebar slides out below 760 px
    await page.screenshot({ path: join(shotDir, "monitoring-700.png"), fullPage: true });
    await page.setViewportSize({ width: 1440, height: 1000 });
  });

  await t.test("the monitor is deleted after the confirmation", async () => {
    await table().getByRole("button", { name: /^Delete / }).click();
    await table().getByText("No monitors match this view.").waitFor();
    const monitors = await pageCommand(page, "list_local_monitors", { projectId: kProject });
    assert.deepEqual(monitors.body, []);
  });

  await t.test("a reload opens Overview rather than Monitoring", async () => {
    await page.reload();
    await nav("Overview").waitFor();
    await page.locator('nav [aria-current="page"]').filter({ hasText: "Overview" }).waitFor();
    assert.equal(await page.getByRole("heading", { name: "Technical Monitoring" }).count(), 0);
  });
});
