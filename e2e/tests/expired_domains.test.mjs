// The Expired Domains view end to end, as the demo account meets it: the real binary in serve
// mode and the cloud-dev stand-in (reached through a route of the test, so nothing leaves the
// machine). The view syncs the public list at its first opening, a pasted marketplace export
// brings a buy candidate, and a topic change rescores the list without another call.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { forwardCloudToStandIn, installOpener, launchChromium, markOnboarded, pageCommand, startQuillon, stopQuillon, viewScreenshots, waitForOpened } from "./support.mjs";

const kProject = "1";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");
const kExport =
  "Domain\tBL\tDP\tABY\tACR\tStatus\tQuality_Links\tTopic_Changes\tHistory_Clean\tReferring_Domains\n" +
  "https://www.BroadbandDemo.net/\t120\t45\t2011\t80\tavailable\t3\t0\ttrue\tcs.state.edu|fcc.gov|eng.ox.ac.uk\n" +
  "casinofiber.net\t300\t90\t2004\t120\tavailable\t5\t0\ttrue\t";

let cloud;
let app;
let root;
let context;
let page;
let listCalls = 0;

const nav = (view) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: view, exact: true });
const rowOf = (domain) => page.getByRole("row").filter({ has: page.getByRole("cell", { name: domain, exact: true }) });
const search = (text) => page.getByRole("searchbox", { name: "Search table" }).fill(text);

const shots = (name) => viewScreenshots(page, shotDir, name);

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-expired-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  cloud = await startCloudDev({ port: 0 });
  const signIn = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  const bearer = (await signIn.json()).token;
  installOpener(root);
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home"), QUILLON_OPENER: join(root, "opener.sh") });
  app = started.app;
  const appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 } });
  await forwardCloudToStandIn(context, appBase, cloud.url);
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  page.on("request", (request) => {
    if (request.url().includes("/integrations/expired-domains")) listCalls += 1;
  });
  await page.goto(appBase);
  await pageCommand(page, "save_selected_project", { projectId: kProject });
  await page.evaluate((token) => localStorage.setItem("quillon-token", token), bearer);
  await page.reload();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("the first opening syncs the public list and ranks it for the project's site", async () => {
  await nav("Expired Domains").click();
  await page.getByText("DOMAIN OPPORTUNITY MONITOR").waitFor();
  await page.getByRole("heading", { name: "Expired Domains", level: 1 }).waitFor();
  const status = page.getByRole("status").filter({ hasText: /pages scanned/ });
  await status.waitFor({ timeout: 30_000 });
  const text = await status.innerText();
  const match = /^(\d+) pages scanned · (\d+) domains · stopped: (.+)$/.exec(text);
  assert.ok(match, text);
  assert.match(match[3], /DP fell below 15/);
  assert.equal(listCalls, 1);
  assert.equal(await page.getByRole("textbox", { name: /Target website/ }).inputValue(), "demo-shop.example");
  await page.getByText(`${match[2]} of ${match[2]} candidates after table filters`).waitFor();
  await page.getByText(/^Last sync: /).waitFor();
  // The best ranked rows come first, and each row links to the marketplace's search.
  const scores = await page.locator("tbody tr td:nth-child(2)").allInnerTexts();
  const numbers = scores.map((score) => Number(score.replace("/100", "")));
  assert.deepEqual(numbers, [...numbers].sort((a, b) => b - a));
  const verify = page.getByRole("link", { name: /^Verify / }).first();
  assert.match(await verify.getAttribute("href"), /^https:\/\//);
  assert.equal(await verify.getAttribute("target"), "_blank");
  // A click hands the address to the system's opener; the page stays where it is.
  const href = await verify.getAttribute("href");
  const pagesBefore = context.pages().length;
  await verify.click();
  assert.deepEqual(await waitForOpened(root), [href]);
  assert.equal(context.pages().length, pagesBefore);
  await shots("expired-domains-synced");
});

test("a pasted export brings a buy candidate and a hard reject", async () => {
  await page.getByRole("button", { name: "Import export" }).click();
  await page.getByRole("heading", { name: /^Import .+ export$/ }).waitFor();
  await page.getByRole("textbox", { name: "Pasted export" }).fill("not a domain list");
  await page.getByRole("button", { name: "Analyze domains" }).click();
  await page.getByRole("alert").filter({ hasText: "No valid domains found." }).waitFor();
  await page.getByRole("textbox", { name: "Pasted export" }).fill(kExport);
  await shots("expired-domains-import");
  await page.getByRole("button", { name: "Analyze domains" }).click();
  await page.getByRole("textbox", { name: "Pasted export" }).waitFor({ state: "detached" });
  await search("broadbanddemo.net");
  const row = rowOf("broadbanddemo.net");
  await row.getByText("Buy candidate", { exact: true }).waitFor();
  await row.getByText("100/100").waitFor();
  await row.getByText("DP 45 · 3 authority links: cs.state.edu, fcc.gov, eng.ox.ac.uk · Archive history since 2011 · ACR 80").waitFor();
  await search("casinofiber.net");
  await rowOf("casinofiber.net").getByText("Hard reject", { exact: true }).waitFor();
  await search("");
  const decisions = page.getByRole("group", { name: "Filter candidates by decision" });
  await decisions.getByRole("button", { name: /^Buy/ }).click();
  await rowOf("broadbanddemo.net").waitFor();
  await shots("expired-domains-buy-filter");
  await decisions.getByRole("button", { name: /^All/ }).click();
  assert.equal(listCalls, 1);
});

test("a topic change rescores at once without a call, and reopening the fresh list does not sync", async () => {
  await search("broadbanddemo.net");
  await page.getByRole("button", { name: "Topic category" }).click();
  await page.getByRole("option", { name: "Hosting, Web & DNS" }).click();
  const row = rowOf("broadbanddemo.net");
  await row.getByText("92/100").waitFor();
  await row.getByText("Review", { exact: true }).waitFor();
  await shots("expired-domains-hosting");
  assert.equal(listCalls, 1);

  await nav("Overview").click();
  await page.getByText("SITE OVERVIEW").waitFor();
  await nav("Expired Domains").click();
  await page.getByText("Not crawled in this session").waitFor();
  await search("broadbanddemo.net");
  await rowOf("broadbanddemo.net").getByText("92/100").waitFor();
  assert.equal(listCalls, 1);

  await page.getByRole("button", { name: "Sync public list" }).click();
  await page.getByRole("status").filter({ hasText: /pages scanned/ }).waitFor({ timeout: 30_000 });
  assert.equal(listCalls, 2);
  // The imported row survives the sync in its place.
  await rowOf("broadbanddemo.net").getByText("92/100").waitFor();
});
