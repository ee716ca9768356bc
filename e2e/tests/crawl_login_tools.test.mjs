// The crawl settings' network and login tools end to end, tried as a new user would: the real
// binary in serve mode driven through Debian's Chromium. Proxies are tested against a loopback
// target (a working CONNECT proxy and a closed port), a login is captured in the rendering
// service's browser, and an authentication profile is saved to a gnome-keyring of the test's own
// (on a private D-Bus session bus) and loaded back into the panel. The cloud service's API is
// answered inside the browser with canned replies.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { spawn, spawnSync } from "node:child_process";
import { once } from "node:events";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import net from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { launchChromium, markOnboarded, pageCommand, startDefaultRenderer, startQuillon, stopQuillon } from "./support.mjs";

const kProject = "e2e-login-tools";
const kCloudApiPath = "/api/quillon";
const shotDir = process.env.FRAME_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-frame-shots");

let root;
let keyring;
let servers = [];
let renderer = null;
let rendererProblem = "";
let app;
let appBase;
let context;
let page;
let target;
let proxy;
let site;

function cloudReply(url) {
  const path = new URL(url).pathname.slice(kCloudApiPath.length);
  if (path === "/projects") return [{ id: kProject, name: "Login Tools", domain: "example.com" }];
  if (path === "/auth/me") return { name: "Test User", email: "test@example.com" };
  if (path === "/settings") return {};
  if (path === "/health") return { ok: true };
  return [];
}

async function listen(server) {
  servers.push(server);
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return `http://127.0.0.1:${server.address().port}`;
}

// A forward proxy that opens CONNECT tunnels to loopback ports only.
function connectProxy() {
  const server = http.createServer((_, response) => response.writeHead(405).end());
  server.on("connect", (request, socket, head) => {
    const port = Number(request.url.split(":").pop());
    const upstream = net.connect(port, "127.0.0.1", () => {
      socket.write("HTTP/1.1 200 Connection established\r\n\r\n");
      upstream.write(head);
      upstream.pipe(socket);
      socket.pipe(upstream);
    });
    upstream.on("error", () => socket.end("HTTP/1.1 502 Bad Gateway\r\n\r\n"));
    socket.on("error", () => upstream.destroy());
  });
  return server;
}

// A login form that sets a session cookie for alice.
function loginSite() {
  return http.createServer((request, response) => {
    const html = (status, body, headers = {}) =>
      response.writeHead(status, { "content-type": "text/html; charset=utf-8", ...headers }).end(body);
    if (request.url === "/login" && request.method === "GET") {
      return html(200, `<!doctype html><title>Sign in</title><form method="post" action="/login">
        <input id="user" name="user"><input id="password" name="password" type="password">
        <button id="submit">Sign in</button></form>`);
    }
    if (request.url === "/login" && request.method === "POST") {
      let body = "";
      request.on("data", (chunk) => (body += chunk));
      request.on("end", () => {
        const form = new URLSearchParams(body);
        if (form.get("user") !== "alice" || form.get("password") !== "s3cret") return html(401, "Wrong password");
        response.writeHead(303, { location: "/account", "set-cookie": "session=abc123; Path=/; HttpOnly" }).end();
      });
      return undefined;
    }
    if (request.url === "/account") return html(200, "<!doctype html><h1>Welcome back, alice</h1>");
    return html(404, "missing");
  });
}

async function closedPort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}

