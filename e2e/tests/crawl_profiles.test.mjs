// Crawl configuration profiles end to end: the real binary in serve mode, driven through Debian's
// Chromium. A profile saved from the crawl settings loads back over changed fields, leaves the
// cookie and proxy fields alone, and is gone once deleted. The cloud service's API is answered
// inside the browser with canned replies.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { launchChromium, markOnboarded, pageCommand, startQuillon, stopQuillon } from "./support.mjs";

const kProject = "e2e-profiles";
const kCloudApiPath = "/api/quillon";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let app;
let appBase;
let root;
let context;
let page;

function cloudReply(url) {
  const path = new URL(url).pathname.slice(kCloudApiPath.length);
  if (path === "/projects") return [{ id: kProject, name: "Profile Site", domain: "example.com" }];
  if (path === "/auth/me") return { name: "Test User", email: "test@example.com" };
  if (path === "/settings") return {};
  if (path === "/health") return { ok: true };
  return [];
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-profiles-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home") });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1100 } });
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
  await pageCommand(page, "save_selected_project", { projectId: kProject });
  await page.evaluate(() => {
    localStorage.setItem("quillon-token", "e2e-token");
    localStorage.setItem("quillon-active-view", "Site Crawl");
  });
  await page.reload();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  if (root) rmSync(root, { recursive: true, force: true });
});

const field = (name) => page.getByRole("textbox", { name, exact: true });
const profiles = () => page.getByRole("region", { name: "Configuration profiles" });

async function fill(values) {
  for (const [name, value] of Object.entries(values)) await field(name).fill(value);
}
async function values(names) {
  const out = {};
  for (const name of names) out[name] = await field(name).inputValue();
  return out;
}

test("a profile saved from the crawl settings loads back, keeps the secrets out and can be deleted", async (t) => {
  const kept = { "User agent": "NightlyBot/1.0", "Max depth": "3", "Include pattern": "^/blog/" };
  const secrets = { Cookies: "session=abc123", "Proxy URLs": "http://proxy.test:3128" };

  await t.test("save the settings as Nightly", async () => {
    await page.getByRole("button", { name: "Crawl settings" }).click();
    await profiles().getByText("No saved profiles for this project yet.").waitFor({ timeout: 15_000 });
    await fill({ ...kept, ...secrets });
    await profiles().getByRole("textbox", { name: "Profile name" }).fill("Nightly");
    await profiles().getByRole("button", { name: "Save profile" }).click();
    await profiles().getByRole("list", { name: "Saved profiles" }).getByText("Nightly", { exact: true }).waitFor();
    const listed = await pageCommand(page, "list_crawl_config_profiles", { projectId: kProject });
    assert.equal(listed.status, 200);
    assert.equal(listed.body.length, 1);
    const saved = JSON.parse(listed.body[0].configJson);
    assert.equal(saved.userAgent, "NightlyBot/1.0");
    assert.equal(saved.maxDepth, "3");
    assert.equal(saved.includeRegex, "^/blog/");
    assert.ok(!("cookies" in saved) && !("proxyUrl" in saved), listed.body[0].configJson);
  });

  await t.test("loading it restores the changed fields and leaves cookie and proxy alone", async () => {
    const changedSecrets = { Cookies: "other=1", "Proxy URLs": "http://elsewhere.test:8080" };
    await fill({ "User agent": "Changed/2.0", "Max depth": "9", "Include pattern": "", ...changedSecrets });
    await profiles().getByRole("button", { name: "Load Nightly" }).click();
    await profiles().getByRole("status").filter({ hasText: 'Loaded profile "Nightly".' }).waitFor();
    assert.deepEqual(await values(Object.keys(kept)), kept);
    assert.deepEqual(await values(Object.keys(changedSecrets)), changedSecrets);
    await page.screenshot({ path: join(shotDir, "crawl-profiles.png"), fullPage: true });
    await profiles().screenshot({ path: join(shotDir, "crawl-profiles-section.png") });
  });

  await t.test("the core refuses a profile that holds secrets", async () => {
    const refused = await pageCommand(page, "save_crawl_config_profile", {
      projectId: kProject,
      name: "Leaky",
      configJson: JSON.stringify({ proxyUrl: "http://p", cookies: "a=b" }),
    });
    assert.deepEqual(refused, { status: 400, body: "Crawl profiles must not contain secret field cookies" });
  });

  await t.test("Delete removes it", async () => {
    await profiles().getByRole("button", { name: "Delete Nightly" }).click();
    await profiles().getByText("No saved profiles for this project yet.").waitFor();
    const listed = await pageCommand(page, "list_crawl_config_profiles", { projectId: kProject });
    assert.deepEqual(listed.body, []);
  });
});
