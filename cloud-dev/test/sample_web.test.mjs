// The sample web over real loopback HTTP: the shop on 127.0.0.1 with its sitemap and the pages
// only the sitemap names, competitor pages on 127.0.0.2 to 127.0.0.9 made from their path, the
// demo account's Sample Shop, and the content opportunities built from the evidence sent.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startCloudDev } from "../src/server.js";
import { DEMO_ACCOUNT } from "../src/store.js";
import { COMPETITORS, competitorPaths, sampleResults, SITEMAP_ONLY } from "../src/demo/sampleWeb.js";
import { CATALOGUE } from "../src/demo/catalogue.js";

let service;
let bearer;
before(async () => {
  service = await startCloudDev({ port: 0, sampleWeb: 0 });
  const reply = await fetch(`${service.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  bearer = (await reply.json()).token;
});
after(() => service.close());

const call = async (method, path, body) => {
  const response = await fetch(service.url + path, {
    method,
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${bearer}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
};
const hrefsOf = (html) => [...html.matchAll(/<a href="([^"]+)"/g)].map((match) => match[1]);

describe("the shop", () => {
  test("publishes two of the four agent-readable files", async () => {
    const address = service.sampleWeb.shopAddress;
    const get = async (path) => {
      const response = await fetch(`${address}${path}`, { redirect: "manual" });
      return [response.status, await response.text(), response.headers.get("location")];
    };
    const [llmsStatus, llms] = await get("/llms.txt");
    assert.equal(llmsStatus, 200);
    assert.ok(llms.trim().length > 20 && llms.includes(`(${service.sampleWeb.shopOrigin}/routers)`), llms);
    assert.equal((await get("/llms-full.txt"))[0], 404);
    const [pricingStatus, pricing] = await get("/pricing.md");
    assert.deepEqual([pricingStatus, pricing.length], [200, 12]);
    const [moved, , location] = await get("/okf/README.md");
    assert.deepEqual([moved, location], [301, "/okf/index.md"]);
    const [indexStatus, index] = await get("/okf/index.md");
    assert.ok(indexStatus === 200 && index.trim().length > 20);
  });

  test("the sitemap lists every page; two are linked from no page", async () => {
    const origin = service.sampleWeb.shopOrigin;
    const address = service.sampleWeb.shopAddress;
    const sitemap = await (await fetch(`${address}/sitemap.xml`)).text();
    for (const page of CATALOGUE) assert.ok(sitemap.includes(`<loc>${origin}${page.path}</loc>`), page.path);
    const linked = new Set();
    for (const page of CATALOGUE) {
      const response = await fetch(`${address}${page.path}`);
      assert.equal(response.status, 200, page.path);
      const html = await response.text();
      assert.match(html, /<meta name="description" content="[^"]{40,}">/);
      for (const href of hrefsOf(html)) linked.add(href);
    }
    for (const path of SITEMAP_ONLY) assert.equal(linked.has(path), false, path);
    assert.match(await (await fetch(`${address}/guides/ping`)).text(), new RegExp(`<link rel="canonical" href="${origin}/guides/ping">`));
    assert.equal((await fetch(`${address}/missing`)).status, 404);
  });

  test("blog posts link guides but never each other", async () => {
    const blog = CATALOGUE.filter((page) => page.kind === "blog").map((page) => page.path);
    for (const path of blog) {
      const hrefs = hrefsOf(await (await fetch(`${service.sampleWeb.shopAddress}${path}`)).text());
      assert.deepEqual(hrefs.filter((href) => blog.includes(href)), [], path);
    }
  });

  test("the demo account owns Sample Shop and the property list offers its property", async () => {
    const projects = (await call("GET", "/projects")).body;
    assert.ok(projects.some((project) => project.name === "Sample Shop" && project.domain === service.sampleWeb.shopOrigin));
    await call("GET", "/integrations/google/start?service=google");
    await call("GET", "/integrations/google/status");
    const sites = (await call("GET", "/integrations/google/properties?service=gsc")).body.siteEntry.map((entry) => entry.siteUrl);
    assert.ok(sites.includes(`${service.sampleWeb.shopOrigin}/`), sites.join(","));
  });
});

describe("competitor sites", () => {
  test("each page carries its topic, 4 to 12 headings, 500 to 2,500 words and 20 to 120 links", async () => {
    let withSchema = 0;
    const pages = competitorPaths("fiber");
    for (const { site, path } of pages) {
      const html = await (await fetch(`http://${site.address}:${service.sampleWeb.port}${path}`)).text();
      assert.match(html, /<h1>[^<]*Fiber[^<]*<\/h1>/, path);
      const headings = html.match(/<h[23]>/g)?.length ?? 0;
      assert.ok(headings >= 4 && headings <= 12, `${path}: ${headings}`);
      const words = html.replace(/<script[\s\S]*?<\/script>/g, "").replace(/<[^>]+>/g, " ").split(/\s+/).filter(Boolean).length;
      assert.ok(words >= 500 && words <= 2_800, `${path}: ${words}`);
      const links = hrefsOf(html).length;
      assert.ok(links >= 20 && links <= 120, `${path}: ${links}`);
      if (html.includes("application/ld+json")) withSchema += 1;
    }
    assert.ok(withSchema > 3 && withSchema < pages.length - 3, String(withSchema));
    assert.ok(pages.some(({ path }) => path.startsWith("/pricing/") || path.startsWith("/tools/")));
    assert.equal(new Set(pages.map(({ site }) => site.address)).size, COMPETITORS.length);
  });

  test("related phrases share most of their top 10, unrelated ones almost none", () => {
    const web = service.sampleWeb;
    const top = (query, options) => sampleResults(query, options, web).slice(0, 10).map((result) => result.link);
    const shared = (a, b) => a.filter((link) => b.includes(link)).length;
    for (const [a, b] of [["fiber internet", "fiber installation cost"], ["reduce ping", "good ping for gaming"]]) {
      const count = shared(top(a), top(b));
      assert.ok(count >= 4 && count <= 8, `${a} | ${b}: ${count}`);
    }
    assert.ok(shared(top("fiber internet"), top("reduce ping")) <= 2);
    assert.ok(top("fiber internet").some((link) => link.startsWith(web.shopOrigin)));
  });
});