// A private session bus with an unlocked gnome-keyring on it, for the binary alone.
async function startTestKeyring(dir) {
  const env = {
    ...process.env,
    XDG_DATA_HOME: join(dir, "data"),
    XDG_CONFIG_HOME: join(dir, "config"),
    XDG_RUNTIME_DIR: join(dir, "run"),
  };
  for (const key of ["XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"]) mkdirSync(env[key], { recursive: true, mode: 0o700 });
  const bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { env, stdio: ["ignore", "pipe", "ignore"] });
  const [address] = await once(createInterface({ input: bus.stdout }), "line");
  env.DBUS_SESSION_BUS_ADDRESS = address.trim();
  const daemon = spawn("gnome-keyring-daemon", ["--foreground", "--unlock", "--components=secrets"], {
    env,
    stdio: ["pipe", "ignore", "ignore"],
  });
  daemon.stdin.end("test-keyring");
  for (let tries = 0; ; tries += 1) {
    const owner = spawnSync("dbus-send", ["--session", "--print-reply", "--dest=org.freedesktop.DBus", "/org/freedesktop/DBus",
      "org.freedesktop.DBus.NameHasOwner", "string:org.freedesktop.secrets"], { env, encoding: "utf8" });
    if (owner.stdout?.includes("boolean true")) break;
    if (tries > 100) throw new Error("gnome-keyring did not start");
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  const env_for_app = {};
  for (const key of ["DBUS_SESSION_BUS_ADDRESS", "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR"]) env_for_app[key] = env[key];
  return {
    env: env_for_app,
    stop: () => {
      for (const child of [daemon, bus]) if (child.exitCode === null) child.kill("SIGTERM");
    },
  };
}

before(async () => {
  root = mkdtempSync(join(tmpdir(), "quillon-login-tools-e2e-"));
  mkdirSync(shotDir, { recursive: true });
  mkdirSync(join(root, "home"), { recursive: true });
  keyring = await startTestKeyring(join(root, "keyring"));
  target = await listen(http.createServer((_, response) => response.writeHead(200, { "content-type": "text/plain" }).end("target")));
  proxy = await listen(connectProxy());
  site = await listen(loginSite());
  // The capture command finds the service at its default address; it may follow the fixture's
  // login to loopback only because it starts with ALLOW_PRIVATE_OUTBOUND.
  try {
    renderer = await startDefaultRenderer({ ALLOW_PRIVATE_OUTBOUND: "true" });
  } catch (error) {
    rendererProblem = error.message;
  }
  const started = startQuillon({
    QUILLON_DATA_DIR: join(root, "data"),
    HOME: join(root, "home"),
    ALLOW_PRIVATE_OUTBOUND: "true",
    ...keyring.env,
  });
  app = started.app;
  appBase = (await started.serving).url;
  context = await launchChromium(join(root, "chromium-profile"), { viewport: { width: 1440, height: 1100 } });
  await markOnboarded(context, [kProject]);
  await context.route("**/*", (route) => {
    const url = new URL(route.request().url());
    if (url.origin !== new URL(appBase).origin && url.pathname.startsWith(`${kCloudApiPath}/`)) {
      return route.fulfill({
        status: 200,
        contentType: "application/json",
        headers: { "Access-Control-Allow-Origin": "*" },
        body: JSON.stringify(cloudReply(url.href)),
      });
    }
    if (url.hostname === "127.0.0.1") return route.continue();
    return route.abort();
  });
  page = await context.newPage();
  await page.goto(appBase);
  await pageCommand(page, "save_selected_project", { projectId: kProject });
  await page.evaluate(() => {
    localStorage.setItem("quillon-token", "e2e-token");
    localStorage.setItem("quillon-active-view", "Site Crawl");
  });
  await page.reload();
  await page.getByRole("button", { name: "Crawl settings" }).click();
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  await renderer?.stop();
  for (const server of servers) {
    server.closeAllConnections?.();
    server.close();
  }
  keyring?.stop();
  if (root) rmSync(root, { recursive: true, force: true });
});

const field = (name) => page.getByRole("textbox", { name, exact: true });

