// The Site Crawl view on a site with images and a PDF, end to end against the real binary in
// serve mode: only HTML pages are read as pages, the progress figures count distinct URLs, the
// table works at 700 pixels, a browser tab downloads exports, and the keyboard reaches the rows,
// the drawer, the menus and the modals. The cloud service's API is answered inside the browser.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, markOnboarded, pageCommand as commandFromPage, startQuillon, stopQuillon } from "./support.mjs";

const kPages = 40;
const kProject = "e2e-media";
const kCloudApiPath = "/api/quillon";
// Home, the pages, two images, the PDF and the missing page.
const kDistinctUrls = 1 + kPages + 2 + 1 + 1;
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

const kGifWords = "these are words hidden in an image comment";
// A 1x1 GIF whose comment block holds plain words, so that bytes read as text would count them.
const kGif = Buffer.concat([
  Buffer.from("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", "latin1"),
  Buffer.from([0x21, 0xfe, kGifWords.length]),
  Buffer.from(kGifWords, "latin1"),
  Buffer.from("\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", "latin1"),
]);
const kPng = Buffer.from(
  "89504e470d0a1a0a0000000d4948445200000001000000010806000000" +
    "1f15c4890000000d49444154789c63f8cfc0f01f0005000201e0a3a0c60000000049454e44ae426082",
  "hex",
);
const kPdf = Buffer.from(
  "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n" +
    "2 0 obj << /Type /Pages /Kids [] /Count 0 >> endobj\n" +
    "% words words words in a document that is not a page\ntrailer << /Root 1 0 R >>\n%%EOF\n",
  "latin1",
);

let site;
let siteBase;
let app;
let appBase;
let root;
let exportDir;
let context;
let page;

// Every page links to every other page and to home, so the same links turn up on each page. Each
// response waits 60 ms, so that the crawl lasts over a second and has a speed to show.
function pageHtml(title, body) {
  const links = Array.from({ length: kPages }, (_, i) => `<a href="/p${i + 1}">Page ${i + 1}</a>`).join(" ");
  return (
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">` +
    `<title>${title}</title><meta name="description" content="${title} of the media fixture"></head>` +
    `<body><h1>${title}</h1>${body}<nav><a href="/">Home</a> ${links}</nav></body></html>`
  );
}

function startSite() {
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    // HTML pages carry a content security policy; the other files need none.
    const send = (status, type, body) =>
      setTimeout(() => {
        const policy = type.startsWith("text/html") ? { "Content-Security-Policy": "default-src 'self'" } : {};
        res.writeHead(status, { "Content-Type": type, ...policy });
        res.end(body);
      }, 60);
    if (path === "/")
      return send(
        200,
        "text/html; charset=utf-8",
        pageHtml(
          "Media home",
          `<img src="/img/pixel.gif" alt="Pixel"><img src="/img/logo.png" alt="Logo"><a href="/guide.pdf">Guide</a> <a href="/missing">Gone</a>`,
        ),
      );
    const match = /^\/p(\d+)$/.exec(path);
    if (match && Number(match[1]) >= 1 && Number(match[1]) <= kPages) {
      const words = Array.from({ length: 30 }, (_, i) => `word${i}`).join(" ");
      return send(200, "text/html; charset=utf-8", pageHtml(`Media page ${match[1]}`, `<p>${words}</p>`));
    }
    if (path === "/img/pixel.gif") return send(200, "image/gif", kGif);
    if (path === "/img/logo.png") return send(200, "image/png", kPng);
    if (path === "/guide.pdf") return send(200, "application/pdf", kPdf);
    return send(404, "text/plain", "not found");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

function cloudReply(url) {
  const path = new URL(url).pathname.slice(kCloudApiPath.length);
  if (path === "/projects") return [{ id: kProject, name: "Media Site", domain: siteBase }];
  if (path === "/auth/me") return { name: "Test User", email: "test@example.com" };
  if (path === "/settings") return {};
  if (path === "/health") return { ok: true };
  return [];
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-media-e2e-"));
  exportDir = join(root, "exports");
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  const started = startQuillon({
    QUILLON_DATA_DIR: join(root, "data"),
    HOME: join(root, "home"),
    ALLOW_PRIVATE_OUTBOUND: "true",
  });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 920 }, acceptDownloads: true });
  await context.route("**/*", (route) => {
    const target = new URL(route.request().url());
    if (target.origin !== new URL(appBase).origin && target.pathname.startsWith(`${kCloudApiPath}/`)) {
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        headers: { "Access-Control-Allow-Origin": "*" },
        body: JSON.stringify(cloudReply(target.href)),
      });
    }
    if (target.hostname === "127.0.0.1") return route.continue();
    return route.abort();
  });
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  await page.goto(appBase);
  await pageCommand("save_selected_project", { projectId: kProject });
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

