// A crawl job survives the death of the real binary. The site of this test's own (3,101 URLs:
// pages linked as a tree, and targets reachable only through a redirect) logs every request;
// the binary is killed at about 1,000 rows, started again on the same data folder, and the job
// finishes on its own. The stored crawl and the site's log then show that nothing was lost and
// that only what had not been saved was fetched again.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { openSession, startQuillon, stopQuillon } from "./support.mjs";

const PAGES = 3001; // /p/0 .. /p/3000, page i linking to 3i+1 .. 3i+3
const REDIRECTS = 50; // page REDIRECT_FROM + N links to /r/N, which redirects to /t/N.html
// Breadth first, page p's links are fetched at about row 3p, so these redirects are fetched
// around the kill, and the targets they queue (at the back of the frontier) are not yet.
const REDIRECT_FROM = 320;
const CONCURRENCY = 4;
// Requests in flight when the binary dies: the batch being handled and the next one, which is
// fetched while the first is analysed.
const IN_FLIGHT = 2 * CONCURRENCY;
const SAVE_EVERY = 10; // a running job saves its rows on every tenth row
const KILL_AT = 1000;

function pageHtml(i) {
  const links = [];
  for (let n = 3 * i + 1; n <= 3 * i + 3 && n < PAGES; n++) links.push(`<a href="/p/${n}">page ${n}</a>`);
  const n = i - REDIRECT_FROM;
  if (n >= 0 && n < REDIRECTS) links.push(`<a href="/r/${n}">moved ${n}</a>`);
  return `<html><head><title>Page ${i}</title></head><body>${links.join("")}<p>words of page ${i}</p></body></html>`;
}

// Answers the fixture site and logs every request path, in arrival order.
function startSite() {
  const log = [];
  const server = http.createServer((req, res) => {
    log.push(req.url);
    let match;
    if ((match = /^\/p\/(\d+)$/.exec(req.url)) && Number(match[1]) < PAGES) {
      setTimeout(() => res.writeHead(200, { "Content-Type": "text/html" }).end(pageHtml(Number(match[1]))), 2);
    } else if ((match = /^\/r\/(\d+)$/.exec(req.url)) && Number(match[1]) < REDIRECTS) {
      res.writeHead(301, { Location: `/t/${match[1]}.html` }).end();
    } else if ((match = /^\/t\/(\d+)\.html$/.exec(req.url)) && Number(match[1]) < REDIRECTS) {
      res.writeHead(200, { "Content-Type": "text/html" }).end(`<html><body><p>target ${match[1]}</p></body></html>`);
    } else {
      res.writeHead(404).end();
    }
  });
  return new Promise((resolve) =>
    server.listen(0, "127.0.0.1", () => resolve({ server, log, origin: `http://127.0.0.1:${server.address().port}` })),
  );
}

function reachable(origin) {
  const urls = new Set();
  for (let i = 0; i < PAGES; i++) urls.add(`${origin}/p/${i}`);
  for (let i = 0; i < REDIRECTS; i++) {
    urls.add(`${origin}/r/${i}`);
    urls.add(`${origin}/t/${i}.html`);
  }
  return urls;
}

const isRowRequest = (path) => path !== "/robots.txt" && path !== "/sitemap.xml";

// A running binary and the session its printed URL opens.
async function launch(dataDir) {
  const started = startQuillon({ QUILLON_DATA_DIR: dataDir, ALLOW_PRIVATE_OUTBOUND: "true" });
  const serving = await started.serving;
  return { app: started.app, origin: serving.origin, ...(await openSession(serving)) };
}

async function invoke(session, name, args) {
  const headers = { ...session.headers, "Content-Type": "application/json", Origin: session.origin };
  const response = await fetch(`${session.origin}/ipc/${name}`, { method: "POST", headers, body: JSON.stringify(args) });
  const value = await response.json();
  assert.equal(response.status, 200, `${name}: ${JSON.stringify(value)}`);
  return value;
}

const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
async function until(check, ms, what) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const value = await check();
    if (value) return value;
    await sleep(20);
  }
  throw new Error(`timed out waiting for ${what}`);
}

