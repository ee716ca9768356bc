// Browser tests against the real binary in serve mode: QUILLON_BIN --serve --port 0 with a fresh
// data folder, driven through Debian's Chromium and a plain HTTP client on loopback.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { brotliDecompressSync, gunzipSync } from "node:zlib";
import { launchChromium, openSession, pageCommand as commandFromPage, startQuillon, stopQuillon } from "./support.mjs";

const shotDir = process.env.SERVE_SCREENSHOT_DIR ?? join(tmpdir(), "quillon-serve-shots");

let app;
let serving;
let session;
let port;
let root;
let dataDir;
let context;
let page;

function startApp() {
  root = mkdtempSync(join(tmpdir(), "quillon-e2e-"));
  dataDir = join(root, "data", "not-yet-there");
  const started = startQuillon({ QUILLON_DATA_DIR: dataDir });
  app = started.app;
  return started.serving;
}

// A raw request, so that Host and Origin can be set to anything.
function request(method, path, { headers = {}, body } = {}) {
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path, headers }, (res) => {
      const chunks = [];
      res.on("data", (c) => chunks.push(c));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, raw: Buffer.concat(chunks) }));
    });
    req.on("error", reject);
    if (body !== undefined) req.write(body);
    req.end();
  });
}

function decode(response) {
  const encoding = response.headers["content-encoding"];
  if (encoding === "br") return brotliDecompressSync(response.raw);
  if (encoding === "gzip") return gunzipSync(response.raw);
  return response.raw;
}

// A command sent from the served page itself, as the front end sends it.
function pageCommand(name, args, withToken = true) {
  return commandFromPage(page, name, args, withToken);
}

before(async () => {
  serving = await startApp();
  ({ port } = serving);
  session = await openSession(serving);
  context = await launchChromium(join(root, "chromium-profile"));
  page = await context.newPage();
  await page.goto(serving.url);
});

after(async () => {
  await context?.close();
  await stopQuillon(app);
  if (root) rmSync(root, { recursive: true, force: true });
});

describe("the printed address", () => {
  test("lets the browser in at / with a cookie that scripts cannot read and other sites cannot send", async () => {
    assert.equal(page.url(), `${serving.origin}/`);
    assert.equal(await page.locator('meta[name="quillon-ipc-token"]').getAttribute("content"), session.token);
    assert.equal(await page.evaluate(() => document.cookie), "");
    const cookies = await context.cookies(serving.origin);
    const cookie = cookies.find((c) => c.name === `quillon-session-${port}`);
    assert.ok(cookie, JSON.stringify(cookies));
    assert.equal(cookie.httpOnly, true);
    assert.equal(cookie.sameSite, "Strict");
    assert.equal(cookie.path, "/");
  });

  test("without it a browser is told how to open the application and gets no token", async () => {
    mkdirSync(shotDir, { recursive: true });
    const stranger = await launchChromium(join(root, "stranger-profile"));
    try {
      const other = await stranger.newPage();
      for (const path of ["/", "/index.html", `/?key=${"0".repeat(64)}`]) {
        const response = await other.goto(`${serving.origin}${path}`);
        assert.equal(response.status(), 403, path);
        assert.equal(await other.locator('meta[name="quillon-ipc-token"]').count(), 0, path);
        const html = await other.content();
        assert.ok(!html.includes(session.token), path);
        assert.ok(!html.includes(serving.key), path);
        await other.getByRole("heading", { name: "Open Quillon with its address" }).waitFor();
        assert.match(await other.locator("body").innerText(), new RegExp(`Quillon serving at http://127\\.0\\.0\\.1:${port}/\\?key=`));
      }
      await other.screenshot({ path: join(shotDir, "how-to-open.png") });
      assert.deepEqual(await stranger.cookies(serving.origin), []);
      // The page's policy lets it fetch nothing. From another page of the same origin in that
      // browser, a command with a token guessed or stolen elsewhere but no cookie is refused.
      const fromHowTo = await other.evaluate(() =>
        fetch("/ipc/load_selected_project", { method: "POST" }).then(
          () => "sent",
          () => "blocked",
        ),
      );
      assert.equal(fromHowTo, "blocked");
      assert.equal((await other.goto(`${serving.origin}/no-such-file`)).status(), 404);
      const reply = await other.evaluate(async (token) => {
        const response = await fetch("/ipc/load_selected_project", {
          method: "POST",
          headers: { "Content-Type": "application/json", "X-Quillon-Token": token },
          body: "{}",
        });
        return response.status;
      }, session.token);
      assert.equal(reply, 403);
    } finally {
      await stranger.close();
    }
  });
});

describe("the served page", () => {
  test("reaches the core through the bridge", async () => {
    // Whatever the page draws first, a command sent the way the page sends it gets its reply.
    await page.waitForLoadState("load");
    const reply = await page.evaluate(async () => {
      const token = document.querySelector('meta[name="quillon-ipc-token"]').content;
      const response = await fetch("/ipc/load_selected_project", {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Quillon-Token": token },
        body: "{}",
      });
      return { status: response.status, body: await response.text() };
    });
    assert.equal(reply.status, 200, reply.body);
  });

  test("creates the database in the application data folder", () => {
    assert.ok(statSync(dataDir).isDirectory());
    assert.ok(existsSync(join(dataDir, "quillon.sqlite3")));
  });
});

