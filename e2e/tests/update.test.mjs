// The update button, the main window's command permissions and the link handler in Debian's
// Chromium against a copy of the real binary in serve mode, with the cloud stand-in (on a port of
// its own, named to the binary through QUILLON_UPDATE_ENDPOINT) serving the update manifest and a
// package signed at test time with the build's throwaway key. The page's cloud calls get canned
// replies in the browser.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import { chmodSync, copyFileSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { createInterface } from "node:readline";
import { startCloudDev } from "../../cloud-dev/src/server.js";
import { answerCloudInBrowser, installOpener, launchChromium, markOnboarded, pageCommand, waitForOpened } from "./support.mjs";

const bin = process.env.QUILLON_BIN;
// The secret half of the throwaway key pair the build made when it was configured.
const secretKey = process.env.QUILLON_UPDATE_SECRET_KEY ?? resolve(dirname(bin), "../../update-key/minisign.key");
const shotDir = process.env.UPDATE_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-update-shots");

let root;
let cloud;
let context;

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-update-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  cloud = await startCloudDev({ port: 0 });
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 900 } });
  await markOnboarded(context, ["1"]);
});
after(async () => {
  await context?.close();
  await cloud?.close();
  rmSync(root, { recursive: true, force: true });
});

function freePort() {
  return new Promise((done) => {
    const server = net.createServer().listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => done(port));
    });
  });
}

// A copy of the binary in a folder of its own, started in serve mode on a fixed port. `lines`
// holds its standard output line by line, across a restart (the new program keeps the pipe).
async function launchCopy(name, env = {}) {
  const dir = join(root, name);
  mkdirSync(join(dir, "data"), { recursive: true });
  const exe = join(dir, "quillon");
  copyFileSync(bin, exe);
  chmodSync(exe, 0o755);
  const opener = installOpener(dir);
  const port = await freePort();
  const full = {
    ...process.env,
    QUILLON_DATA_DIR: join(dir, "data"),
    QUILLON_OPENER: opener,
    QUILLON_UPDATE_ENDPOINT: `${cloud.url}/releases/latest.json`,
    ALLOW_PRIVATE_OUTBOUND: "true",
    ...env,
  };
  delete full.DISPLAY;
  delete full.WAYLAND_DISPLAY;
  const app = spawn(exe, ["--serve", "--port", String(port)], { env: full, stdio: ["ignore", "pipe", "inherit"] });
  const lines = [];
  createInterface({ input: app.stdout }).on("line", (line) => lines.push(line));
  const copy = { dir, exe, port, app, lines };
  copy.url = await servingLine(copy, 0);
  return copy;
}

async function until(check, timeoutMs, what) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const value = await check();
    if (value) return value;
    await new Promise((done) => setTimeout(done, 100));
  }
  throw new Error(`timed out waiting for ${what}`);
}

function servingLine(copy, index) {
  return until(() => {
    const line = copy.lines[index];
    if (line === undefined) return undefined;
    const match = /^Quillon serving at (http:\/\/127\.0\.0\.1:\d+\/\?key=[0-9a-f]{64})$/.exec(line);
    if (!match) throw new Error(`unexpected line: ${line}`);
    return match[1];
  }, 60_000, `serving line ${index + 1}`);
}

async function stopCopy(copy) {
  if (!copy || copy.app.exitCode !== null || copy.app.signalCode !== null) return;
  const exited = new Promise((done) => copy.app.once("exit", done));
  copy.app.kill("SIGTERM");
  await exited;
}

// The package of version `version`: the binary's bytes with a marker behind them (an ELF program
// ignores trailing bytes), so the installed file shows which package it came from.
function makePackage(version) {
  const file = join(root, `quillon-${version}`);
  writeFileSync(file, Buffer.concat([readFileSync(bin), Buffer.from(`\nquillon-update-${version}\n`)]));
  execFileSync("minisign", ["-S", "-s", secretKey, "-m", file, "-x", `${file}.minisig`, "-t", `quillon ${version}`], {
    stdio: ["ignore", "ignore", "inherit"],
  });
  return { bytes: readFileSync(file), signature: readFileSync(`${file}.minisig`, "utf8") };
}

function release(version, bytes, signature) {
  const name = `quillon-${version}`;
  return {
    manifest: {
      version,
      pub_date: "2026-12-01T10:00:00Z",
      notes: "Faster crawls",
      platforms: {
        "linux-x86_64": {
          url: `${cloud.url}/releases/files/${name}`,
          signature: Buffer.from(signature).toString("base64"),
        },
      },
    },
    files: { [name]: bytes },
  };
}

