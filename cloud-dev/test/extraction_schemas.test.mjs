// Extraction schemas over real loopback HTTP: kept per project, the numeric project id of the
// front end matched as text, refused for other accounts' projects and on bad fields.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startCloudDev } from "../src/server.js";
import { DEMO_ACCOUNT, TEMPORARY_ACCOUNT } from "../src/store.js";

let service;
before(async () => {
  service = await startCloudDev({ port: 0 });
});
after(() => service.close());

async function call(method, path, { token, body } = {}) {
  const headers = { "Content-Type": "application/json" };
  if (token !== undefined) headers.Authorization = `Bearer ${token}`;
  const response = await fetch(service.url + path, { method, headers, body: body === undefined ? undefined : JSON.stringify(body) });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : undefined };
}
const signIn = async (account) => (await call("POST", "/auth/login", { body: account })).body.token;

describe("extraction schemas", () => {
  test("a saved schema lists for its project only and can be deleted", async () => {
    const token = await signIn(DEMO_ACCOUNT);
    const second = (await call("POST", "/projects", { token, body: { name: "Second" } })).body;
    const saved = await call("POST", "/extraction-schemas", {
      token,
      body: { projectId: 1, name: "  Description ", mode: "css", expression: "meta[name=description]" },
    });
    assert.equal(saved.status, 200);
    assert.equal(saved.body.name, "Description");
    assert.equal(saved.body.projectId, 1);
    const listed = await call("GET", "/extraction-schemas?projectId=1", { token });
    assert.deepEqual(listed.body.map((s) => [s.id, s.name, s.mode, s.expression]), [[saved.body.id, "Description", "css", "meta[name=description]"]]);
    assert.deepEqual((await call("GET", `/extraction-schemas?projectId=${second.id}`, { token })).body, []);
    assert.equal((await call("DELETE", `/extraction-schemas/${saved.body.id}`, { token })).status, 204);
    assert.deepEqual((await call("GET", "/extraction-schemas?projectId=1", { token })).body, []);
    assert.equal((await call("DELETE", `/extraction-schemas/${saved.body.id}`, { token })).status, 404);
  });

  test("bad fields and other accounts' projects are refused with the reason", async () => {
    const token = await signIn(DEMO_ACCOUNT);
    const good = { projectId: 1, name: "Price", mode: "regex", expression: "price: (\\d+)" };
    const cases = [
      { body: { ...good, name: " " }, status: 400, error: "Schema name is required" },
      { body: { ...good, name: "x".repeat(121) }, status: 400, error: "Schema name must be at most 120 characters" },
      { body: { ...good, mode: "sql" }, status: 400, error: "mode must be css, xpath, regex or javascript" },
      { body: { ...good, expression: "" }, status: 400, error: "Expression is required" },
      { body: { ...good, projectId: undefined }, status: 400, error: "projectId is required" },
      { body: { ...good, projectId: 99 }, status: 404, error: "Project not found" },
    ];
    for (const c of cases) {
      const reply = await call("POST", "/extraction-schemas", { token, body: c.body });
      assert.equal(reply.status, c.status, JSON.stringify(c.body));
      assert.deepEqual(reply.body, { error: c.error });
    }
    const saved = (await call("POST", "/extraction-schemas", { token, body: good })).body;
    const other = await signIn(TEMPORARY_ACCOUNT);
    assert.equal((await call("GET", "/extraction-schemas?projectId=1", { token: other })).status, 404);
    assert.equal((await call("DELETE", `/extraction-schemas/${saved.id}`, { token: other })).status, 404);
    assert.equal((await call("GET", "/extraction-schemas?projectId=1")).status, 401);
  });
});