function pageCommand(name, args) {
  return commandFromPage(page, name, args);
}

const table = () => page.locator(".app-table__table");
const rangeText = () => page.locator(".app-table__range").textContent();
const figure = (label) => page.locator(".crawl-figure").filter({ has: page.getByText(label, { exact: true }) }).locator("dd");
const bodyRow = (url) => table().locator("tbody tr").filter({ has: page.getByRole("cell", { name: url, exact: true }) });
// The cell texts of a row, by column header.
async function rowCells(url) {
  const headers = await table().locator("thead th").allTextContents();
  const cells = await bodyRow(url).locator("td").allTextContents();
  return Object.fromEntries(headers.map((header, i) => [header, cells[i]]));
}

async function loadRows(crawlId, tab) {
  const reply = await pageCommand("load_crawl_page", {
    crawlId,
    tab,
    issueFilter: "all",
    query: "",
    sort: "",
    direction: "asc",
    segment: "all",
    offset: 0,
    limit: 500,
  });
  assert.equal(reply.status, 200, JSON.stringify(reply.body));
  return reply.body;
}

async function waitForRange(text) {
  await page.waitForFunction((t) => document.querySelector(".app-table__range")?.textContent === t, text, { timeout: 20_000 });
}

let crawlId;

test("a site with images and a PDF, crawled and reviewed in the browser", async (t) => {
  await t.test("the start URL comes from the project's domain and a bad one is refused next to the field", async () => {
    const startUrl = page.getByRole("textbox", { name: "Start URL" });
    assert.equal(await startUrl.inputValue(), `${siteBase}/`);
    await startUrl.fill("not a url");
    await page.getByRole("button", { name: "Start crawl" }).click();
    const message = page.locator(".crawl-field--url").getByRole("alert");
    assert.equal(await message.textContent(), "Enter a valid absolute URL");
    assert.equal(await startUrl.getAttribute("aria-invalid"), "true");
    // The message sits right under the field it is about.
    const field = await startUrl.boundingBox();
    const box = await message.boundingBox();
    assert.ok(box.y >= field.y + field.height - 1 && box.y - (field.y + field.height) < 24, JSON.stringify({ field, box }));
    assert.equal((await pageCommand("get_crawl_job", { projectId: kProject })).body, null);
    await startUrl.fill(`${siteBase}/`);
    assert.equal(await message.count(), 0);
  });

  await t.test("the crawl settings survive a reload", async () => {
    await page.getByRole("textbox", { name: "URL limit" }).fill("200");
    await page.getByRole("button", { name: "Crawl settings" }).click();
    await page.getByRole("textbox", { name: "Concurrency" }).fill("2");
    await page.getByRole("textbox", { name: "User agent" }).fill("MediaCheck/1.0");
    await page.reload();
    assert.equal(await page.getByRole("textbox", { name: "Start URL" }).inputValue(), `${siteBase}/`);
    assert.equal(await page.getByRole("textbox", { name: "URL limit" }).inputValue(), "200");
    await page.getByRole("button", { name: "Crawl settings" }).click();
    assert.equal(await page.getByRole("textbox", { name: "Concurrency" }).inputValue(), "2");
    assert.equal(await page.getByRole("textbox", { name: "User agent" }).inputValue(), "MediaCheck/1.0");
    // Leaving the view and coming back keeps them too.
    await page.getByRole("button", { name: "Overview" }).click();
    // The Overview is titled with the selected project's name.
    await page.getByText("SITE OVERVIEW", { exact: true }).waitFor();
    await page.getByRole("button", { name: "Site Crawl" }).click();
    assert.equal(await page.getByRole("textbox", { name: "URL limit" }).inputValue(), "200");
  });

  await t.test("while it runs, Discovered and Queued never count a URL twice", async () => {
    await page.getByRole("button", { name: "Start crawl" }).click();
    let samples = 0;
    let most = { discoveredCount: 0, queuedCount: 0 };
    for (;;) {
      const [job, progress] = await Promise.all([
        pageCommand("get_crawl_job", { projectId: kProject }),
        pageCommand("get_crawl_progress", { projectId: kProject }),
      ]);
      most = {
        discoveredCount: Math.max(most.discoveredCount, progress.body.discoveredCount),
        queuedCount: Math.max(most.queuedCount, progress.body.queuedCount),
      };
      samples += 1;
      if (job.body && job.body.state !== "running") {
        assert.equal(job.body.state, "completed", JSON.stringify(job.body));
        crawlId = job.body.crawlId;
        break;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    assert.ok(samples > 1);
    assert.ok(most.discoveredCount <= kDistinctUrls, `discovered ${most.discoveredCount} of ${kDistinctUrls} distinct URLs`);
    assert.ok(most.queuedCount < kDistinctUrls, `queued ${most.queuedCount}`);
  });

  await t.test("the completed crawl fills the bar and shows its figures", async () => {
    await page.getByRole("status").filter({ hasText: "Crawl completed" }).waitFor({ timeout: 20_000 });
    const bar = page.getByRole("progressbar", { name: "Crawled share" });
    assert.equal(await bar.getAttribute("aria-valuenow"), "100");
    await page.waitForFunction(() => {
      const bar = document.querySelector(".crawl-progress__bar");
      const fill = document.querySelector(".crawl-progress__fill");
      return Math.abs(bar.getBoundingClientRect().width - fill.getBoundingClientRect().width) < 1;
    });
    assert.equal(await figure("Crawled").textContent(), String(kDistinctUrls));
    assert.equal(await figure("Discovered").textContent(), String(kDistinctUrls));
    assert.equal(await figure("Queued").textContent(), "0");
    assert.match(await figure("Elapsed").textContent(), /^\d+ s$|^\d+ min \d\d s$/);
    assert.match(await figure("Pages per second").textContent(), /^\d+\.\d$/);
    assert.equal(await page.locator(".crawl-progress__note").count(), 0);
  });

  await t.test("images and the PDF get no page findings and no word count", async () => {
    await waitForRange(`1–25 of ${kDistinctUrls}`);
    const stored = await loadRows(crawlId, "Internal");
    const byUrl = new Map(stored.rows.map((row) => [row.url, row]));
    for (const path of ["/img/pixel.gif", "/img/logo.png", "/guide.pdf"]) {
      const row = byUrl.get(`${siteBase}${path}`);
      assert.ok(row, path);
      assert.equal(row.wordCount, 0, path);
      assert.equal(row.title, "", path);
      for (const list of ["htmlIssues", "ampIssues", "accessibilityIssues"]) assert.deepEqual(row.audit[list] ?? [], [], `${path} ${list}`);
      assert.deepEqual(row.securityIssues, ["Insecure HTTP"], path);
      assert.deepEqual(Object.keys(row.issues ?? {}).filter((tab) => !["Security", "Issue Pages"].includes(tab)), [], `${path} ${JSON.stringify(row.issues)}`);
    }
    // An HTML page of the same site is still read as a page.
    assert.equal(byUrl.get(`${siteBase}/p1`).wordCount > 30, true);
    const validation = await loadRows(crawlId, "HTML Validation");
    assert.deepEqual(validation.rows.filter((row) => !row.contentType.includes("text/html")).map((row) => row.url), []);

    // The table shows no word count for them.
    await page.getByRole("searchbox", { name: "Search table" }).fill("/img/");
    await waitForRange("1–2 of 2");
    const gif = await rowCells(`${siteBase}/img/pixel.gif`);
    assert.equal(gif.Words, "—");
    assert.equal(gif.Title, "—");
    await page.getByRole("searchbox", { name: "Search table" }).fill("");
    await waitForRange(`1–25 of ${kDistinctUrls}`);
  });

  await t.test("the tabs give their two counts apart", async () => {
    const names = await page.getByRole("tab").evaluateAll((tabs) => tabs.map((tab) => tab.getAttribute("aria-label") ?? tab.textContent));
    assert.ok(names.includes(`Internal, ${kDistinctUrls} URLs`), names.join(" | "));
    assert.ok(names.some((name) => /^Response Codes, \d+ URLs?, \d+ with issues$/.test(name)), names.join(" | "));
  });

  await t.test("the inspector shows the row's own issues and both link counts", async () => {
    await page.getByRole("searchbox", { name: "Search table" }).fill("/missing");
    await waitForRange("1–1 of 1");
    const cells = await rowCells(`${siteBase}/missing`);
    await bodyRow(`${siteBase}/missing`).click();
    const drawer = page.getByRole("dialog", { name: `${siteBase}/missing` });
    await drawer.waitFor();
    await drawer.getByRole("region", { name: `Issues (${cells.Issues})` }).waitFor();
    await drawer.getByRole("region", { name: "Incoming links (0 on this page of results; 1 in the whole crawl)" }).waitFor();
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
    await page.getByRole("searchbox", { name: "Search table" }).fill("");
    await waitForRange(`1–25 of ${kDistinctUrls}`);
  });

  await t.test("rows take the keyboard; the drawer keeps focus and gives it back", async () => {
    const rows = table().locator("tbody tr");
    await rows.nth(0).focus();
    await page.keyboard.press("ArrowDown");
    const second = await rows.nth(1).locator("td").first().textContent();
    assert.equal(await page.evaluate(() => document.activeElement?.querySelector("td")?.textContent), second);
    await page.keyboard.press("Enter");
    const drawer = page.locator(".url-inspector");
    await drawer.waitFor();
    for (let i = 0; i < 25; i += 1) {
      await page.keyboard.press(i % 3 === 2 ? "Shift+Tab" : "Tab");
      assert.ok(await page.evaluate(() => document.querySelector(".url-inspector").contains(document.activeElement)), `step ${i}`);
    }
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "detached" });
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), "TR");
    assert.equal(await page.evaluate(() => document.activeElement?.querySelector("td")?.textContent), second);
  });

  await t.test("Escape closes the menus and the modal", async () => {
    await page.getByRole("button", { name: "Export table" }).click();
    await page.getByRole("menu", { name: "Export table" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("menu", { name: "Export table" }).waitFor({ state: "detached" });

    await page.getByRole("button", { name: "Issue filter" }).click();
    await page.getByRole("listbox", { name: "Issue filter" }).waitFor();
    await page.keyboard.press("Escape");
    await page.getByRole("listbox", { name: "Issue filter" }).waitFor({ state: "detached" });

    await page.getByRole("button", { name: "New segment" }).click();
    const modal = page.getByRole("dialog", { name: "New segment" });
    await modal.waitFor();
    await page.keyboard.press("Escape");
    await modal.waitFor({ state: "detached" });
  });

  await t.test("the issue filter's menu is wide enough for its labels", async () => {
    await page.getByRole("tab", { name: /^Page Titles, / }).click();
    await page.getByRole("button", { name: "Issue filter" }).click();
    const options = page.getByRole("listbox", { name: "Issue filter" }).getByRole("option");
    await options.first().waitFor();
    const cut = await options.evaluateAll((items) =>
      items
        .flatMap((item) => [item, ...item.querySelectorAll("*")])
        .filter((element) => element.scrollWidth > element.clientWidth + 1)
        .map((element) => element.textContent),
    );
    assert.deepEqual(cut, []);
    await page.keyboard.press("Escape");
    await page.getByRole("tab", { name: /^Internal, / }).click();
    await waitForRange(`1–25 of ${kDistinctUrls}`);
  });

  await t.test("a stored crawl shows a loading state, not an empty table, while it loads", async () => {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await page.route("**/ipc/load_crawl_page", async (route) => {
      await held;
      await route.continue();
    });
    try {
      await page.reload();
      const loading = table().getByRole("status");
      await loading.waitFor();
      assert.equal(await loading.textContent(), "Loading rows…");
      assert.equal(await page.getByText("No URLs match these filters.").count(), 0);
      assert.equal(await rangeText(), "Loading…");
    } finally {
      release();
    }
    await waitForRange(`1–25 of ${kDistinctUrls}`);
    await page.unroute("**/ipc/load_crawl_page");
  });

  await t.test("at 700 pixels every column header is readable and stays visible while rows scroll", async () => {
    await page.setViewportSize({ width: 700, height: 920 });
    await page.waitForFunction(() => document.querySelector(".sidebar").getBoundingClientRect().right <= 0);
    await page.evaluate(() => document.fonts.ready);
    await page.locator(".app-table").scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(shotDir, "site-crawl-media-700.png") });
    const checkHeaders = async () => {
      const headers = await table().locator("thead th").evaluateAll((cells) =>
        cells.map((cell) => {
          const box = cell.getBoundingClientRect();
          const label = cell.querySelector("button") ?? cell;
          const cut = label.scrollWidth > label.clientWidth + 1 || cell.scrollWidth > cell.clientWidth + 1;
          return { text: cell.textContent, left: box.left, right: box.right, width: box.width, cut };
        }),
      );
      assert.deepEqual(headers.map((h) => h.text), ["Address", "Status", "Indexability", "Title", "Words", "Depth", "Inlinks", "Issues"]);
      for (const header of headers) {
        assert.ok(header.width >= 48, JSON.stringify(header));
        assert.equal(header.cut, false, JSON.stringify(header));
      }
      for (let i = 1; i < headers.length; i += 1) assert.ok(headers[i].left >= headers[i - 1].right - 1, JSON.stringify(headers.slice(i - 1, i + 1)));
    };
    await checkHeaders();
    // A sorted column's arrow fits beside its label too.
    for (const name of ["Status", "Words", "Depth", "Inlinks"]) {
      await page.getByRole("button", { name: `Sort by ${name}`, exact: true }).click();
      await page.getByRole("button", { name: `Sort by ${name}, currently ascending` }).waitFor();
      await checkHeaders();
    }
    // The table scrolls inside its own box; the page does not.
    assert.ok(await page.evaluate(() => document.documentElement.scrollWidth <= 700));

    const scroller = page.locator(".app-table__scroll");
    await scroller.evaluate((box) => (box.scrollTop = 400));
    await page.waitForFunction(() => document.querySelector(".app-table__scroll").scrollTop > 0);
    const placed = await scroller.evaluate((box) => ({
      box: box.getBoundingClientRect().top,
      header: box.querySelector("thead th").getBoundingClientRect().top,
      firstRow: box.querySelector("tbody tr").getBoundingClientRect().top,
    }));
    assert.ok(Math.abs(placed.header - placed.box) <= 1, JSON.stringify(placed));
    assert.ok(placed.firstRow < placed.box, JSON.stringify(placed));
    await page.screenshot({ path: join(shotDir, "site-crawl-media-700-scrolled.png") });
    await scroller.evaluate((box) => (box.scrollTop = 0));
  });

  await t.test("at 700 pixels the tab strip shows that it scrolls and follows the arrow keys", async () => {
    await page.locator(".crawl-tabs__frame").scrollIntoViewIfNeeded();
    await page.getByRole("button", { name: "Scroll tabs right" }).waitFor();
    const internal = page.getByRole("tab", { name: /^Internal, / });
    await internal.focus();
    await page.keyboard.press("ArrowRight");
    const next = page.getByRole("tab", { name: /^Issue Pages, / });
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label")?.startsWith("Issue Pages"));
    assert.equal(await next.getAttribute("aria-selected"), "true");
    await page.keyboard.press("End");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label")?.startsWith("Custom Extraction"));
    await page.getByRole("button", { name: "Scroll tabs left" }).waitFor();
    await page.keyboard.press("Home");
    await page.waitForFunction(() => document.activeElement?.getAttribute("aria-label")?.startsWith("Internal"));
    await waitForRange(`1–25 of ${kDistinctUrls}`);
  });

  await t.test("the navigation scrim goes when the window widens, and the first click lands", async () => {
    await page.evaluate(() => window.scrollTo(0, 0));
    await page.getByRole("button", { name: "Open navigation" }).click();
    await page.locator(".scrim").waitFor();
    await page.setViewportSize({ width: 1440, height: 920 });
    await page.locator(".scrim").waitFor({ state: "detached" });
    const settings = page.getByRole("button", { name: "Crawl settings" });
    const before = await settings.getAttribute("aria-expanded");
    await settings.click();
    assert.notEqual(await settings.getAttribute("aria-expanded"), before);
  });

  await t.test("in a browser tab an export downloads the same bytes the project folder gets", async () => {
    await pageCommand("save_project_export_settings", { projectId: kProject, saveToDirectory: true, directory: exportDir });
    await page.getByRole("button", { name: "Export table" }).click();
    await page.getByRole("menuitem", { name: "CSV" }).click();
    await page.getByRole("alert").filter({ hasText: "Export completed successfully — saved to " }).waitFor({ timeout: 15_000 });
    const [fileName] = readdirSync(exportDir);
    const saved = readFileSync(join(exportDir, fileName));

    await pageCommand("save_project_export_settings", { projectId: kProject, saveToDirectory: false, directory: "" });
    const downloading = page.waitForEvent("download");
    await page.getByRole("button", { name: "Export table" }).click();
    await page.getByRole("menuitem", { name: "CSV" }).click();
    const download = await downloading;
    assert.equal(download.suggestedFilename(), fileName);
    const downloaded = readFileSync(await download.path());
    assert.ok(downloaded.equals(saved), `${downloaded.length} bytes downloaded, ${saved.length} saved`);
    assert.equal(downloaded.toString("utf8").split("\n").length, 1 + kDistinctUrls);
    const notice = page.getByRole("alert").filter({ hasText: `Export completed successfully — downloaded as ${fileName}` });
    await notice.waitFor();
    // The notice is inside the window, where the user is looking.
    const box = await notice.boundingBox();
    const viewport = page.viewportSize();
    assert.ok(box.y >= 0 && box.y + box.height <= viewport.height && box.x >= 0 && box.x + box.width <= viewport.width, JSON.stringify(box));
  });

  await t.test("screenshots at 1440 and 700 pixels with results showing", async () => {
    await page.setViewportSize({ width: 1440, height: 920 });
    await page.evaluate(() => document.fonts.ready);
    await page.locator(".crawl-tabs__frame").scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(shotDir, "site-crawl-media-1440.png") });
    await page.setViewportSize({ width: 700, height: 920 });
    await page.waitForFunction(() => document.querySelector(".sidebar").getBoundingClientRect().right <= 0);
    await page.locator(".crawl-tabs__frame").scrollIntoViewIfNeeded();
    await page.screenshot({ path: join(shotDir, "site-crawl-media-700-results.png") });
    await page.setViewportSize({ width: 1440, height: 920 });
  });

  await t.test("a crawl cut by its limit says so with the number of URLs left", async () => {
    await page.evaluate(() => window.scrollTo(0, 0));
    const first = (await pageCommand("get_crawl_job", { projectId: kProject })).body.jobId;
    await page.getByRole("textbox", { name: "URL limit" }).fill("10");
    await page.getByRole("button", { name: "Start crawl" }).click();
    for (;;) {
      const job = (await pageCommand("get_crawl_job", { projectId: kProject })).body;
      if (job.jobId !== first && job.state !== "running") {
        assert.equal(job.state, "completed", JSON.stringify(job));
        break;
      }
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
    await page.waitForFunction(() => document.querySelector(".crawl-progress__url") && [...document.querySelectorAll(".crawl-figure")].some((f) => f.querySelector("dt").textContent === "Crawled" && f.querySelector("dd").textContent === "10"));
    await page.getByRole("status").filter({ hasText: "Crawl completed" }).waitFor({ timeout: 20_000 });
    const note = page.locator(".crawl-progress__note");
    await note.waitFor();
    const text = await note.textContent();
    const match = /^The crawl stopped at its limit of 10 URLs: (\d+) discovered URLs were left uncrawled\.$/.exec(text);
    assert.ok(match, text);
    const left = Number(match[1]);
    assert.ok(left > 0 && left <= kDistinctUrls - 10, text);
    assert.equal(await figure("Queued").textContent(), String(left));
    assert.equal(await figure("Crawled").textContent(), "10");
    assert.equal(await figure("Discovered").textContent(), String(10 + left));
    assert.equal(await page.getByRole("progressbar", { name: "Crawled share" }).getAttribute("aria-valuenow"), "100");
  });
});
