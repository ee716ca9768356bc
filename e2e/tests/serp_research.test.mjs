// SERP research in the Keyword Research view end to end: the real binary in serve mode with
// ALLOW_PRIVATE_OUTBOUND=true, the cloud-dev stand-in with its sample web (the shop on 127.0.0.1,
// competitor sites on 127.0.0.2 to 127.0.0.9) and its test hooks, and the demo account's Sample
// Shop crawled and selected with its property. A search analyses the top 20 pages, finds the
// shop's position, is saved and compared; a saved search reopens without a request; questions,
// keyword clusters and content opportunities follow; a bare-domain target fails; and a binary
// without ALLOW_PRIVATE_OUTBOUND lists the results without a gap panel.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { cloudCaller, forwardCloudToStandIn, launchChromium, markOnboarded, pageCommand as commandFromPage, startQuillon, stopQuillon, viewScreenshots } from "./support.mjs";

const kSearchRoute = "GET /serp/search";
const kKeyword = "fiber internet";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let cloud;
let bearer;
let cloudCall;
let shop;
let project;
let app;
let root;
let context;
let page;


const nav = (view) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: view, exact: true });
const sectionTab = (name) => page.getByRole("navigation", { name: "Research result sections" }).getByRole("button", { name: new RegExp(`^${name}`) });
const historyRows = () => page.getByRole("list", { name: "Saved SERP searches" }).getByRole("listitem");
const searches = () => cloud.hooks.calls(kSearchRoute);

const shots = (name) => viewScreenshots(page, shotDir, name);

// Opens a page of `appBase` signed in, with the Sample Shop selected and its property saved.
async function openApp(appBase) {
  const next = await context.newPage();
  await next.goto(appBase);
  await commandFromPage(next, "save_selected_project", { projectId: String(project.id) });
  await next.evaluate((token) => localStorage.setItem("quillon-token", token), bearer);
  await commandFromPage(next, "save_project_google_properties", { projectId: String(project.id), gscProperty: `${shop}/`, ga4Property: "" });
  await next.reload();
  for (let i = 0; i < 100 && (await cloudCall("GET", "/settings")).gscProperty !== `${shop}/`; i += 1) await next.waitForTimeout(100);
  return next;
}

async function openResearch() {
  await nav("Site Crawl").click();
  await nav("SEO Opportunities").click();
  await page.getByRole("heading", { name: "Keyword Research", level: 1 }).waitFor();
}

// Fills the keyword and runs the analysis; the search reply waits until the busy label has been
// seen, so that a fast analysis cannot hide it.
async function analyze(keyword) {
  let release;
  const seen = new Promise((resolve) => (release = resolve));
  const hold = async (route) => {
    await seen;
    await route.fallback();
  };
  await page.route("**/serp/search?*", hold);
  await page.getByRole("textbox", { name: "Keyword" }).fill(keyword);
  await page.getByRole("button", { name: "Analyze SERP" }).click();
  await page.getByRole("button", { name: "Analyzing TOP 20…" }).waitFor();
  release();
  await page.getByRole("button", { name: "Analyze SERP" }).waitFor({ timeout: 120_000 });
  await page.unroute("**/serp/search?*", hold);
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-serp-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  cloud = await startCloudDev({ port: 0, hooks: true, sampleWeb: 0 });
  shop = cloud.sampleWeb.shopOrigin;
  const signIn = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  bearer = (await signIn.json()).token;
  cloudCall = cloudCaller(cloud.url, bearer);
  project = (await cloudCall("GET", "/projects")).find((entry) => entry.name === "Sample Shop");
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home"), ALLOW_PRIVATE_OUTBOUND: "true" });
  app = started.app;
  const appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 } });
  await forwardCloudToStandIn(context, appBase, cloud.url);
  await markOnboarded(context, [project.id]);
  page = await openApp(appBase);
  // The shop is crawled, so that the content request carries crawl evidence.
  await nav("Site Crawl").click();
  await page.getByRole("textbox", { name: "Start URL" }).fill(`${shop}/`);
  await page.getByRole("textbox", { name: "URL limit" }).fill("60");
  await page.getByRole("button", { name: "Start crawl" }).click();
  await page.getByRole("status").filter({ hasText: "Crawl completed" }).waitFor({ timeout: 120_000 });
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("a search analyses the top 20 pages, finds the shop's position and is saved", async () => {
  await openResearch();
  await page.getByText("Google data connected").waitFor();
  const before = searches();
  await analyze(kKeyword);
  assert.equal(searches(), before + 1);
  const reply = await cloudCall("GET", `/serp/search?q=${encodeURIComponent(kKeyword)}&country=us&language=en&device=desktop`);
  const shopResult = reply.organic.slice(0, 20).find((result) => result.link.startsWith(`${shop}/`));
  assert.ok(shopResult, "the shop ranks on its topic");

  const gap = page.locator("section.serp-gap");
  await gap.getByText(/^\d+ organic results · 20 pages inspected · \d+ SERP requests?$/).waitFor();
  await gap.getByText("Selected domain position").waitFor();
  assert.equal((await gap.locator(".domain-rank-card strong").innerText()).trim(), `#${shopResult.position}`);
  assert.equal(await gap.locator("tbody tr").count(), 20);
  await page.getByText("1/10 saved").waitFor();
  await shots("serp-gap");

  await sectionTab("SERP").click();
  const first = page.locator(".serp-results__list li").first();
  assert.equal((await first.locator(".serp-results__position").innerText()).trim(), "01");
  assert.equal(await first.getByRole("link").getAttribute("href"), reply.organic[0].link);
  assert.equal(await first.getByRole("link").getAttribute("rel"), "noreferrer noopener");
});

