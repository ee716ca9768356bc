// The AI Analysis and Reports views end to end: the real binary in serve mode crawls a loopback
// fixture of three pages without a title (and one whose title is markup), the user works the
// backlog (ignore and restore an issue, re-check its URLs after two pages were fixed, export,
// open the affected pages) and keeps, previews, downloads and deletes an evidence report. The
// cloud service's calls are answered by the cloud-dev stand-in, which the browser reaches through
// a route of the test, so nothing leaves the machine.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { forwardCloudToStandIn, installOpener, launchChromium, markOnboarded, pageCommand as commandFromPage, startQuillon, stopQuillon } from "./support.mjs";

// The demo account's project in the stand-in.
const kProject = "1";
const kHostileTitle = `<script>window.parent.__reportScriptRan = true</script> & 'co' "quoted"`;
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let site;
let siteBase;
let cloud;
let app;
let appBase;
let root;
let exportDir;
let context;
let page;
// Pages whose title the site has "fixed" since the crawl.
const fixedPages = new Set();

const html = (title, body) =>
  `<html><head>${title === null ? "" : `<title>${title}</title>`}</head><body>${body}<a href="/">home</a></body></html>`;
const kTitles = { a: "Alpha page with a descriptive fixed title", b: "Bravo page with a descriptive fixed title" };

// A well-formed page (so that its audit is clean and the report cites its title) whose title
// text is markup.
const kMarkupTitlePage =
  '<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">' +
  `<title>${kHostileTitle.replace(/&/g, "&amp;").replace(/</g, "&lt;")}</title></head><body><p>No heading here.</p><a href="/">home</a></body></html>`;

// Home links to /a, /b, /c (no title, each with an H1) and /d, whose title is markup and which
// has no H1.
function startSite() {
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const send = (status, body) => {
      res.writeHead(status, { "Content-Type": status === 200 ? "text/html; charset=utf-8" : "text/plain" });
      res.end(body);
    };
    if (path === "/") {
      return send(200, html("Fixture home page for the analysis backlog", '<h1>Home</h1><a href="/a">A</a> <a href="/b">B</a> <a href="/c">C</a> <a href="/d">D</a>'));
    }
    const name = path.slice(1);
    if (["a", "b", "c"].includes(name)) return send(200, html(fixedPages.has(name) ? kTitles[name] : null, `<h1>Page ${name}</h1>`));
    if (name === "d") return send(200, kMarkupTitlePage);
    return send(404, "not found");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const pageCommand = (name, args) => commandFromPage(page, name, args);
const notice = () => page.locator(".global-notice");
const shot = (name) => page.screenshot({ path: join(shotDir, name), fullPage: true });
const exportsNamed = (pattern) => (existsSync(exportDir) ? readdirSync(exportDir).filter((name) => pattern.test(name)) : []);

async function noticeSays(text, level) {
  await notice().filter({ hasText: text }).waitFor({ timeout: 15_000 });
  if (level) assert.match((await notice().getAttribute("class")) ?? "", new RegExp(`\\b${level}\\b`));
}
async function dismissNotice() {
  if (await notice().count()) await page.getByRole("button", { name: "Dismiss notification" }).click();
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-analysis-e2e-"));
  exportDir = join(root, "exports");
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  installOpener(root);
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  cloud = await startCloudDev({ port: 0 });
  const signIn = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  const { token } = await signIn.json();
  const started = startQuillon({
    QUILLON_DATA_DIR: join(root, "data"),
    HOME: join(root, "home"),
    ALLOW_PRIVATE_OUTBOUND: "true",
    QUILLON_OPENER: join(root, "opener.sh"),
  });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 } });
  await forwardCloudToStandIn(context, appBase, cloud.url);
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  await page.goto(appBase);
  await pageCommand("save_selected_project", { projectId: kProject });
  await pageCommand("save_project_export_settings", { projectId: kProject, saveToDirectory: true, directory: exportDir });
  await page.evaluate((bearer) => {
    localStorage.setItem("quillon-token", bearer);
    localStorage.setItem("quillon-active-view", "Reports");
  }, token);
  await page.reload();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