// The URLs of the job's rows saved in the database file, read while no binary runs.
function savedUrls(dataDir, jobId) {
  const out = execFileSync(
    "sqlite3",
    [
      join(dataDir, "quillon.sqlite3"),
      `SELECT json_extract(row_json,'$.url') FROM crawl_job_rows WHERE job_id='${jobId.replace(/'/g, "''")}' ORDER BY position`,
    ],
    { maxBuffer: 64 * 1024 * 1024 },
  ).toString();
  return out.split("\n").filter((line) => line !== "");
}

const roots = [];
after(() => {
  for (const root of roots) rmSync(root, { recursive: true, force: true });
});

for (const signal of ["SIGKILL", "SIGTERM"]) {
  test(`a job killed with ${signal} at ${KILL_AT} rows resumes after a restart and loses nothing`, { timeout: 600_000 }, async () => {
    const root = mkdtempSync(join(tmpdir(), "quillon-restart-e2e-"));
    roots.push(root);
    const dataDir = join(root, "data");
    const site = await startSite();
    let session;
    try {
      session = await launch(dataDir);
      const jobId = await invoke(session, "start_crawl_job", {
        projectId: "restart",
        startUrl: `${site.origin}/p/0`,
        limit: 0,
        options: { concurrency: CONCURRENCY },
      });
      await until(async () => (await invoke(session, "get_crawl_job", { projectId: "restart" })).urlCount >= KILL_AT, 300_000, `${KILL_AT} rows`);
      const exited = new Promise((resolve) => session.app.once("exit", resolve));
      session.app.kill(signal);
      await exited;
      const before = site.log.filter(isRowRequest);
      const saved = new Set(savedUrls(dataDir, jobId));
      assert.ok(saved.size >= KILL_AT - SAVE_EVERY - IN_FLIGHT, `only ${saved.size} rows were saved`);
      const pendingTargets = [...saved].filter((url) => {
        const match = /\/r\/(\d+)$/.exec(url);
        return match && !before.includes(`/t/${match[1]}.html`);
      });
      assert.ok(pendingTargets.length > 0, "no saved redirect had its target still queued: the case tests nothing");

      session = await launch(dataDir);
      const job = await until(async () => {
        const status = await invoke(session, "get_crawl_job", { projectId: "restart" });
        return status.state !== "running" && status;
      }, 300_000, "the resumed job to finish");
      assert.equal(job.jobId, jobId);
      assert.equal(job.state, "completed", JSON.stringify(job));
      const views = await invoke(session, "list_crawl_views", { projectId: "restart" });
      assert.equal(views.length, 1, "exactly one stored crawl");

      const rows = await invoke(session, "load_crawl", { crawlId: job.crawlId });
      const stored = rows.map((r) => r.url);
      assert.equal(new Set(stored).size, stored.length, "a URL was stored twice");
      assert.deepEqual(new Set(stored), reachable(site.origin));

      const requestedAgain = site.log.filter(isRowRequest).slice(before.length);
      assert.equal(new Set(requestedAgain).size, requestedAgain.length, "a URL was requested twice after the restart");
      const savedAndAgain = requestedAgain.filter((path) => saved.has(`${site.origin}${path}`));
      assert.deepEqual(savedAndAgain, [], "rows saved before the kill were fetched again");
      const unsaved = before.filter((path) => !saved.has(`${site.origin}${path}`));
      const twice = requestedAgain.filter((path) => before.includes(path));
      // A kill -9 loses the rows since the last save. SIGTERM saves every row made, but the crawl
      // goes on for the moment the process takes to exit, as many rows at most.
      const bound = SAVE_EVERY - 1 + IN_FLIGHT;
      assert.ok(unsaved.length <= bound, `${unsaved.length} rows fetched before the kill were not saved: ${unsaved}`);
      assert.ok(twice.length <= unsaved.length, `fetched twice: ${twice}`);
    } finally {
      await stopQuillon(session?.app);
      site.server.close();
    }
  });
}
