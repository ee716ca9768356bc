// The Keyword Research view end to end: the real binary in serve mode, the cloud-dev stand-in
// with its test hooks (reached through a route of the test, so nothing leaves the machine) and
// the demo account's project with its Search Console and GA4 properties saved in the core. The
// view loads the report, filters it from its segment cards and trail, lists the competing pages,
// exports the filtered rows into the project's export folder, keeps its stored report when the
// service fails, asks for a property when there is none and honours a stored drill-down.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { cloudCaller, forwardCloudToStandIn, launchChromium, markOnboarded, pageCommand as commandFromPage, startQuillon, stopQuillon, viewScreenshots } from "./support.mjs";

const kProject = "1";
const kGsc = "sc-domain:demo-shop.example";
const kGa4 = "properties/424242";
const kReportRoute = "GET /research/opportunities";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let cloud;
let bearer;
let cloudCall;
let app;
let root;
let exportDir;
let context;
let page;
let report;


const pageCommand = (name, args) => commandFromPage(page, name, args);
const nav = (view) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: view, exact: true });
const opportunities = () => page.locator("section.research-opportunities");
const rangeText = () => opportunities().locator(".app-table__range").innerText();
const within = (min, max) => report.rows.filter((row) => row.position >= min && row.position <= max).length;
const segmentCard = (text) => page.getByRole("group", { name: "Ranking opportunity filters" }).getByRole("button", { name: new RegExp(text) });

const shots = (name) => viewScreenshots(page, shotDir, name);

// Saves the project's properties in the core and waits until the frame has copied them into the
// cloud settings, which the view reads when it opens.
async function useProperties(gscProperty, ga4Property) {
  await pageCommand("save_project_google_properties", { projectId: kProject, gscProperty, ga4Property });
  await page.reload();
  for (let i = 0; i < 100 && ((await cloudCall("GET", "/settings")).gscProperty ?? "") !== gscProperty; i += 1) await page.waitForTimeout(100);
  assert.equal((await cloudCall("GET", "/settings")).gscProperty ?? "", gscProperty);
}

async function openResearch() {
  await nav("Overview").click();
  await nav("SEO Opportunities").click();
  await page.getByRole("heading", { name: "Keyword Research", level: 1 }).waitFor();
}

// Every Position cell of the opportunity table, shown 100 to the page.
async function shownPositions() {
  const sizes = opportunities().getByRole("button", { name: "Rows per page" });
  if ((await sizes.innerText()).trim() !== "100") {
    await sizes.click();
    await page.getByRole("option", { name: "100", exact: true }).click();
  }
  const index = (await opportunities().locator("thead th").allInnerTexts()).findIndex((text) => text.trim() === "Position");
  return (await opportunities().locator(`tbody tr td:nth-child(${index + 1})`).allInnerTexts()).map(Number);
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-research-e2e-"));
  exportDir = join(root, "exports");
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  mkdirSync(exportDir, { recursive: true });
  cloud = await startCloudDev({ port: 0, hooks: true });
  const signIn = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  bearer = (await signIn.json()).token;
  cloudCall = cloudCaller(cloud.url, bearer);
  report = await cloudCall("GET", `/research/opportunities?property=${encodeURIComponent(kGsc)}&ga4Property=${encodeURIComponent(kGa4)}`);
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home") });
  app = started.app;
  const appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 } });
  await forwardCloudToStandIn(context, appBase, cloud.url);
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  await page.goto(appBase);
  await pageCommand("save_selected_project", { projectId: kProject });
  await page.evaluate((token) => localStorage.setItem("quillon-token", token), bearer);
  await useProperties(kGsc, kGa4);
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("the report loads: the cards carry the service's counts and the table its positions 4 to 30", async () => {
  await openResearch();
  await page.getByText("Google data connected").waitFor();
  for (const [text, count] of [
    ["positions 4–10", report.segments.top10],
    ["positions 11–20", report.segments.quickWins],
    ["positions 21–50", report.segments.build],
    ["CTR gaps", report.segments.lowCtr],
  ]) {
    assert.equal((await segmentCard(text).locator("strong").innerText()).trim(), String(count), text);
  }
  const inDefault = within(4, 30);
  assert.equal(await rangeText(), `1–10 of ${inDefault}`);
  const top = page.locator(".research-top__card");
  assert.equal(await top.count(), 3);
  await shots("research-report");
  const positions = await shownPositions();
  assert.equal(positions.length, Math.min(100, inDefault));
  assert.ok(positions.every((position) => position >= 4 && position <= 30), positions.join(","));
});

