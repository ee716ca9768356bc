// What the browser tests of the real binary share: the binary started in serve mode with the
// test's own environment, stopped again, and Debian's Chromium kept off the network.
import { spawn } from "node:child_process";
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const bin = process.env.QUILLON_BIN;
if (!bin) throw new Error("QUILLON_BIN must name the quillon executable");

// Starts `quillon --serve --port 0` without a display, with `env` over this process's
// environment. Answers the process at once, and `serving`, which resolves once the binary has
// printed its serving line, to the printed URL (`url`, "http://127.0.0.1:PORT/?key=KEY": a browser
// that opens it is let in), its `origin`, `port` and `key`.
export function startQuillon(env = {}) {
  const full = { ...process.env, ...env };
  delete full.DISPLAY;
  delete full.WAYLAND_DISPLAY;
  const app = spawn(bin, ["--serve", "--port", "0"], { env: full, stdio: ["ignore", "pipe", "inherit"] });
  const serving = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no serving line within 30 s")), 30_000);
    app.once("exit", (code) => reject(new Error(`quillon exited with ${code}`)));
    createInterface({ input: app.stdout }).once("line", (line) => {
      clearTimeout(timer);
      const match = /^Quillon serving at ((http:\/\/127\.0\.0\.1:(\d+))\/\?key=([0-9a-f]{64}))$/.exec(line);
      if (!match) return reject(new Error(`unexpected first line: ${line}`));
      resolve({ url: match[1], origin: match[2], port: Number(match[3]), key: match[4] });
    });
  });
  return { app, serving };
}

// Lets a client without a browser in the way a browser is let in: exchanges the printed URL's key
// for the session cookie, then reads the token from the page that the cookie opens. Resolves to
// `{ cookie, token, headers }`; `headers` carry both, as commands and the event stream need.
export async function openSession(serving) {
  const exchange = await fetch(serving.url, { redirect: "manual" });
  const cookie = (exchange.headers.get("set-cookie") ?? "").split(";")[0];
  if (exchange.status !== 303 || !cookie) throw new Error(`the key bought no cookie (${exchange.status})`);
  const page = await (await fetch(`${serving.origin}/`, { headers: { Cookie: cookie } })).text();
  const token = /<meta name="quillon-ipc-token" content="([^"]+)"/.exec(page)?.[1];
  if (!token) throw new Error("the page opened with the cookie carries no token");
  return { cookie, token, headers: { Cookie: cookie, "X-Quillon-Token": token } };
}

// Stops a started binary with SIGTERM (its close-request path) and waits until it has exited.
export async function stopQuillon(app) {
  if (!app || app.exitCode !== null || app.signalCode !== null) return;
  const exited = new Promise((resolve) => app.once("exit", resolve));
  app.kill("SIGTERM");
  await exited;
}

// Debian's Chromium, headless, with the profile folder `profileDir` of the test's own and the
// switches that keep it off the network; `options` (a viewport, say) go to playwright as given.
export function launchChromium(profileDir, options = {}) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
    ...options,
  });
}

// A command sent from the served page itself, as the front end sends it (with the page's token
// unless `withToken` is false; the browser adds the session cookie). Resolves to the reply's
// status and its JSON body.
export function pageCommand(page, name, args, withToken = true) {
  return page.evaluate(
    async ({ name, args, withToken }) => {
      const token = document.querySelector('meta[name="quillon-ipc-token"]').content;
      const headers = { "Content-Type": "application/json" };
      if (withToken) headers["X-Quillon-Token"] = token;
      const response = await fetch(`/ipc/${encodeURIComponent(name)}`, {
        method: "POST",
        headers,
        body: JSON.stringify(args),
      });
      return { status: response.status, body: await response.json() };
    },
    { name, args, withToken },
  );
}

// Answers the cloud service's API inside the browser: every request under `apiPath` to an origin
// other than the application's own gets `reply(url)` as JSON; other loopback traffic goes
// through and everything else is refused, so nothing leaves the machine.
export function answerCloudInBrowser(context, appBase, reply, apiPath = "/api/quillon") {
  const appOrigin = new URL(appBase).origin;
  return context.route("**/*", (route) => {
    const url = route.request().url();
    const target = new URL(url);
    if (target.origin !== appOrigin && target.pathname.startsWith(`${apiPath}/`)) {
      return route.fulfill({ status: 200, contentType: "application/json", headers: { "Access-Control-Allow-Origin": "*" }, body: JSON.stringify(reply(url)) });
    }
    if (target.hostname === "127.0.0.1") return route.continue();
    return route.abort();
  });
}

// Writes the first-run wizard's completion record of each project into the page's local storage
// before any page of `context` loads, so that tests of other views start in an uncovered
// workspace. Accounts with at least one such project never see the wizard.
export function markOnboarded(context, projectIds) {
  return context.addInitScript((ids) => {
    for (const id of ids) {
      const key = `seo-onboarding-status-v2-${id}`;
      if (localStorage.getItem(key) === null) {
        localStorage.setItem(key, JSON.stringify({ complete: true, projectId: id, domain: "", completedAt: new Date().toISOString() }));
      }
    }
  }, projectIds.map(String));
}

