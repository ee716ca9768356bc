// The Overview end to end, as a new user meets it: the real binary in serve mode, a loopback
// fixture site without agent-readable files, and the cloud-dev stand-in (reached through a route
// of the test, so nothing leaves the machine). The app opens on the Overview, leads to Site Crawl
// before a crawl, shows the crawl's health and issues after one, gains the Search Console panels
// once the project's Google properties are saved, runs the complete analysis with its stages,
// lists the stored report and switches the weekly autopilot schedule on and off.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { forwardCloudToStandIn, launchChromium, markOnboarded, pageCommand as commandFromPage, startQuillon, stopQuillon } from "./support.mjs";

const kProject = "1";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let site;
let siteBase;
let cloud;
let bearer;
let app;
let appBase;
let root;
let context;
let page;

const kWords = Array.from({ length: 360 }, (_, i) => ["trail", "comfort", "fit", "grip", "cushion", "stride"][i % 6]).join(" ");
// A well-formed page, so that the crawl's own checks leave room for the analysis' groups.
const html = (path, title, heading) =>
  `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">` +
  `<title>${title}</title><meta name="description" content="${title}: sizes, fit and care advice from the fixture shop team.">` +
  `<link rel="canonical" href="${siteBase}${path}">` +
  `<script type="application/ld+json">{"@context":"https://schema.org","@type":"WebPage","name":"${title}"}</script></head>` +
  `<body>${heading ? `<h1>${heading}</h1>` : ""}<h2>Details</h2><p>${kWords}</p>` +
  `<a href="/">Home</a> <a href="/shoes">Shoes</a> <a href="/boots">Boots</a> <a href="/socks">Socks</a></body></html>`;

