// The content desks and the agent-readable files audit end to end, as a user meets them: the real
// binary in serve mode with ALLOW_PRIVATE_OUTBOUND=true, a crawled loopback shop that publishes two
// of the four agent-readable files, ten loopback competitor pages behind the search results, and
// the cloud-dev stand-in reached through a route of the test, so nothing leaves the machine.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdirSync, mkdtempSync, readFileSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { DEMO_ACCOUNT, Store } from "../../cloud-dev/src/store.js";
import { forwardCloudToStandIn, launchChromium, markOnboarded, pageCommand, startQuillon, stopQuillon } from "./support.mjs";

const kProject = "1";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");
const kTopic = "Trail running gaiters";
const kUniqueValue = "Our fitting lab tested gaiters on forty runners across muddy trails";
const kSource = "https://standards.example/gaiter-testing";

let site;
let siteBase;
let cloud;
let bearer;
let app;
let appBase;
let root;
let context;
let page;
// Competitor pages wait for this, so that the benchmark's busy state can be seen.
let releaseCompetitors;
let competitorsReleased = new Promise((resolve) => (releaseCompetitors = resolve));

const filler = (n, words) => Array.from({ length: n }, (_, i) => words[i % words.length]).join(" ");
const shopPage = (title, description, body) =>
  `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${title}</title>` +
  (description ? `<meta name="description" content="${description}">` : "") +
  `</head><body><h1>${title}</h1><p>${body}</p><a href="/">Home</a> <a href="/merino-socks">Socks</a> <a href="/leather-boots">Boots</a> <a href="/gift-cards">Gift cards</a></body></html>`;
const competitorPage = (n) =>
  `<!doctype html><html lang="en"><head><title>Gaiter guide ${n}</title></head><body><h1>Gaiter guide ${n}</h1>` +
  ["Choosing", "Fitting", "Cleaning", "Storing"].map((h) => `\n<h2>${h} gaiters</h2>\n<p>${filler(90, ["gaiters", "waterproof", "membrane", "drainage", "trailhead", "ankles", `brand${n}x`])}</p>`).join("") +
  `</body></html>`;

