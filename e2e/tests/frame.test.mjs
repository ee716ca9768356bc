// The application frame in Debian's Chromium against the real binary in serve mode and the cloud
// stand-in: sign-in, navigation, the project switcher, the offline state and screenshots.
// The binary's front end must have been built for the stand-in's address (see cloud-dev/README.md):
// CLOUD_DEV_PORT (default 18090) names the port it expects.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT } from "../../cloud-dev/src/store.js";
import { launchChromium, markOnboarded, startQuillon, stopQuillon } from "./support.mjs";

const cloudPort = Number(process.env.CLOUD_DEV_PORT ?? 18090);
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let app;
let appUrl;
let cloud;
let root;
let context;
let page;

async function startApp() {
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data") });
  app = started.app;
  return (await started.serving).url;
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-frame-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  cloud = await startCloudDev({ port: cloudPort });
  appUrl = await startApp();
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 900 } });
  // The demo project, and the project the test creates, have been through the first-run wizard
  // (the offline start below finds the selected one's record).
  await markOnboarded(context, ["1", "2"]);
  page = await context.newPage();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  rmSync(root, { recursive: true, force: true });
});

const switcher = () => page.getByRole("button", { name: "Current project" });
const status = () => page.getByRole("banner").getByRole("status");

// Polls until the element's text is exactly `text`.
async function waitForText(locator, text, timeoutMs = 15_000) {
  const until = Date.now() + timeoutMs;
  let seen;
  while (Date.now() < until) {
    seen = await locator.textContent().catch(() => undefined);
    if (seen === text) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  assert.equal(seen, text);
}

describe("frame", () => {
  test("a wrong password is refused with the service's message", async () => {
    await page.goto(appUrl);
    await page.getByLabel("Email address").fill(DEMO_ACCOUNT.email);
    await page.getByLabel("Password").fill("not the password");
    await page.getByRole("button", { name: "Sign in" }).click();
    await page.getByText("Invalid email or password").waitFor();
  });

  test("sign-in opens the frame with navigation, the switcher and the online state", async () => {
    await page.getByLabel("Password").fill(DEMO_ACCOUNT.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    const nav = page.getByRole("navigation", { name: "Main navigation" });
    await nav.waitFor();
    assert.deepEqual(await nav.getByRole("button").allTextContents(), [
      "Overview", "Site Crawl", "Requirements", "Performance", "Expired Domains", "AI Visibility",
      "Agent Readiness", "AI Analysis", "Algorithm Monitor", "SEO Opportunities", "Cluster Lab",
      "Site Strategy", "Projects", "Reports", "Toolbench", "Monitoring", "SEO AI Autopilot", "Automation", "Experiments", "Content Grade",
    ]);
    await waitForText(status(), "Online");
    assert.equal(await switcher().textContent(), "Select a project");
  });

  test("a project created on the service can be selected and stays selected after a reload", async () => {
    const token = await page.evaluate(() => localStorage.getItem("quillon-token"));
    const created = await fetch(cloud.url + "/projects", {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ name: "Acme Shop", domain: "https://acme.example" }),
    });
    assert.equal(created.status, 200);
    await page.reload();
    await switcher().click();
    await page.getByRole("option", { name: /Acme Shop/ }).click();
    await waitForText(switcher(), "Acme Shop");
    await page.reload();
    await waitForText(switcher(), "Acme Shop");
    assert.equal(await page.locator(".project-mark").textContent(), "AC");
  });

  test("navigation switches the active view and remembers it", async () => {
    await page.getByRole("button", { name: "Reports" }).click();
    await page.getByRole("heading", { name: "Reports", level: 1 }).waitFor();
    assert.equal(await page.evaluate(() => localStorage.getItem("quillon-active-view")), "Reports");
    await page.getByRole("button", { name: "Overview" }).click();
    // The Overview is titled with the selected project's name.
    await page.getByText("SITE OVERVIEW", { exact: true }).waitFor();
  });

  test("screenshots of the signed-in frame at 1440 and 700 pixels", async () => {
    await page.setViewportSize({ width: 1440, height: 900 });
    await page.evaluate(() => document.fonts.ready);
    await page.screenshot({ path: join(shotDir, "frame-1440.png") });
    const font = await page.evaluate(() => getComputedStyle(document.body).fontFamily);
    assert.match(font, /^Manrope/);
    assert.equal(await page.evaluate(() => document.fonts.check("700 13px Manrope")), true);
    await page.setViewportSize({ width: 700, height: 900 });
    // The sidebar slides out over 0.2 s.
    await page.waitForFunction(() => document.querySelector(".sidebar").getBoundingClientRect().right <= 0);
    assert.equal(await page.evaluate(() => document.querySelector(".content-wrap").getBoundingClientRect().left), 0);
    await page.getByRole("button", { name: "Open navigation" }).waitFor({ state: "visible" });
    await page.screenshot({ path: join(shotDir, "frame-700.png") });
    await page.getByRole("button", { name: "Open navigation" }).click();
    await page.waitForFunction(() => document.querySelector(".sidebar").getBoundingClientRect().left >= 0);
    await page.screenshot({ path: join(shotDir, "frame-700-menu.png") });
    await page.locator(".scrim").click({ position: { x: 650, y: 400 } });
    await page.waitForFunction(() => !document.querySelector(".scrim"));
    await page.setViewportSize({ width: 1440, height: 900 });
  });

  test("with the service stopped the frame shows offline and the sign-in survives a reload", async () => {
    await cloud.close();
    await page.reload();
    await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
    await waitForText(status(), "Offline");
    assert.equal(await status().getAttribute("title"), "Quillon API status");
    await page.getByRole("alert").filter({ hasText: "Quillon API is unavailable at " }).waitFor();
    await page.screenshot({ path: join(shotDir, "frame-offline.png") });
    assert.ok(await page.evaluate(() => localStorage.getItem("quillon-token")));
    cloud = await startCloudDev({ port: cloudPort });
  });
});
