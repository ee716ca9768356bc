// The Performance view end to end: the real binary in serve mode and the rendering service on its
// fixed port audit a crawled loopback fixture of two pages with Lighthouse, driven through
// Debian's Chromium. One page's main image arrives only after 4 s, so its LCP is slow. The cloud
// service's API is answered inside the browser, so no request leaves the machine.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { answerCloudInBrowser, launchChromium, markOnboarded, pageCommand, startDefaultRenderer, startQuillon, stopQuillon } from "./support.mjs";

const kProject = "e2e-perf";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

// A 360 x 600 bitmap of noise: about 650 KB that no transfer compresses, so that on Lighthouse's
// simulated mobile network the slow page's hero arrives seconds after the text.
function noiseBitmap(width, height) {
  const row = Math.ceil((width * 3) / 4) * 4;
  const size = 54 + row * height;
  const out = Buffer.alloc(size);
  out.write("BM", 0, "latin1");
  out.writeUInt32LE(size, 2);
  out.writeUInt32LE(54, 10);
  out.writeUInt32LE(40, 14);
  out.writeInt32LE(width, 18);
  out.writeInt32LE(height, 22);
  out.writeUInt16LE(1, 26);
  out.writeUInt16LE(24, 28);
  out.writeUInt32LE(row * height, 34);
  let seed = 7;
  for (let i = 54; i < size; i++) {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    out[i] = seed >>> 24;
  }
  return out;
}
const kHero = noiseBitmap(360, 600);
const kSmallHero = noiseBitmap(12, 20);
const heroPage = (title, image) => `<!doctype html><html lang="en"><head><meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1"><title>${title}</title></head>
<body><h1>${title}</h1><img src="${image}" width="360" height="600" alt="Hero"><a href="/slow">Slow page</a></body></html>`;

let site;
let siteBase;
let renderer;
let app;
let root;
let exportDir;
let context;
let page;

function startSite() {
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    if (path === "/") {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      return res.end(heroPage("Fast home", "/hero.bmp"));
    }
    if (path === "/slow") {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      return res.end(heroPage("Slow page", "/late-hero.bmp"));
    }
    if (path === "/hero.bmp" || path === "/late-hero.bmp") {
      const late = path === "/late-hero.bmp";
      return setTimeout(() => {
        res.writeHead(200, { "Content-Type": "image/bmp", "Cache-Control": "no-store" });
        res.end(late ? kHero : kSmallHero);
      }, late ? 4000 : 0);
    }
    res.writeHead(404, { "Content-Type": "text/plain" });
    res.end("not found");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function cloudReply(url) {
  const path = new URL(url).pathname.replace(/^\/api\/quillon/, "");
  if (path === "/projects") return [{ id: kProject, name: "Perf Fixture", domain: "127.0.0.1" }];
  if (path === "/auth/me") return { name: "Test User", email: "test@example.com" };
  if (path === "/settings") return {};
  if (path === "/health") return { ok: true };
  return [];
}

const command = async (name, args) => {
  const reply = await pageCommand(page, name, args);
  assert.equal(reply.status, 200, `${name}: ${JSON.stringify(reply.body)}`);
  return reply.body;
};

async function eventually(check, timeout = 30_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting");
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

const shot = (name) => page.screenshot({ path: join(shotDir, `performance-${name}.png`), fullPage: true });
const nav = (name) => page.locator("nav").getByRole("button", { name, exact: true }).first();

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-perf-e2e-"));
  exportDir = join(root, "exports");
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  renderer = await startDefaultRenderer();
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home"), ALLOW_PRIVATE_OUTBOUND: "true" });
  app = started.app;
  const appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 } });
  await answerCloudInBrowser(context, appBase, cloudReply);
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  await page.goto(appBase);
  await page.evaluate(() => {
    localStorage.setItem("quillon-token", "e2e-token");
    localStorage.setItem("quillon-active-view", "Site Crawl");
  });
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await renderer?.stop();
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("without a project the view shows no values and cannot run", async () => {
  await page.reload();
  await nav("Performance").click();
  await page.getByRole("heading", { name: "Lighthouse & Core Web Vitals" }).waitFor();
  const cards = page.locator(".vital-card");
  assert.equal(await cards.count(), 4);
  for (const value of await page.locator(".vital-card .vital-value").allInnerTexts()) assert.equal(value, "—");
  await page.getByText("No local Lighthouse evidence has been collected yet.").waitFor();
  await page.getByText("Connect Search Console and run a crawl to select priority pages.").waitFor();
  assert.equal(await page.getByRole("button", { name: "Run GSC test" }).isDisabled(), true);
  assert.equal(await page.getByRole("button", { name: "Run background performance test" }).isDisabled(), true);
  await shot("no-project");
});

