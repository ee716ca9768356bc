// The search-result lookup over real loopback HTTP: 100 deterministic organic entries, the demo
// shop at its known places (plain, with "www.", in capitals, on a subdomain only, absent), the
// one entry without a position, and the log of answered queries.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startCloudDev } from "../src/server.js";
import { Store, DEMO_ACCOUNT } from "../src/store.js";

let service;
let token;
before(async () => {
  service = await startCloudDev({ port: 0, store: new Store() });
  const reply = await fetch(`${service.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  token = (await reply.json()).token;
});
after(() => service.close());

async function search(params, bearer = token) {
  const response = await fetch(`${service.url}/serp/search?${params}`, { headers: { Authorization: `Bearer ${bearer}` } });
  return { status: response.status, body: await response.json() };
}

const hostOf = (link) => new URL(link).hostname.toLowerCase().replace(/^www\./, "");

describe("search results", () => {
  test("the demo shop ranks where each phrase says, and nowhere for the others", async () => {
    const cases = [
      // phrase, 1-based index of the shop's entry on its own host (0: none), its link's host as sent
      ["seo audit", 3, "demo-shop.example"],
      ["Crawl Budget", 38, "www.demo-shop.example"],
      ["technical seo", 12, "DEMO-SHOP.EXAMPLE"],
      ["site map", 0, null],
      ["log file analysis", 0, null],
    ];
    for (const [phrase, index, sentHost] of cases) {
      const { status, body } = await search(`q=${encodeURIComponent(phrase)}&country=us&language=en&device=desktop`);
      assert.equal(status, 200, phrase);
      assert.equal(body.organic.length, 100, phrase);
      assert.equal(body.organicCount, 100, phrase);
      assert.equal(body.providerRequests, 1, phrase);
      const found = body.organic.findIndex((entry) => hostOf(entry.link) === "demo-shop.example");
      assert.equal(found + 1, index, phrase);
      if (index > 0) assert.equal(body.organic[found].link.split("/")[2], sentHost, phrase);
    }
  });

  test("positions run 1..100 except the crawl-budget entry, which carries none", async () => {
    const { body } = await search("q=crawl%20budget");
    const missing = body.organic.filter((entry) => !("position" in entry));
    assert.equal(missing.length, 1);
    assert.equal(body.organic.indexOf(missing[0]), 37);
    body.organic.forEach((entry, i) => {
      if (i !== 37) assert.equal(entry.position, i + 1);
      assert.ok(entry.title && entry.snippet && entry.link.startsWith("http"));
    });
  });

  test("site map ranks only the shop's blog subdomain", async () => {
    const { body } = await search("q=site%20map");
    const links = body.organic.map((entry) => entry.link).filter((link) => link.includes("demo-shop.example"));
    assert.deepEqual(links, ["https://blog.demo-shop.example/site-map-guide"]);
  });

  test("one query answers the same twice; questions come with snippets", async () => {
    const first = (await search("q=seo%20audit")).body;
    const second = (await search("q=seo%20audit")).body;
    assert.deepEqual(first, second);
    assert.equal(first.peopleAlsoAsk.length, 2);
    assert.ok(first.peopleAlsoAsk.every((entry) => entry.question && entry.snippet));
  });

  test("limit shortens the list; an empty query or a missing sign-in is refused", async () => {
    assert.equal((await search("q=seo%20audit&limit=10")).body.organic.length, 10);
    assert.equal((await search("q=seo%20audit&limit=500")).body.organic.length, 100);
    assert.deepEqual(await search("q=%20%20"), { status: 400, body: { error: "Query is required" } });
    assert.equal((await search("q=seo%20audit", "not-a-token")).status, 401);
  });

  test("the log keeps each answered query with its parameters as decoded", async () => {
    service.store.serpLog.length = 0;
    await search("q=seo%20audit&country=u%20s%26x&language=en%23y&device=desktop");
    await search("q=%20");
    assert.deepEqual(service.store.serpLog, [{ q: "seo audit", country: "u s&x", language: "en#y", device: "desktop" }]);
  });
});
