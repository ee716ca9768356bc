// The Algorithm Monitor and AI Visibility views end to end, as the demo account meets them: the
// real binary in serve mode and the cloud-dev stand-in behind a route of the test that counts the
// feed requests and can hold a prompt run, so that what shows while it runs can be seen.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { installOpener, launchChromium, markOnboarded, pageCommand as commandFromPage, startQuillon, stopQuillon, waitForOpened } from "./support.mjs";

const kProject = "1";
const kApiPath = "/api/quillon";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let cloud;
let app;
let appBase;
let root;
let context;
let page;
let feedRequests = [];
let holdRuns = null; // while set, a prompt run waits for it

const nav = (view) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: view, exact: true });

async function shots(name) {
  for (const width of [1440, 700]) {
    await page.setViewportSize({ width, height: 1000 });
    await page.evaluate(() => document.scrollingElement?.scrollTo(0, 0));
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(shotDir, `${name}-${width}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1440, height: 1000 });
}

function forwardCloud() {
  const appOrigin = new URL(appBase).origin;
  return context.route("**/*", async (route) => {
    const request = route.request();
    const target = new URL(request.url());
    if (target.origin !== appOrigin && target.pathname.startsWith(`${kApiPath}/`)) {
      const path = target.pathname.slice(kApiPath.length);
      if (path === "/algorithm/updates") feedRequests.push(target.search);
      if (/^\/visibility\/prompts\/[^/]+\/run$/.test(path) && holdRuns) await holdRuns;
      const reply = await fetch(cloud.url + path + target.search, {
        method: request.method(),
        headers: { "Content-Type": "application/json", Authorization: request.headers().authorization ?? "" },
        body: ["GET", "HEAD"].includes(request.method()) ? undefined : request.postData() ?? undefined,
      });
      const body = await reply.text();
      return route.fulfill({ status: reply.status, headers: { "Access-Control-Allow-Origin": "*", "Content-Type": "application/json" }, body });
    }
    if (target.hostname === "127.0.0.1") return route.continue();
    return route.abort();
  });
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-market-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  installOpener(root);
  cloud = await startCloudDev({ port: 0 });
  const signIn = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  const bearer = (await signIn.json()).token;
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home"), QUILLON_OPENER: join(root, "opener.sh") });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 } });
  await forwardCloud();
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  await page.goto(appBase);
  await commandFromPage(page, "save_selected_project", { projectId: kProject });
  await page.evaluate((token) => localStorage.setItem("quillon-token", token), bearer);
  await page.reload();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("without a Search Console property the timeline shows, and the analysis asks for one", async () => {
  await nav("Algorithm Monitor").click();
  await page.getByRole("heading", { name: "Algorithm Monitor", level: 1 }).waitFor();
  await page.getByText("12 verified Search Status events").waitFor();
  const newest = page.getByRole("row").filter({ hasText: "December core update" });
  await newest.getByText("Rolling out", { exact: true }).waitFor();
  await newest.getByRole("button", { name: "Select December core update for impact analysis" }).getByText("Selected").waitFor();
  await page.getByText("Not selected", { exact: true }).waitFor();
  await page.getByRole("button", { name: "Analyze impact" }).click();
  await page.getByRole("alert").getByText("Select and save a Search Console property in Settings first.").waitFor();
  await shots("algorithm-monitor-no-property");
  assert.deepEqual(feedRequests, [""]);
});

test("an update chosen and analysed shows the four panels, the affected pages and the action plan", async () => {
  await commandFromPage(page, "save_project_google_properties", {
    projectId: kProject,
    gscProperty: "sc-domain:demo-shop.example",
    ga4Property: "properties/424242",
  });
  // Reopening the view within the day asks the service for no feed.
  await nav("Overview").click();
  await nav("Algorithm Monitor").click();
  await page.getByText("sc-domain:demo-shop.example", { exact: true }).waitFor();
  assert.equal(feedRequests.length, 1);

  await page.getByRole("button", { name: "Select August core update for impact analysis" }).click();
  await page.getByRole("button", { name: "Select August core update for impact analysis" }).getByText("Selected").waitFor();
  await page.getByRole("button", { name: "Analyze impact" }).click();
  for (const label of ["Impact assessment", "Clicks", "Impressions", "Evidence windows"]) {
    await page.getByRole("region", { name: label, exact: true }).waitFor();
  }
  await page.getByRole("region", { name: "Impact assessment" }).getByText("Strongly impacted").waitFor();
  await page.getByRole("region", { name: "Evidence windows" }).getByText("14 days").waitFor();
  await page.getByText("20 URLs compared across equal evidence windows").waitFor();
  await page.getByRole("heading", { name: "Recommended action plan" }).waitFor();
  const pageLink = page.getByRole("link", { name: "https://demo-shop.example/", exact: true });
  assert.equal(await pageLink.getAttribute("target"), "_blank");
  await shots("algorithm-monitor-impact");

  // Choosing another update clears the impact until it is analysed.
  await page.getByRole("button", { name: "Select Reviews update for impact analysis" }).click();
  await page.getByRole("heading", { name: "Recommended action plan" }).waitFor({ state: "detached" });
});

test("the official source opens the update's dashboard page; the refresh asks the service again", async () => {
  await page.getByRole("button", { name: "Open official source for December core update" }).click();
  assert.deepEqual(await waitForOpened(root), ["https://status.search.google.com/incidents/core-update-recent"]);

  await page.getByRole("button", { name: "Refresh official feed" }).click();
  await page.getByRole("button", { name: "Refresh official feed" }).isEnabled();
  const deadline = Date.now() + 10_000;
  while (feedRequests.length < 2 && Date.now() < deadline) await page.waitForTimeout(100);
  assert.equal(feedRequests.length, 2);
  assert.match(feedRequests[1], /^\?force=1&t=\d+$/);
});

const tileValue = (text) => page.locator(".visibility-tile").filter({ hasText: text }).locator("strong").innerText();
const archived = (label) => page.locator(".visibility-result summary").getByText(label, { exact: true }).count();

test("a prompt tracked on two engines and run adds an answer and a configuration error to the archive", async () => {
  await nav("AI Visibility").click();
  await page.getByRole("heading", { name: "AI Visibility Monitor", level: 1 }).waitFor();
  await page.locator(".visibility-result").first().waitFor();
  const form = page.getByRole("form", { name: "Add tracked buyer prompt" });
  assert.equal(await form.getByRole("checkbox", { name: "AI assistant" }).isChecked(), true);
  assert.equal(await form.getByRole("checkbox", { name: "perplexity" }).isChecked(), true);
  await shots("ai-visibility-seeded");

  const runsBefore = Number(await tileValue("successful observed runs"));
  const errorsBefore = await archived("Configuration/error");
  const answersBefore = (await archived("Brand mentioned")) + (await archived("Not mentioned"));
  const todayColumn = page.locator(".visibility-trend__day").last();
  const todayBefore = await todayColumn.getAttribute("title");

  await form.getByLabel("Prompt").fill("Best shops for trail running shoes");
  await form.getByLabel("Competitor brands").fill("  Stride Supply, , Peak Outfitters ");
  await form.getByRole("button", { name: "Track prompt" }).click();
  const list = page.getByRole("region", { name: "Prompt monitoring list" });
  const row = list.getByRole("listitem").filter({ hasText: "Best shops for trail running shoes" });
  await row.getByText("openai · perplexity · competitors: Stride Supply, Peak Outfitters").waitFor();
  assert.equal(await form.getByLabel("Prompt").inputValue(), "");

  let release;
  holdRuns = new Promise((resolve) => (release = resolve));
  await row.getByRole("button", { name: "Run now" }).click();
  const running = row.getByRole("button", { name: "Running…" });
  await running.waitFor();
  assert.equal(await running.isDisabled(), true);
  holdRuns = null;
  release();
  await row.getByRole("button", { name: "Run now" }).waitFor();

  const until = Date.now() + 10_000;
  while ((await archived("Configuration/error")) === errorsBefore && Date.now() < until) await page.waitForTimeout(100);
  assert.equal(await archived("Configuration/error"), errorsBefore + 1);
  assert.equal((await archived("Brand mentioned")) + (await archived("Not mentioned")), answersBefore + 1);
  assert.equal(Number(await tileValue("successful observed runs")), runsBefore + 1);
  const todayAfter = await todayColumn.getAttribute("title");
  assert.notEqual(todayAfter, todayBefore);
  assert.match(todayAfter, /^\d+ runs · \d+ mentions · \d+ cited$/);

  // The failed answer opens onto its error.
  const failed = page.locator(".visibility-result.failed").first();
  await failed.locator("summary").click();
  await failed.getByText("perplexity is not configured for this workspace").waitFor();
  await shots("ai-visibility-after-run");

  // Deleted without confirmation, the prompt leaves the list.
  await row.getByRole("button", { name: "Delete Best shops for trail running shoes" }).click();
  await row.waitFor({ state: "detached" });
});
