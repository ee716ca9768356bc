// The algorithm-update and AI-visibility routes over real loopback HTTP: the update list with its
// rolling-out newest entry, the impact of an update over two equal windows, tracked prompts kept
// per account, runs with one answer per engine, and each project's seeded archive.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { standInWithTwoAccounts } from "./client.mjs";

const stand = standInWithTwoAccounts();
const call = stand.call;

const kDayMs = 86_400_000;
const days = (window) => Math.round((Date.parse(window.end) - Date.parse(window.start)) / kDayMs) + 1;

describe("algorithm updates", () => {
  test("about a dozen updates over two years, newest first and still rolling out", async () => {
    const { updates } = (await call("GET", `/algorithm/updates?force=1&t=${Date.now()}`)).body;
    assert.ok(updates.length >= 10 && updates.length <= 14, String(updates.length));
    const begins = updates.map((update) => Date.parse(update.begin));
    assert.deepEqual([...begins].sort((a, b) => b - a), begins);
    assert.ok(Date.now() - begins.at(-1) <= 2 * 366 * kDayMs);
    assert.equal(updates[0].end, undefined);
    assert.ok(updates.slice(1).every((update) => Date.parse(update.end) > Date.parse(update.begin)));
    assert.ok(updates.every((update) => update.uri.startsWith("/incidents/")));
    assert.ok(updates.some((update) => update.severity === undefined), "one update without severity");
  });

  test("the impact compares two equal windows at the update with pages, risk, confidence and actions", async () => {
    const { updates } = (await call("GET", "/algorithm/updates")).body;
    for (const update of updates) {
      const reply = await call("GET", `/algorithm/impact?property=${encodeURIComponent("sc-domain:demo-shop.example")}&incident=${update.id}`);
      const impact = reply.body;
      assert.equal(reply.status, 200, update.id);
      assert.equal(days(impact.before), days(impact.during), update.id);
      assert.equal(impact.during.start, update.begin.slice(0, 10), update.id);
      assert.ok(Date.parse(impact.before.end) < Date.parse(impact.during.start), update.id);
      assert.ok(impact.affectedPages.length >= 15 && impact.affectedPages.length <= 25, update.id);
      const sum = impact.affectedPages.reduce((total, page) => total + page.clicksBefore, 0);
      assert.equal(impact.before.clicks, sum, update.id);
      assert.ok(impact.affectedPages.every((page) => page.clickDelta === page.clicksDuring - page.clicksBefore), update.id);
      assert.ok(impact.actions.length >= 3 && impact.actions.length <= 5, update.id);
      assert.ok(impact.disclaimer.length > 0, update.id);
      const expectedRisk =
        impact.clickChangePct <= -30 ? "Strongly impacted" : impact.clickChangePct <= -15 ? "Impacted" : impact.clickChangePct <= -5 ? "Possibly impacted" : "Unaffected";
      assert.equal(impact.risk, expectedRisk, update.id);
    }
    assert.ok(updates.length > 0);
  });

  test("an unknown update is 404, a missing property 400, no token 401", async () => {
    const cases = [
      ["/algorithm/impact?property=p&incident=nope", stand.demo, 404],
      ["/algorithm/impact?incident=core-update-recent", stand.demo, 400],
      ["/algorithm/impact?property=p&incident=core-update-recent", "forged", 401],
      ["/algorithm/updates", "", 401],
    ];
    for (const [path, bearer, status] of cases) {
      const reply = await call("GET", path, { bearer });
      assert.equal(reply.status, status, path);
      assert.equal(typeof reply.body.error, "string", path);
    }
  });
});

describe("AI visibility", () => {
  test("a tracked prompt is added, run on two engines and deleted; the unconfigured engine answers with an error", async () => {
    const [project] = (await call("GET", "/projects")).body;
    const added = await call("POST", "/visibility/prompts", {
      body: { projectId: Number(project.id), prompt: "Best trail shoe shops", engines: ["openai", "perplexity"], competitors: ["Stride Supply"] },
    });
    assert.equal(added.status, 200);
    assert.deepEqual([added.body.engines, added.body.competitors], [["openai", "perplexity"], ["Stride Supply"]]);
    assert.ok((await call("GET", "/visibility/prompts")).body.some((prompt) => prompt.id === added.body.id));

    const before = (await call("GET", `/visibility/results?projectId=${project.id}`)).body.length;
    const run = await call("POST", `/visibility/prompts/${added.body.id}/run`);
    assert.equal(run.status, 200);
    const results = (await call("GET", `/visibility/results?projectId=${project.id}`)).body;
    assert.equal(results.length, before + 2);
    const [openai, perplexity] = ["openai", "perplexity"].map((engine) => results.slice(0, 2).find((result) => result.engine === engine));
    assert.equal(typeof openai.mentioned, "boolean");
    assert.equal(openai.sentimentMethod, "heuristic");
    assert.ok(openai.citations.every((url) => /^https?:\/\//.test(url)));
    assert.ok(openai.competitorMentions.every((name) => openai.answer.includes(name)));
    assert.equal(openai.error, undefined);
    assert.match(perplexity.error, /not configured/);

    assert.equal((await call("POST", `/visibility/prompts/${added.body.id}/run`, { bearer: stand.other })).status, 404);
    assert.equal((await call("DELETE", `/visibility/prompts/${added.body.id}`, { bearer: stand.other })).status, 404);
    assert.equal((await call("DELETE", `/visibility/prompts/${added.body.id}`)).status, 204);
    assert.equal((await call("DELETE", `/visibility/prompts/${added.body.id}`)).status, 404);
  });

  test("a prompt needs the account's project, a text and an engine", async () => {
    const cases = [
      [{ projectId: 1, prompt: " ", engines: ["openai"] }, stand.demo, 400],
      [{ projectId: 1, prompt: "Shoes", engines: [] }, stand.demo, 400],
      [{ projectId: 999, prompt: "Shoes", engines: ["openai"] }, stand.demo, 404],
      [{ projectId: 1, prompt: "Shoes", engines: ["openai"] }, stand.other, 404],
    ];
    for (const [body, bearer, status] of cases) {
      const reply = await call("POST", "/visibility/prompts", { body, bearer });
      assert.equal(reply.status, status, JSON.stringify(body));
      assert.equal(typeof reply.body.error, "string");
    }
  });

  test("a project's archive is seeded over the last 16 days; an empty project id lists nothing", async () => {
    const results = (await call("GET", "/visibility/results?projectId=1")).body;
    const dates = new Set(results.map((result) => result.createdAt.slice(0, 10)));
    assert.ok(dates.size >= 16, String(dates.size));
    assert.ok(results.some((result) => result.error) && results.some((result) => result.mentioned));
    assert.deepEqual((await call("GET", "/visibility/results?projectId=")).body, []);
    assert.equal((await call("GET", "/visibility/results?projectId=1", { bearer: stand.other })).status, 404);
  });
});