function startSite() {
  const server = http.createServer(async (req, res) => {
    const path = new URL(req.url, "http://x").pathname;
    const send = (status, type, body, headers = {}) => {
      res.writeHead(status, { "Content-Type": type, ...headers });
      res.end(body);
    };
    const pages = {
      "/": shopPage("Sample Shop", "Outdoor kit from the sample shop", filler(120, ["outdoor", "kit", "shop"])),
      "/merino-socks": shopPage("Merino hiking socks", "Soft merino socks", filler(120, ["merino", "wool", "socks"])),
      "/leather-boots": shopPage("Waterproof leather boots", "", filler(120, ["leather", "boots", "waterproof"])),
      "/gift-cards": shopPage("", "", filler(80, ["gift", "cards"])),
    };
    if (pages[path]) return send(200, "text/html; charset=utf-8", pages[path]);
    if (path === "/llms.txt") return send(200, "text/plain; charset=utf-8", "# Sample Shop\n\n> Outdoor kit, navigation for agents.\n");
    if (path === "/pricing.md") return send(200, "text/markdown; charset=utf-8", "# Pricing tbd");
    if (path === "/okf/README.md") return send(302, "text/plain", "", { Location: "/okf/index.md" });
    if (path === "/okf/index.md") return send(200, "text/markdown; charset=utf-8", "---\ntitle: Sample Shop\n---\n\n# Sample Shop knowledge index\n");
    const competitor = /^\/compare\/gaiter-(\d+)$/.exec(path);
    if (competitor) {
      await competitorsReleased;
      return send(200, "text/html; charset=utf-8", competitorPage(Number(competitor[1])));
    }
    return send(404, "text/plain", "not found");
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

const command = async (name, args) => {
  const reply = await pageCommand(page, name, args);
  if (reply.status !== 200) throw new Error(`${name}: ${JSON.stringify(reply.body)}`);
  return reply.body;
};
const nav = (view) => page.getByRole("navigation", { name: "Main navigation" }).getByRole("button", { name: view, exact: true });
const gateRow = (name) => page.locator(".gate-row").filter({ hasText: name });
const documentRow = (text) => page.locator(".content-document").filter({ hasText: text });

async function eventually(check, ms = 60_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) return value;
    await new Promise((resolve) => setTimeout(resolve, 250));
  }
}

async function shots(name) {
  for (const width of [1440, 700]) {
    await page.setViewportSize({ width, height: 1000 });
    await page.waitForTimeout(300);
    await page.screenshot({ path: join(shotDir, `${name}-${width}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1440, height: 1000 });
}

async function openRemembered(view) {
  await page.evaluate((name) => localStorage.setItem("quillon-active-view", name), view);
  await page.reload();
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-content-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  site = await startSite();
  siteBase = `http://127.0.0.1:${site.address().port}`;
  // The demo data puts an approved entry in the Autopilot's queue.
  const store = new Store();
  store.demoData = true;
  cloud = await startCloudDev({ port: 0, store });
  const signIn = await fetch(`${cloud.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  bearer = (await signIn.json()).token;
  await cloudCall("PUT", `/projects/${kProject}`, { name: "Sample Shop", domain: siteBase, market: "US", language: "English" });
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), HOME: join(root, "home"), ALLOW_PRIVATE_OUTBOUND: "true" });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1000 }, acceptDownloads: true });
  await forwardCloudToStandIn(context, appBase, cloud.url);
  // The search results are the ten loopback competitor pages.
  await context.route("**/api/quillon/serp/search?*", (route) =>
    route.fulfill({
      status: 200,
      contentType: "application/json",
      headers: { "Access-Control-Allow-Origin": "*" },
      body: JSON.stringify({ organic: Array.from({ length: 12 }, (_, i) => ({ position: i + 1, link: `${siteBase}/compare/gaiter-${i + 1}` })) }),
    }),
  );
  await markOnboarded(context, [kProject]);
  page = await context.newPage();
  await page.goto(appBase);
  await command("save_selected_project", { projectId: kProject });
  await page.evaluate((token) => localStorage.setItem("quillon-token", token), bearer);
  await command("start_crawl_job", { projectId: kProject, startUrl: `${siteBase}/`, limit: 20 });
  const done = await eventually(async () => (await command("get_crawl_job", { projectId: kProject }))?.state === "completed");
  assert.ok(done, "the shop's crawl completed");
  await page.reload();
});

after(async () => {
  releaseCompetitors?.();
  await context?.close();
  await stopQuillon(app);
  await cloud?.close();
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("Content: generate, judge, save versions and send the open, unchanged version to the CMS", async (t) => {
  await openRemembered("Content");
  await page.getByRole("heading", { name: "AI Content Optimizer", level: 1 }).waitFor();

  await t.test("a brief fills the editor and the gate reads blocked", async () => {
    await page.getByRole("textbox", { name: "Topic or primary keyword" }).fill(kTopic);
    await page.getByRole("textbox", { name: "Unique first-party value" }).fill(kUniqueValue);
    await page.getByRole("button", { name: "Brief", exact: true }).click();
    await page.getByText("brief generated from supplied evidence.").waitFor();
    assert.match(await page.getByRole("textbox", { name: "Draft" }).inputValue(), /^# Brief: Trail running gaiters/);
    await page.getByRole("heading", { name: /^\d\/8 passed$/ }).waitFor();
    await page.getByText("Blocked", { exact: true }).waitFor();
    assert.equal(await gateRow("Evidence and sources").getByLabel("Failed").count(), 1);
    await gateRow("Cannibalization").getByText(/% overlap: http:\/\/127\.0\.0\.1/).waitFor();
  });

  await t.test("a URL in the sources box passes the evidence gate", async () => {
    await page.getByRole("textbox", { name: "Verified primary source URLs" }).fill(kSource);
    await gateRow("Evidence and sources").getByLabel("Passed").waitFor();
    await gateRow("Evidence and sources").getByText("At least one source URL found").waitFor();
  });

  await t.test("saving twice numbers the versions", async () => {
    await page.getByRole("button", { name: "Save version" }).click();
    await page.getByText("Version saved", { exact: true }).waitFor();
    await page.getByText(/^brief · version 1 · /).waitFor();
    await page.getByRole("button", { name: "Save version" }).click();
    await page.getByText(/^brief · version 2 · /).waitFor();
  });

  await t.test("an article repaired by the generator passes every gate and reaches the CMS", async () => {
    await page.getByRole("button", { name: "Article", exact: true }).click();
    await page.getByText("article generated from supplied evidence.").waitFor();
    await gateRow("Readable structure").getByLabel("Passed").waitFor();
    await page.getByRole("button", { name: "Fix failed gates with AI" }).click();
    await page.getByText("repair the draft and return the complete improved document generated from supplied evidence.").waitFor();
    await page.getByRole("heading", { name: "8/8 passed" }).waitFor();
    await page.getByText("Ready", { exact: true }).waitFor();
    await shots("content-ready");

    // Only versions open in the editor, unchanged, can go: every listed version is someone else's text.
    for (const button of await page.getByRole("button", { name: "CMS draft" }).all()) assert.equal(await button.isDisabled(), true);
    await page.getByRole("button", { name: "Save version" }).click();
    const saved = documentRow(/^.*repair the draft and return the complete improved document · version 3 · /);
    await saved.waitFor();
    assert.equal(await saved.getByRole("button", { name: "CMS draft" }).isEnabled(), true);
    assert.equal(await documentRow(/brief · version 1 · /).getByRole("button", { name: "CMS draft" }).isDisabled(), true);
    await documentRow(/brief · version 1 · /).getByText("Open to check gates").waitFor();

    const editor = page.getByRole("textbox", { name: "Draft" });
    await editor.press("End");
    await editor.type(" ");
    assert.equal(await saved.getByRole("button", { name: "CMS draft" }).isDisabled(), true);
    await editor.press("Backspace");
    await saved.getByRole("button", { name: "CMS draft" }).click();
    await page.getByText("Draft sent to CMS", { exact: true }).waitFor();
    const stored = await cloudCall("GET", "/content");
    assert.equal(stored.find((doc) => doc.version === 3)?.status, "cms-draft");
    assert.equal(stored.filter((doc) => doc.status === "cms-draft").length, 1);
  });

  await t.test("opening an older version loads it; its gates judge it", async () => {
    await documentRow(/brief · version 1 · /).getByRole("button", { name: "Open" }).click();
    assert.match(await page.getByRole("textbox", { name: "Draft" }).inputValue(), /^# Brief: /);
    await page.getByText("Blocked", { exact: true }).waitFor();
    assert.equal(await documentRow(/brief · version 1 · /).getByRole("button", { name: "CMS draft" }).isDisabled(), true);
    await shots("content-documents");
  });
});

test("Content Grade: the grade follows the draft, the benchmark and the saved brand voice", async (t) => {
  await nav("Content Grade").click();
  await page.getByRole("heading", { name: "Content Grade & Brand Voice", level: 1 }).waitFor();
  const score = () => page.getByLabel("Content grade score").textContent();

  await t.test("typing moves the grade", async () => {
    const before = await score();
    await page.getByRole("textbox", { name: "Target query" }).fill("gaiters for trail running");
    await page
      .getByRole("textbox", { name: "Draft" })
      .fill(
        `Gaiters keep grit out of trail shoes, and this guide explains how to choose, fit and clean them with evidence from ${kSource} and our own fitting tests on muddy routes.\n\n## Choosing gaiters\n\nLook at the membrane and drainage.\n\n## Fitting\n\nMeasure the ankles.`,
      );
    await eventually(async () => (await score()) !== before, 5000);
    assert.notEqual(await score(), before);
    await page.getByText(/\d+ words · 2 headings/).waitFor();
  });

  await t.test("the benchmark reads the ten result pages and lists the topics", async () => {
    await page.getByRole("button", { name: "Load competitor benchmark" }).click();
    await page.getByRole("button", { name: "Analyzing TOP 10…" }).waitFor();
    releaseCompetitors();
    await page.getByText(/^Based on 10 retrievable TOP 10 pages: \d+ average words, 5 headings\.$/).waitFor();
    const missing = await page.getByLabel("Missing competitor topics").locator("span").allTextContents();
    const covered = await page.getByLabel("Covered topics").locator("span").allTextContents();
    assert.ok(["gaiters", "membrane", "drainage", "ankles"].every((term) => covered.includes(term)), JSON.stringify(covered));
    assert.ok(["trailhead", "waterproof"].every((term) => missing.includes(term)), JSON.stringify(missing));
    assert.equal(missing.some((term) => term.startsWith("brand")), false);
    await shots("content-grade");
  });

  await t.test("the saved profile comes back after a reload", async () => {
    await page.getByRole("textbox", { name: "Tone" }).fill("Warm, direct and practical");
    await page.getByRole("button", { name: "Save profile" }).click();
    await page.getByText("Brand voice profile saved in PostgreSQL.").waitFor();
    await page.reload();
    await page.getByRole("heading", { name: "Content Grade & Brand Voice", level: 1 }).waitFor();
    await eventually(async () => (await page.getByRole("textbox", { name: "Tone" }).inputValue()) === "Warm, direct and practical", 10_000);
    assert.equal(await page.getByRole("textbox", { name: "Tone" }).inputValue(), "Warm, direct and practical");
    assert.equal(await page.getByRole("textbox", { name: "Forbidden claims" }).inputValue(), "guaranteed rankings, fabricated statistics");
  });
});

test("Agent Readiness: the live audit, its findings, the drafts and the stored checks", async (t) => {
  await nav("Agent Readiness").click();
  await page.getByRole("heading", { name: "Agent-readable Readiness", level: 1 }).waitFor();

  await t.test("before an audit nothing is detected", async () => {
    await page.getByText("0/4 resources detected").waitFor();
    await page.getByText("Run the live audit. Absence is an opportunity, not a Google Search failure.").waitFor();
  });

  await t.test("the audit finds two of the four files", async () => {
    await page.getByRole("button", { name: "Audit live files" }).click();
    await page.getByText("2/4 resources detected").waitFor();
    await page.getByText("50%", { exact: true }).waitFor();
    const files = page.getByLabel("Production files");
    const row = (path) => files.getByRole("button", { name: new RegExp(`${path.replace(/[./]/g, "\\$&")} HTTP`) });
    assert.match(await row("/llms-full.txt").textContent(), /HTTP 404$/);
    assert.match(await row("/pricing.md").textContent(), /HTTP 200$/);
    assert.equal(await row("/pricing.md").getByLabel("Not present").count(), 1);
    assert.equal(await row("/okf/README.md").getByLabel("Present").count(), 1);
    await row("/pricing.md").click();
    await page.getByRole("heading", { name: "Preview · /pricing.md · live" }).waitFor();
    assert.equal(await page.getByLabel("Preview text").textContent(), "# Pricing tbd");
    await shots("agent-readiness-audit");
  });

  await t.test("the stored crawl holds the two findings", async () => {
    const groups = await eventually(async () => {
      const [crawl] = await command("list_crawls", { projectId: kProject });
      const found = (crawl?.issueGroups ?? []).filter((group) => group.issueClass === "Agent Readiness");
      return found.length === 2 ? found : null;
    }, 10_000);
    assert.deepEqual(groups.map((group) => group.issueType).sort(), [
      "Production agent-readable file is missing: /llms-full.txt",
      "Production agent-readable file looks invalid: /pricing.md",
    ]);
    assert.deepEqual(groups.find((group) => group.issueType.endsWith("/llms-full.txt")).urls, [`${siteBase}/llms-full.txt`]);
  });

  await t.test("the llms.txt draft downloads with the crawl's pages", async () => {
    await page.getByRole("button", { name: "llms.txt", exact: true }).click();
    await page.getByRole("heading", { name: "Preview · llms.txt" }).waitFor();
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Download llms.txt" }).click()]);
    assert.equal(download.suggestedFilename(), "llms.txt");
    const text = readFileSync(await download.path(), "utf8");
    assert.ok(text.startsWith("# Sample Shop\n\n> Sample Shop serves the US market in English."), text);
    assert.ok(text.includes(`- [Merino hiking socks](${siteBase}/merino-socks): Soft merino socks\n`), text);
    assert.ok(text.includes(`- [Waterproof leather boots](${siteBase}/leather-boots)\n`), text);
    assert.ok(text.includes(`- [${siteBase}/gift-cards](${siteBase}/gift-cards)\n`), text);
    assert.equal(text.includes("llms-full"), false);
  });

  await t.test("a reload shows the checks from storage", async () => {
    await page.reload();
    await page.getByRole("heading", { name: "Agent-readable Readiness", level: 1 }).waitFor();
    await page.getByText("2/4 resources detected").waitFor();
    await page.getByText("50%", { exact: true }).waitFor();
    await shots("agent-readiness-stored");
  });
});

test("an approved Autopilot entry's \"Review draft\" opens Content", async () => {
  await nav("SEO AI Autopilot").click();
  await page.getByRole("button", { name: "Review draft" }).first().click();
  await page.getByRole("heading", { name: "AI Content Optimizer", level: 1 }).waitFor();
});