// The signed-in user's cloud replies: one project, already onboarded, and empty lists.
const kUser = { id: 1, name: "Demo", email: "demo@quillon.test", role: "owner", mustChangePassword: false };
function cannedCloud(url) {
  const path = new URL(url).pathname.replace(/^\/api\/quillon/, "");
  if (path === "/auth/me") return kUser;
  if (path === "/projects") return [{ id: "1", name: "Demo Shop", domain: "https://demo-shop.example" }];
  if (path === "/settings") return {};
  if (path === "/health") return { status: "ok" };
  return [];
}

async function signIn(page, url) {
  await answerCloudInBrowser(context, url, cannedCloud);
  await page.goto(url);
  await page.evaluate(() => localStorage.setItem("quillon-token", "e2e-token"));
  await page.reload();
  await page.getByRole("navigation", { name: "Main navigation" }).waitFor();
}

// Records every text the update button shows, from now on.
function recordLabels(page) {
  return page.evaluate(() => {
    window.__labels = [];
    const note = () => {
      const button = document.querySelector(".top-actions .update-button");
      const text = button?.textContent ?? "";
      if (window.__labels.at(-1) !== text) window.__labels.push(text);
    };
    note();
    new MutationObserver(note).observe(document.body, { subtree: true, childList: true, characterData: true });
  });
}

// A slow site of many pages, so that a crawl job is still running when the update restarts.
function startSlowSite() {
  const server = http.createServer((req, res) => {
    const match = /^\/p\/(\d+)$/.exec(req.url);
    if (!match) return res.writeHead(404).end();
    const i = Number(match[1]);
    const links = [1, 2, 3].map((k) => `<a href="/p/${3 * i + k}">page ${3 * i + k}</a>`).join("");
    setTimeout(() => res.writeHead(200, { "Content-Type": "text/html" }).end(`<html><head><title>Page ${i}</title></head><body>${links}</body></html>`), 40);
  });
  return new Promise((done) => server.listen(0, "127.0.0.1", () => done({ server, origin: `http://127.0.0.1:${server.address().port}` })));
}

function savedRowCount(copy, jobId) {
  const out = execFileSync("sqlite3", [join(copy.dir, "data", "quillon.sqlite3"), `SELECT count(*) FROM crawl_job_rows WHERE job_id='${jobId}'`]);
  return Number(out.toString().trim());
}

describe("update button", () => {
  test("a signed update downloads with progress, replaces the executable and restarts without losing rows", { timeout: 240_000 }, async () => {
    const { bytes, signature } = makePackage("0.2.0");
    cloud.setRelease(release("0.2.0", bytes, signature));
    const site = await startSlowSite();
    const copy = await launchCopy("good");
    const page = await context.newPage();
    try {
      await signIn(page, copy.url);
      const button = page.getByRole("button", { name: "Update to v.0.2.0" });
      await button.waitFor({ timeout: 20_000 });
      assert.equal(await button.getAttribute("title"), "Download and install Quillon v.0.2.0");
      await page.screenshot({ path: join(shotDir, "update-available.png") });

      const started = await pageCommand(page, "start_crawl_job", { projectId: "update", startUrl: `${site.origin}/p/0`, limit: 0 });
      assert.equal(started.status, 200, JSON.stringify(started.body));
      const jobId = started.body;
      await until(async () => (await pageCommand(page, "get_crawl_job", { projectId: "update" })).body?.urlCount >= 5, 60_000, "a few crawled rows");

      await recordLabels(page);
      await button.click();
      await page.getByRole("button", { name: "Restarting…" }).waitFor({ timeout: 120_000 });
      await page.screenshot({ path: join(shotDir, "update-restarting.png") });
      const labels = await page.evaluate(() => window.__labels);
      const percents = labels.map((label) => /^Updating (\d+)%$/.exec(label)).filter(Boolean).map((m) => Number(m[1]));
      assert.ok(percents.length >= 2, `labels: ${labels}`);
      assert.deepEqual(percents, [...percents].sort((a, b) => a - b), `labels: ${labels}`);
      assert.ok(labels.every((label) => /^(Update to v\.0\.2\.0|Updating (…|\d+%)|Restarting…)$/.test(label)), `labels: ${labels}`);

      // The same process, now running the new program, prints its address again.
      const restartedUrl = await servingLine(copy, 1);
      assert.ok(readFileSync(copy.exe).equals(bytes), "the executable holds the package's bytes");
      assert.deepEqual(readdirSync(copy.dir).filter((name) => name.startsWith(".quillon-update")), [], "no temporary file is left");
      const answer = await fetch(restartedUrl, { redirect: "manual" });
      assert.equal(answer.status, 303);
      assert.ok(savedRowCount(copy, jobId) >= 5, "the running job's rows were saved before the restart");
    } finally {
      await page.close();
      await stopCopy(copy);
      site.server.close();
    }
  });

  test("a tampered package shows Unavailable, then Check updates, and the executable stays as it was", { timeout: 120_000 }, async () => {
    const { bytes, signature } = makePackage("0.2.0");
    const tampered = Buffer.from(bytes);
    tampered[tampered.length - 3] ^= 0x01;
    cloud.setRelease(release("0.2.0", tampered, signature));
    const copy = await launchCopy("tampered");
    const before = readFileSync(copy.exe);
    const page = await context.newPage();
    try {
      await signIn(page, copy.url);
      await page.getByRole("button", { name: "Update to v.0.2.0" }).click({ timeout: 20_000 });
      const unavailable = page.getByRole("button", { name: "Unavailable" });
      await unavailable.waitFor({ timeout: 60_000 });
      assert.equal(await unavailable.getAttribute("title"), "The update service is temporarily unavailable");
      assert.equal(await unavailable.isDisabled(), true);
      await page.screenshot({ path: join(shotDir, "update-unavailable.png") });
      const shownAt = Date.now();
      await page.getByRole("button", { name: "Check updates" }).waitFor({ timeout: 10_000 });
      assert.ok(Date.now() - shownAt > 3000, "Unavailable stays for about 4 seconds");
      assert.ok(readFileSync(copy.exe).equals(before), "the executable is unchanged");
      assert.equal(copy.lines.length, 1, "no restart happened");
    } finally {
      await page.close();
      await stopCopy(copy);
    }
  });

  test("a manifest for the running version reads Up to date", { timeout: 120_000 }, async () => {
    const { bytes, signature } = makePackage("0.1.0");
    cloud.setRelease(release("0.1.0", bytes, signature));
    const copy = await launchCopy("current");
    const page = await context.newPage();
    try {
      await signIn(page, copy.url);
      const current = page.getByRole("button", { name: "Up to date" });
      await current.waitFor({ timeout: 20_000 });
      assert.equal(await current.getAttribute("title"), "Check for application updates");
    } finally {
      await page.close();
      await stopCopy(copy);
    }
  });
});

