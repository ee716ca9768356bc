// The Help view, the notifications bell and scheduled crawls in Debian's Chromium against the real
// binary in serve mode, the cloud stand-in and a loopback fixture site, as a new user meets them.
// The build's service address is answered by this test's own stand-in on a free port, forwarded
// from the browser, so that other browser tests may run at the same time.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { feedsOf } from "../../cloud-dev/src/routes/accountFeeds.js";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { installOpener, launchChromium, markOnboarded, pageCommand, startQuillon, stopQuillon, waitForOpened } from "./support.mjs";

const kCloudApiPath = "/api/quillon";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let app;
let appUrl;
let cloud;
let cloudUp = false;
let site;
let siteBase;
let root;
let context;
let page;

// Five pages that link to each other.
function startSite() {
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const match = /^\/(?:p(\d))?$/.exec(path);
    if (!match || Number(match[1] ?? 0) > 4) {
      res.writeHead(404, { "Content-Type": "text/plain" });
      return res.end("not found");
    }
    const links = [1, 2, 3, 4].map((n) => `<a href="/p${n}">Page ${n}</a>`).join(" ");
    res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
    res.end(`<html><head><title>Fixture ${path}</title></head><body><h1>Fixture</h1>${links}</body></html>`);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}


before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-help-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  installOpener(root);
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  cloud = await startCloudDev({ port: 0 });
  cloudUp = true;
  const started = startQuillon({
    QUILLON_DATA_DIR: join(root, "data"),
    HOME: join(root, "home"),
    ALLOW_PRIVATE_OUTBOUND: "true",
    QUILLON_OPENER: join(root, "opener.sh"),
  });
  app = started.app;
  appUrl = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 900 } });
  // The demo project and the fixture's project (the second one the stand-in hands out) have been
  // through the first-run wizard.
  await markOnboarded(context, ["1", "2"]);
  const appOrigin = new URL(appUrl).origin;
  await context.route("**/*", async (route) => {
    const target = new URL(route.request().url());
    if (target.origin !== appOrigin && target.pathname.startsWith(`${kCloudApiPath}/`)) {
      // A stopped stand-in is a refused connection, as an unreachable service is.
      if (!cloudUp) return route.abort("connectionrefused");
      try {
        const path = target.pathname.slice(kCloudApiPath.length);
        const response = await route.fetch({ url: cloud.url + path + target.search });
        return route.fulfill({ response, headers: { ...response.headers(), "access-control-allow-origin": "*" } });
      } catch {
        return route.abort("connectionrefused");
      }
    }
    if (target.hostname === "127.0.0.1") return route.continue();
    return route.abort();
  });
  page = await context.newPage();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

const notice = () => page.getByRole("alert");
const bell = () => page.getByRole("banner").getByRole("button", { name: /^Notifications/ });
const panel = () => page.getByRole("region", { name: "Notifications panel" });
const sessionToken = () => page.evaluate(() => localStorage.getItem("quillon-token"));

