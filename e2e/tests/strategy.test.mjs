// Cluster Lab and Site Strategy end to end: the real binary in serve mode crawls the stand-in's
// Sample Shop (ALLOW_PRIVATE_OUTBOUND=true), cloud-dev answers sign-in, settings, the search-result
// lookups and Search Console over the same shop, and Debian's Chromium drives both views as a
// user would.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { SITEMAP_ONLY } from "../../cloud-dev/src/demo/sampleWeb.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { cloudCaller, forwardCloudToStandIn, launchChromium, markOnboarded, pageCommand, startQuillon, stopQuillon, viewScreenshots } from "./support.mjs";

let projectId;
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let shop;
let cloud;
let bearer;
let cloudCall;
let app;
let root;
let exportDir;
let context;
let page;
// Lookups the page has sent so far (the stand-in's own log says which it answered).
let lookupsSent = 0;
let serpGate = null;

// A search lookup may be held at the gate, so that the test sees the run's progress between two
// lookups; then it goes on to the stand-in.
function watchLookups() {
  return page.route("**/api/quillon/serp/search?*", async (route) => {
    lookupsSent += 1;
    if (serpGate) await serpGate.promise;
    return route.fallback();
  });
}

const command = async (name, args) => {
  const reply = await pageCommand(page, name, args);
  assert.equal(reply.status, 200, `${name}: ${JSON.stringify(reply.body)}`);
  return reply.body;
};
const nav = (view) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: view, exact: true });

const shots = (name) => viewScreenshots(page, shotDir, name);

async function eventually(check, timeout = 60_000) {
  const end = Date.now() + timeout;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error("timed out waiting");
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

function gate() {
  let open;
  const promise = new Promise((resolve) => (open = resolve));
  return { promise, open };
}

// The newest export file whose name matches `pattern`.
function exported(pattern) {
  const name = readdirSync(exportDir).filter((n) => pattern.test(n)).sort().at(-1);
  assert.ok(name, `no export matching ${pattern}: ${readdirSync(exportDir).join(", ")}`);
  return readFileSync(join(exportDir, name), "utf8");
}

// Distinct URLs that occur in the lists of at least two members.
function sharedAcross(lists) {
  const counts = new Map();
  for (const list of lists) for (const url of new Set(list)) counts.set(url, (counts.get(url) ?? 0) + 1);
  return [...counts].filter(([, n]) => n >= 2).map(([url]) => url);
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-strategy-e2e-"));
  exportDir = join(root, "exports");
  mkdirSync(exportDir, { recursive: true });
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  cloud = await startCloudDev({ port: 0, sampleWeb: 0 });
  shop = cloud.sampleWeb.shopOrigin;
  const signIn = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  bearer = (await signIn.json()).token;
  cloudCall = cloudCaller(cloud.url, bearer);
  projectId = String((await cloudCall("GET", "/projects")).find((entry) => entry.name === "Sample Shop").id);
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home"), ALLOW_PRIVATE_OUTBOUND: "true" });
  app = started.app;
  const appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 } });
  await forwardCloudToStandIn(context, appBase, cloud.url);
  await markOnboarded(context, [projectId]);
  page = await context.newPage();
  await watchLookups();
  await page.goto(appBase);
  await command("save_selected_project", { projectId: projectId });
  await command("save_project_export_settings", { projectId: projectId, saveToDirectory: true, directory: exportDir });
  await page.evaluate((token) => localStorage.setItem("quillon-token", token), bearer);
  await page.reload();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

const kKeywords = ["wifi router setup", "best wifi router", "fiber internet provider", "wifi router setup", "fiber installation cost"];

test("Cluster Lab looks each distinct keyword up once, groups them and keeps the run", async () => {
  await nav("Cluster Lab").click();
  await page.getByRole("heading", { name: "SERP-overlap Cluster Lab", level: 1 }).waitFor();
  await page.getByRole("button", { name: "How to use SERP-overlap Cluster Lab" }).click();
  await page.getByRole("dialog", { name: "What is SERP-overlap clustering?" }).waitFor();
  await shots("cluster-lab-help");
  await page.getByRole("button", { name: "Close help" }).click();

  await page.getByLabel("Keywords, one per line").fill(kKeywords.join("\n"));
  serpGate = gate();
  await page.getByRole("button", { name: "Analyze live SERPs" }).click();
  await eventually(async () => lookupsSent === 1);
  serpGate.open();
  serpGate = gate();
  await eventually(async () => lookupsSent === 2);
  await page.getByRole("button", { name: "1 checked…" }).waitFor();
  await shots("cluster-lab-running");
  serpGate.open();
  serpGate = null;
  await page.getByRole("button", { name: "Analyze live SERPs" }).waitFor();
  const answered = () => cloud.store.serpLog.map((entry) => entry.q);
  const distinct = ["wifi router setup", "best wifi router", "fiber internet provider", "fiber installation cost"];
  assert.deepEqual(answered(), distinct);

  // The first cluster's shared evidence, computed from the stand-in's own answers.
  const stored = await page.evaluate(() => JSON.parse(localStorage.getItem("quillon-serp-clusters")));
  assert.deepEqual(stored.map((k) => k.keyword), distinct);
  const first = page.locator(".cluster-card").first();
  await first.getByText("CLUSTER 1").waitFor();
  const members = await first.locator(".cluster-keyword strong").allInnerTexts();
  assert.deepEqual(members, ["wifi router setup", "best wifi router"]);
  const shared = sharedAcross(stored.filter((k) => members.includes(k.keyword)).map((k) => k.urls));
  assert.ok(shared.length >= 3, String(shared.length));
  await first.getByText(`Shared ranking evidence (${shared.length})`).waitFor();
  await first.getByText(`Shared ranking evidence (${shared.length})`).click();
  await shots("cluster-lab-clusters");

  // After a reload the clusters come back from storage with no lookup.
  await page.reload();
  await page.locator(".cluster-card").first().getByText("CLUSTER 1").waitFor();
  assert.equal(answered().length, 4);

  await page.getByRole("button", { name: "Export", exact: true }).click();
  await page.getByRole("menuitem", { name: "CSV" }).click();
  await page.getByText(/^Export completed successfully — saved to /).waitFor();
  const lines = exported(/-serp-overlap-clusters\.csv$/).split("\n");
  assert.equal(lines[0], '"Cluster","Preferred keyword","Keyword","Intent","Shared ranking URLs"');
  assert.deepEqual(lines.slice(1).map((l) => l.split(",")[2]).sort(), stored.map((k) => `"${k.keyword}"`).sort());
});