// A home page and three linked pages, all linked from each other; one lacks its H1. /llms.txt and the other agent files are 404.
function startSite() {
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const pages = {
      "/": html("/", "Fixture shop home page for the overview test", "Shop"),
      "/shoes": html("/shoes", "Running shoes for every distance and surface", "Shoes"),
      "/boots": html("/boots", "Waterproof hiking boots for wet trails", "Boots"),
      "/socks": html("/socks", "Running socks that keep your feet dry", null),
    };
    if (pages[path]) {
      res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
      return res.end(pages[path]);
    }
    res.writeHead(404, { "Content-Type": "text/plain" });
    res.end("not found");
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

async function cloudCall(method, path, body) {
  const reply = await fetch(cloud.url + path, {
    method,
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${bearer}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return reply.status === 204 ? null : reply.json();
}

const pageCommand = (name, args) => commandFromPage(page, name, args);
const nav = (view) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: view, exact: true });
const figureOf = (label) => page.locator(".Overview__figure").filter({ has: page.getByText(label, { exact: true }) });

async function shots(name) {
  for (const width of [1440, 700]) {
    await page.setViewportSize({ width, height: 1000 });
    await page.waitForTimeout(500);
    await page.screenshot({ path: join(shotDir, `${name}-${width}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1440, height: 1000 });
}

// Every top-issue detail line under each severity filter.
async function topIssueDetails() {
  const details = [];
  for (const filter of ["Critical", "Warning", "Opportunity"]) {
    await page.getByRole("group", { name: "Issue severity" }).getByRole("button", { name: new RegExp(`^${filter} \\d+$`) }).click();
    const list = page.getByRole("list", { name: "Top issues" });
    if (await list.count()) details.push(...(await list.locator("li").allInnerTexts()));
  }
  await page.getByRole("group", { name: "Issue severity" }).getByRole("button", { name: /^All \d+$/ }).click();
  return details;
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-overview-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  cloud = await startCloudDev({ port: 0 });
  const signIn = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  bearer = (await signIn.json()).token;
  // The project lives on the fixture site.
  await cloudCall("PUT", `/projects/${kProject}`, { domain: siteBase });
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home"), ALLOW_PRIVATE_OUTBOUND: "true" });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 } });
  await forwardCloudToStandIn(context, appBase, cloud.url);
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  await page.goto(appBase);
  await pageCommand("save_selected_project", { projectId: kProject });
  await page.evaluate((token) => localStorage.setItem("quillon-token", token), bearer);
  await page.reload();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("the app opens on the Overview, which asks for a crawl and leads to Site Crawl", async () => {
  await page.getByText("SITE OVERVIEW").waitFor();
  await page.getByRole("heading", { name: "Demo Shop", level: 1 }).waitFor();
  await page.getByText(siteBase, { exact: true }).first().waitFor();
  await page.getByText("No crawl evidence is available.").waitFor();
  await page.getByText("No issues detected by the current crawl checks.").waitFor();
  await shots("overview-no-crawl");
  await page.getByRole("button", { name: "Run a crawl" }).click();
  await page.getByRole("heading", { name: "Site Crawl", level: 1 }).waitFor();
});

test("after a crawl the Overview shows health, the crawled pages and the top issues", async () => {
  await page.getByRole("textbox", { name: "Start URL" }).fill(`${siteBase}/`);
  await page.getByRole("textbox", { name: "URL limit" }).fill("20");
  await page.getByRole("button", { name: "Start crawl" }).click();
  await page.getByRole("status").filter({ hasText: "Crawl completed" }).waitFor({ timeout: 60_000 });

  await nav("Overview").click();
  const crawls = (await pageCommand("list_crawls", { projectId: kProject })).body;
  const urlCount = crawls[0].urlCount;
  assert.ok(urlCount >= 4, String(urlCount));
  await figureOf("Crawled Pages").locator("strong").filter({ hasText: String(urlCount) }).waitFor();
  const ring = await page.getByRole("img", { name: /^Site health \d+ of 100$/ }).getAttribute("aria-label");
  assert.match(ring, /^Site health \d+ of 100$/);
  const items = page.getByRole("list", { name: "Top issues" }).locator("li");
  await items.first().waitFor();
  const active = crawls[0].issueGroups.filter((g) => g.status !== "ignored");
  assert.equal(await items.count(), Math.min(5, active.length));
  const titles = await page.getByRole("list", { name: "Top issues" }).locator("li strong").allInnerTexts();
  for (const title of titles) assert.ok(active.some((g) => g.title === title), title);
  // Without Search Console the search figures ask for the missing data.
  await figureOf("Total Impressions").getByText("Connect previous GSC period").waitFor();
  await page.getByText("Connect Search Console or GA4 to display the 28-day trend.").waitFor();
  await shots("overview-crawled");

  // A top issue's review opens AI Analysis on its category.
  const first = items.first();
  const severity = await first.locator(".Overview__mark").getAttribute("aria-label");
  await first.getByRole("button", { name: /^Review / }).click();
  await page.getByText("EVIDENCE-BASED PRIORITIZATION").waitFor();
  await page.getByRole("tab", { name: new RegExp(`^${severity} \\d+$`), selected: true }).waitFor();
  await nav("Overview").click();
});

test("with the project's Google properties the search panels fill, and the complete analysis runs to its report", async () => {
  // The project keeps its properties in the core; the frame copies them into the settings when it
  // opens the project, while the Overview may already be reading them: the second opening sees them.
  await pageCommand("save_project_google_properties", { projectId: kProject, gscProperty: "sc-domain:demo-shop.example", ga4Property: "properties/424242" });
  await page.reload();
  for (let i = 0; i < 100 && !(await cloudCall("GET", "/settings")).gscProperty; i += 1) await page.waitForTimeout(100);
  await page.reload();
  await figureOf("Total Impressions").getByText(/% vs previous period$/).waitFor();
  await page.getByRole("group", { name: "Traffic Trend chart" }).waitFor();
  assert.equal(await page.getByRole("group", { name: "Traffic Trend chart" }).getByRole("img").count(), 28);
  assert.equal(await page.locator(".Overview__keywords tbody tr").count(), 5);
  await shots("overview-search-console");

  await page.getByRole("button", { name: "Run AI analysis" }).click();
  await page.getByRole("button", { name: "Analysis running…" }).waitFor();
  const status = page.getByRole("status").filter({ has: page.getByRole("progressbar", { name: "Analysis progress" }) });
  const seen = new Set();
  const deadline = Date.now() + 120_000;
  while (Date.now() < deadline) {
    const text = await status.locator(".Overview__status-text span").innerText().catch(() => "");
    if (text) seen.add(text);
    if (text.startsWith("AI analysis complete") || text.startsWith("Analysis failed") || text.startsWith("Standard analysis complete")) break;
    await page.waitForTimeout(40);
  }
  const final = [...seen].at(-1);
  assert.equal(final, "AI analysis complete · issues, recommendations and report are ready.", [...seen].join(" | "));
  assert.ok(seen.size >= 3, [...seen].join(" | "));
  assert.equal(await status.getByRole("progressbar").getAttribute("aria-valuenow"), "100");
  await page.getByRole("button", { name: "Run AI analysis" }).waitFor();

  // The reloaded top issues carry the new groups; the two same-titled opportunities are one.
  await page.waitForFunction(() => document.querySelector(".Overview")?.textContent?.includes("Agent Readiness"), undefined, { timeout: 15_000 }).catch(() => undefined);
  const details = await topIssueDetails();
  const crawls = (await pageCommand("list_crawls", { projectId: kProject })).body;
  const classes = new Set(crawls[0].issueGroups.map((g) => g.issueClass));
  for (const name of ["Agent Readiness", "Cannibalization", "AI · Cannibalization"]) assert.ok(classes.has(name), [...classes].join(", "));
  assert.equal(crawls[0].issueGroups.filter((g) => g.title === "Consolidate the running shoes pages").length, 1);
  assert.equal(crawls[0].issueGroups.filter((g) => g.issueClass === "Agent Readiness").length, 4);
  assert.ok(details.some((d) => d.includes("Agent Readiness")), details.join("\n"));
  assert.ok(details.some((d) => d.includes("· Cannibalization ·")), details.join("\n"));
  await shots("overview-analysed");

  await page.getByRole("button", { name: "Open report" }).click();
  await page.getByRole("heading", { name: "Reports", level: 1 }).waitFor();
  await page.getByText(/^Complete SEO Analysis — /).first().waitFor();
  const stored = await cloudCall("GET", `/reports?projectId=${kProject}`);
  assert.equal(stored.length, 1);
  assert.match(stored[0].content, /<h1>Complete SEO Analysis — Demo Shop<\/h1>/);
  assert.match(stored[0].content, /Agent Readiness: Missing agent-readable resource: \/llms\.txt/);
});

test("the autopilot toggle adds and removes a weekly seo-autopilot schedule", async () => {
  await nav("Overview").click();
  await page.getByRole("button", { name: "Enable AI Autopilot" }).click();
  await page.getByRole("button", { name: "Disable AI Autopilot" }).waitFor();
  const schedules = await cloudCall("GET", "/schedules");
  assert.deepEqual(
    schedules.map((s) => [s.projectId, s.name, s.cadence, s.action]),
    [[Number(kProject), "SEO Autopilot full audit", "weekly", "seo-autopilot"]],
  );
  // It stays on across a reload.
  await page.reload();
  await page.getByRole("button", { name: "Disable AI Autopilot" }).click();
  await page.getByRole("button", { name: "Enable AI Autopilot" }).waitFor();
  assert.deepEqual(await cloudCall("GET", "/schedules"), []);
});