test("the keyword again on mobile compares with the first search; Open restores it without a request", async () => {
  await page.getByRole("button", { name: "SERP device" }).click();
  await page.getByRole("option", { name: "Mobile" }).click();
  await analyze(kKeyword);
  await page.getByText("2/10 saved").waitFor();
  assert.equal(await historyRows().first().getByRole("button", { name: "Compare" }).isDisabled(), true);
  await historyRows().nth(1).getByRole("button", { name: "Compare" }).click();
  const strip = page.getByRole("region", { name: "SERP comparison" });
  await strip.getByText(/^\d+\/20$/).waitFor();
  await strip.getByText(/^(#\d+|—) → (#\d+|—)$/).waitFor();
  assert.match(await historyRows().nth(1).getAttribute("class"), /selected/);
  await shots("serp-compare");

  const before = searches();
  await historyRows().nth(1).getByRole("button", { name: "Open" }).click();
  assert.equal(await strip.count(), 0);
  assert.equal(await page.getByRole("textbox", { name: "Keyword" }).inputValue(), kKeyword);
  await page.locator("section.serp-gap").getByText(/20 pages inspected/).waitFor();
  assert.equal(await historyRows().nth(1).getByRole("button", { name: "Compare" }).isDisabled(), true);
  assert.equal(searches(), before);
});

test("questions list four entries and three pasted keywords make two clusters", async () => {
  await sectionTab("Questions").click();
  assert.equal(await page.getByRole("list", { name: "People also ask" }).getByRole("listitem").count(), 4);
  await page.getByRole("textbox", { name: "Paste keywords" }).fill("fiber internet, fiber internet cost\nreduce ping");
  const clusters = page.getByRole("list", { name: "Keyword clusters" }).getByRole("listitem");
  assert.equal(await clusters.count(), 2);
  assert.equal((await clusters.first().locator("strong").innerText()).trim(), "fiber internet");
  await shots("serp-questions");
});

test("content opportunities are generated from the evidence and load a keyword without searching", async () => {
  await sectionTab("Content gaps").click();
  const sent = page.waitForRequest((request) => request.url().endsWith("/ai/content-opportunities") && request.method() === "POST");
  // The reply waits until the busy label has been seen.
  let release;
  const seen = new Promise((resolve) => (release = resolve));
  await page.route("**/ai/content-opportunities", async (route) => {
    await seen;
    await route.fallback();
  });
  await page.getByRole("button", { name: "Generate opportunities" }).click();
  await page.getByRole("button", { name: "Analyzing evidence…" }).waitFor();
  release();
  const body = JSON.parse((await sent).postData());
  assert.deepEqual(Object.keys(body), ["topic", "domain", "language", "keywords", "existingPages", "questions", "serpHeadings", "crawlEvidenceCount", "analyticsAvailable"]);
  assert.equal(body.topic, kKeyword);
  assert.equal(body.domain, "sample-shop.localhost");
  assert.equal(body.questions.length, 4);
  assert.ok(body.serpHeadings.length > 0 && body.serpHeadings.length <= 100);
  assert.ok(body.crawlEvidenceCount > 0, String(body.crawlEvidenceCount));
  await page.getByRole("button", { name: "Generate opportunities" }).waitFor();
  const types = page.getByRole("group", { name: "Content opportunity type" });
  await types.getByRole("button", { name: /^All \d+$/ }).waitFor();
  for (const tab of ["New pages", "Add sections"]) {
    await types.getByRole("button", { name: new RegExp(`^${tab} [1-9]`) }).click();
    assert.ok((await page.locator("article.content-opportunity").count()) > 0, tab);
  }
  await types.getByRole("button", { name: /^All/ }).click();
  await shots("serp-content");

  const before = searches();
  const card = page.locator("article.content-opportunity").first();
  const keyword = (await card.locator("> strong").innerText()).trim();
  await card.getByRole("button", { name: "Load in SERP" }).click();
  assert.equal(await page.getByRole("textbox", { name: "Keyword" }).inputValue(), keyword);
  assert.equal(searches(), before);
});

test("a bare-domain target fails with Invalid URL and saves nothing; history and opportunities outlive a reload", async () => {
  const saved = await historyRows().count();
  const opportunities = await page.locator("article.content-opportunity").count();
  await page.getByRole("textbox", { name: "Comparison URL or domain" }).fill("127.0.0.1");
  await analyze(kKeyword);
  await page.getByRole("main").getByRole("alert").filter({ hasText: "Invalid URL" }).waitFor();
  assert.equal(await historyRows().count(), saved);

  await page.reload();
  await openResearch();
  assert.equal(await historyRows().count(), saved);
  await sectionTab("Content gaps").click();
  assert.equal(await page.locator("article.content-opportunity").count(), opportunities);
});

test("without ALLOW_PRIVATE_OUTBOUND the results list, the gap panel stays hidden and the search is saved", async () => {
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data-public"), HOME: join(root, "home") });
  try {
    const appBase = (await started.serving).url;
    await forwardCloudToStandIn(context, appBase, cloud.url);
    const previous = page;
    page = await openApp(appBase);
    await previous.close();
    await openResearch();
    await analyze(kKeyword);
    await page.getByText("1/10 saved").waitFor();
    assert.equal(await page.locator("section.serp-gap").count(), 0);
    await sectionTab("SERP").click();
    assert.ok((await page.locator(".serp-results__list li").count()) >= 20);
    await shots("serp-public-only");
  } finally {
    await stopQuillon(started.app);
  }
});
