// A new user end to end: the first-run wizard (project, Google data, first crawl, one search
// lookup), then the account's Projects and Settings tabs, and deleting a project everywhere. The
// real binary runs in serve mode, the cloud stand-in answers the service's calls (forwarded from
// the build's service address), and a slow fixture site on loopback is crawled.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { FIRST_RUN_ACCOUNT, Store } from "../../cloud-dev/src/store.js";
import { installOpener, launchChromium, pageCommand as commandFromPage, startQuillon, stopQuillon, waitForOpened } from "./support.mjs";

const kCloudApiPath = "/api/quillon";
const kPages = 24;
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let site;
let siteBase;
let store;
let cloud;
let app;
let appBase;
let root;
let exportDir;
let context;
let page;

// Home links to /p1../p24; every page answers after a pause, so the crawl runs for a few seconds.
function startSite() {
  const server = http.createServer((req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const links = Array.from({ length: kPages }, (_, i) => `<a href="/p${i + 1}">Page ${i + 1}</a>`).join(" ");
    setTimeout(() => {
      if (path === "/" || /^\/p\d+$/.test(path)) {
        res.writeHead(200, { "Content-Type": "text/html; charset=utf-8" });
        return res.end(`<html><head><title>Fixture ${path}</title></head><body><h1>Fixture</h1>${links}</body></html>`);
      }
      res.writeHead(404, { "Content-Type": "text/plain" });
      res.end("not found");
    }, 250);
  });
  return new Promise((resolve) => server.listen(0, "127.0.0.1", () => resolve(server)));
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-onboarding-e2e-"));
  exportDir = join(root, "chosen-exports");
  mkdirSync(shotDir, { recursive: true });
  installOpener(root);
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  store = new Store();
  cloud = await startCloudDev({ port: 0, store });
  const started = startQuillon({
    QUILLON_DATA_DIR: join(root, "data"),
    // A relative home: the default export folder is then no usable folder, so saving with the
    // export switch on and no folder chosen is refused by the core.
    HOME: "relative-home",
    ALLOW_PRIVATE_OUTBOUND: "true",
    QUILLON_OPENER: join(root, "opener.sh"),
    QUILLON_TEST_DIALOGS: JSON.stringify({ folder: exportDir, log: join(root, "dialogs.jsonl") }),
  });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 920 } });
  // The build's service address is answered by this test's stand-in; a project deletion on the
  // service takes a moment, as it does over the network, so its overlay can be seen.
  await context.route("**/*", async (route) => {
    const request = route.request();
    const target = new URL(request.url());
    if (target.origin !== new URL(appBase).origin && target.pathname.startsWith(`${kCloudApiPath}/`)) {
      const path = target.pathname.slice(kCloudApiPath.length);
      if (request.method() === "DELETE" && path.startsWith("/projects/")) await sleep(800);
      const response = await route.fetch({ url: cloud.url + path + target.search });
      return route.fulfill({ response, headers: { ...response.headers(), "access-control-allow-origin": "*" } });
    }
    if (target.hostname === "127.0.0.1") return route.continue();
    return route.abort();
  });
  page = await context.newPage();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

const pageCommand = (name, args) => commandFromPage(page, name, args);
const wizard = () => page.getByRole("dialog").filter({ hasText: "Project setup" });
const user = () => store.users.get(FIRST_RUN_ACCOUNT.email);
const shot = (name) => page.screenshot({ path: join(shotDir, `${name}.png`) });

async function screenshotsAt1440And700(name) {
  await page.evaluate(() => document.fonts.ready);
  await page.evaluate(() => window.scrollTo(0, 0));
  await shot(`${name}-1440`);
  await page.setViewportSize({ width: 700, height: 920 });
  await sleep(300);
  await shot(`${name}-700`);
  await page.setViewportSize({ width: 1440, height: 920 });
  await sleep(300);
}

async function choose(selectName, optionName) {
  await page.getByRole("button", { name: selectName }).click();
  await page.getByRole("option", { name: optionName }).click();
}

async function waitUntil(check, what, timeoutMs = 15_000) {
  const until = Date.now() + timeoutMs;
  while (!(await check())) {
    if (Date.now() > until) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

async function openAccountTab(view) {
  if (view === "Projects") await page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: "Projects" }).click();
  else {
    await page.getByRole("button", { name: "Open account menu" }).click();
    await page.getByRole("menuitem", { name: view }).click();
  }
  await page.getByRole("tab", { name: view, selected: true }).waitFor();
}

