// The Toolbench end to end, as a new user tries it: the real binary in serve mode, the cloud
// stand-in (sign-in, projects, extraction schemas), the rendering service and a loopback fixture
// site that the user crawls first. Every tool is used once and what it shows is checked.
// The stand-in runs on a free port; the page's calls to the address the front end was built for
// (CLOUD_DEV_PORT, default 18090) are forwarded to it inside the browser. The rendering service
// must answer on 127.0.0.1:18081, the address the inspection commands use: the test starts it
// there once no other test file holds the port.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { launchChromium, markOnboarded, startDefaultRenderer, startQuillon, stopQuillon } from "./support.mjs";

const cloudPort = Number(process.env.CLOUD_DEV_PORT ?? 18090);
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let site;
let siteBase;
let cloud;
let renderer;
let app;
let root;
let context;
let page;

const html = (title, description, body) =>
  `<!doctype html><html><head><title>${title}</title><meta name="description" content="${description}"></head><body>${body}</body></html>`;

// The home page's script and handler would mark the page if they ever ran inside a frame.
const kHome = html(
  "Fixture Home",
  "Home of the fixture.",
  `<h1 class="hero-title">Fixture Home</h1>
   <p id="lead" onmouseover="document.title='HANDLER RAN'">Welcome to the fixture shop.</p>
   <ul><li><a href="/a">Page A</a></li><li><a href="/b">Page B</a></li></ul>
   <script>window.fixtureScriptRan = true; if (window.top !== window) document.title = "SCRIPT RAN IN PREVIEW";</script>`,
);

function startSite() {
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const send = (status, body, headers = {}) => {
      res.writeHead(status, { "Content-Type": "text/html; charset=utf-8", ...headers });
      res.end(body);
    };
    if (path === "/") return send(200, kHome);
    if (path === "/old") return send(301, "", { Location: "/a" });
    if (path === "/a") return send(200, html("Page A", "About page A.", '<h1>A</h1><a href="/">Home</a> <a href="/b">B</a>'));
    if (path === "/b") return send(200, html("Page B", "About page B.", '<h1>B</h1><a href="/">Home</a>'));
    if (path === "/robots.txt") return send(200, "", { "Content-Type": "text/plain" });
    return send(404, "not found", { "Content-Type": "text/plain" });
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-toolbench-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  cloud = await startCloudDev({ port: 0 });
  renderer = await startDefaultRenderer();
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home"), ALLOW_PRIVATE_OUTBOUND: "true" });
  app = started.app;
  const appUrl = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 }, acceptDownloads: true });
  // The demo account's project counts as set up, so the first-run wizard stays closed.
  await markOnboarded(context, ["1"]);
  const built = `http://127.0.0.1:${cloudPort}/`;
  await context.route(`${built}**`, async (route) => {
    const target = route.request().url().replace(built, `http://127.0.0.1:${cloud.port}/`);
    const response = await route.fetch({ url: target });
    await route.fulfill({ response });
  });
  page = await context.newPage();
  await page.goto(appUrl);
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  await renderer?.stop();
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

const nav = (view) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: view, exact: true });
const tab = (name) => page.getByRole("tab", { name, exact: true });
const results = () => page.getByRole("table", { name: "Inspection results" });
const urlsField = () => page.getByRole("textbox", { name: "URLs, one per line" });

async function rowTexts(table) {
  return table.locator("tbody tr").evaluateAll((rows) => rows.map((row) => [...row.cells].map((cell) => cell.textContent)));
}

async function downloaded(trigger) {
  const [download] = await Promise.all([page.waitForEvent("download"), trigger()]);
  return { name: download.suggestedFilename(), text: readFileSync(await download.path(), "utf8") };
}

// A 700 pixel wide window, once the sidebar has slid out (over 0.2 s).
async function narrow() {
  await page.setViewportSize({ width: 700, height: 1000 });
  await page.waitForFunction(() => document.querySelector(".sidebar").getBoundingClientRect().right <= 0);
}

