// The public expired-domain list over real loopback HTTP: paging by falling DP, the two ways a
// sync stops, the extension filter and the checks of the query's numbers.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startCloudDev } from "../src/server.js";
import { DEMO_ACCOUNT } from "../src/store.js";

let service;
let demo;
before(async () => {
  service = await startCloudDev({ port: 0 });
  const reply = await fetch(`${service.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  demo = (await reply.json()).token;
});
after(() => service.close());

async function list(query, bearer = demo) {
  const response = await fetch(`${service.url}/integrations/expired-domains${query}`, {
    headers: { Authorization: `Bearer ${bearer}` },
  });
  return { status: response.status, body: await response.json() };
}

describe("GET /integrations/expired-domains", () => {
  test("a sync stops at the page whose domains fall below the stop DP", async () => {
    const { status, body } = await list("?minDp=15&maxPages=100&tld=all");
    assert.equal(status, 200);
    assert.ok(Number.isFinite(Date.parse(body.fetchedAt)), body.fetchedAt);
    assert.match(body.stopReason, /below 15/);
    assert.ok(body.candidates.length > 300 && body.candidates.length <= body.pagesScanned * 25, String(body.candidates.length));
    assert.equal(Math.ceil(body.candidates.length / 25), body.pagesScanned);
    assert.ok(body.candidates.every((c) => c.dp >= 15 && typeof c.domain === "string" && c.domain.includes(".")));
    const dps = body.candidates.map((c) => c.dp);
    assert.deepEqual(dps, [...dps].sort((a, b) => b - a));
    assert.equal(new Set(body.candidates.map((c) => c.domain)).size, body.candidates.length);
  });

  test("the list covers six topics and ten extensions, with risky and authority-linked names", async () => {
    const { body } = await list("?minDp=0&maxPages=200&tld=all");
    assert.equal(body.stopReason, "end of the list");
    assert.ok(body.candidates.length >= 380 && body.candidates.length <= 420, String(body.candidates.length));
    assert.equal(new Set(body.candidates.map((c) => c.topic)).size, 6);
    const extensions = new Set(body.candidates.map((c) => /\.(co\.uk|[a-z]+)$/.exec(c.domain)[1]));
    assert.deepEqual([...extensions].sort(), ["ai", "co", "co.uk", "com", "de", "eu", "io", "net", "org", "pl"]);
    for (const term of ["crypto", "casino", "google", "-"]) assert.ok(body.candidates.some((c) => c.domain.includes(term)), term);
    assert.ok(body.candidates.some((c) => c.referringDomains.some((d) => d.endsWith(".edu"))));
    assert.ok(body.candidates.some((c) => c.dropped > 3));
    assert.ok(body.candidates.some((c) => c.topicChanges >= 2));
  });

  test("the page limit stops a sync and is named", async () => {
    const { body } = await list("?minDp=0&maxPages=2");
    assert.equal(body.pagesScanned, 2);
    assert.equal(body.candidates.length, 50);
    assert.equal(body.stopReason, "page limit of 2 reached");
  });

  test("an extension lists only its own domains: co is not co.uk", async () => {
    const co = (await list("?minDp=0&maxPages=200&tld=co")).body.candidates;
    assert.ok(co.length > 0);
    assert.ok(co.every((c) => c.domain.endsWith(".co")), co.map((c) => c.domain).join(" "));
    const uk = (await list("?minDp=0&maxPages=200&tld=co.uk")).body.candidates;
    assert.ok(uk.length > 0 && uk.every((c) => c.domain.endsWith(".co.uk")));
  });

  test("empty values take the defaults", async () => {
    const defaults = await list("?minDp=15&maxPages=100&tld=all");
    const empty = await list("?minDp=&maxPages=&tld=");
    assert.equal(empty.status, 200);
    assert.deepEqual(empty.body.candidates, defaults.body.candidates);
    assert.equal(empty.body.stopReason, defaults.body.stopReason);
    assert.deepEqual((await list("")).body.candidates, defaults.body.candidates);
  });

  for (const [query, message] of [
    ["?minDp=abc", "minDp must be a number"],
    ["?maxPages=ten", "maxPages must be a number"],
    ["?minDp=15px", "minDp must be a number"],
  ]) {
    test(`${query} is refused`, async () => {
      const { status, body } = await list(query);
      assert.equal(status, 400);
      assert.deepEqual(body, { error: message });
    });
  }

  test("without a valid bearer token the list is 401", async () => {
    const { status, body } = await list("", "not-a-token");
    assert.equal(status, 401);
    assert.equal(typeof body.error, "string");
  });
});
