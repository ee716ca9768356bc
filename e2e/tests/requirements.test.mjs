// The Requirements view end to end: the real binary in serve mode crawls a loopback fixture whose
// robots.txt shuts GPTBot out and two of whose pages lack a title; the view shows the failed
// requirement and the blocked crawler, and its findings land on the stored crawl. The cloud
// service's API is answered inside the browser, so no request leaves the machine. Last, the
// encrypted rule cache survives a restart of the binary.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerCloudInBrowser, installOpener, launchChromium, markOnboarded, openSession, pageCommand as commandFromPage, startQuillon, stopQuillon, waitForOpened } from "./support.mjs";

const kProject = "e2e-requirements";
const kCloudApiPath = "/api/quillon";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let site;
let siteBase;
let app;
let appBase;
let root;
let context;
let page;
let syncRequests = 0;

const kHome = `<html><head><title>Fixture home page for requirement checks</title><meta name="description" content="The fixture's home page."></head>
<body><h1>Fixture home</h1><a href="/a">A</a> <a href="/b">B</a></body></html>`;
const kUntitled = (name) => `<html><head></head><body><h1>Untitled ${name}</h1><a href="/">home</a></body></html>`;

function startSite() {
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const send = (status, type, body) => {
      res.writeHead(status, { "Content-Type": type });
      res.end(body);
    };
    if (path === "/robots.txt") return send(200, "text/plain", "User-agent: GPTBot\nDisallow: /\n");
    if (path === "/") return send(200, "text/html; charset=utf-8", kHome);
    if (path === "/a" || path === "/b") return send(200, "text/html; charset=utf-8", kUntitled(path.slice(1)));
    return send(404, "text/plain", "not found");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const dataDir = () => join(root, "data");

function startApp() {
  const started = startQuillon({
    QUILLON_DATA_DIR: dataDir(),
    HOME: join(root, "home"),
    ALLOW_PRIVATE_OUTBOUND: "true",
    QUILLON_OPENER: join(root, "opener.sh"),
  });
  app = started.app;
  return started.serving;
}

function cloudReply(url) {
  const path = new URL(url).pathname.slice(kCloudApiPath.length);
  if (path === "/projects") return [{ id: kProject, name: "Requirements Fixture", domain: siteBase }];
  if (path === "/auth/me") return { name: "Test User", email: "test@example.com" };
  if (path === "/settings") return {};
  if (path === "/health") return { ok: true };
  return [];
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-requirements-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  installOpener(root);
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  appBase = (await startApp()).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 } });
  await answerCloudInBrowser(context, appBase, cloudReply, kCloudApiPath);
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  page.on("request", (request) => {
    if (new URL(request.url()).pathname === "/ipc/sync_analysis_findings") syncRequests += 1;
  });
  await page.goto(appBase);
  await commandFromPage(page, "save_selected_project", { projectId: kProject });
  await page.evaluate(() => {
    localStorage.setItem("quillon-token", "e2e-token");
    localStorage.setItem("quillon-active-view", "Requirements");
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
const tileValue = (label) => page.getByRole("group", { name: label }).locator("strong").innerText();
const accessHeading = () => page.getByRole("heading", { name: "Indexer access" });
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

test("the Requirements view checks the newest crawl and the site's crawler access", async (t) => {
  await t.test("without crawls it asks for one and syncs nothing", async () => {
    await page.getByRole("heading", { name: "Requirements Engine" }).waitFor();
    await page.getByText("Run a crawl first.").waitFor();
    assert.equal(await tileValue("URL checks passed"), "0%");
    await pause(1500);
    assert.equal(syncRequests, 0);
  });

  await t.test("a crawl from Site Crawl stores three pages", async () => {
    await nav("Site Crawl").click();
    await page.getByRole("textbox", { name: "Start URL" }).fill(`${siteBase}/`);
    await page.getByRole("textbox", { name: "URL limit" }).fill("20");
    await page.getByRole("button", { name: "Start crawl" }).click();
    await page.getByRole("status").filter({ hasText: "Crawl completed" }).waitFor({ timeout: 60_000 });
  });

  await t.test("Requirements shows the failed title check and the blocked crawler", async () => {
    await nav("Requirements").click();
    const affected = page.getByRole("listitem", { name: "Descriptive title" }).getByRole("button", { name: "2 affected" });
    await affected.waitFor();
    await accessHeading().waitFor();
    await page.getByText(`${siteBase}/robots.txt · HTTP 200`).waitFor();
    assert.equal(await tileValue("blocked search/AI bots"), "1");
    const gptBot = page.getByRole("list", { name: "Crawler access" }).getByRole("listitem").filter({ hasText: "GPTBot" });
    assert.equal(await gptBot.innerText(), "GPTBot\nBlocked");
    const googlebot = page.getByRole("list", { name: "Crawler access" }).getByRole("listitem").filter({ hasText: "Googlebot" });
    assert.match(await googlebot.innerText(), /Allowed/);
    await page.getByText("No Sitemap declaration found in robots.txt.", { exact: false }).waitFor();

    await affected.click();
    const list = page.getByRole("region", { name: "Affected URLs: Descriptive title" });
    await list.getByText("Showing 2 of 2").waitFor();
    assert.deepEqual(await list.getByRole("listitem").allInnerTexts(), [`${siteBase}/a`, `${siteBase}/b`]);
    await page.screenshot({ path: join(shotDir, "requirements-view.png"), fullPage: true });
  });

  await t.test("the findings are synced once and land on the stored crawl", async () => {
    const end = Date.now() + 10_000;
    while (syncRequests === 0 && Date.now() < end) await pause(100);
    assert.equal(syncRequests, 1);
    const crawls = await commandFromPage(page, "list_crawls", { projectId: kProject });
    assert.equal(crawls.status, 200);
    const groups = crawls.body[0].issueGroups;
    const access = groups.find((group) => group.issueClass === "Requirements" && group.issueType === "Search and AI crawler access");
    assert.ok(access, JSON.stringify(groups.map((group) => group.issueType)));
    assert.deepEqual(access.urls, [`${siteBase}/robots.txt`]);
    const title = groups.find((group) => group.issueClass === "Requirements" && group.issueType === "Descriptive title");
    assert.deepEqual(title?.urls, [`${siteBase}/a`, `${siteBase}/b`]);
  });

  await t.test("reopening the view sends no second sync", async () => {
    await nav("Site Crawl").click();
    await page.getByRole("textbox", { name: "Start URL" }).waitFor();
    await nav("Requirements").click();
    await page.getByRole("listitem", { name: "Descriptive title" }).getByRole("button", { name: "2 affected" }).waitFor();
    await pause(1500);
    assert.equal(syncRequests, 1);
  });

  await t.test("official guidance opens in the system browser", async () => {
    await page.getByRole("listitem", { name: "Descriptive title" }).getByRole("button", { name: "Official guidance" }).click();
    assert.deepEqual(await waitForOpened(root), ["https://developers.google.com/search/docs/appearance/title-link"]);
  });

  await t.test("with the site gone, Recheck warns and shows no access panel", async () => {
    await new Promise((resolve) => site.close(resolve));
    site = null;
    await page.getByRole("button", { name: "Recheck" }).click();
    const notice = page.getByRole("alert").filter({ hasText: "Indexer access check could not be refreshed: " });
    await notice.waitFor({ timeout: 15_000 });
    assert.equal(await accessHeading().count(), 0);
    await page.getByRole("listitem", { name: "Descriptive title" }).getByRole("button", { name: "2 affected" }).waitFor();
    assert.equal(await tileValue("blocked search/AI bots"), "0");
    await page.screenshot({ path: join(shotDir, "requirements-access-failed.png"), fullPage: true });
  });
});

test("the rule cache is empty on a fresh folder, survives a restart encrypted and refuses what it cannot trust", async () => {
  const keyFile = join(dataDir(), ".seo-audit-rules.key");
  const cacheFile = join(dataDir(), "seo-audit-rules.cache");
  const send = async (session, origin, name, args) => {
    const response = await fetch(`${origin}/ipc/${name}`, { method: "POST", headers: { ...session.headers, "Content-Type": "application/json" }, body: JSON.stringify(args) });
    return { status: response.status, body: await response.json() };
  };
  // A fresh folder, driven without a signed-in page: the page's background scheduler would fill
  // the cache from the cloud service at once.
  await context.close();
  context = null;
  await stopQuillon(app);
  rmSync(dataDir(), { recursive: true, force: true });
  const fresh = await startApp();
  const freshSession = await openSession(fresh);
  const loaded = await send(freshSession, fresh.origin, "load_local_seo_rule_cache", {});
  assert.deepEqual(loaded, { status: 200, body: "" });
  assert.equal(existsSync(keyFile), false);

  const payload = JSON.stringify({ schemaVersion: 2, savedAt: Date.now(), rules: [{ code: "TITLE", name: "Titre trop court — é, ü, ñ" }] });
  assert.equal((await send(freshSession, fresh.origin, "save_local_seo_rule_cache", { payload })).status, 200);
  assert.equal(statSync(cacheFile).size, Buffer.byteLength(payload) + 28);
  assert.equal(statSync(keyFile).size, 32);
  assert.equal(statSync(keyFile).mode & 0o777, 0o600);

  await stopQuillon(app);
  const serving = await startApp();
  const session = await openSession(serving);
  const load = () => send(session, serving.origin, "load_local_seo_rule_cache", {});
  assert.deepEqual(await load(), { status: 200, body: payload });

  const tooLarge = await send(session, serving.origin, "save_local_seo_rule_cache", { payload: "a".repeat(4_194_305) });
  assert.deepEqual(tooLarge, { status: 400, body: "SEO rule cache exceeds the 4 MB safety limit" });
  assert.deepEqual(await load(), { status: 200, body: payload });

  const sealed = readFileSync(cacheFile);
  sealed[sealed.length - 1] ^= 0x01;
  writeFileSync(cacheFile, sealed);
  assert.deepEqual(await load(), { status: 400, body: "Decrypt SEO rule cache" });

  writeFileSync(keyFile, Buffer.alloc(31, 7));
  rmSync(cacheFile);
  assert.deepEqual(await load(), { status: 200, body: "" });
  const refused = await send(session, serving.origin, "save_local_seo_rule_cache", { payload });
  assert.deepEqual(refused, { status: 400, body: "SEO rule cache key has an invalid length" });
});
