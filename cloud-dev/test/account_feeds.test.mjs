// Help content, support messages, notifications and schedules of the stand-in over loopback.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { nextRunAfter } from "../src/routes/accountFeeds.js";
import { startCloudDev } from "../src/server.js";
import { DEMO_ACCOUNT, TEMPORARY_ACCOUNT } from "../src/store.js";

let service;
before(async () => {
  service = await startCloudDev({ port: 0 });
});
after(() => service.close());

async function call(method, path, { token, body } = {}) {
  const headers = { "Content-Type": "application/json", Authorization: `Bearer ${token}` };
  const response = await fetch(service.url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : undefined };
}
const signIn = async (account = DEMO_ACCOUNT) =>
  (await fetch(service.url + "/auth/login", { method: "POST", body: JSON.stringify(account) }).then((r) => r.json())).token;

describe("help centre", () => {
  test("serves complete content with several topics", async () => {
    const token = await signIn();
    const { status, body } = await call("GET", "/help-center", { token });
    assert.equal(status, 200);
    assert.ok(body.version && body.title && body.searchPlaceholder && body.support.email);
    assert.ok(body.topics.length >= 4);
    assert.ok(body.topics.some((t) => t.id === body.featured.articleId));
    assert.ok(Array.isArray(body.quickTips.items));
    assert.equal((await call("GET", "/help-center", { token: "forged" })).status, 401);
  });

  test("support contact checks both fields and records the message", async () => {
    const token = await signIn();
    const cases = [
      { body: { subject: " ab ", message: "long enough text" }, status: 400, error: "Subject must have at least 3 characters." },
      { body: { subject: "Crawl", message: "too short" }, status: 400, error: "Message must have at least 10 characters." },
      { body: { subject: "Crawl stops", message: "It stops at 500 URLs." }, status: 200 },
    ];
    for (const c of cases) {
      const reply = await call("POST", "/support/contact", { token, body: c.body });
      assert.equal(reply.status, c.status, JSON.stringify(c.body));
      if (c.error) assert.equal(reply.body.error, c.error);
      else assert.equal(reply.body.ok, true);
    }
  });
});

describe("notifications", () => {
  test("each account has its own list; read, read-all, delete and clear change only it", async () => {
    const demo = await signIn();
    const other = await signIn(TEMPORARY_ACCOUNT);
    let list = (await call("GET", "/notifications", { token: demo })).body;
    assert.equal(list.filter((n) => !n.readAt).length, 3);
    assert.equal((await call("POST", `/notifications/${list[0].id}/read`, { token: demo })).status, 200);
    assert.equal((await call("DELETE", `/notifications/${list[1].id}`, { token: demo })).status, 204);
    list = (await call("GET", "/notifications", { token: demo })).body;
    assert.equal(list.length, 2);
    assert.ok(list[0].readAt);
    assert.equal(list[1].readAt, "");
    await call("POST", "/notifications/read-all", { token: demo });
    assert.ok((await call("GET", "/notifications", { token: demo })).body.every((n) => n.readAt));
    await call("DELETE", "/notifications", { token: demo });
    assert.deepEqual((await call("GET", "/notifications", { token: demo })).body, []);
    assert.equal((await call("GET", "/notifications", { token: other })).body.length, 3);
    assert.equal((await call("POST", "/notifications/nope/read", { token: demo })).status, 404);
  });

  test("the switch makes GET /notifications answer 404", async () => {
    const token = await signIn();
    service.store.notificationsOffered = false;
    try {
      assert.equal((await call("GET", "/notifications", { token })).status, 404);
    } finally {
      service.store.notificationsOffered = true;
    }
    assert.equal((await call("GET", "/notifications", { token })).status, 200);
  });
});

describe("schedules", () => {
  test("a run is recorded and moves nextRun by the cadence", async () => {
    const token = await signIn();
    const projectId = (await call("GET", "/projects", { token })).body[0].id;
    const past = new Date(Date.now() - 60_000).toISOString();
    const created = await call("POST", "/schedules", {
      token,
      body: { projectId, name: "Nightly crawl", cadence: "daily", action: "crawl", config: { limit: 50, renderMode: "html" }, nextRun: past },
    });
    assert.equal(created.status, 200);
    assert.equal((await call("GET", "/schedules", { token })).body.length, 1);
    const ran = await call("POST", `/schedules/${created.body.id}/run`, { token });
    assert.equal(ran.body.runs.length, 1);
    assert.equal(Date.parse(ran.body.nextRun), Date.parse(past) + 86_400_000);
    assert.equal((await call("GET", "/schedules", { token: await signIn(TEMPORARY_ACCOUNT) })).body.length, 0);
  });

  test("bad schedules are refused", async () => {
    const token = await signIn();
    const projectId = (await call("GET", "/projects", { token })).body[0].id;
    const cases = [
      [{ projectId: "999", action: "crawl" }, 404],
      [{ projectId, action: "dance" }, 400],
      [{ projectId, action: "crawl", cadence: "yearly" }, 400],
      [{ projectId, action: "crawl", nextRun: "soon" }, 400],
    ];
    for (const [body, status] of cases) assert.equal((await call("POST", "/schedules", { token, body })).status, status, JSON.stringify(body));
  });

  test("nextRunAfter skips runs missed while the application was closed", () => {
    const now = Date.parse("2026-12-15T12:00:00Z");
    assert.equal(nextRunAfter("2026-12-15T11:00:00Z", "daily", now), "2026-12-16T11:00:00.000Z");
    assert.equal(nextRunAfter("2026-12-01T11:00:00Z", "weekly", now), "2026-12-22T11:00:00.000Z");
    assert.equal(nextRunAfter("2026-12-15T11:30:00Z", "hourly", now), "2026-12-15T12:30:00.000Z");
  });
});
