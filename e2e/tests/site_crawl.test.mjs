// The Site Crawl view end to end: the real binary in serve mode crawls a fixture site served by
// this test on loopback, driven through Debian's Chromium. The cloud service's API is answered
// inside the browser with canned replies, so no request leaves the machine and no stand-in is needed.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { installOpener, launchChromium, markOnboarded, pageCommand as commandFromPage, startQuillon, stopQuillon, waitForOpened } from "./support.mjs";

const kPages = 29;
const kProject = "e2e-site";
// The cloud API's path; its origin is a build setting, so any origin but the app's own counts.
const kCloudApiPath = "/api/quillon";

let site;
let siteBase;
let app;
let appBase;
let root;
let exportDir;
let context;
let page;
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

// Home links to /p1../p29 and to /missing (404). Even pages carry an H1, odd ones do not, so the
// H1 tab's "Missing H1" issue holds the 15 odd pages. Each page answers after a short pause, so
// the crawl runs long enough to be watched.
function startSite() {
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const send = (status, type, body) =>
      setTimeout(() => {
        res.writeHead(status, { "Content-Type": type });
        res.end(body);
      }, 120);
    if (path === "/") {
      const links = Array.from({ length: kPages }, (_, i) => `<a href="/p${i + 1}">Page ${i + 1}</a>`).join(" ");
      return send(200, "text/html; charset=utf-8", `<html><head><title>Fixture home</title></head><body><h1>Home</h1>${links} <a href="/missing">gone</a></body></html>`);
    }
    const match = /^\/p(\d+)$/.exec(path);
    if (match && Number(match[1]) >= 1 && Number(match[1]) <= kPages) {
      const n = Number(match[1]);
      const heading = n % 2 === 0 ? `<h1>Heading ${n}</h1>` : "";
      const words = Array.from({ length: n * 3 }, (_, i) => `word${i}`).join(" ");
      return send(200, "text/html; charset=utf-8", `<html><head><title>Fixture page ${n}</title></head><body>${heading}<p>${words}</p><a href="/">home</a></body></html>`);
    }
    return send(404, "text/plain", "not found");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function startApp() {
  const started = startQuillon({
    QUILLON_DATA_DIR: join(root, "data"),
    HOME: join(root, "home"),
    ALLOW_PRIVATE_OUTBOUND: "true",
    // The system opener stand-in: records each file it is asked to open.
    QUILLON_OPENER: join(root, "opener.sh"),
  });
  app = started.app;
  return (await started.serving).url;
}

function pageCommand(name, args) {
  return commandFromPage(page, name, args);
}

// Canned replies of the cloud service for what the frame asks at start.
function cloudReply(url) {
  const path = new URL(url).pathname.slice(kCloudApiPath.length);
  if (path === "/projects") return [{ id: kProject, name: "Fixture Site", domain: "127.0.0.1" }];
  if (path === "/auth/me") return { name: "Test User", email: "test@example.com" };
  if (path === "/settings") return {};
  if (path === "/health") return { ok: true };
  return [];
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-crawl-e2e-"));
  exportDir = join(root, "exports");
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  installOpener(root);
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  appBase = await startApp();
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 920 } });
  await context.route("**/*", (route) => {
    const url = route.request().url();
    const target = new URL(url);
    if (target.origin !== new URL(appBase).origin && target.pathname.startsWith(`${kCloudApiPath}/`)) {
      return route.fulfill({ status: 200, contentType: "application/json", headers: { "Access-Control-Allow-Origin": "*" }, body: JSON.stringify(cloudReply(url)) });
    }
    if (target.hostname === "127.0.0.1") return route.continue();
    return route.abort();
  });
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  await page.goto(appBase);
  await pageCommand("save_selected_project", { projectId: kProject });
  await pageCommand("save_project_export_settings", { projectId: kProject, saveToDirectory: true, directory: exportDir });
  await page.evaluate(() => {
    localStorage.setItem("quillon-token", "e2e-token");
    localStorage.setItem("quillon-active-view", "Site Crawl");
  });
  await page.reload();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

const table = () => page.getByRole("table");