test("a segment card drills down, the select and the trail follow, and Clear all returns to the default", async () => {
  await segmentCard("positions 11–20").click();
  assert.equal(await segmentCard("positions 11–20").getAttribute("aria-pressed"), "true");
  assert.equal((await page.getByRole("button", { name: "Filter by position" }).innerText()).trim(), "Positions 11–20");
  await page.getByRole("button", { name: "Remove filter Position Positions 11–20" }).waitFor();
  assert.equal(await rangeText(), `1–${Math.min(100, within(11, 20))} of ${within(11, 20)}`);
  const positions = await shownPositions();
  assert.ok(positions.every((position) => position >= 11 && position <= 20), positions.join(","));
  await shots("research-drilldown");
  await page.getByRole("button", { name: "Clear all" }).click();
  assert.equal(await segmentCard("positions 11–20").getAttribute("aria-pressed"), "false");
  assert.equal((await page.getByRole("button", { name: "Filter by position" }).innerText()).trim(), "All positions");
  assert.equal(await rangeText(), `1–${Math.min(100, within(4, 30))} of ${within(4, 30)}`);
  assert.equal(await page.evaluate(() => sessionStorage.getItem("research-drilldown-filters")), null);

  const searchBox = opportunities().getByRole("searchbox", { name: "Search table" });
  await searchBox.fill("wifi");
  const wifiRange = await rangeText();
  assert.notEqual(wifiRange, `1–${Math.min(100, within(4, 30))} of ${within(4, 30)}`);

  const sections = page.getByRole("navigation", { name: "Research result sections" });
  await sections.getByRole("button", { name: /^Cannibalization/ }).click();
  await page.getByText(`${report.cannibalizationRows.length} queries with more than one observed landing page`).waitFor();
  const first = page.locator("section.research-cannibalization tbody tr").first();
  await first.locator("summary").click();
  assert.ok((await first.locator("a").count()) >= 2);
  assert.equal(await first.locator("a").first().getAttribute("rel"), "noreferrer noopener");
  await shots("research-cannibalization");
  // Back on the overview the table still holds its search.
  await sections.getByRole("button", { name: /^Overview/ }).click();
  assert.equal(await searchBox.inputValue(), "wifi");
  assert.equal(await rangeText(), wifiRange);
});

test("Export → CSV writes every filtered row into the project's export folder", async () => {
  await pageCommand("save_project_export_settings", { projectId: kProject, saveToDirectory: true, directory: exportDir });
  await openResearch();
  await page.getByText("Google data connected").waitFor();
  await page.getByRole("button", { name: "Export" }).click();
  await page.getByRole("menuitem", { name: "CSV" }).click();
  await page.getByText(/^Export completed successfully — saved to /).waitFor();
  const files = readdirSync(exportDir).filter((name) => name.endsWith("gsc-keyword-opportunities.csv"));
  assert.equal(files.length, 1, readdirSync(exportDir).join(","));
  const lines = readFileSync(join(exportDir, files[0]), "utf8").split("\n");
  assert.equal(lines[0], '"Query","Page","Clicks","Impressions","CTR","Position","Intent"');
  assert.ok(within(4, 30) > 10);
  assert.equal(lines.length - 1, within(4, 30));
});

test("with the report failing, the stored report stays connected and the service's message shows", async () => {
  cloud.hooks.failNext(kReportRoute, 503, "Research service is warming up");
  const before = cloud.hooks.calls(kReportRoute);
  await openResearch();
  await page.getByRole("main").getByRole("alert").filter({ hasText: "Research service is warming up" }).waitFor();
  assert.equal(cloud.hooks.calls(kReportRoute), before + 1);
  await page.getByText("Google data connected").waitFor();
  assert.equal(await rangeText(), `1–10 of ${within(4, 30)}`);
  await shots("research-stored-snapshot");
});

test("a stored drill-down of positions 51 to 100 shows only those rows", async () => {
  await page.evaluate(() =>
    sessionStorage.setItem("research-drilldown-filters", JSON.stringify({ position: { min: 51, max: 100, label: "Positions 51–100" } })),
  );
  await openResearch();
  await page.getByText("Google data connected").waitFor();
  await page.getByRole("button", { name: "Remove filter Position Positions 51–100" }).waitFor();
  const positions = await shownPositions();
  assert.equal(positions.length, Math.min(100, within(51, 100)));
  assert.ok(positions.length > 0 && positions.every((position) => position >= 51 && position <= 100), positions.join(","));
  await page.getByRole("button", { name: "Clear all" }).click();
});

test("without a Search Console property the view asks for one", async () => {
  await useProperties("", "");
  await openResearch();
  await page.getByRole("main").getByRole("alert").filter({ hasText: "Select a Search Console property in Settings first." }).waitFor();
  await page.getByText("Google data not loaded").waitFor();
  await page.getByText("Load Search Console data.").waitFor();
  assert.equal(await page.getByRole("button", { name: "Export" }).isDisabled(), true);
  await shots("research-no-property");
});