describe("commands from the page", () => {
  const missing =
    "invalid args `projectId` for command `load_project_export_settings`: " +
    "command load_project_export_settings missing required key projectId";
  const cases = [
    { what: "a missing required key", name: "load_project_export_settings", args: {}, status: 400, body: missing },
    {
      what: "a name differing only in case",
      name: "Load_Project_Export_Settings",
      args: { projectId: "p1" },
      status: 400,
      body: "Command Load_Project_Export_Settings not found",
    },
    { what: "an unknown name", name: "no_such_command", args: {}, status: 400, body: "Command no_such_command not found" },
  ];
  for (const c of cases) {
    test(`answer ${c.what} with the core's text`, async () => {
      assert.deepEqual(await pageCommand(c.name, c.args), { status: c.status, body: c.body });
    });
  }

  test("ignore extra keys", async () => {
    const plain = await pageCommand("load_project_export_settings", { projectId: "p1" });
    const extra = await pageCommand("load_project_export_settings", { projectId: "p1", unknownKey: [1, 2] });
    assert.equal(plain.status, 200);
    assert.deepEqual(extra, plain);
  });

  test("without the token are refused and run nothing", async () => {
    assert.deepEqual(await pageCommand("save_selected_project", { projectId: "first" }), { status: 200, body: null });
    assert.deepEqual(await pageCommand("save_selected_project", { projectId: "intruder" }, false), {
      status: 403,
      body: "Forbidden",
    });
    assert.deepEqual(await pageCommand("load_selected_project", {}), { status: 200, body: "first" });
  });
});

describe("other peers", () => {
  const own = () => `127.0.0.1:${port}`;
  const cases = [
    { what: "a foreign Origin", headers: () => ({ ...session.headers, Host: own(), Origin: "http://evil.example" }) },
    { what: "a foreign Host", headers: () => ({ ...session.headers, Host: "evil.example" }) },
    { what: "another port's Origin", headers: () => ({ ...session.headers, Host: own(), Origin: "http://127.0.0.1:1" }) },
    { what: "a wrong token", headers: () => ({ ...session.headers, Host: own(), "X-Quillon-Token": "0".repeat(64) }) },
    { what: "the token without the cookie", headers: () => ({ Host: own(), "X-Quillon-Token": session.token }) },
  ];
  for (const c of cases) {
    test(`with ${c.what} get 403 and change nothing`, async () => {
      const body = JSON.stringify({ projectId: "intruder" });
      const headers = { ...c.headers(), "Content-Type": "application/json" };
      const response = await request("POST", "/ipc/save_selected_project", { headers, body });
      assert.equal(response.status, 403);
      const events = await request("GET", "/events", { headers: c.headers() });
      assert.equal(events.status, 403);
      assert.notEqual((await pageCommand("load_selected_project", {})).body, "intruder");
    });
  }
});

describe("assets", () => {
  test("the index carries the policy whose script hash is the served bundle's", async () => {
    const index = await request("GET", "/", {
      headers: { Host: `127.0.0.1:${port}`, "Accept-Encoding": "br", Cookie: session.cookie },
    });
    assert.equal(index.status, 200);
    const html = decode(index).toString("utf8");
    const bundle = /<script[^>]*src="([^"]+)"/.exec(html)[1];
    const script = await request("GET", bundle, { headers: { Host: `127.0.0.1:${port}`, "Accept-Encoding": "br" } });
    const hash = createHash("sha256").update(decode(script)).digest("base64");
    const csp = index.headers["content-security-policy"];
    const scriptSrc = csp.split(";").map((d) => d.trim()).find((d) => d.startsWith("script-src "));
    assert.equal(scriptSrc, `script-src 'self' 'sha256-${hash}'`);
    const connectSrc = csp.split(";").map((d) => d.trim()).find((d) => d.startsWith("connect-src "));
    assert.ok(connectSrc.split(" ").includes(`http://127.0.0.1:${port}`), connectSrc);
  });

  test("arrive compressed with their MIME types in the browser", async () => {
    const seen = [];
    const listener = (response) => seen.push(response);
    page.on("response", listener);
    await page.reload({ waitUntil: "load" });
    page.off("response", listener);
    const want = [
      { pattern: /\/assets\/.*\.js$/, type: "text/javascript; charset=utf-8" },
      { pattern: /\/assets\/.*\.css$/, type: "text/css; charset=utf-8" },
      { pattern: /:\d+\/$/, type: "text/html; charset=utf-8" },
    ];
    for (const { pattern, type } of want) {
      const response = seen.find((r) => pattern.test(r.url()));
      assert.ok(response, `no response for ${pattern}`);
      const headers = await response.allHeaders();
      assert.equal(headers["content-type"], type);
      assert.ok(["br", "gzip"].includes(headers["content-encoding"]), `${response.url()}: ${headers["content-encoding"]}`);
    }
  });

  test("unknown paths answer 404", async () => {
    for (const path of ["/nope.js", "/assets/missing.css", "/INDEX.HTML"]) {
      const response = await request("GET", path, { headers: { Host: `127.0.0.1:${port}` } });
      assert.equal(response.status, 404, path);
    }
  });
});