test("proxies are tested one by one, their health is kept per project and Clear empties it", async () => {
  const dead = `http://127.0.0.1:${await closedPort()}`;
  await field("Proxy URLs").fill(`${proxy}\n${dead}`);
  const section = page.getByRole("region", { name: "Proxy test" });
  await section.getByText("No proxy tests recorded for this project yet.").waitFor({ timeout: 15_000 });
  await section.getByRole("textbox", { name: "Proxy test URL" }).fill(`${target}/`);
  await section.getByRole("button", { name: "Test proxies" }).click();

  const results = section.getByRole("table", { name: "Proxy test results" });
  await results.waitFor({ timeout: 30_000 });
  const rows = results.getByRole("row");
  assert.equal(await rows.count(), 3);
  const working = await rows.nth(1).getByRole("cell").allTextContents();
  assert.deepEqual(working.slice(0, 3), [proxy, "Reachable", "200"]);
  assert.match(working[3], /^\d[\d,]* ms$/);
  const failed = await rows.nth(2).getByRole("cell").allTextContents();
  assert.deepEqual(failed.slice(0, 3), [dead, "Failed", "—"]);
  assert.notEqual(failed[4], "", "the client's error is shown");

  const health = section.getByRole("table", { name: "Proxy health" });
  await health.waitFor();
  assert.equal(await health.getByRole("row").count(), 3);
  assert.match(await health.getByRole("row").nth(1).textContent(), /100%/);
  await page.screenshot({ path: join(shotDir, "crawl-proxy-test.png"), fullPage: true });

  await section.getByRole("button", { name: "Clear" }).click();
  await section.getByText("No proxy tests recorded for this project yet.").waitFor();
  assert.deepEqual((await pageCommand(page, "list_proxy_health", { projectId: kProject })).body, []);
});

test("a login captured in the rendering service's browser fills Cookies", async (t) => {
  if (!renderer) return t.skip(rendererProblem);
  const section = page.getByRole("region", { name: "Capture browser session" });
  await section.getByText("Maximum 30 actions and 60 seconds.").waitFor();
  await section.getByRole("textbox", { name: "Session login URL" }).fill(`${site}/login`);
  const steps = [
    ["Fill", "#user", "alice"],
    ["Fill", "#password", "s3cret"],
    ["Click", "#submit"],
  ];
  for (const [index, [action, selector, value]] of steps.entries()) {
    await section.getByRole("button", { name: "Add step" }).click();
    await section.getByRole("combobox", { name: `Step ${index + 1} action` }).selectOption({ label: action });
    await section.getByRole("textbox", { name: `Step ${index + 1} selector` }).fill(selector);
    if (value) await section.getByLabel(`Step ${index + 1} value`).fill(value);
  }
  await section.getByRole("button", { name: "Capture session" }).click();
  await section.getByRole("status").filter({ hasText: "1 cookie captured" }).waitFor({ timeout: 75_000 });
  assert.equal(await field("Cookies").inputValue(), "session=abc123");
  await section.getByText(`Final URL: ${site}/account`).waitFor();
  await section.getByRole("img", { name: "Screenshot of the final page" }).waitFor();
  await section.screenshot({ path: join(shotDir, "crawl-session-capture.png") });
});

test("an authentication profile saved to the keyring loads back into the panel", async () => {
  const section = page.getByRole("region", { name: "Authentication profiles" });
  await section.getByText(/stored in the system keyring/).waitFor();
  await field("Login URL").fill(`${site}/login`);
  await field("Login form fields").fill("user=alice\npassword=s3cret");
  await field("Cookies").fill("session=abc123");
  await section.getByRole("textbox", { name: "Authentication profile name" }).fill("Shop login");
  await section.getByRole("button", { name: "Save authentication profile" }).click();
  await section.getByRole("list", { name: "Saved authentication profiles" }).getByText("Shop login", { exact: true }).waitFor({ timeout: 15_000 });

  for (const name of ["Login URL", "Login form fields", "Cookies"]) await field(name).fill("");
  await section.getByRole("button", { name: "Load authentication profile Shop login" }).click();
  await section.getByRole("status").filter({ hasText: 'Loaded authentication profile "Shop login".' }).waitFor();
  assert.equal(await field("Login URL").inputValue(), `${site}/login`);
  assert.equal(await field("Login form fields").inputValue(), "user=alice\npassword=s3cret");
  assert.equal(await field("Cookies").inputValue(), "session=abc123");
  await section.screenshot({ path: join(shotDir, "crawl-auth-profiles.png") });

  await section.getByRole("button", { name: "Delete authentication profile Shop login" }).click();
  await section.getByText("No authentication profiles for this project yet.").waitFor();
  const again = await pageCommand(page, "delete_auth_profile", { projectId: kProject, name: "Shop login" });
  assert.deepEqual(again, { status: 400, body: "Authentication profile was not found" });
});
