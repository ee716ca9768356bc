// Two accounts on one computer, end to end: the real binary in serve mode, the cloud stand-in
// (cloud-dev) for sign-in and project lists, and a fixture site on loopback. One account's stored
// crawls stay out of sight of the next account to sign in, while they stay on the computer for
// their owner.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT, Store } from "../../cloud-dev/src/store.js";
import { launchChromium, markOnboarded, pageCommand as commandFromPage, startQuillon, stopQuillon } from "./support.mjs";

const kCloudApiPath = "/api/quillon";
const kSecond = { email: "second@quillon.test", password: "Second-account-2026", name: "Second Analyst" };
const kPages = 6;
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let site;
let siteBase;
let cloud;
let ownerProject;
let app;
let appBase;
let root;
let context;
let page;

function startSite() {
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const links = Array.from({ length: kPages }, (_, i) => `<a href="/p${i + 1}">Page ${i + 1}</a>`).join(" ");
    if (path === "/" || /^\/p\d+$/.test(path)) {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      return res.end(`<html><head><title>Owner page ${path}</title></head><body>${links}</body></html>`);
    }
    res.writeHead(404, { "Content-Type": "text/plain" });
    res.end("not found");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-accounts-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  const store = new Store();
  ownerProject = store.addProject(store.users.get(DEMO_ACCOUNT.email), { name: "Owner Site", domain: siteBase });
  // The second account has a website of its own (never selected here), so that both accounts are
  // past the first-run wizard.
  const second = store.addUser(kSecond, { role: "Analyst", mustChangePassword: false });
  const secondProject = store.addProject(second, { name: "Second Site", domain: "https://second.example" });
  cloud = await startCloudDev({ port: 0, store });

  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: root, ALLOW_PRIVATE_OUTBOUND: "true" });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 900 } });
  // The build's service address is answered by this test's own stand-in on its free port.
  await context.route("**/*", async (route) => {
    const request = route.request();
    const target = new URL(request.url());
    if (target.origin !== new URL(appBase).origin && target.pathname.startsWith(`${kCloudApiPath}/`)) {
      const forwarded = cloud.url + target.pathname.slice(kCloudApiPath.length) + target.search;
      const response = await route.fetch({ url: forwarded });
      return route.fulfill({ response, headers: { ...response.headers(), "access-control-allow-origin": "*" } });
    }
    if (target.hostname === "127.0.0.1") return route.continue();
    return route.abort();
  });
  await markOnboarded(context, [store.users.get(DEMO_ACCOUNT.email).projects[0].id, secondProject.id]);
  page = await context.newPage();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

const switcher = () => page.getByRole("button", { name: "Current project" });

async function signIn(account) {
  await page.getByLabel("Email address").fill(account.email);
  await page.getByLabel("Password").fill(account.password);
  await page.getByRole("button", { name: "Sign in" }).click();
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
}

async function signOut() {
  await page.getByRole("button", { name: "Open account menu" }).click();
  await page.getByRole("menuitem", { name: "Sign out" }).click();
  await page.getByRole("button", { name: "Sign in" }).waitFor();
}

async function openSiteCrawl() {
  await page.getByRole("button", { name: "Site Crawl" }).click();
  await page.getByRole("heading", { name: "Site Crawl", level: 1 }).waitFor();
}

test("a second account sees none of the first account's crawls", async (t) => {
  await t.test("a failed sign-in's message goes when the reset form opens", async () => {
    await page.goto(appBase);
    await page.getByLabel("Email address").fill(DEMO_ACCOUNT.email);
    await page.getByLabel("Password").fill("not the password");
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByRole("alert").filter({ hasText: "Invalid email or password" }).waitFor();
    await page.getByRole("button", { name: "Forgot password?" }).click();
    await page.getByRole("heading", { name: "Reset your password." }).waitFor();
    assert.equal(await page.getByRole("alert").count(), 0);
    await page.getByRole("button", { name: "Back to sign in" }).click();
  });

  await t.test("the owner crawls their project's site", async () => {
    await signIn(DEMO_ACCOUNT);
    await switcher().click();
    await page.getByRole("option", { name: /Owner Site/ }).click();
    await openSiteCrawl();
    assert.equal(await page.getByRole("textbox", { name: "Start URL" }).inputValue(), `${siteBase}/`);
    await page.getByRole("button", { name: "Start crawl" }).click();
    await page.getByRole("status").filter({ hasText: "Crawl completed" }).waitFor({ timeout: 60_000 });
    await page.waitForFunction((n) => document.querySelector(".app-table__range")?.textContent === `1–${n} of ${n}`, kPages + 1, { timeout: 20_000 });
    const views = await commandFromPage(page, "list_crawl_views", { projectId: String(ownerProject.id) });
    assert.equal(views.body.length, 1);
  });

  await t.test("signing out forgets the selected project", async () => {
    await signOut();
    const stored = await commandFromPage(page, "load_selected_project", {});
    assert.ok(stored.body === null || stored.body === "", JSON.stringify(stored.body));
  });

  await t.test("the second account has none of the owner's projects and no crawl to see", async () => {
    await signIn(kSecond);
    await openSiteCrawl();
    await page.getByText("Select a project to crawl its site.").waitFor();
    assert.equal(await page.locator(".app-table").count(), 0);
    assert.equal(await switcher().textContent(), "Select a project");
    await switcher().click();
    assert.equal(await page.getByRole("option", { name: /Owner Site/ }).count(), 0);
    await page.keyboard.press("Escape");
  });

  await t.test("a stored selection of a project the account cannot see is ignored", async () => {
    await commandFromPage(page, "save_selected_project", { projectId: String(ownerProject.id) });
    await page.reload();
    await page.getByRole("heading", { name: "Site Crawl", level: 1 }).waitFor();
    await page.getByText("Select a project to crawl its site.").waitFor();
    assert.equal(await page.locator(".app-table").count(), 0);
    assert.equal(await page.getByText(siteBase).count(), 0);
    assert.equal(await switcher().textContent(), "Select a project");
    await page.screenshot({ path: join(shotDir, "site-crawl-second-account.png") });
  });

  await t.test("signing out at 700 pixels leaves no navigation scrim behind", async () => {
    await page.setViewportSize({ width: 700, height: 900 });
    await page.getByRole("button", { name: "Open navigation" }).click();
    await page.locator(".scrim").waitFor();
    await signOut();
    await signIn(DEMO_ACCOUNT);
    assert.equal(await page.locator(".scrim").count(), 0);
    assert.ok(await page.evaluate(() => document.querySelector(".sidebar").getBoundingClientRect().right <= 0));
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  await t.test("the owner, signed in again, still has the crawl", async () => {
    await switcher().click();
    await page.getByRole("option", { name: /Owner Site/ }).click();
    await openSiteCrawl();
    await page.waitForFunction((n) => document.querySelector(".app-table__range")?.textContent === `1–${n} of ${n}`, kPages + 1, { timeout: 20_000 });
  });
});