test("a custom run audits both pages, survives leaving the view, and ends in rows, cards, chart, export and findings", { timeout: 300_000 }, async (t) => {
  const home = `${siteBase}/`;
  const slow = `${siteBase}/slow`;

  await t.test("crawl the fixture and open Performance", async () => {
    await command("save_selected_project", { projectId: kProject });
    await command("save_project_export_settings", { projectId: kProject, saveToDirectory: true, directory: exportDir });
    await command("start_crawl_job", { projectId: kProject, startUrl: home, limit: 10 });
    await eventually(async () => (await command("get_crawl_job", { projectId: kProject }))?.state === "completed");
    assert.equal((await command("load_latest_crawl", { projectId: kProject })).length >= 2, true);
    // Audits of the last 24 hours keep the daily run from starting on its own in this test.
    await page.evaluate(({ pages, project }) => {
      const entry = (url) => ({ projectId: project, url, strategy: "mobile", performance: 0, lcp: 0, cls: 0, inp: 0, fcp: 0, crux: "LOCAL_LAB", runAt: new Date(Date.now() - 3_600_000).toISOString(), insights: [] });
      localStorage.setItem("seo-local-lighthouse-results", JSON.stringify(pages.map(entry)));
    }, { pages: [home, slow], project: kProject });
    await page.reload();
    await nav("Performance").click();
    await page.getByText("Latest crawl: 2 indexable URLs.", { exact: false }).waitFor();
    assert.equal(await page.locator(".performance-progress").count(), 0);
  });

  await t.test("run the user-defined URLs and watch the progress", async () => {
    await page.getByRole("button", { name: "User-defined URLs" }).click();
    await page.locator("textarea").fill(`${home}\n${slow}\nnot a url`);
    await page.getByText("2 valid unique URLs · maximum 100").waitFor();
    await page.getByText("2/5 URLs selected").waitFor();
    await page.getByRole("button", { name: "Run custom test" }).click();
    await page.getByRole("status").getByText("Local Lighthouse analysis in progress").waitFor();
    await page.getByText(/^1 of 2 completed · /).waitFor({ timeout: 150_000 });
    await shot("running");
  });

  await t.test("leaving for Site Crawl and back keeps the progress", async () => {
    await nav("Site Crawl").click();
    await page.getByRole("heading", { name: "Lighthouse & Core Web Vitals" }).waitFor({ state: "detached" });
    await nav("Performance").click();
    const progress = page.getByRole("status").filter({ hasText: "Local Lighthouse analysis in progress" });
    const text = await progress.innerText().catch(() => "");
    // The second audit may have ended while the view was away; then the run is over.
    if (text) assert.match(text, /1 of 2 completed · .*\/slow|2 of 2 completed/);
    await page.locator(".performance-progress").waitFor({ state: "detached", timeout: 150_000 });
  });

  await t.test("two rows, four filled cards and the aggregated chart", async () => {
    assert.equal(await page.locator(".crawl-error").count(), 0, await page.locator(".crawl-error").innerText().catch(() => ""));
    const rows = page.locator(".performance-table tbody tr");
    assert.equal(await rows.count(), 2);
    for (const evidence of await rows.locator("td:nth-child(7)").allInnerTexts()) assert.equal(evidence, "LOCAL LAB");
    for (const value of await page.locator(".vital-card .vital-value").allInnerTexts().then((v) => v.filter((_, i) => i !== 2))) {
      assert.notEqual(value, "—");
    }
    assert.match(await page.locator('.vital-card[data-vital="Performance"] .vital-value').innerText(), /^\d+\/100$/);
    await page.getByText("Aggregated chart · 2 tested URLs").waitFor();
    await page.getByRole("img", { name: "Aggregated Core Web Vitals chart for 2 tested URLs" }).waitFor();
    await shot("results");
  });

  await t.test("the details dialog exports the full HTML report into the export folder", async () => {
    const slowRow = page.locator(".performance-table tbody tr").filter({ hasText: "/slow" });
    await slowRow.getByRole("button", { name: "View details" }).click();
    const dialog = page.getByRole("dialog", { name: "Performance report" });
    await dialog.getByText("LOCAL LIGHTHOUSE · MOBILE").waitFor();
    await dialog.getByRole("heading", { name: "Lighthouse recommendations" }).waitFor();
    await shot("dialog");
    await dialog.getByRole("button", { name: "Export full Lighthouse HTML" }).click();
    const file = await eventually(() => {
      try {
        return readdirSync(exportDir).find((name) => /-lighthouse-\d{13}\.html$/.test(name));
      } catch {
        return undefined;
      }
    });
    assert.match(file, /^perf-fixture-lighthouse-\d{13}\.html$/);
    assert.ok(readFileSync(join(exportDir, file), "utf8").includes("<title>Lighthouse Report</title>"));
    await dialog.getByRole("button", { name: "Close Lighthouse report" }).click();
    await dialog.waitFor({ state: "detached" });
  });

  await t.test("the slow page is in the project's \"Slow Largest Contentful Paint\" issue group", async () => {
    const [crawl] = await command("list_crawls", { projectId: kProject });
    const names = (crawl.issueGroups ?? []).map((g) => g.name ?? g.issueName ?? JSON.stringify(g).slice(0, 80));
    const group = (crawl.issueGroups ?? []).find((g) => JSON.stringify(g).includes("Slow Largest Contentful Paint"));
    assert.ok(group, JSON.stringify(names));
    assert.ok(JSON.stringify(group).includes(slow));
    assert.ok(!JSON.stringify(group).includes(`"${home}"`));
  });
});
