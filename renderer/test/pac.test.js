import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { postJson, startService } from "./service.js";

// A script the deadline failed to cut would hang its test; the runner ends it here instead.
const kTestTimeoutMs = 20_000;
let service;

before(async () => {
  service = await startService({ RENDERER_PAC_TIMEOUT_MS: "1000" });
});

after(async () => {
  await service?.stop();
});

const resolve = (script, url = "http://www.example.com/page") =>
  postJson(`${service.url}/resolve-pac`, { url, script });

const pac = (body) => `function FindProxyForURL(url, host) { ${body} }`;

describe("POST /resolve-pac", () => {
  const answers = [
    { name: "a fixed answer", script: pac('return "PROXY a:1; DIRECT";'), result: "PROXY a:1; DIRECT" },
    { name: "a pattern on the host", script: pac('return shExpMatch(host, "*.example.com") ? "PROXY corp:8080" : "DIRECT";'),
      result: "PROXY corp:8080" },
    { name: "the URL as given", script: pac('return "PROXY " + url.length + ":1";'), url: "http://127.0.0.1:9/a?b=c",
      result: "PROXY 24:1" },
    { name: "a name resolved through the system resolver",
      script: pac('return isInNet(dnsResolve("localhost"), "127.0.0.0", "255.0.0.0") ? "PROXY lo:1" : "DIRECT";'),
      result: "PROXY lo:1" },
    { name: "an address literal tested against a network", url: "http://127.0.0.7/",
      script: pac('return isInNet(host, "127.0.0.0", "255.255.255.0") ? "DIRECT" : "PROXY far:1";'), result: "DIRECT" },
    { name: "a sandbox without the host's objects",
      script: pac('return [typeof require, typeof process, typeof fetch, typeof XMLHttpRequest].join(",");'),
      result: "undefined,undefined,undefined,undefined" },
  ];
  for (const { name, script, url, result } of answers) {
    test(`evaluates ${name}`, async () => {
      const reply = await resolve(script, url);
      assert.equal(reply.status, 200, reply.text);
      assert.deepEqual(reply.json, { result });
    });
  }

  const failures = [
    { name: "a script that calls require", script: pac('return require("child_process").execSync("id");'),
      message: "PAC script failed: ReferenceError: 'require' is not defined" },
    { name: "a script that reaches for process", script: pac("return process.env.HOME;"),
      message: "PAC script failed: ReferenceError: 'process' is not defined" },
    { name: "a FindProxyForURL that loops forever", script: pac("while (true) {}"),
      message: "PAC script did not finish within 1 second" },
    { name: "a script that loops forever before defining anything", script: `for (;;) {} ${pac('return "DIRECT";')}`,
      message: "PAC script did not finish within 1 second" },
    { name: "a script that recurses without end", script: pac("function f() { return f(); } return f();"),
      message: "PAC script failed: InternalError: stack overflow" },
    { name: "a script that eats memory", script: pac('var s = "x"; while (true) { s = s + s; }'),
      message: "PAC script failed: InternalError: out of memory" },
    { name: "a script without FindProxyForURL", script: 'var proxy = "DIRECT";',
      message: "PAC script does not define FindProxyForURL" },
    { name: "a script that does not parse", script: "function FindProxyForURL(url, host) {",
      message: "PAC script failed: Error: Line 1: Unexpected end of input" },
    { name: "an answer that is not text", script: pac("return 5;"), message: "FindProxyForURL returned number, not text" },
    { name: "an answer of null", script: pac("return null;"), message: "FindProxyForURL returned null, not text" },
  ];
  for (const { name, script, message } of failures) {
    test(`refuses ${name}`, { timeout: kTestTimeoutMs }, async () => {
      const reply = await resolve(script);
      assert.equal(reply.status, 422, reply.text);
      assert.equal(reply.text, message);
    });
  }

  const invalid = [
    { name: "no URL", body: { script: pac('return "DIRECT";') }, message: "url must be an absolute URL with a host" },
    { name: "a URL without a host", body: { url: "mailto:a@b.c", script: pac('return "DIRECT";') },
      message: "url must be an absolute URL with a host" },
    { name: "a blank script", body: { url: "http://a.example/", script: " \n " }, message: "script must be a non-empty text" },
  ];
  for (const { name, body, message } of invalid) {
    test(`refuses a request with ${name}`, async () => {
      const reply = await postJson(`${service.url}/resolve-pac`, body);
      assert.equal(reply.status, 400);
      assert.equal(reply.text, message);
    });
  }

  test("keeps answering other requests while a script loops", { timeout: kTestTimeoutMs }, async () => {
    const order = [];
    const looping = resolve(pac("while (true) {}")).then((reply) => order.push("loop") && reply);
    await new Promise((r) => setTimeout(r, 300));
    const health = await fetch(`${service.url}/health`);
    order.push("health");
    assert.equal(health.status, 200);
    assert.equal((await looping).status, 422);
    assert.deepEqual(order, ["health", "loop"]);
  });
});