const nav = (view) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: view, exact: true });
const backlogRows = () => page.locator(".app-table__table tbody tr");
// The backlog row of the "Page Titles" / "Missing" group.
const missingTitleRow = () =>
  page
    .getByRole("row")
    .filter({ has: page.getByRole("cell", { name: "Page Titles", exact: true }) })
    .filter({ has: page.getByRole("cell", { name: /^Missing/ }) });
const cellTexts = async (row) => (await row.locator("td").allInnerTexts()).map((text) => text.trim());

test("without a crawl the Reports view asks for one", async () => {
  await page.getByRole("heading", { name: "Reports", level: 1 }).waitFor();
  await page.getByText("Reports generated for the currently selected project.").waitFor();
  await page.getByText("0 reports").waitFor();
  await page.getByRole("button", { name: "Generate report" }).click();
  await page.getByRole("alert").filter({ hasText: "Run a crawl first." }).waitFor();
});

test("AI Analysis without a crawl offers to start one", async () => {
  await nav("AI Analysis").click();
  await page.getByText("No crawl evidence").waitFor();
  await page.getByText("VERIFIED CRAWL INTELLIGENCE").waitFor();
  await page.getByRole("button", { name: "Start site crawl" }).click();
  await page.getByRole("heading", { name: "Site Crawl", level: 1 }).waitFor();
});

test("a crawl from Site Crawl fills the AI Analysis backlog", async () => {
  await page.getByRole("textbox", { name: "Start URL" }).fill(`${siteBase}/`);
  await page.getByRole("textbox", { name: "URL limit" }).fill("20");
  await page.getByRole("button", { name: "Crawl settings" }).click();
  await page.getByRole("textbox", { name: "Concurrency" }).fill("1");
  await page.getByRole("button", { name: "Start crawl" }).click();
  await page.getByRole("status").filter({ hasText: "Crawl completed" }).waitFor({ timeout: 60_000 });

  await nav("AI Analysis").click();
  await page.getByRole("table").waitFor();
  await page.getByText("EVIDENCE-BASED PRIORITIZATION").waitFor();
  await page.getByText("Generated from 5 URLs and compared with the previous crawl.", { exact: false }).waitFor();
  await page.getByRole("heading", { name: "Optimization backlog" }).waitFor();

  const row = missingTitleRow();
  await row.waitFor();
  const cells = await cellTexts(row);
  assert.equal(cells[2], "3", cells.join(" | "));
  assert.equal(cells[5], "New");

  // Listed by priority, highest first.
  const priorities = await backlogRows().evaluateAll((rows) => rows.map((r) => Number(r.children[4].textContent)));
  assert.ok(priorities.length >= 3, String(priorities));
  assert.deepEqual(priorities, [...priorities].sort((a, b) => b - a));

  // The tiles, and the category tabs whose counts add up to the whole list.
  for (const label of ["technical score", "active issue groups", "fixed since baseline", "new issue groups"]) {
    await page.locator(".AiAnalysis__tile").filter({ hasText: label }).waitFor();
  }
  const activeGroups = Number(await page.locator(".AiAnalysis__tile").filter({ hasText: "active issue groups" }).locator("strong").innerText());
  const tabCount = async (name) => Number(await page.getByRole("tab", { name: new RegExp(`^${name} \\d+$`) }).locator("span").innerText());
  assert.equal(await tabCount("All"), activeGroups);
  assert.equal((await tabCount("Critical")) + (await tabCount("Warning")) + (await tabCount("Opportunity")), activeGroups);
  await page.getByRole("tab", { name: /^Warning \d+$/ }).click();
  assert.equal(await backlogRows().count(), Math.min(await tabCount("Warning"), 10) || 1);
  await page.getByRole("button", { name: /^Clear Category: Warning/ }).click();
  await shot("ai-analysis-backlog.png");

  // The fix instructions of the group.
  await missingTitleRow().getByRole("button", { name: "Fix instructions" }).click();
  const dialog = page.getByRole("dialog", { name: "Missing" });
  await dialog.getByText("FIX EXAMPLE · Page Titles").waitFor();
  await dialog.getByText("3 affected pages").waitFor();
  assert.match(await dialog.locator("pre").innerText(), /<title>Primary topic – Brand name<\/title>/);
  await shot("ai-analysis-fix.png");
  await page.keyboard.press("Escape");
  await dialog.waitFor({ state: "detached" });
});

