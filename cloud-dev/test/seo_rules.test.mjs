// The audit rule routes over real loopback HTTP: the rule list and the evaluation of pages.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startCloudDev } from "../src/server.js";
import { DEMO_ACCOUNT } from "../src/store.js";

let service;
let token;
before(async () => {
  service = await startCloudDev({ port: 0 });
  const reply = await fetch(`${service.url}/auth/login`, { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
  token = (await reply.json()).token;
});
after(() => service.close());

async function call(method, path, body, bearer = token) {
  const response = await fetch(service.url + path, {
    method,
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${bearer}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  return { status: response.status, body: await response.json() };
}

const page = (url, facts, pageType = "html") => ({
  url,
  pageType,
  language: "",
  facts: { url, status: 200, title: "A title", meta_description: "A summary", h1: "Heading", canonical: url, word_count: 500, internal_inlinks: 3, structured_data_count: 1, ...facts },
});

describe("audit rules", () => {
  test("the list holds executable local rules and the entries a client must drop", async () => {
    const { status, body } = await call("GET", "/seo/rules?executionMode=local&status=executable");
    assert.equal(status, 200);
    const local = body.rules.filter((rule) => rule.executionMode === "local" && rule.status === "executable" && rule.detectorId);
    assert.ok(local.length >= 5);
    assert.ok(body.rules.some((rule) => rule.executionMode === "remote"));
    assert.ok(body.rules.some((rule) => !rule.detectorId));
    assert.ok(local.some((rule) => rule.condition.operator === "between"));
  });

  test("rules need a signed-in caller", async () => {
    assert.equal((await call("GET", "/seo/rules", undefined, "forged")).status, 401);
    assert.equal((await call("POST", "/seo/evaluations", { projectId: 1, pages: [] }, "forged")).status, 401);
  });

  test("an evaluation reports each rule that affects a page, with the pages it affects", async () => {
    const pages = [
      page("https://shop.test/", {}),
      page("https://shop.test/a", { title: "", word_count: 120, canonical: "https://shop.test/a,https://shop.test/b" }),
      page("https://shop.test/b", { title: "  ", internal_inlinks: 0 }),
      page("https://shop.test/logo.png", { title: "", internal_inlinks: 0 }, "asset"),
    ];
    const { status, body } = await call("POST", "/seo/evaluations", { projectId: 1, pages });
    assert.equal(status, 200);
    assert.match(body.evaluationId, /^eval-\d+$/);
    const byCode = Object.fromEntries(body.findings.map((finding) => [finding.code, finding.affectedUrls]));
    assert.deepEqual(byCode, {
      TITLE_MISSING: ["https://shop.test/a", "https://shop.test/b"],
      THIN_CONTENT: ["https://shop.test/a"],
      CANONICAL_MULTIPLE: ["https://shop.test/a"],
      ORPHAN_PAGE: ["https://shop.test/b", "https://shop.test/logo.png"],
    });
  });

  test("a batch of 300 pages is evaluated and one of 301 is refused", async () => {
    const pages = Array.from({ length: 301 }, (_, i) => page(`https://shop.test/p${i}`, {}));
    assert.equal((await call("POST", "/seo/evaluations", { projectId: 1, pages: pages.slice(0, 300) })).status, 200);
    const refused = await call("POST", "/seo/evaluations", { projectId: 1, pages });
    assert.equal(refused.status, 400);
    assert.deepEqual(refused.body, { error: "At most 300 pages can be evaluated at once" });
  });
});