let fixtureProject;

test("a new user sets up a first website, then manages projects and settings", async (t) => {
  await t.test("an account without projects sees step 1, where a path in the address is refused", async () => {
    await page.goto(appBase);
    await page.getByLabel("Email address").fill(FIRST_RUN_ACCOUNT.email);
    await page.getByLabel("Password").fill(FIRST_RUN_ACCOUNT.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await wizard().getByText("STEP 1 OF 4").waitFor();
    assert.notEqual(await page.locator(".sidebar").getAttribute("inert"), null);
    assert.equal(await page.getByRole("navigation", { name: "Main navigation" }).count(), 0);
    await wizard().getByLabel("Project name").fill("Example Shop");
    await wizard().getByLabel("Website URL").fill("https://Example.com/a");
    await wizard().getByRole("button", { name: "Create project" }).click();
    await wizard().getByText("Enter the website root without a path, query or fragment.").waitFor();
    assert.equal(user().projects.length, 0);
    await screenshotsAt1440And700("onboarding-step1");
  });

  await t.test("Create project stores the website's origin and moves to step 2", async () => {
    await wizard().getByLabel("Website URL").fill("Example.com");
    await wizard().getByRole("button", { name: "Create project" }).click();
    await wizard().getByText("STEP 2 OF 4").waitFor();
    assert.deepEqual(
      user().projects.map(({ name, domain, language, market }) => ({ name, domain, language, market })),
      [{ name: "Example Shop", domain: "https://example.com", language: "English", market: "Global" }],
    );
    assert.equal((await pageCommand("load_selected_project", {})).body, String(user().projects[0].id));
  });

  await t.test("a selected project on a loopback site opens the wizard at step 2 after a reload", async () => {
    const token = await page.evaluate(() => localStorage.getItem("quillon-token"));
    const reply = await fetch(cloud.url + "/projects", {
      method: "POST",
      headers: { Authorization: `Bearer ${token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ name: "Fixture Site", domain: siteBase, language: "English", market: "Global" }),
    });
    fixtureProject = await reply.json();
    await pageCommand("save_selected_project", { projectId: String(fixtureProject.id) });
    await page.reload();
    await wizard().getByText("STEP 2 OF 4").waitFor();
    await wizard().getByRole("heading", { name: "Connect Google data" }).waitFor();
  });

  await t.test("connecting Google hands an https address to the opener and loads both property lists", async () => {
    await wizard().getByRole("button", { name: "Connect Google account" }).click();
    await page.getByRole("alert").filter({ hasText: "Google account connected." }).waitFor({ timeout: 20_000 });
    const opened = await waitForOpened(root);
    assert.equal(opened.length, 1);
    assert.match(opened[0], /^https:\/\/consent\.quillon\.test\/google\/authorize\?state=[0-9a-f]+$/);
    await wizard().getByText("Both connections are ready. Select their project properties above.").waitFor();
    const save = wizard().getByRole("button", { name: "Save & continue" });
    assert.equal(await save.isDisabled(), true);
    await choose("Search Console property", /sc-domain:demo-shop\.example/);
    await choose("GA4 property", /Demo Shop web/);
    await screenshotsAt1440And700("onboarding-step2");
    await save.click();
    await wizard().getByText("STEP 3 OF 4").waitFor();
    assert.equal(user().settings.gscProperty, "sc-domain:demo-shop.example");
    assert.equal(user().settings.ga4Property, "properties/424242");
    assert.deepEqual((await pageCommand("load_project_google_properties", { projectId: String(fixtureProject.id) })).body, {
      gscProperty: "sc-domain:demo-shop.example",
      ga4Property: "properties/424242",
    });
  });

  await t.test("the first crawl runs in the background and its completion moves to step 4", async () => {
    await wizard().getByText(`evidence for ${siteBase}.`).waitFor();
    await wizard().getByRole("button", { name: "Run crawl in background" }).click();
    await wizard().getByText(/^\d+ URLs collected$/).waitFor({ timeout: 15_000 });
    await wizard().getByRole("button", { name: "Pause crawl" }).waitFor();
    await screenshotsAt1440And700("onboarding-step3");
    const done = page.getByRole("alert").filter({ hasText: `Site crawl for Fixture Site is complete · ${kPages + 1} URLs saved.` });
    await done.waitFor({ timeout: 60_000 });
    await wizard().getByText("STEP 4 OF 4").waitFor();
  });

  await t.test("a keyword closes the wizard, which stays closed after a reload", async () => {
    await wizard().getByRole("button", { name: "Analyze SERP" }).click();
    await wizard().getByText("Enter a representative keyword.").waitFor();
    await screenshotsAt1440And700("onboarding-step4");
    await wizard().getByLabel("Representative keyword").fill("fixture pages");
    await wizard().getByRole("button", { name: "Analyze SERP" }).click();
    await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
    assert.equal(await wizard().count(), 0);
    assert.equal(await page.locator(".sidebar").getAttribute("inert"), null);
    await page.reload();
    await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
    await sleep(1000);
    assert.equal(await wizard().count(), 0);
    assert.equal(await page.getByRole("button", { name: "Current project" }).textContent(), "Fixture Site");
  });

  await t.test("the Projects tab shows both websites with their Google setup", async () => {
    await openAccountTab("Projects");
    const fixture = page.getByRole("article", { name: "Fixture Site" });
    await fixture.getByText("Google configured").waitFor();
    assert.equal(await fixture.getByText("2/2").count(), 1);
    assert.equal(await fixture.getByRole("progressbar", { name: "Google setup for Fixture Site" }).getAttribute("value"), "2");
    const shop = page.getByRole("article", { name: "Example Shop" });
    await shop.getByText("0/2").waitFor();
    assert.equal(await shop.getByText("Google setup", { exact: true }).count(), 1);
    assert.equal(await shop.getByText("English · Global").count(), 1);
    await screenshotsAt1440And700("projects-tab");
  });

  await t.test("a second website differing only in scheme is refused", async () => {
    await page.getByRole("button", { name: "Add project" }).click();
    const dialog = page.getByRole("dialog", { name: "Add a website" });
    await dialog.getByLabel("Project name").fill("Shop again");
    await dialog.getByLabel("Website URL").fill("HTTP://EXAMPLE.COM");
    assert.equal(await dialog.getByLabel("Website URL").inputValue(), "http://example.com");
    await dialog.getByRole("button", { name: "Create project" }).click();
    await dialog.getByText("A project with this website URL already exists in your account").waitFor();
    assert.equal(user().projects.length, 2);
    await dialog.getByLabel("Website URL").fill("example.com/shop");
    await dialog.getByText("Enter the website root without a path, query or fragment.").waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Create project" }).isDisabled(), true);
    await dialog.getByRole("button", { name: "Close" }).click();
  });

  await t.test("the export folder: refused without a chosen folder, saved with one from the dialog", async () => {
    await page.getByRole("button", { name: "Configure Example Shop" }).click();
    const dialog = page.getByRole("dialog", { name: "Example Shop settings" });
    await dialog.getByText("Connected").first().waitFor();
    await dialog.getByLabel("Save exports directly to a folder").check({ force: true });
    await dialog.getByText("Yes", { exact: true }).waitFor();
    await dialog.getByLabel("Market").fill("United Kingdom");
    await dialog.getByRole("button", { name: "Save project settings" }).click();
    await dialog.getByText("Export directory must be an absolute path").waitFor();
    // The service update ran before the core refused the folder.
    assert.equal(user().projects[0].market, "United Kingdom");
    assert.equal((await pageCommand("load_project_export_settings", { projectId: String(user().projects[0].id) })).body.saveToDirectory, false);
    await dialog.getByRole("button", { name: "Choose folder" }).click();
    await waitUntil(async () => (await dialog.getByLabel("Export directory").inputValue()) === exportDir, "the chosen folder");
    await choose("Google Search Console property", /blog\.demo-shop\.example/);
    await page.screenshot({ path: join(shotDir, "projects-settings-1440.png") });
    await dialog.getByRole("button", { name: "Save project settings" }).click();
    await dialog.waitFor({ state: "detached" });
    assert.deepEqual((await pageCommand("load_project_export_settings", { projectId: String(user().projects[0].id) })).body, {
      saveToDirectory: true,
      directory: exportDir,
    });
    assert.ok(existsSync(exportDir));
    const shop = page.getByRole("article", { name: "Example Shop" });
    await shop.getByText("1/2").waitFor();
    assert.match(readFileSync(join(root, "dialogs.jsonl"), "utf8"), /"dialog":"folder"/);
  });

  await t.test("the Settings tab shows the usage cards refreshing and saves the crawler defaults", async () => {
    await openAccountTab("Settings");
    const cpu = page.getByRole("article", { name: "CPU" });
    await cpu.getByText(/^\d+\.\d%$/).waitFor({ timeout: 15_000 });
    for (const name of ["Memory", "Local SQL database", "Disk space"]) {
      assert.equal(await page.getByRole("article", { name }).getByText("—").count(), 0, name);
    }
    await page.getByRole("article", { name: "Local SQL database" }).getByText(/^Total local app data: \d/).waitFor();
    await page.getByRole("article", { name: "Disk space" }).getByText(/ free$/).waitFor();
    const figure = () => page.getByRole("article", { name: "Memory" }).locator(".settings-usage__figure").textContent();
    // The figures are read again every 5 seconds while the tab shows, and no more once it closes.
    let readings = 0;
    const count = (request) => request.url().includes("/ipc/get_system_usage") && (readings += 1);
    page.on("request", count);
    try {
      await waitUntil(async () => readings >= 1, "the next usage reading", 12_000);
      assert.match(await figure(), /\d/);
      await openAccountTab("Profile");
      const after = readings;
      await sleep(6000);
      assert.equal(readings, after);
      await openAccountTab("Settings");
      await waitUntil(async () => readings > after, "a reading at once on coming back", 3000);
    } finally {
      page.off("request", count);
    }
    // The form takes the account's settings once they are read; Save waits for them.
    await waitUntil(async () => !(await page.getByRole("button", { name: "Save settings" }).isDisabled()), "the settings");
    await page.getByLabel("Request timeout").fill("45");
    await choose("Default URL limit", /Quick crawl/);
    await page.getByRole("button", { name: "Save settings" }).click();
    await page.getByRole("button", { name: "Saved" }).waitFor();
    assert.equal(user().settings.timeout, 45);
    assert.equal(user().settings.maxUrls, 100);
    assert.equal(user().settings.gscProperty, "sc-domain:demo-shop.example");
    await screenshotsAt1440And700("settings-tab");
  });

  await t.test("with the settings read failing, Save stays disabled and the account's settings survive", async () => {
    store.failSettingsRead = true;
    try {
      await openAccountTab("Profile");
      await openAccountTab("Settings");
      await page.locator(".settings-view").getByText("Settings are temporarily unavailable").waitFor();
      assert.equal(await page.getByRole("button", { name: "Save settings" }).isDisabled(), true);
      await page.getByRole("button", { name: "Save settings" }).click({ force: true });
      await sleep(300);
      assert.equal(user().settings.gscProperty, "sc-domain:demo-shop.example");
      assert.equal(user().settings.timeout, 45);
    } finally {
      store.failSettingsRead = false;
    }
  });

  await t.test("deleting the selected project removes it everywhere and moves the selection", async () => {
    await openAccountTab("Projects");
    await page.getByRole("article", { name: "Fixture Site" }).getByText("Google configured").waitFor();
    assert.ok((await pageCommand("list_crawls", { projectId: String(fixtureProject.id) })).body.length > 0);
    await page.getByRole("button", { name: "Delete Fixture Site" }).click();
    const dialog = page.getByRole("dialog", { name: "Delete project?" });
    await dialog.getByText("This permanently removes reports, crawls, monitoring, Lighthouse data").waitFor();
    await dialog.getByRole("button", { name: "Delete permanently" }).click();
    await page.getByRole("alert").filter({ hasText: "Deleting project" }).waitFor();
    await page.getByRole("article", { name: "Fixture Site" }).waitFor({ state: "detached", timeout: 15_000 });
    assert.deepEqual((await pageCommand("list_crawls", { projectId: String(fixtureProject.id) })).body, []);
    assert.equal((await pageCommand("load_selected_project", {})).body, String(user().projects[0].id));
    assert.deepEqual(user().projects.map((p) => p.name), ["Example Shop"]);
    assert.equal(await page.evaluate((id) => localStorage.getItem(`seo-onboarding-status-v2-${id}`), fixtureProject.id), null);
  });

  await t.test("with no onboarded project left, the wizard opens again for the remaining one", async () => {
    // Google is connected; the remaining project's step depends on the properties it has by now.
    await wizard().getByText(/^STEP [23] OF 4$/).waitFor({ timeout: 15_000 });
    await waitUntil(async () => (await page.locator(".project-switcher .custom-select__value").textContent().catch(() => "")) === "Example Shop", "the switcher");
  });
});