async function waitUntil(check, timeout = 10_000) {
  const end = Date.now() + timeout;
  while (!check()) {
    if (Date.now() > end) throw new Error("timed out waiting");
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
const rangeText = () => page.locator(".app-table__range").innerText();

test("a crawl runs live and ends as a stored crawl that can be filtered, sorted, paged, inspected and exported", async (t) => {

  await t.test("start a crawl with a limit and settings", async () => {
    await page.getByRole("textbox", { name: "Start URL" }).fill(`${siteBase}/`);
    await page.getByRole("textbox", { name: "URL limit" }).fill("100");
    await page.getByRole("button", { name: "Crawl settings" }).click();
    await page.getByRole("textbox", { name: "Concurrency" }).fill("1");
    await page.getByRole("button", { name: "Start crawl" }).click();
  });

  await t.test("progress and live rows show while it runs", async () => {
    await page.getByRole("status").filter({ hasText: "Crawl running" }).waitFor({ timeout: 15_000 });
    await table().getByRole("cell", { name: `${siteBase}/`, exact: true }).waitFor({ timeout: 15_000 });
    const crawled = Number(await page.getByRole("progressbar", { name: "Crawled share" }).getAttribute("aria-valuenow"));
    assert.ok(crawled >= 0 && crawled <= 100, String(crawled));
  });

  await t.test("the stored crawl opens with its tabs and counts", async () => {
    await page.getByRole("status").filter({ hasText: "Crawl completed" }).waitFor({ timeout: 60_000 });
    const internal = page.getByRole("tab", { name: /^Internal, \d+ URLs/ });
    await internal.waitFor();
    assert.equal(await internal.getAttribute("aria-selected"), "true");
    const count = Number(/^Internal\s*(\d+)/.exec(await internal.textContent())?.[1]);
    assert.equal(count, kPages + 2); // home, the pages and the missing page
    await page.waitForFunction((n) => document.querySelector(".app-table__range")?.textContent === `1–25 of ${n}`, count);
  });

  await t.test("a tab and one of its issues filter the table", async () => {
    await page.getByRole("tab", { name: /^H1, \d+ URLs/ }).click();
    await page.getByRole("button", { name: "Issue filter" }).click();
    await page.getByRole("listbox", { name: "Issue filter" }).waitFor();
    const options = await page.getByRole("option").allTextContents();
    assert.ok(options.includes("Missing H1 (15)"), options.join(" | "));
    await page.getByRole("option", { name: "Missing H1 (15)" }).click();
    await page.waitForFunction(() => document.querySelector(".app-table__range")?.textContent === "1–15 of 15");
    assert.equal(await table().getByRole("cell", { name: `${siteBase}/p2`, exact: true }).count(), 0);
    assert.equal(await table().getByRole("cell", { name: `${siteBase}/p3`, exact: true }).count(), 1);
  });

  await t.test("search narrows the Internal tab", async () => {
    await page.getByRole("tab", { name: /^Internal, \d+ URLs/ }).click();
    await page.getByRole("searchbox", { name: "Search table" }).fill("/p2");
    await page.waitForFunction(() => document.querySelector(".app-table__range")?.textContent === "1–11 of 11");
    await page.getByRole("searchbox", { name: "Search table" }).fill("");
  });

  await t.test("sorting by address descending puts /p9 first", async () => {
    await page.getByRole("button", { name: "Sort by Address" }).click();
    await page.getByRole("button", { name: "Sort by Address, currently ascending" }).click();
    await page.getByRole("button", { name: "Sort by Address, currently descending" }).waitFor();
    await page.waitForFunction(
      (url) => document.querySelector(".app-table__table tbody tr td")?.textContent === url,
      `${siteBase}/p9`,
    );
  });

  await t.test("the next page shows the rest", async () => {
    await page.getByRole("button", { name: "Next page" }).click();
    await page.waitForFunction((n) => document.querySelector(".app-table__range")?.textContent === `26–${n} of ${n}`, kPages + 2);
    assert.equal(await page.getByRole("button", { name: "Next page" }).isDisabled(), true);
    await page.getByRole("button", { name: "Previous page" }).click();
  });

  await t.test("a saved segment narrows the rows of the page, and a bad one is refused", async () => {
    const bodyRows = () => page.locator(".app-table__table tbody tr");
    const newSegment = async (name, operator, value) => {
      await page.getByRole("button", { name: "New segment" }).click();
      const form = page.getByRole("dialog", { name: "New segment" });
      await form.getByRole("textbox", { name: "Segment name" }).fill(name);
      await form.getByRole("button", { name: "Segment operator" }).click();
      await page.getByRole("option", { name: operator, exact: true }).click();
      await form.getByRole("textbox", { name: "Segment value" }).fill(value);
      await form.getByRole("button", { name: "Save segment" }).click();
      return form;
    };
    const bad = await newSegment("Broken", "regex", "(p");
    await bad.getByRole("alert").filter({ hasText: "Invalid segment regex: missing ): (p" }).waitFor();
    await bad.getByRole("button", { name: "Close" }).click();

    await newSegment("Twenties", "contains", "/P2");
    await page.getByRole("button", { name: "Segment", exact: true }).click();
    await page.getByRole("option", { name: /^Twenties/ }).click();
    // Page 1, address descending: /p29 … /p20 and /p2.
    await page.waitForFunction(() => document.querySelectorAll(".app-table__table tbody tr").length === 11);
    assert.equal(await table().getByRole("cell", { name: `${siteBase}/p2`, exact: true }).count(), 1);
    await page.getByRole("button", { name: "Delete segment" }).click();
    await page.waitForFunction(() => document.querySelectorAll(".app-table__table tbody tr").length === 25);
    assert.equal(await bodyRows().count(), 25);
    const left = await pageCommand("list_crawl_segments", { projectId: kProject });
    assert.deepEqual(left.body, []);
  });

  await t.test("a row opens in the inspector with its live fetch", async () => {
    await table().getByRole("cell", { name: `${siteBase}/p2`, exact: true }).click();
    const drawer = page.getByRole("dialog", { name: "Fixture page 2" });
    await drawer.waitFor();
    await drawer.getByRole("region", { name: "Redirect chain (1)" }).waitFor({ timeout: 40_000 });
    await drawer.getByText(`200 · ${siteBase}/p2`).waitFor();
    await drawer.getByRole("tab", { name: "Source HTML" }).click();
    await drawer.getByText("Heading 2", { exact: false }).waitFor();
    await drawer.getByRole("button", { name: "Close inspector" }).click();
    await drawer.waitFor({ state: "detached" });
  });

  await t.test("the signed-in view at 1440 and 700 pixels keeps the design tokens", async () => {
    const style = (selector, property) =>
      page.evaluate(([sel, prop]) => getComputedStyle(document.querySelector(sel))[prop], [selector, property]);
    await page.setViewportSize({ width: 1440, height: 920 });
    await page.evaluate(() => document.fonts.ready);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: join(shotDir, "site-crawl-1440.png") });
    assert.match(await style("body", "fontFamily"), /^Manrope/);
    assert.equal(await style("body", "backgroundColor"), "rgb(6, 16, 12)");
    assert.equal(await style("body", "color"), "rgb(234, 244, 239)");
    assert.equal(await style(".sidebar", "width"), "242px");
    assert.equal(await style(".crawl-tab.active", "borderBottomColor"), "rgb(53, 223, 156)");
    assert.equal(await style(".crawl-tab.active", "color"), "rgb(75, 226, 164)");
    assert.equal(await style(".crawl-status--ok", "color"), "rgb(61, 221, 156)");
    assert.equal(await style(".page-header h1", "fontSize"), "30px");

    await page.setViewportSize({ width: 700, height: 920 });
    await page.waitForFunction(() => document.querySelector(".sidebar").getBoundingClientRect().right <= 0);
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.screenshot({ path: join(shotDir, "site-crawl-700.png") });
    assert.equal(await page.evaluate(() => document.querySelector(".content-wrap").getBoundingClientRect().left), 0);
    assert.equal(await style(".page-header", "flexDirection"), "column");
    // The page itself never scrolls sideways; wide parts (tabs, table) scroll inside their own boxes.
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 700));
    await page.setViewportSize({ width: 1440, height: 920 });
  });

  await t.test("the table exports as CSV into the project's folder", async () => {
    await page.getByRole("button", { name: "Export table" }).click();
    await page.getByRole("menuitem", { name: "CSV" }).click();
    await page.getByRole("alert").filter({ hasText: "Export completed successfully — saved to " }).waitFor({ timeout: 15_000 });
    const files = readdirSync(exportDir);
    assert.deepEqual(files, ["fixture-site-corvane-seo-internal.csv"]);
    const lines = readFileSync(join(exportDir, files[0]), "utf8").split("\n");
    assert.equal(lines[0].split(",")[0], '"URL"');
    assert.equal(lines.length, 1 + kPages + 2);
    assert.ok(lines.some((line) => line.startsWith(`"${siteBase}/p9","200",`)), lines.join("\n"));

    // The notice's "Open" hands the saved file to the system opener.
    const notice = page.getByRole("alert").filter({ hasText: "Export completed successfully — saved to " });
    await notice.getByRole("button", { name: "Open" }).click();
    assert.deepEqual(await waitForOpened(root), [join(exportDir, files[0])]);
  });
});