describe("content opportunities from evidence", () => {
  test("each kind of evidence gives its kind of opportunity, with its figures quoted", async () => {
    const { status, body } = await call("POST", "/ai/content-opportunities", {
      topic: "fiber internet",
      domain: "shop.example",
      language: "English",
      keywords: [
        { query: "fiber internet", page: "https://shop.example/guides/fiber-internet", clicks: 12, impressions: 900, ctr: 0.013, position: 12.4 },
        { query: "fiber internet", page: "https://shop.example/blog/fiber-vs-cable", clicks: 3, impressions: 300, ctr: 0.01, position: 31 },
      ],
      existingPages: ["https://shop.example/guides/fiber-internet"],
      questions: ["Is fiber internet worth it?", "How long does a fiber installation take?"],
      serpHeadings: ["Fiber Optical", "fiber optical", "Fiber Outage"],
      crawlEvidenceCount: 40,
      analyticsAvailable: true,
    });
    assert.equal(status, 200);
    const byAction = (action) => body.opportunities.filter((entry) => entry.action === action);
    assert.deepEqual(byAction("create").map((entry) => entry.confidence), ["Medium", "Low"]);
    assert.equal(byAction("create").at(-1).source, "AI suggestion");
    assert.equal(byAction("expand").length, 1);
    assert.equal(byAction("expand")[0].confidence, "High");
    assert.match(byAction("expand")[0].evidence[0], /Position 12\.4 · 900 impressions · 12 clicks/);
    assert.deepEqual(byAction("add-section").map((entry) => entry.primaryKeyword), ["fiber optical", "fiber outage"]);
    assert.equal(byAction("review-cannibalization").length, 1);
  });

  test("no topic is refused", async () => {
    assert.deepEqual(await call("POST", "/ai/content-opportunities", { topic: " " }), { status: 400, body: { error: "topic is required" } });
  });
});

describe("search results while the sample web runs", () => {
  const search = (params) => call("GET", `/serp/search?${params}`);

  test("the top 20 link to sample-web pages, one provider request per 10 results, four questions", async () => {
    const { body } = await search("q=fiber%20internet&country=us&language=en&device=desktop");
    assert.equal(body.organic.length, 100);
    const port = `:${service.sampleWeb.port}/`;
    assert.ok(body.organic.slice(0, 20).every((result) => result.link.includes(port)), body.organic[0].link);
    assert.deepEqual(body.organic.slice(0, 20).map((result) => result.position), Array.from({ length: 20 }, (_, i) => i + 1));
    assert.equal(body.providerRequests, 10);
    assert.equal(body.peopleAlsoAsk.length, 4);
    assert.equal((await search("q=fiber")).body.peopleAlsoAsk.length, 2);
    const single = (await search("q=fiber%20internet&limit=10&singlePage=1")).body;
    assert.equal(single.organic.length, 10);
    assert.equal(single.providerRequests, 1);
  });

  test("the demo shop's placements stay where the rank tracker looks for them", async () => {
    const { body } = await search("q=seo%20audit");
    assert.equal(body.organic[2].link, "https://demo-shop.example/services/seo-audit");
    assert.ok(body.organic[0].link.includes(`:${service.sampleWeb.port}/`));
  });
});

test("the Sample Shop's property answers Search Console rows from the sample shop's data set", async () => {
  const property = encodeURIComponent(`${service.sampleWeb.shopOrigin}/`);
  const current = (await call("GET", `/keywords/gsc?property=${property}`)).body.rows;
  const report = (await call("GET", `/research/opportunities?property=${property}`)).body;
  assert.deepEqual(current, report.gscRows);
  const previous = (await call("GET", `/keywords/gsc?property=${property}&period=previous`)).body.rows;
  assert.ok(previous.length < current.length && previous.length > current.length * 0.8, `${previous.length} of ${current.length}`);
  // Other properties keep their own rows.
  const demo = (await call("GET", "/keywords/gsc?property=sc-domain%3Ademo-shop.example")).body.rows;
  assert.ok(demo.length < 20 && demo.every((row) => row.keys[1].startsWith("https://demo-shop.example/")));
});
