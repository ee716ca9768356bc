// The research report over real loopback HTTP: the sample shop's data set on the property's
// origin, segment counts that agree with the rows, the GA4 join only on request, and the test
// hooks that fail a route's next calls and count its calls.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startCloudDev } from "../src/server.js";
import { DEMO_ACCOUNT } from "../src/store.js";

let service;
let bearer;
before(async () => {
  service = await startCloudDev({ port: 0, hooks: true });
  const reply = await fetch(`${service.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  bearer = (await reply.json()).token;
});
after(() => service.close());

async function call(path) {
  const response = await fetch(service.url + path, { headers: { Authorization: `Bearer ${bearer}` } });
  return { status: response.status, body: await response.json() };
}

const report = (property, ga4) =>
  call(`/research/opportunities?property=${encodeURIComponent(property)}${ga4 ? `&ga4Property=${encodeURIComponent(ga4)}` : ""}`);

describe("research report", () => {
  test("segment counts agree with the report's rows", async () => {
    const { status, body } = await report("sc-domain:demo-shop.example", "properties/424242");
    assert.equal(status, 200);
    const within = (min, max) => body.rows.filter((row) => row.position >= min && row.position <= max).length;
    assert.deepEqual(body.segments, {
      top10: within(4, 10),
      quickWins: within(11, 20),
      build: within(21, 50),
      lowCtr: body.rows.filter((row) => row.impressions >= 50 && row.ctrGap > 0).length,
    });
    for (const count of Object.values(body.segments)) assert.ok(count > 0);
    assert.equal(body.trackedKeywordCount, new Set(body.rows.map((row) => row.query)).size);
    assert.equal(body.gscRows.length, body.rows.length);
  });

  test("rows lie on the property's origin, within the ranges a real property shows", async () => {
    for (const [property, origin] of [
      ["sc-domain:demo-shop.example", "https://demo-shop.example"],
      ["http://127.0.0.1:18092/", "http://127.0.0.1:18092"],
      ["https://www.example.org/shop/", "https://www.example.org"],
    ]) {
      const { body } = await report(property);
      for (const row of body.rows) {
        assert.ok(row.page.startsWith(`${origin}/`), `${property}: ${row.page}`);
        assert.ok(row.position >= 1 && row.position <= 80, String(row.position));
        assert.ok(row.impressions >= 10 && row.impressions <= 20_000, String(row.impressions));
        assert.ok(row.score >= 0 && row.score <= 100 && Number.isInteger(row.score));
        assert.ok(row.action.length > 0);
      }
      assert.deepEqual(new Set(body.rows.map((row) => row.intent)), new Set(["Informational", "Commercial", "Transactional", "Navigational", "Tool"]));
    }
  });

  test("cannibalization rows are the queries with more than one page, with their sums", async () => {
    const { body } = await report("sc-domain:demo-shop.example");
    assert.ok(body.cannibalizationRows.length >= 10, String(body.cannibalizationRows.length));
    assert.ok(body.cannibalizationRows.some((row) => row.pages.length === 3));
    for (const row of body.cannibalizationRows) {
      const rows = body.rows.filter((candidate) => candidate.query === row.query);
      assert.deepEqual(row.pages, rows.map((candidate) => candidate.page));
      assert.equal(row.impressions, rows.reduce((sum, candidate) => sum + candidate.impressions, 0));
      assert.equal(row.bestPosition, Math.min(...rows.map((candidate) => candidate.position)));
    }
  });

  test("GA4 values come only with a GA4 property, and a few pages stay unmatched", async () => {
    const without = (await report("sc-domain:demo-shop.example")).body;
    assert.equal(without.ga4Available, false);
    assert.ok(without.rows.every((row) => row.metric === undefined));
    const withGa4 = (await report("sc-domain:demo-shop.example", "properties/424242")).body;
    assert.equal(withGa4.ga4Available, true);
    const unmatched = withGa4.rows.filter((row) => row.metric.sessions === undefined);
    assert.ok(unmatched.length > 0 && unmatched.length < withGa4.rows.length / 4, String(unmatched.length));
  });

  test("one property answers the same twice; without a property the call is refused", async () => {
    assert.deepEqual((await report("sc-domain:demo-shop.example")).body, (await report("sc-domain:demo-shop.example")).body);
    assert.deepEqual(await call("/research/opportunities"), { status: 400, body: { error: "property is required" } });
  });
});

describe("test hooks", () => {
  test("the next calls of a route fail as asked, then it answers again; calls are counted", async () => {
    service.hooks.reset();
    service.hooks.failNext("GET /research/opportunities", 503, "Research service is warming up", 2);
    for (let i = 0; i < 2; i += 1) {
      assert.deepEqual(await report("sc-domain:demo-shop.example"), { status: 503, body: { error: "Research service is warming up" } });
    }
    assert.equal((await report("sc-domain:demo-shop.example")).status, 200);
    assert.equal(service.hooks.calls("GET /research/opportunities"), 3);
    assert.equal(service.hooks.calls("GET /serp/search"), 0);
  });

  test("a stand-in started without hooks has none", async () => {
    const plain = await startCloudDev({ port: 0 });
    try {
      assert.equal(plain.hooks, null);
    } finally {
      await plain.close();
    }
  });
});