async function serviceCall(method, path, body) {
  const response = await fetch(cloud.url + path, {
    method,
    headers: { Authorization: `Bearer ${await sessionToken()}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  assert.equal(response.status, 200, `${method} ${path}`);
  return response.json();
}

describe("help, notifications and scheduled crawls", () => {
  test("a new user signs in and opens Help from the top bar; search finds a topic by its article", async () => {
    await page.goto(appUrl);
    await page.getByLabel("Email address").fill(DEMO_ACCOUNT.email);
    await page.getByLabel("Password").fill(DEMO_ACCOUNT.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
    await page.getByRole("button", { name: "Current project" }).click();
    await page.getByRole("option", { name: /Demo Shop/ }).click();
    await page.getByRole("banner").getByRole("button", { name: "Help" }).click();
    await page.getByRole("heading", { name: "How can we help?", level: 1 }).waitFor();
    const topics = page.getByRole("list", { name: "Help topics" }).getByRole("button");
    assert.equal(await topics.count(), 6);
    await page.screenshot({ path: join(shotDir, "help-start.png"), fullPage: true });
    // "orphans" occurs only in the body of the links article.
    await page.getByLabel("Search help articles").fill("orphans");
    await page.waitForFunction(() => document.querySelectorAll(".help-topic-card").length === 1);
    assert.match(await topics.first().textContent(), /Links and redirects/);
    await topics.first().click();
    await page.getByRole("heading", { name: "Keep your internal links healthy", level: 1 }).waitFor();
    await page.getByText("What should I know about Links and redirects?").waitFor();
    await page.screenshot({ path: join(shotDir, "help-topic.png"), fullPage: true });
  });

  test("with the stand-in stopped, Help opens again from the cache", async () => {
    const store = cloud.store;
    cloudUp = false;
    await cloud.close();
    await page.reload();
    await page.getByRole("heading", { name: "How can we help?", level: 1 }).waitFor();
    assert.equal(await page.getByRole("list", { name: "Help topics" }).getByRole("button").count(), 6);
    const cached = await pageCommand(page, "load_help_center_cache", { cacheKey: "help-center:v1" });
    assert.equal(cached.status, 200);
    assert.equal(cached.body.content.title, "How can we help?");
    // The same accounts and sessions come back with the stand-in.
    cloud = await startCloudDev({ port: 0, store });
    cloudUp = true;
  });

  test("the contact form refuses a short subject and message, then sends", async () => {
    await page.reload();
    await page.getByRole("button", { name: "Contact support" }).click();
    const dialog = page.getByRole("dialog", { name: "Contact support" });
    await dialog.getByText("We will reply to the email address on your account.", { exact: false }).waitFor();
    await dialog.getByLabel("Subject").fill("ab");
    await dialog.getByRole("button", { name: "Send message" }).click();
    await dialog.getByText("Subject must have at least 3 characters.").waitFor();
    await dialog.getByLabel("Subject").fill("Crawl question");
    await dialog.getByLabel("Message").fill("123456789");
    await dialog.getByRole("button", { name: "Send message" }).click();
    await dialog.getByText("Message must have at least 10 characters. Current length: 9.").waitFor();
    await page.screenshot({ path: join(shotDir, "help-contact.png") });
    await dialog.getByLabel("Message").fill("The crawl stops at 500 URLs.");
    await dialog.getByRole("button", { name: "Send message" }).click();
    await dialog.getByText("Message sent. Support will reply by email.").waitFor();
    const user = cloud.store.users.get(DEMO_ACCOUNT.email);
    assert.deepEqual(feedsOf(user).supportMessages.map((m) => m.subject), ["Crawl question"]);
    await dialog.getByRole("button", { name: "Close support form" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  test("the bell counts three unread; mark all; an http link opens nothing, an https one reaches the opener", async () => {
    await bell().and(page.getByRole("button", { name: "Notifications, 3 unread" })).waitFor();
    await bell().click();
    await panel().getByText("3 unread").waitFor();
    await page.screenshot({ path: join(shotDir, "notifications-panel.png") });
    await panel().getByRole("button", { name: "Mark all as read" }).click();
    await panel().getByText("You're all caught up").waitFor();
    assert.equal(await bell().getAttribute("aria-label"), "Notifications");

    await panel().getByRole("button", { name: /^Legacy status page/ }).click();
    await notice().filter({ hasText: "Not allowed to open url http://status.quillon.example/" }).waitFor();
    await panel().getByRole("button", { name: /^Release notes/ }).click();
    assert.deepEqual(await waitForOpened(root), ["https://quillon.example/releases"]);
    // The panel stays open for an outside link; an "app:" link switches the view and closes it.
    await panel().getByRole("button", { name: /^Weekly crawl report ready/ }).click();
    await page.getByRole("heading", { name: "Reports", level: 1 }).waitFor();
    await panel().waitFor({ state: "detached" });
  });

  test("a due crawl schedule for the fixture's project runs, is recorded by the stand-in and its crawl is listed", async () => {
    const project = await serviceCall("POST", "/projects", { name: "Fixture Site", domain: siteBase });
    const schedule = await serviceCall("POST", "/schedules", {
      projectId: project.id,
      name: "Nightly crawl",
      cadence: "daily",
      action: "crawl",
      config: { limit: 10, renderMode: "html" },
      nextRun: new Date(Date.now() - 60_000).toISOString(),
    });
    // The runner ticks when it mounts: a reload is the quickest way there.
    await page.reload();
    await notice().filter({ hasText: "Scheduled crawl started for Fixture Site." }).waitFor({ timeout: 20_000 });
    await notice().filter({ hasText: "Scheduled crawl for Fixture Site is complete and saved locally." }).waitFor({ timeout: 60_000 });
    await page.screenshot({ path: join(shotDir, "schedule-complete.png") });
    const [recorded] = feedsOf(cloud.store.users.get(DEMO_ACCOUNT.email)).schedules;
    assert.equal(recorded.id, schedule.id);
    assert.equal(recorded.runs.length, 1);
    assert.ok(Date.parse(recorded.nextRun) > Date.now());
    const crawls = await pageCommand(page, "list_crawls", { projectId: String(project.id) });
    assert.equal(crawls.status, 200);
    assert.equal(crawls.body.length, 1);
    assert.equal(crawls.body[0].urlCount, 5);
    // The Site Crawl view of the project lists it as a stored crawl.
    await page.getByRole("button", { name: "Current project" }).click();
    await page.getByRole("option", { name: /Fixture Site/ }).click();
    await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Site Crawl" }).click();
    await page.getByRole("region", { name: "Crawl history" }).getByRole("button", { name: "Stored crawl" }).click();
    await page.getByRole("option", { name: /5 URLs/ }).waitFor();
    await page.screenshot({ path: join(shotDir, "schedule-crawl-listed.png") });
  });
});
