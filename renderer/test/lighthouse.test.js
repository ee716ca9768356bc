import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startFixtureSite } from "./fixtureSite.js";
import { postJson, startService } from "./service.js";

const kToken = "lh-7c2e-secret";
let guarded;
let site;

before(async () => {
  [guarded, site] = await Promise.all([startService({ RENDERER_API_TOKEN: kToken }), startFixtureSite()]);
});

after(async () => {
  await Promise.all([guarded?.stop(), site?.close()]);
});

describe("POST /lighthouse", () => {
  test("audits a page on mobile and answers the result with its HTML report", { timeout: 170_000 }, async () => {
    const reply = await postJson(`${guarded.url}/lighthouse`, { url: `${site.base}/landing` },
      { authorization: `Bearer ${kToken}` });
    assert.equal(reply.status, 200, reply.text.slice(0, 500));
    const { lighthouseResult: lhr, reportHtml, generatedAt, runner } = reply.json;
    assert.equal(runner, "local-lighthouse");
    assert.ok(!Number.isNaN(Date.parse(generatedAt)));
    assert.equal(lhr.lighthouseVersion, "12.2.3");
    assert.equal(lhr.configSettings.formFactor, "mobile");
    assert.deepEqual(Object.keys(lhr.categories), ["performance"]);
    assert.equal(typeof lhr.categories.performance.score, "number");
    assert.equal(typeof lhr.audits["largest-contentful-paint"].numericValue, "number");
    assert.equal(lhr.audits["full-page-screenshot"], undefined);
    assert.ok(reportHtml.includes("<!doctype html>"), "the report is an HTML page");
    assert.ok(reportHtml.includes("<title>Lighthouse Report</title>"), "the report is Lighthouse's");
  });

  test("needs the bearer token and never logs it", async () => {
    const refused = await postJson(`${guarded.url}/lighthouse`, { url: `${site.base}/landing` });
    assert.equal(refused.status, 401);
    const bad = await postJson(`${guarded.url}/lighthouse`, { url: "ftp://example.com/" },
      { authorization: `Bearer ${kToken}` });
    assert.equal(bad.status, 400, bad.text);
    for (let tries = 0; tries < 40 && !/POST \/lighthouse 400/.test(guarded.log()); tries++) {
      await new Promise((r) => setTimeout(r, 50));
    }
    assert.match(guarded.log(), /POST \/lighthouse 401 \d+ms/);
    assert.doesNotMatch(guarded.log(), new RegExp(kToken));
  });
});