test("an ignored issue leaves the active backlog and comes back when restored", async () => {
  await missingTitleRow().getByRole("button", { name: "Ignore issue" }).click();
  await noticeSays("Issue ignored and removed from the dashboard.", "success");
  await missingTitleRow().waitFor({ state: "detached" });

  await page.getByRole("button", { name: "Status filter" }).click();
  await page.getByRole("option", { name: "Ignored issues" }).click();
  const ignored = missingTitleRow();
  await ignored.waitFor();
  assert.equal((await cellTexts(ignored))[5], "Ignored");
  await page.getByRole("button", { name: /^Clear Status: Ignored issues/ }).waitFor();
  await shot("ai-analysis-ignored.png");

  await ignored.getByRole("button", { name: "Restore issue" }).click();
  await noticeSays("Issue restored to the active backlog.", "success");
  await page.getByRole("button", { name: "Clear all" }).click();
  await missingTitleRow().waitFor();
  await dismissNotice();
});

test("a recheck after two pages were fixed stops at the one still missing its title", async () => {
  fixedPages.add("a");
  fixedPages.add("b");
  await missingTitleRow().getByRole("button", { name: "Recheck" }).click();
  const dialog = page.getByRole("dialog");
  await dialog.getByText("LIVE URL RETEST · Page Titles").waitFor();
  await dialog.getByText("Fresh crawl verification for 3 affected URLs.").waitFor();
  await dialog.getByText("Not fixed globally").waitFor({ timeout: 60_000 });
  await dialog.getByText("Recheck stopped after the first URL where the issue is still detected.").waitFor();
  const results = await dialog.locator(".AnalysisDialog__result strong").allInnerTexts();
  assert.deepEqual(results, ["Fixed", "Fixed", "Still detected"]);
  const urls = await dialog.locator(".AnalysisDialog__url").allInnerTexts();
  assert.deepEqual(urls, [`${siteBase}/a`, `${siteBase}/b`, `${siteBase}/c`]);
  await dialog.getByText("HTTP 200 · Page Titles: Missing is present in fresh crawl evidence.").waitFor();
  await shot("ai-analysis-recheck.png");
  await dialog.locator(".AnalysisDialog__actions").getByRole("button", { name: "Close" }).click();
  await dialog.waitFor({ state: "detached" });

  // The finished re-test rebuilt the groups: one page is left.
  await page.waitForFunction(() =>
    [...document.querySelectorAll(".app-table__table tbody tr")].some(
      (r) => r.children[1]?.textContent === "Page Titles" && r.children[0]?.textContent?.startsWith("Missing") && r.children[2]?.textContent === "1",
    ),
  );
});

test("exports: the whole backlog as HTML, and a row export that fails shows the core's message", async () => {
  await page.getByRole("button", { name: "Export all" }).click();
  await page.getByRole("menu", { name: "Export all" }).getByRole("menuitem", { name: "HTML" }).click();
  const today = new Date().toISOString().slice(0, 10);
  await noticeSays(`ai-analysis-complete-${today}.html`, "success");
  assert.match(await notice().innerText(), /Export completed successfully — saved to .*ai-analysis-complete-\d{4}-\d{2}-\d{2}\.html/);
  const [saved] = exportsNamed(/ai-analysis-complete-.*\.html$/);
  assert.ok(saved, readdirSync(exportDir).join(", "));
  const document = readFileSync(join(exportDir, saved), "utf8");
  assert.ok(document.includes("Complete evidence-based SEO issue report"));
  assert.ok(!document.includes("<script>"), "a crawled title came out as markup");
  await dismissNotice();

  // The export folder was replaced by a file: the core refuses, and the view says so.
  const blocker = join(root, "replaced-folder");
  const pointed = await pageCommand("save_project_export_settings", { projectId: kProject, saveToDirectory: true, directory: blocker });
  assert.equal(pointed.status, 200, JSON.stringify(pointed.body));
  rmSync(blocker, { recursive: true });
  writeFileSync(blocker, "x");
  await missingTitleRow().getByRole("button", { name: "Export issue" }).click();
  await page.getByRole("menu", { name: "Export issue" }).getByRole("menuitem", { name: "CSV" }).click();
  await notice().waitFor();
  assert.match((await notice().getAttribute("class")) ?? "", /\berror\b/);
  assert.equal(await notice().locator(".global-notice__message").innerText(), "Not a directory");
  await shot("ai-analysis-export-error.png");
  await dismissNotice();
  await pageCommand("save_project_export_settings", { projectId: kProject, saveToDirectory: true, directory: exportDir });
});

