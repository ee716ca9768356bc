import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startFixtureSite } from "./fixtureSite.js";
import { freePort, postJson, startService } from "./service.js";

let site;
let service;
let closedPort;

before(async () => {
  site = await startFixtureSite();
  service = await startService();
  // Taken after the service has its port: a port freed before it starts can become the service's.
  closedPort = await freePort();
});

after(async () => {
  await service?.stop();
  await site?.close();
});

const render = (body) => postJson(`${service.url}/render`, { userAgent: "Quillon/0.1", timeout: 20, ...body });

// The extraction script as the core builds it: top-level await and return, one text per rule.
const kExtractionScript = `
const rules = [{"name":"items","mode":"css","expression":"li.item"},{"name":"sku","mode":"css","expression":"meta[name=sku]"}];
const out = {};
for (const rule of rules) {
  const values = [...document.querySelectorAll(rule.expression)].slice(0, 100)
    .map((node) => node.getAttribute("content") || node.textContent.trim());
  out[rule.name] = values.join(" | ");
}
await new Promise((resolve) => setTimeout(resolve, 10));
return out;`;

describe("POST /render", () => {
  const cases = [
    {
      name: "returns the DOM after the page's scripts ran",
      body: { path: "/dom" },
      check(output) {
        assert.match(output.html, /<div id="out">written by script<\/div>/);
        assert.match(output.html, /<title>After<\/title>/);
        assert.match(output.html, /late paragraph/);
        assert.equal(output.finalUrl, `${site.base}/dom`);
        assert.equal(output.status, 200);
        assert.deepEqual(output.javascriptErrors, []);
        assert.equal(output.screenshotDataUrl, "");
        assert.equal(output.extractionResult, null);
        assert.equal(site.seen.get("/dom")["user-agent"], "Quillon/0.1");
      },
    },
    {
      name: "reports where a redirect ended",
      body: { path: "/redirect" },
      check(output) {
        assert.equal(output.finalUrl, `${site.base}/landing`);
        assert.equal(output.status, 200);
        assert.match(output.html, /<h1>Landing<\/h1>/);
      },
    },
    {
      name: "keeps the page's own status",
      body: { path: "/missing" },
      check(output) {
        assert.equal(output.status, 404);
        assert.match(output.html, /Not here/);
      },
    },
    {
      name: "reports uncaught errors and rejections of the page's scripts",
      body: { path: "/js-error" },
      check(output) {
        assert.equal(output.javascriptErrors.length, 2, JSON.stringify(output.javascriptErrors));
        assert.match(output.javascriptErrors.find((e) => /notDefinedAnywhere/.test(e)) ?? "", /is not a function/);
        assert.ok(output.javascriptErrors.some((e) => /rejected in page/.test(e)), JSON.stringify(output.javascriptErrors));
      },
    },
    {
      name: "returns the extraction script's value from inside the page",
      body: { path: "/extract", extractionScript: kExtractionScript },
      check(output) {
        assert.deepEqual(output.extractionResult, { items: "Alpha | Beta | Gamma | Delta", sku: "SKU-42" });
        assert.equal(output.extractionError, undefined);
      },
    },
    {
      name: "gives a null extraction result and the reason when the script throws",
      body: { path: "/extract", extractionScript: "return document.querySelector('[[').textContent;" },
      check(output) {
        assert.equal(output.extractionResult, null);
        assert.match(output.extractionError, /not a valid selector/);
        assert.deepEqual(output.javascriptErrors, []);
      },
    },
    {
      name: "runs the script in the page's global scope, not the service's",
      body: { path: "/dom", extractionScript: "return [typeof require, typeof process, document.title];" },
      check(output) {
        assert.deepEqual(output.extractionResult, ["undefined", "undefined", "After"]);
      },
    },
    {
      name: "takes a PNG screenshot when asked",
      body: { path: "/dom", screenshot: true },
      check(output) {
        assert.ok(output.screenshotDataUrl.startsWith("data:image/png;base64,"));
        const png = Buffer.from(output.screenshotDataUrl.slice("data:image/png;base64,".length), "base64");
        assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
      },
    },
    {
      name: "counts nameless buttons and unlabelled fields, script-made ones included",
      body: { path: "/a11y" },
      check(output) {
        assert.deepEqual(output.accessibilityIssues, ["2 buttons have no accessible name", "1 form fields have no label"]);
      },
    },
    {
      name: "sends custom headers to the page's own host only",
      body: { path: "/headers", headers: { "X-Site-Key": "k-123" } },
      check() {
        assert.equal(site.seen.get("/headers")["x-site-key"], "k-123");
        assert.equal(site.seen.get("/own-pixel")["x-site-key"], "k-123");
        assert.ok(site.seen.has("/pixel"), "the other host's image was requested");
        assert.equal(site.seen.get("/pixel")["x-site-key"], undefined);
      },
    },
  ];
  for (const { name, body, check } of cases) {
    test(name, async () => {
      const { path, ...rest } = body;
      const reply = await render({ url: `${site.base}${path}`, ...rest });
      assert.equal(reply.status, 200, reply.text);
      assert.match(reply.contentType, /^application\/json/);
      check(reply.json);
    });
  }

  const failures = [
    { name: "a page that never answers is cut by the timeout", body: () => ({ url: `${site.base}/hang`, timeout: 1 }),
      status: 504, message: "Rendering did not finish within 1 second" },
    { name: "an unreachable page", body: () => ({ url: `http://127.0.0.1:${closedPort}/` }),
      status: 502, message: () => `The page could not be loaded: net::ERR_CONNECTION_REFUSED at http://127.0.0.1:${closedPort}/` },
    { name: "a file address", body: () => ({ url: "file:///etc/passwd" }),
      status: 400, message: "url must be an absolute http or https URL" },
    { name: "a relative address", body: () => ({ url: "/dom" }),
      status: 400, message: "url must be an absolute http or https URL" },
    { name: "a timeout given as text", body: () => ({ url: `${site.base}/dom`, timeout: "10" }),
      status: 400, message: "timeout must be a positive number of seconds" },
    { name: "a header value that is not text", body: () => ({ url: `${site.base}/dom`, headers: { a: 1 } }),
      status: 400, message: "headers must be an object of header names to text values" },
    { name: "a header value with a line break", body: () => ({ url: `${site.base}/dom`, headers: { a: "x\r\nb: y" } }),
      status: 400, message: "Invalid value for header a" },
    { name: "an extraction script that is not text", body: () => ({ url: `${site.base}/dom`, extractionScript: 5 }),
      status: 400, message: "extractionScript must be text or null" },
    { name: "a body that is not JSON", body: () => "{url:", status: 400, message: "Request body is not valid JSON" },
    { name: "a JSON array body", body: () => "[]", status: 400, message: "Request body must be a JSON object" },
  ];
  for (const { name, body, status, message } of failures) {
    test(`refuses ${name}`, { timeout: 30_000 }, async () => {
      const reply = await postJson(`${service.url}/render`, body());
      assert.equal(reply.status, status, reply.text);
      assert.match(reply.contentType, /^text\/plain/);
      assert.equal(reply.text, typeof message === "function" ? message() : message);
    });
  }

  test("renders pages side by side, each in its own context", async () => {
    const set = (name) => `document.cookie = "who=${name}; path=/"; return document.cookie;`;
    const replies = await Promise.all(["a", "b", "c"].map((name) =>
      render({ url: `${site.base}/landing`, extractionScript: set(name) })));
    assert.deepEqual(replies.map((r) => r.json.extractionResult), ["who=a", "who=b", "who=c"]);
    const fresh = await render({ url: `${site.base}/landing`, extractionScript: "return document.cookie;" });
    assert.equal(fresh.json.extractionResult, "");
  });
});
