// A crawl job through serve mode: the real binary crawls a loopback site of this test's own,
// whose pages answer after a delay, while the test polls the job commands and listens for
// "crawl-job-finished" on the event stream.
import { after, before, test } from "node:test";
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openSession, startQuillon, stopQuillon } from "./support.mjs";

let app;
let site;
let siteUrl;
let base;
let session;
let root;
const events = [];

function page(i) {
  const links = [i + 1, i + 2].filter((n) => n < 300).map((n) => `<a href="/p/${n}">next</a>`);
  return `<html><head><title>Page ${i}</title></head><body>${links.join("")}<p>page ${i}</p></body></html>`;
}

function startSite() {
  site = http.createServer((req, res) => {
    const match = /^\/p\/(\d+)$/.exec(req.url);
    if (!match) {
      res.writeHead(404).end();
      return;
    }
    setTimeout(() => res.writeHead(200, { "Content-Type": "text/html" }).end(page(Number(match[1]))), 30);
  });
  return new Promise((resolve) => site.listen(0, "127.0.0.1", () => resolve(site.address().port)));
}

async function startApp() {
  root = mkdtempSync(join(tmpdir(), "quillon-jobs-e2e-"));
  const started = startQuillon({ QUILLON_DATA_DIR: join(root, "data"), ALLOW_PRIVATE_OUTBOUND: "true" });
  app = started.app;
  return started.serving;
}

async function invoke(name, args) {
  const response = await fetch(`${base}/ipc/${name}`, {
    method: "POST",
    headers: { ...session.headers, "Content-Type": "application/json", Origin: base },
    body: JSON.stringify(args),
  });
  const value = await response.json();
  return { ok: response.status === 200, value };
}

async function ok(name, args) {
  const { ok: good, value } = await invoke(name, args);
  assert.ok(good, `${name}: ${JSON.stringify(value)}`);
  return value;
}

function listen() {
  const url = new URL(`${base}/events`);
  const req = http.get(
    { host: url.hostname, port: url.port, path: "/events", headers: { ...session.headers, Host: url.host } },
    (res) => {
      let buffer = "";
      let name = "";
      res.on("data", (chunk) => {
        buffer += chunk.toString();
        let end;
        while ((end = buffer.indexOf("\n")) >= 0) {
          const line = buffer.slice(0, end).replace(/\r$/, "");
          buffer = buffer.slice(end + 1);
          if (line.startsWith("event:")) name = line.slice(6).trim();
          if (line.startsWith("data:")) events.push({ name, data: JSON.parse(line.slice(5).trim()) });
        }
      });
    },
  );
  req.on("error", () => {});
  return req;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function eventually(check, ms = 20_000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    if (await check()) return true;
    await sleep(50);
  }
  return check();
}

let stream;
before(async () => {
  siteUrl = `http://127.0.0.1:${await startSite()}/p/0`;
  const serving = await startApp();
  base = serving.origin;
  session = await openSession(serving);
  stream = listen();
});

after(async () => {
  stream?.destroy();
  await stopQuillon(app);
  site?.close();
  if (root) rmSync(root, { recursive: true, force: true });
});

test("a job runs, pauses, resumes and stops with its crawl stored", async () => {
  const start = { projectId: "e2e", startUrl: siteUrl, limit: 0, options: { concurrency: 2 } };
  const id = await ok("start_crawl_job", start);
  assert.match(id, /^crawl-\d+$/);
  assert.equal((await ok("get_crawl_job", { projectId: "e2e" })).state, "running");
  assert.equal(await ok("start_crawl_job", start), id);
  assert.ok(await eventually(async () => (await ok("get_crawl_job", { projectId: "e2e" })).urlCount >= 5));
  const livePage = await ok("get_live_crawl_page", { projectId: "e2e", offset: 0, limit: 3 });
  assert.equal(livePage.rows.length, 3);
  assert.ok(livePage.total >= 5);

  await ok("control_crawl_job", { projectId: "e2e", action: "pause" });
  assert.deepEqual(await invoke("control_crawl_job", { projectId: "e2e", action: "pause" }), {
    ok: false,
    value: "Cannot pause a paused crawl",
  });
  await sleep(300);
  const held = (await ok("get_crawl_job", { projectId: "e2e" })).urlCount;
  await sleep(2000);
  assert.equal((await ok("get_crawl_job", { projectId: "e2e" })).urlCount, held);

  await ok("control_crawl_job", { projectId: "e2e", action: "resume" });
  assert.ok(await eventually(async () => (await ok("get_crawl_job", { projectId: "e2e" })).urlCount > held));
  assert.equal((await ok("control_crawl_job", { projectId: "e2e", action: "stop" })).state, "stopped");

  assert.ok(await eventually(() => events.some((e) => e.name === "crawl-job-finished")));
  const finished = events.find((e) => e.name === "crawl-job-finished").data;
  assert.equal(finished.jobId, id);
  assert.equal(finished.success, true);
  const job = await ok("get_crawl_job", { projectId: "e2e" });
  assert.equal(job.state, "stopped");
  assert.equal(job.crawlId, finished.crawlId);
  const views = await ok("list_crawl_views", { projectId: "e2e" });
  assert.equal(views[0].id, finished.crawlId);
});