test("Open affected pages shows Site Crawl filtered to the issue", async () => {
  await missingTitleRow().getByRole("button", { name: "Open affected pages" }).click();
  await page.getByRole("heading", { name: "Site Crawl", level: 1 }).waitFor();
  const review = page.getByRole("note").filter({ hasText: "Dashboard issue:" });
  await review.waitFor();
  await review.filter({ hasText: "Page Titles: Missing · 1 affected URLs" }).waitFor({ timeout: 15_000 });
  await page.getByRole("table").getByRole("cell", { name: `${siteBase}/c`, exact: true }).waitFor();
  assert.equal(await page.getByRole("table").getByRole("cell", { name: `${siteBase}/a`, exact: true }).count(), 0);
  await shot("ai-analysis-site-crawl.png");
});

test("an evidence report is generated, previewed in a sandboxed frame, downloaded and deleted", async () => {
  await nav("Reports").click();
  await page.getByRole("heading", { name: "Reports", level: 1 }).waitFor();
  await page.getByRole("button", { name: "Generate report" }).click();
  await page.getByText("Evidence report generated. You can now open or download it.").waitFor({ timeout: 20_000 });
  const date = await page.evaluate(() => new Date().toLocaleDateString());
  const name = `SEO Evidence Report — ${date}`;
  const row = page.getByRole("row").filter({ hasText: name });
  await row.waitFor();
  await page.getByText("1 report", { exact: true }).waitFor();
  await shot("reports-list.png");

  await row.getByRole("button", { name: "Open" }).click();
  const preview = page.getByRole("dialog", { name });
  await preview.waitFor();
  const frame = preview.locator("iframe");
  assert.equal(await frame.getAttribute("sandbox"), "");
  const inner = page.frameLocator(".Reports__frame");
  await inner.getByRole("heading", { name: "Missing titles (1)" }).waitFor();
  await inner.getByText("Observed AI visibility sample").waitFor();
  // The crawled title is text in the document, never a script that runs.
  await inner.getByText(kHostileTitle).first().waitFor();
  assert.equal(await page.evaluate(() => window.__reportScriptRan === true), false);
  await shot("reports-preview.png");
  await preview.getByRole("button", { name: "Close preview" }).click();
  await preview.waitFor({ state: "detached" });

  await row.getByRole("button", { name: "Download" }).click();
  await noticeSays("corvane-seo-report-", "success");
  const [downloaded] = exportsNamed(/corvane-seo-report-.*\.html$/);
  assert.ok(downloaded, readdirSync(exportDir).join(", "));
  const content = readFileSync(join(exportDir, downloaded), "utf8");
  assert.ok(content.includes("&lt;script&gt;window.parent.__reportScriptRan"));
  assert.ok(!content.includes("<script>"));
  await dismissNotice();

  page.once("dialog", (dialog) => {
    assert.equal(dialog.message(), `Delete “${name}”?`);
    dialog.accept();
  });
  await row.getByRole("button", { name: "Delete" }).click();
  await row.waitFor({ state: "detached" });
  await page.getByText("0 reports").waitFor();
  await page.getByText("No matching reports").waitFor();
});
