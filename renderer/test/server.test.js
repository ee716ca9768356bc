import assert from "node:assert/strict";
import fs from "node:fs";
import http from "node:http";
import { after, before, describe, test } from "node:test";
import { postJson, startService } from "./service.js";

const kToken = "tok-4f1d-secret";
let open;
let guarded;

before(async () => {
  [open, guarded] = await Promise.all([startService(), startService({ RENDERER_API_TOKEN: kToken })]);
});

after(async () => {
  await Promise.all([open?.stop(), guarded?.stop()]);
});

// The browser process the service started: its child whose command is Chromium's.
function browserPid(servicePid) {
  const children = fs.readdirSync(`/proc/${servicePid}/task`).flatMap((task) =>
    fs.readFileSync(`/proc/${servicePid}/task/${task}/children`, "utf8").trim().split(/\s+/).filter(Boolean));
  const pid = children.map(Number).find((child) => /chrom/i.test(fs.readFileSync(`/proc/${child}/cmdline`, "utf8")));
  assert.ok(pid, "the service runs a Chromium child");
  return pid;
}

// A raw request, so that the Host header can be anything.
function request(base, { method = "GET", path = "/health", headers = {}, body } = {}) {
  const { port } = new URL(base);
  return new Promise((resolve, reject) => {
    const req = http.request({ host: "127.0.0.1", port, method, path, headers }, (res) => {
      let text = "";
      res.setEncoding("utf8");
      res.on("data", (chunk) => (text += chunk));
      res.on("end", () => resolve({ status: res.statusCode, headers: res.headers, text }));
    });
    req.on("error", reject);
    req.end(body);
  });
}

describe("the service", () => {
  test("announces its address on the first line of standard output", () => {
    assert.match(open.firstLine, /^renderer listening at http:\/\/127\.0\.0\.1:\d+$/);
  });

  for (const path of ["/health", "/render/health"]) {
    test(`reports its browser at ${path}`, async () => {
      const reply = await request(open.url, { path });
      assert.equal(reply.status, 200);
      const health = JSON.parse(reply.text);
      assert.equal(health.status, "ok");
      assert.match(health.browser, /Chrom/);
    });
  }

  test("is reachable as localhost too", async () => {
    const reply = await fetch(open.url.replace("127.0.0.1", "localhost") + "/health");
    assert.equal(reply.status, 200);
  });

  const refusals = [
    { name: "an unknown path", options: { path: "/nothing" }, status: 404, message: "Not found" },
    { name: "a GET of the render route", options: { path: "/render" }, status: 405, message: "Method not allowed" },
    { name: "a Host header of another name", options: { headers: { host: "rebound.example:18081" } },
      status: 403, message: "Requests must address the loopback interface" },
    { name: "a body over the size limit", options: { method: "POST", path: "/render",
      headers: { "content-type": "application/json" }, body: JSON.stringify({ url: "x".repeat(3 * 1024 * 1024) }) },
      status: 413, message: "Request body exceeds 2097152 bytes" },
    // A web page open in the user's browser must not reach the service, whatever it sends.
    { name: "a GET from a web page", options: { headers: { origin: "https://evil.example" } },
      status: 403, message: "Requests from web pages are not accepted" },
    { name: "a JSON post from a web page", options: { method: "POST", path: "/lighthouse",
      headers: { origin: "null", "content-type": "application/json" }, body: '{"url":"http://127.0.0.1:9/"}' },
      status: 403, message: "Requests from web pages are not accepted" },
    { name: "a text/plain body", options: { method: "POST", path: "/render",
      headers: { "content-type": "text/plain" }, body: '{"url":"http://127.0.0.1:9/"}' },
      status: 415, message: "Request body must be application/json" },
    { name: "a post without a content type", options: { method: "POST", path: "/lighthouse",
      body: '{"url":"http://127.0.0.1:9/"}' }, status: 415, message: "Request body must be application/json" },
    { name: "a form body", options: { method: "POST", path: "/resolve-pac",
      headers: { "content-type": "application/x-www-form-urlencoded" }, body: "url=x" },
      status: 415, message: "Request body must be application/json" },
  ];
  for (const { name, options, status, message } of refusals) {
    test(`refuses ${name}`, async () => {
      const reply = await request(open.url, options);
      assert.equal(reply.status, status);
      assert.equal(reply.text, message);
    });
  }

  const tokens = [
    { name: "no token", headers: {}, status: 401 },
    { name: "another token", headers: { authorization: "Bearer tok-4f1d-secreT" }, status: 401 },
    { name: "the token without the Bearer scheme", headers: { authorization: kToken }, status: 401 },
    { name: "a longer token", headers: { authorization: `Bearer ${kToken}x` }, status: 401 },
    { name: "the token", headers: { authorization: `Bearer ${kToken}` }, status: 200 },
  ];
  for (const { name, headers, status } of tokens) {
    test(`with RENDERER_API_TOKEN set, answers ${status} to ${name}`, async () => {
      for (const route of [{ path: "/health" },
        { method: "POST", path: "/resolve-pac", body: '{"url":"http://a.example/","script":"function FindProxyForURL(){return \\"DIRECT\\"}"}' }]) {
        const reply = await request(guarded.url, { ...route, headers: { "content-type": "application/json", ...headers } });
        assert.equal(reply.status, status, `${route.path}: ${reply.text}`);
        if (status === 401) {
          assert.equal(reply.text, "A valid bearer token is required");
          assert.equal(reply.headers["www-authenticate"], "Bearer");
        }
      }
    });
  }

  test("starts a new browser when the old one died", async () => {
    const pid = browserPid(open.pid);
    process.kill(pid, "SIGKILL");
    for (let tries = 0; tries < 100 && fs.existsSync(`/proc/${pid}/cmdline`) &&
         !/^State:\s+Z/m.test(fs.readFileSync(`/proc/${pid}/status`, "utf8")); tries++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    const health = await request(open.url);
    assert.equal(health.status, 200, health.text);
    assert.notEqual(browserPid(open.pid), pid);
  });

  test("never writes the token or request bodies to its log", async () => {
    await postJson(`${guarded.url}/capture-session`, { url: "http://127.0.0.1:9/", actions: [{ type: "fill", selector: "#p", value: "pa55-word" }] },
      { authorization: `Bearer ${kToken}` });
    const logged = /POST \/capture-session \d{3} \d+ms/;
    for (let tries = 0; tries < 40 && !logged.test(guarded.log()); tries++) await new Promise((r) => setTimeout(r, 50));
    const log = guarded.log();
    assert.match(log, logged);
    assert.doesNotMatch(log, new RegExp(kToken));
    assert.doesNotMatch(log, /pa55-word/);
  });
});