async function chooseOption(menu, option) {
  await page.getByRole("button", { name: menu }).click();
  await page.getByRole("option", { name: option, exact: true }).click();
}

test("the Toolbench's tools on a crawled loopback site", async (t) => {
  await t.test("the demo user signs in, selects the project and crawls the fixture", async () => {
    await page.getByLabel("Email address").fill(DEMO_ACCOUNT.email);
    await page.getByLabel("Password").fill(DEMO_ACCOUNT.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await nav("Site Crawl").waitFor();
    await page.getByRole("button", { name: "Current project" }).click();
    await page.getByRole("option", { name: /Demo Shop/ }).click();
    await nav("Site Crawl").click();
    await page.getByRole("textbox", { name: "Start URL" }).fill(`${siteBase}/`);
    await page.getByRole("textbox", { name: "URL limit" }).fill("20");
    await page.getByRole("button", { name: "Start crawl" }).click();
    await page.getByRole("status").filter({ hasText: "Crawl completed" }).waitFor({ timeout: 90_000 });
  });

  await t.test("Toolbench opens from the sidebar on List Mode", async () => {
    await nav("Toolbench").click();
    await page.getByRole("heading", { name: "SEO Toolbench", level: 1 }).waitFor();
    assert.deepEqual(await page.getByRole("tab").allTextContents(), ["List Mode", "Migration", "Sitemap", "Extraction", "Crawl Graph", "Log Analyzer"]);
    assert.equal(await tab("List Mode").getAttribute("aria-selected"), "true");
    await page.getByRole("heading", { name: "Audit an explicit URL list" }).waitFor();
  });

  await t.test("List Mode shows status, final URL and title of three URLs, one redirecting", async () => {
    await urlsField().fill(`${siteBase}/\n\n${siteBase}/old\n${siteBase}/b\n`);
    await page.getByRole("button", { name: "Inspect URLs" }).click();
    await page.getByRole("button", { name: "Inspect URLs" }).waitFor({ timeout: 60_000 });
    const rows = await rowTexts(results());
    assert.deepEqual(
      rows.map((row) => row.slice(0, 4)),
      [
        [`${siteBase}/`, "200", `${siteBase}/`, "Fixture Home"],
        [`${siteBase}/old`, "200", `${siteBase}/a`, "Page A"],
        [`${siteBase}/b`, "200", `${siteBase}/b`, "Page B"],
      ],
    );
    assert.equal(rows[1][5], "Page A");
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(shotDir, "toolbench-list-1440.png"), fullPage: true });
    await narrow();
    await page.screenshot({ path: join(shotDir, "toolbench-list-700.png"), fullPage: true });
    await page.setViewportSize({ width: 1440, height: 1000 });
  });

  await t.test("Extraction with meta[name=description] shows the descriptions", async () => {
    await tab("Extraction").click();
    await page.getByRole("heading", { name: "Custom CSS, XPath & regex extraction" }).waitFor();
    assert.equal(await urlsField().inputValue(), `${siteBase}/\n\n${siteBase}/old\n${siteBase}/b\n`);
    await page.getByRole("textbox", { name: "CSS selector" }).fill("meta[name=description]");
    await page.getByRole("button", { name: "Inspect URLs" }).click();
    await page.getByRole("button", { name: "Inspect URLs" }).waitFor({ timeout: 60_000 });
    const rows = await rowTexts(results());
    assert.deepEqual(rows.map((row) => row[5]), ["Home of the fixture.", "About page A.", "About page B."]);
    assert.equal(await results().locator("th").last().textContent(), "meta[name=description]");
    await page.getByRole("button", { name: "Export", exact: true }).click();
    const csv = await downloaded(() => page.getByRole("menuitem", { name: "CSV" }).click());
    assert.equal(csv.name, "demo-shop-custom-extraction.csv");
    const lines = csv.text.split("\n");
    assert.equal(lines[0], '"Input URL","Status","Final URL","Title","Canonical","Extracted value"');
    assert.equal(lines[2], `"${siteBase}/old","200","${siteBase}/a","Page A","","About page A."`);
  });

  await t.test("a schema saved as Description survives reopening the view and can be deleted", async () => {
    await page.getByRole("textbox", { name: "Schema name" }).fill("Description");
    await page.getByRole("button", { name: "Save schema" }).click();
    const schemaMenu = page.getByRole("button", { name: "Saved project schema" });
    await page.waitForFunction(() => document.querySelector('[aria-label="Saved project schema"]')?.textContent === "Description · CSS");
    await nav("Site Crawl").click();
    await page.getByRole("textbox", { name: "Start URL" }).waitFor();
    await nav("Toolbench").click();
    await tab("Extraction").click();
    assert.equal(await page.getByRole("textbox", { name: "CSS selector" }).inputValue(), "title");
    await chooseOption("Saved project schema", "Description · CSS");
    assert.equal(await page.getByRole("textbox", { name: "CSS selector" }).inputValue(), "meta[name=description]");
    assert.equal(await page.getByRole("textbox", { name: "Schema name" }).inputValue(), "Description");
    await page.getByRole("button", { name: "Delete extraction schema" }).click();
    await page.waitForFunction(() => document.querySelector('[aria-label="Saved project schema"]')?.textContent === "Choose a reusable schema");
    await schemaMenu.click();
    assert.equal(await page.getByRole("option").count(), 0);
    await page.keyboard.press("Escape");
  });

  await t.test("the picker shows screenshot and preview; a click on the heading fills the selector; no script runs", async () => {
    await urlsField().fill(`${siteBase}/`);
    await page.getByRole("button", { name: "Open visual CSS picker" }).click();
    await page.getByRole("img", { name: "Rendered page screenshot" }).waitFor({ timeout: 60_000 });
    const frame = page.frameLocator('iframe[title="Visual CSS selector picker"]');
    await frame.locator("h1").waitFor();
    assert.equal(await page.getByRole("button", { name: "Open visual CSS picker" }).isEnabled(), true);
    // The pointer goes where the user sees the element in the preview.
    const centre = async (selector) => {
      const box = await frame.locator(selector).boundingBox();
      return [box.x + box.width / 2, box.y + box.height / 2];
    };
    await page.mouse.move(...(await centre("#lead")));
    await page.mouse.move(...(await centre("h1")));
    assert.equal(await frame.locator("h1").getAttribute("class"), "hero-title __quillon_picker_hover");
    assert.equal(await frame.locator("#lead").getAttribute("class"), "");
    await page.mouse.click(...(await centre("h1")));
    assert.equal(await page.getByRole("textbox", { name: "CSS selector" }).inputValue(), "h1.hero-title");
    await page.mouse.click(...(await centre("#lead")));
    assert.equal(await page.getByRole("textbox", { name: "CSS selector" }).inputValue(), "#lead");
    const preview = await page.locator('iframe[title="Visual CSS selector picker"]').evaluate((element) => ({
      ran: element.contentWindow.fixtureScriptRan === true,
      title: element.contentDocument.title,
      scripts: element.contentDocument.querySelectorAll("script").length,
      handlers: element.contentDocument.querySelectorAll("[onmouseover]").length,
      sandbox: element.getAttribute("sandbox"),
    }));
    assert.deepEqual(preview, { ran: false, title: "Fixture Home", scripts: 0, handlers: 0, sandbox: "allow-same-origin" });
    const shot = await downloaded(() => page.getByRole("button", { name: "Export screenshot PNG" }).click());
    assert.equal(shot.name, "rendered-page.png");
    await page.screenshot({ path: join(shotDir, "toolbench-picker-1440.png"), fullPage: true });
  });

  await t.test("Migration pairs old URLs with the crawl and marks the rest unmapped", async () => {
    await tab("Migration").click();
    await page.getByRole("textbox", { name: "Old URLs" }).fill("https://old.example/1\nhttps://old.example/2\nhttps://old.example/3\nhttps://old.example/4\nhttps://old.example/5\nhttps://old.example/6");
    const rows = await rowTexts(page.getByRole("table", { name: "Migration map" }));
    assert.equal(rows.length, 6);
    assert.deepEqual(rows[0].slice(0, 3), ["https://old.example/1", `${siteBase}/`, "200"]);
    assert.deepEqual(rows[5], ["https://old.example/6", "Unmapped", "—", "Missing"]);
    const csv = await downloaded(() => page.getByRole("button", { name: "Export map" }).click());
    assert.equal(csv.name, "migration-map.csv");
    assert.equal(csv.text.split("\n")[0], "Old URL,New URL,New status,Canonical");
    assert.equal(csv.text.split("\n")[6], '"https://old.example/6","","0",""');
  });

  await t.test("Sitemap counts the eligible URLs and downloads sitemap.xml", async () => {
    await tab("Sitemap").click();
    await page.getByText("3 eligible URLs").waitFor();
    const xml = await downloaded(() => page.getByRole("button", { name: "Download XML" }).click());
    assert.equal(xml.name, "sitemap.xml");
    for (const path of ["/", "/a", "/b"]) assert.ok(xml.text.includes(`<loc>${siteBase}${path}</loc>`), xml.text);
    assert.ok(!xml.text.includes("/old"));
  });

  await t.test("the Crawl Graph draws the nodes, shows a selected node and downloads GraphML", async () => {
    await tab("Crawl Graph").click();
    const canvas = page.getByRole("group", { name: "Crawl graph canvas" });
    await canvas.getByRole("button", { name: "Node 1: Fixture Home" }).waitFor();
    assert.equal(await canvas.getByRole("button").count(), 3);
    assert.match(await page.getByRole("status").filter({ hasText: "visible nodes" }).textContent(), /^3 of 3 visible nodes · [1-9]\d* visible edges · 1 max depth · 0 potential orphans$/);
    assert.ok((await canvas.locator("path").getAttribute("d")).startsWith("M"));
    await canvas.getByRole("button", { name: /^Node [23]: Page A$/ }).click();
    const detail = page.getByRole("region", { name: "Selected node" });
    await detail.getByText("Page A").waitFor();
    assert.match(await detail.textContent(), /Status 200 · depth 1 · \d+ inlinks · 2 outlinks/);
    await page.screenshot({ path: join(shotDir, "toolbench-graph-1440.png"), fullPage: true });
    await narrow();
    await page.screenshot({ path: join(shotDir, "toolbench-graph-700.png"), fullPage: true });
    await page.setViewportSize({ width: 1440, height: 1000 });
    const graphml = await downloaded(() => page.getByRole("button", { name: "Export full GraphML" }).click());
    assert.equal(graphml.name, "crawl-graph.graphml");
    assert.ok(graphml.text.includes('<key id="url" for="node" attr.name="url" attr.type="string"/>'));
    assert.equal((graphml.text.match(/<node /g) ?? []).length, 3);
    await page.getByRole("searchbox", { name: "Filter graph by URL or title" }).fill("page b");
    await page.getByRole("status").filter({ hasText: "1 of 1 visible nodes" }).waitFor();
  });

  await t.test("the Log Analyzer counts a pasted Googlebot 404 line", async () => {
    await tab("Log Analyzer").click();
    const line = '66.249.66.1 - - [15/Dec/2026:10:00:00 +0000] "GET /missing HTTP/1.1" 404 153 "-" "Mozilla/5.0 (compatible; Googlebot/2.1; +http://www.google.com/bot.html)"';
    await page.getByRole("textbox", { name: "Server log lines" }).fill(`${line}\n127.0.0.1 - - "GET / HTTP/1.1" 200 900 "-" "curl/8"\n`);
    const figure = (label) => page.getByRole("group", { name: label, exact: true }).locator("strong").textContent();
    assert.deepEqual(
      [await figure("requests"), await figure("search bot hits"), await figure("Googlebot hits"), await figure("4xx/5xx responses")],
      ["2", "1", "1", "1"],
    );
    assert.deepEqual(await page.getByRole("list", { name: "Latest search bot hits" }).getByRole("listitem").allTextContents(), [line]);
  });
});