describe("command permissions and links", () => {
  test("the page gets the permission texts, and only https links reach the opener", { timeout: 120_000 }, async () => {
    cloud.setRelease(null);
    const copy = await launchCopy("acl");
    const page = await context.newPage();
    try {
      await signIn(page, copy.url);
      const cases = [
        ["plugin:process|exit", {}, "Command plugin:process|exit not allowed by ACL"],
        ["plugin:window|close", {}, "Command plugin:window|close not allowed by ACL"],
        ["plugin:window|set_title", { title: "x" }, "Command plugin:window|set_title not allowed by ACL"],
        ["plugin:opener|reveal_item_in_dir", { path: "/etc" }, "Command plugin:opener|reveal_item_in_dir not allowed by ACL"],
        ["List_crawls", { projectId: "p" }, "Command List_crawls not found"],
        ["plugin:opener|open_url", { url: "http://example.com/" }, "Not allowed to open url http://example.com/"],
        ["plugin:opener|open_url", { url: "mailto:team@example.com" }, "Not allowed to open url mailto:team@example.com"],
        ["plugin:opener|open_url", { url: "HTTPS://example.com/" }, "Not allowed to open url HTTPS://example.com/"],
        ["plugin:opener|open_path", { path: "/etc/passwd" }, "Not allowed to open path /etc/passwd"],
      ];
      for (const [name, args, text] of cases) {
        assert.deepEqual(await pageCommand(page, name, args), { status: 400, body: text }, name);
      }
      // Outward links of the page: https goes to the system's opener, http opens nothing.
      const before = page.url();
      await page.evaluate(() => {
        for (const [id, href] of [["https-link", "https://example.com/guide?a=1"], ["http-link", "http://example.com/plain"]]) {
          const link = document.createElement("a");
          link.id = id;
          link.href = href;
          link.target = "_blank";
          link.textContent = id;
          link.style.cssText = "position:fixed;top:4px;left:4px;z-index:9999";
          document.body.append(link);
        }
      });
      const pagesBefore = context.pages().length;
      await page.locator("#http-link").click();
      await page.locator("#http-link").evaluate((link) => link.remove());
      await page.locator("#https-link").click();
      await waitForOpened(copy.dir);
      await new Promise((done) => setTimeout(done, 300));
      assert.deepEqual(await waitForOpened(copy.dir), ["https://example.com/guide?a=1"]);
      assert.equal(page.url(), before);
      assert.equal(context.pages().length, pagesBefore);
    } finally {
      await page.close();
      await stopCopy(copy);
    }
  });
});