test("Site Strategy asks for a property before loading Search Console evidence", async () => {
  await command("start_crawl_job", { projectId: projectId, startUrl: `${shop}/`, limit: 200 });
  await eventually(async () => (await command("get_crawl_job", { projectId: projectId }))?.state === "completed");
  await page.reload();
  await nav("Site Strategy").click();
  await page.getByRole("heading", { name: "Topical Map & Internal Links", level: 1 }).waitFor();
  const load = page.getByRole("button", { name: "Load GSC evidence" });
  await load.click();
  await page.getByRole("alert").getByText("Select a Search Console property in Settings first.").waitFor();
});

test("Site Strategy maps topics, conflicts, links, orphans and SERP ownership of the crawl", async () => {
  const metric = (label) => page.locator(".strategy-metric").filter({ hasText: label }).locator("strong");
  await page.getByRole("heading", { name: "Topical map", exact: true }).waitFor();
  const map = page.locator("section.app-table").filter({ has: page.getByRole("heading", { name: "Topical map", exact: true }) });
  const clusterNames = await map.locator("tbody tr td:first-child").allInnerTexts();
  assert.ok(clusterNames.includes("guides") && clusterNames.includes("blog"), clusterNames.join(", "));
  assert.equal(await metric("orphan candidates").innerText(), String(SITEMAP_ONLY.length));

  const conflicts = page.locator("section.app-table").filter({ has: page.getByRole("heading", { name: "Cannibalization candidates", exact: true }) });
  await conflicts.getByText(`${shop}/guides/internet-speed-explained`).waitFor();
  await conflicts.getByText(`${shop}/guides/internet-speed`, { exact: true }).waitFor();

  const links = page.locator("section.app-table").filter({ has: page.getByRole("heading", { name: "Suggested internal links", exact: true }) });
  const inlinks = (await links.locator("tbody tr td:last-child").allInnerTexts()).map(Number);
  assert.ok(inlinks.length > 0);
  assert.deepEqual(inlinks, [...inlinks].sort((a, b) => a - b));

  const ownership = page.locator("section.app-table").filter({ has: page.getByRole("heading", { name: "Topic ownership and gaps", exact: true }) });
  const seeds = await ownership.locator("tbody tr td:first-child").allInnerTexts();
  assert.ok(seeds.includes("wifi router setup"), seeds.join(", "));
  await shots("site-strategy");
});

test("Load GSC evidence brings query anchors; reopening keeps the snapshot; the export holds eight sections", async () => {
  await command("save_project_google_properties", { projectId: projectId, gscProperty: `${shop}/`, ga4Property: "" });
  await page.reload();
  await eventually(async () => (await cloudCall("GET", "/settings")).gscProperty === `${shop}/`);
  await nav("Site Strategy").click();
  await page.getByRole("button", { name: "Load GSC evidence" }).click();
  const anchors = page.locator("section.app-table").filter({ has: page.getByRole("heading", { name: "Query-aware internal anchors", exact: true }) });
  await anchors.waitFor();
  const snapshot = await page.evaluate((id) => JSON.parse(localStorage.getItem(`site-strategy-snapshot:${id}`)), projectId);
  assert.ok(snapshot.queryAnchors.length > 0);
  const card = page.locator(".strategy-metric").filter({ hasText: "link opportunities" }).locator("strong");
  assert.equal(await card.innerText(), String(snapshot.queryAnchors.length));
  await shots("site-strategy-anchors");

  await nav("Cluster Lab").click();
  await nav("Site Strategy").click();
  await anchors.waitFor();
  await page.getByRole("button", { name: "Load GSC evidence" }).waitFor();
  const again = await page.evaluate((id) => JSON.parse(localStorage.getItem(`site-strategy-snapshot:${id}`)), projectId);
  assert.equal(again.generatedAt, snapshot.generatedAt);

  await page.getByRole("button", { name: "Export strategy" }).click();
  await page.getByRole("menuitem", { name: "CSV" }).click();
  await page.getByText(/^Export completed successfully — saved to /).waitFor();
  const csv = exported(/-site-strategy-\d{4}-\d\d-\d\d\.csv$/);
  assert.ok(csv.startsWith("\uFEFF"));
  const names = ["Summary", "URL topic clusters", "Entity coverage", "Cannibalization candidates", "Orphan candidates", "Internal link opportunities", "SERP topic ownership", "GSC anchor opportunities"];
  const lines = csv.slice(1).split("\r\n");
  assert.deepEqual(lines.filter((l, k) => k === 0 || lines[k - 1] === "").filter((l) => l !== ""), names.map((n) => `"${n}"`));
});
