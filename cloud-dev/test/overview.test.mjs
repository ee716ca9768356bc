// The Overview's and the complete analysis' routes over real loopback HTTP: deterministic search
// evidence per property, the Google update list and its impact, the AI replies, tracked prompts
// and schedules kept per account.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { standInWithTwoAccounts } from "./client.mjs";

const stand = standInWithTwoAccounts();
const call = stand.call;

describe("search evidence", () => {
  test("query rows are the same for one property, and one query is served by two pages", async () => {
    const path = "/keywords/gsc?property=sc-domain%3Ademo-shop.example&days=28";
    const first = await call("GET", path);
    assert.deepEqual((await call("GET", path)).body, first.body);
    const rows = first.body.rows;
    const pages = rows.filter((row) => row.keys[0].toLowerCase() === "running shoes").map((row) => row.keys[1]);
    assert.equal(new Set(pages).size, 2);
    assert.ok(pages.every((page) => page.startsWith("https://demo-shop.example/")));
    const queries = new Set(rows.map((row) => row.keys[0].toLowerCase()));
    assert.ok(queries.size >= 5, String([...queries]));

    const previous = (await call("GET", `${path}&period=previous`)).body.rows;
    assert.ok(previous.length > 0 && previous.length < rows.length, "the previous period misses a query");
    assert.equal((await call("GET", "/keywords/gsc")).status, 400);
  });

  test("Google data has 28 daily rows for Search Console and for GA4", async () => {
    const gsc = (await call("GET", "/integrations/google/data?service=gsc&property=p&dimension=date")).body.rows;
    const ga4 = (await call("GET", "/integrations/google/data?service=ga4&property=properties%2F424242&dimension=date&organic=true")).body.rows;
    assert.equal(gsc.length, 28);
    assert.equal(ga4.length, 28);
    assert.match(gsc[0].keys[0], /^\d{4}-\d{2}-\d{2}$/);
    assert.match(ga4[27].dimensionValues[0].value, /^\d{8}$/);
    assert.equal(ga4[0].metricValues.length, 3);
    assert.equal((await call("GET", "/integrations/google/data?service=ads&property=p")).status, 400);
  });

  test("the newest update began five days ago and has an impact with one affected page", async () => {
    const { updates } = (await call("GET", "/algorithm/updates")).body;
    const age = Date.now() - Date.parse(updates[0].begin);
    assert.ok(Math.abs(age - 5 * 86_400_000) < 60_000, String(age));
    const impact = await call("GET", `/algorithm/impact?property=p&incident=${updates[0].id}`);
    assert.equal(impact.body.confidence, "Medium");
    assert.equal(impact.body.pages.filter((page) => page.clickDelta < 0).length, 1);
    assert.equal((await call("GET", "/algorithm/impact?property=p&incident=nope")).status, 404);
  });

  test("AI replies: opportunities of two categories, two sharing a title, and 8 marked phrase lines", async () => {
    const reply = await call("POST", "/ai/content-opportunities", { body: { projectId: "1", domain: "https://demo-shop.example" } });
    const opportunities = reply.body.opportunities;
    assert.equal(new Set(opportunities.map((o) => o.category)).size, 2);
    assert.equal(new Set(opportunities.map((o) => o.title)).size, opportunities.length - 1);
    assert.equal((await call("POST", "/ai/content-opportunities", { body: { projectId: "1" }, bearer: stand.other })).status, 404);
    const generated = await call("POST", "/ai/generate", { body: { task: "phrases", topic: "Demo Shop" } });
    const lines = generated.body.content.split("\n");
    assert.equal(lines.length, 8);
    assert.ok(lines.every((line) => /^(\d+[.)]|[-*]) /.test(line)));
  });
});

describe("prompts and schedules", () => {
  test("tracked prompts belong to the account's projects and only their runs are accepted", async () => {
    const prompts = (await call("GET", "/visibility/prompts")).body;
    assert.deepEqual(prompts.map((p) => [p.projectId, p.enabled]), [[1, true], [1, false]]);
    assert.equal((await call("POST", `/visibility/prompts/${prompts[0].id}/run`)).status, 200);
    assert.equal((await call("POST", `/visibility/prompts/${prompts[0].id}/run`, { bearer: stand.other })).status, 404);
    assert.equal((await call("GET", "/visibility/prompts")).body[0].runs, 1);
  });

  test("a schedule is created, listed for its account only, and deleted", async () => {
    const created = await call("POST", "/schedules", {
      body: { projectId: "1", name: "SEO Autopilot full audit", cadence: "weekly", action: "seo-autopilot" },
    });
    assert.equal(created.status, 200);
    assert.equal(created.body.action, "seo-autopilot");
    assert.deepEqual((await call("GET", "/schedules")).body.map((s) => s.id), [created.body.id]);
    assert.deepEqual((await call("GET", "/schedules", { bearer: stand.other })).body, []);
    assert.equal((await call("DELETE", `/schedules/${created.body.id}`, { bearer: stand.other })).status, 404);
    assert.equal((await call("DELETE", `/schedules/${created.body.id}`)).status, 204);
    assert.deepEqual((await call("GET", "/schedules")).body, []);
    assert.equal((await call("POST", "/schedules", { body: { projectId: "9", action: "x" } })).status, 404);
  });
});