// The rendering service on its default port, 18081, where the core's inspection, capture and
// audit commands find it. Test files run in parallel processes, so a file holds the port for
// its whole run: `startDefaultRenderer` waits for a lock that no other live test process holds,
// then starts the service with `env` over this process's environment. Resolves to `{ child, stop }`;
// `stop` ends the service and hands the port on.
const kDefaultRendererPort = 18081;
const kRendererLock = join(tmpdir(), `quillon-e2e-port-${kDefaultRendererPort}.lock`);

function lockHolderAlive() {
  try {
    process.kill(Number(readFileSync(join(kRendererLock, "pid"), "utf8")), 0);
    return true;
  } catch {
    return false;
  }
}

async function takeRendererLock(deadlineMs) {
  const deadline = Date.now() + deadlineMs;
  for (;;) {
    try {
      mkdirSync(kRendererLock);
      writeFileSync(join(kRendererLock, "pid"), String(process.pid));
      return;
    } catch (error) {
      if (error.code !== "EEXIST") throw error;
    }
    // A holder that died without its release (a killed run) leaves the lock to whoever comes next;
    // a lock seen without its pid file yet is being taken, so it is left alone.
    if (existsSync(join(kRendererLock, "pid")) && !lockHolderAlive()) rmSync(kRendererLock, { recursive: true, force: true });
    if (Date.now() > deadline) throw new Error(`port ${kDefaultRendererPort} stayed held by another test file`);
    await new Promise((resolve) => setTimeout(resolve, 200));
  }
}

export async function startDefaultRenderer(env = {}) {
  await takeRendererLock(15 * 60_000);
  const release = () => rmSync(kRendererLock, { recursive: true, force: true });
  const main = new URL("../../renderer/src/main.js", import.meta.url).pathname;
  const child = spawn(process.execPath, [main], {
    env: { ...process.env, ...env, PORT: String(kDefaultRendererPort) },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stderr.on("data", (text) => (log += text));
  const first = await Promise.race([
    new Promise((resolve) => createInterface({ input: child.stdout }).once("line", resolve)),
    new Promise((resolve) => child.once("exit", () => resolve(""))),
    new Promise((resolve) => setTimeout(() => resolve(""), 30_000)),
  ]);
  const stop = async () => {
    if (child.exitCode === null && child.signalCode === null) {
      const exited = new Promise((resolve) => child.once("exit", resolve));
      child.kill("SIGTERM");
      await exited;
    }
    release();
  };
  if (!first.startsWith("renderer listening at ")) {
    await stop();
    throw new Error(`the rendering service did not start on ${kDefaultRendererPort}: ${log.trim().split("\n").pop() ?? ""}`);
  }
  return { child, stop };
}

// Sends the browser's calls to the cloud API (any origin other than the application's own, under
// `apiPath`) on to a cloud-dev stand-in at `cloudUrl` and hands back its answers; other loopback
// traffic goes through and everything else is refused, so nothing leaves the machine.
export function forwardCloudToStandIn(context, appBase, cloudUrl, apiPath = "/api/quillon") {
  const appOrigin = new URL(appBase).origin;
  return context.route("**/*", async (route) => {
    const request = route.request();
    const target = new URL(request.url());
    if (target.origin !== appOrigin && target.pathname.startsWith(`${apiPath}/`)) {
      const reply = await fetch(cloudUrl + target.pathname.slice(apiPath.length) + target.search, {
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

// Calls the cloud stand-in at `cloudUrl` with the bearer token: (method, path, body) -> the
// parsed JSON reply, null for 204.
export function cloudCaller(cloudUrl, bearer) {
  return async (method, path, body) => {
    const reply = await fetch(cloudUrl + path, {
      method,
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${bearer}` },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    return reply.status === 204 ? null : reply.json();
  };
}

// Full-page screenshots of `page` at 1440 and 700 pixels wide, saved as "{name}-{width}.png" in
// `dir`; the page is left 1440 wide.
export async function viewScreenshots(page, dir, name) {
  for (const width of [1440, 700]) {
    await page.setViewportSize({ width, height: 1000 });
    await page.waitForTimeout(400);
    await page.screenshot({ path: join(dir, `${name}-${width}.png`), fullPage: true });
  }
  await page.setViewportSize({ width: 1440, height: 1000 });
}

// The system opener stand-in: writes a script into `root` that appends each address it is asked
// to open as one line of "opened.txt", and answers the script's path for QUILLON_OPENER.
export function installOpener(root) {
  const script = join(root, "opener.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> "${join(root, "opened.txt")}"\n`, { mode: 0o755 });
  return script;
}

// The addresses the stand-in has recorded so far. Only finished lines count: the shell creates
// the file before it writes the line.
export function openedAddresses(root) {
  const log = join(root, "opened.txt");
  if (!existsSync(log)) return [];
  const text = readFileSync(log, "utf8");
  return text.slice(0, text.lastIndexOf("\n") + 1).split("\n").filter(Boolean);
}

// Waits up to `timeoutMs` until the stand-in has recorded at least `count` addresses, and answers
// what it has recorded then.
export async function waitForOpened(root, count = 1, timeoutMs = 10_000) {
  const end = Date.now() + timeoutMs;
  while (openedAddresses(root).length < count && Date.now() < end) await new Promise((resolve) => setTimeout(resolve, 100));
  return openedAddresses(root);
}
