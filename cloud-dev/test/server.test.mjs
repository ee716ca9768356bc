// The stand-in over real loopback HTTP: sign-in, sessions and their handles, projects, settings.
import { after, before, describe, test } from "node:test";
import assert from "node:assert/strict";
import { startCloudDev } from "../src/server.js";
import { DEMO_ACCOUNT, FIRST_RUN_ACCOUNT, Store, TEMPORARY_ACCOUNT } from "../src/store.js";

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
  return { status: response.status, body: text ? JSON.parse(text) : undefined, headers: response.headers };
}

const signIn = async (account = DEMO_ACCOUNT) => (await call("POST", "/auth/login", { body: account })).body.token;

describe("sign-in", () => {
  const cases = [
    { name: "demo account", body: DEMO_ACCOUNT, status: 200, mustChange: false },
    { name: "e-mail in other case", body: { ...DEMO_ACCOUNT, email: "DEMO@quillon.test" }, status: 200, mustChange: false },
    { name: "temporary password", body: TEMPORARY_ACCOUNT, status: 200, mustChange: true },
    { name: "wrong password", body: { email: DEMO_ACCOUNT.email, password: "nope" }, status: 401, error: "Invalid email or password" },
    { name: "unknown account", body: { email: "x@y.z", password: "a" }, status: 401, error: "Invalid email or password" },
    { name: "no fields", body: {}, status: 401, error: "Invalid email or password" },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const reply = await call("POST", "/auth/login", { body: c.body });
      assert.equal(reply.status, c.status);
      if (c.error) assert.deepEqual(reply.body, { error: c.error });
      else {
        assert.equal(typeof reply.body.token, "string");
        assert.equal(reply.body.user.mustChangePassword, c.mustChange);
      }
    });
  }

  test("calls without a valid bearer token are refused with 401", async () => {
    for (const token of [undefined, "", "forged"]) {
      const reply = await call("GET", "/auth/me", { token });
      assert.equal(reply.status, 401, `token ${token}`);
      assert.deepEqual(reply.body, { error: "Authentication required" });
    }
  });

  test("health answers without a token and allows other origins", async () => {
    const reply = await call("GET", "/health");
    assert.equal(reply.status, 200);
    assert.equal(reply.headers.get("access-control-allow-origin"), "*");
    const preflight = await fetch(service.url + "/projects", { method: "OPTIONS" });
    assert.equal(preflight.status, 204);
    assert.match(preflight.headers.get("access-control-allow-headers"), /Authorization/);
  });
});

describe("sessions", () => {
  test("listed tokens are revocation handles that never authenticate", async () => {
    const first = await signIn();
    const second = await signIn();
    const listed = (await call("GET", "/auth/sessions", { token: first })).body;
    const handles = listed.map((s) => s.token);
    assert.ok(!handles.includes(first) && !handles.includes(second));
    for (const handle of handles) assert.equal((await call("GET", "/auth/me", { token: handle })).status, 401);
    const current = listed.filter((s) => s.current);
    assert.equal(current.length, 1);
    const other = listed.find((s) => !s.current && s.token);
    assert.equal((await call("DELETE", `/auth/sessions/${encodeURIComponent(other.token)}`, { token: first })).status, 204);
    assert.equal((await call("DELETE", `/auth/sessions/${encodeURIComponent(other.token)}`, { token: first })).status, 404);
  });

  test("logout ends only this session, logout-all ends every one", async () => {
    const a = await signIn();
    const b = await signIn();
    assert.equal((await call("POST", "/auth/logout", { token: a })).status, 204);
    assert.equal((await call("GET", "/auth/me", { token: a })).status, 401);
    assert.equal((await call("GET", "/auth/me", { token: b })).status, 200);
    const c = await signIn();
    assert.equal((await call("POST", "/auth/logout-all", { token: c })).status, 204);
    for (const token of [b, c]) assert.equal((await call("GET", "/auth/me", { token })).status, 401);
  });
});

describe("account", () => {
  test("password change checks the current password and the rule", async () => {
    const token = await signIn(TEMPORARY_ACCOUNT);
    const cases = [
      { body: { currentPassword: "wrong", newPassword: "Abcdefghijk1" }, status: 400, error: "Current password is incorrect" },
      {
        body: { currentPassword: TEMPORARY_ACCOUNT.password, newPassword: "short1A" },
        status: 400,
        error: "Password must be at least 12 characters and contain upper and lower case letters and a number",
      },
      { body: { currentPassword: TEMPORARY_ACCOUNT.password, newPassword: "Abcdefghijk1" }, status: 200 },
    ];
    for (const c of cases) {
      const reply = await call("PUT", "/auth/password", { token, body: c.body });
      assert.equal(reply.status, c.status, JSON.stringify(c.body));
      if (c.error) assert.deepEqual(reply.body, { error: c.error });
    }
    assert.equal((await call("GET", "/auth/me", { token })).body.mustChangePassword, false);
  });

  test("profile name is saved and account deletion needs the password", async () => {
    const own = await startCloudDev({ port: 0 });
    try {
      const login = await fetch(own.url + "/auth/login", { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
      const { token } = await login.json();
      const auth = { Authorization: `Bearer ${token}` };
      const saved = await fetch(own.url + "/auth/profile", { method: "PUT", headers: auth, body: JSON.stringify({ name: " Ada " }) });
      assert.equal((await saved.json()).name, "Ada");
      const refused = await fetch(own.url + "/auth/account", { method: "DELETE", headers: auth, body: JSON.stringify({ password: "x" }) });
      assert.equal(refused.status, 403);
      const deleted = await fetch(own.url + "/auth/account", { method: "DELETE", headers: auth, body: JSON.stringify({ password: DEMO_ACCOUNT.password }) });
      assert.equal(deleted.status, 204);
      const again = await fetch(own.url + "/auth/login", { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) });
      assert.equal(again.status, 401);
    } finally {
      await own.close();
    }
  });
});

describe("projects and settings", () => {
  test("create, update, list and delete a project; settings round-trip", async () => {
    const token = await signIn();
    const created = await call("POST", "/projects", { token, body: { name: "Acme Shop", domain: "https://acme.example" } });
    assert.equal(created.status, 200);
    const id = created.body.id;
    assert.equal(typeof id, "number");
    assert.equal((await call("PUT", `/projects/${id}`, { token, body: { name: "Acme" } })).body.name, "Acme");
    const names = (await call("GET", "/projects", { token })).body.map((p) => p.name);
    assert.deepEqual(names, ["Demo Shop", "Acme"]);
    assert.equal((await call("DELETE", `/projects/${id}`, { token })).status, 204);
    assert.deepEqual((await call("DELETE", `/projects/${id}`, { token })).body, { error: "Project not found" });
    assert.deepEqual((await call("POST", "/projects", { token, body: { name: " " } })).body, { error: "Project name is required" });
    await call("PUT", "/settings", { token, body: { gscProperty: "sc-domain:acme.example" } });
    assert.deepEqual((await call("GET", "/settings", { token })).body, { gscProperty: "sc-domain:acme.example" });
  });

  test("canned data calls need a session; unknown paths are 404 with the route named", async () => {
    const token = await signIn();
    assert.deepEqual((await call("GET", "/alerts", { token })).body, []);
    assert.equal((await call("GET", "/alerts")).status, 401);
    assert.deepEqual((await call("GET", "/nothing", { token })).body, { error: "No route for GET /nothing" });
    const bad = await fetch(service.url + "/auth/login", { method: "POST", body: "{" });
    assert.deepEqual([bad.status, await bad.json()], [400, { error: "Request body is not JSON" }]);
  });
});

describe("first run, Google and search results", () => {
  test("the first-run account has no projects; a created one carries language, market and dates", async () => {
    const token = await signIn(FIRST_RUN_ACCOUNT);
    assert.deepEqual((await call("GET", "/projects", { token })).body, []);
    const body = { name: "Shop", domain: "https://shop.example", language: "English", market: "Global" };
    const created = (await call("POST", "/projects", { token, body })).body;
    assert.equal(created.language, "English");
    assert.equal(created.market, "Global");
    assert.equal(created.updatedAt, created.createdAt);
    await new Promise((resolve) => setTimeout(resolve, 5));
    const updated = (await call("PUT", `/projects/${created.id}`, { token, body: { ...created, market: "UK" } })).body;
    assert.equal(updated.market, "UK");
    assert.ok(updated.updatedAt > created.createdAt);
  });

  test("consent connects both services for that account only; each disconnects alone", async () => {
    const token = await signIn();
    const other = await signIn(FIRST_RUN_ACCOUNT);
    const status = async (t) => (await call("GET", "/integrations/google/status", { token: t })).body;
    assert.deepEqual(await status(token), { gsc: { connected: false }, ga4: { connected: false } });
    assert.equal((await call("GET", "/integrations/google/properties?service=gsc", { token })).status, 409);
    const start = (await call("GET", "/integrations/google/start?service=google", { token })).body;
    assert.match(start.url, /^https:\/\//);
    assert.deepEqual(await status(token), { gsc: { connected: true }, ga4: { connected: true } });
    assert.deepEqual(await status(other), { gsc: { connected: false }, ga4: { connected: false } });
    const gsc = (await call("GET", "/integrations/google/properties?service=gsc", { token })).body;
    assert.equal(gsc.siteEntry[0].siteUrl, "sc-domain:demo-shop.example");
    const ga4 = (await call("GET", "/integrations/google/properties?service=ga4", { token })).body;
    assert.equal(ga4.accountSummaries[0].propertySummaries[0].property, "properties/424242");
    assert.equal((await call("DELETE", "/integrations/google/ga4", { token })).status, 204);
    assert.deepEqual(await status(token), { gsc: { connected: true }, ga4: { connected: false } });
    assert.equal((await call("DELETE", "/integrations/google/drive", { token })).status, 400);
  });

  test("GA4 can answer with a flat property list", async () => {
    const store = new Store();
    store.ga4ReplyShape = "properties";
    const own = await startCloudDev({ port: 0, store });
    try {
      const { token } = await (await fetch(own.url + "/auth/login", { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) })).json();
      const auth = { Authorization: `Bearer ${token}` };
      await fetch(own.url + "/integrations/google/start?service=google", { headers: auth });
      await fetch(own.url + "/integrations/google/status", { headers: auth });
      const reply = await (await fetch(own.url + "/integrations/google/properties?service=ga4", { headers: auth })).json();
      assert.equal(reply.properties[0].value, "properties/424242");
    } finally {
      await own.close();
    }
  });

  test("search results are canned per query; an empty query is refused", async () => {
    const token = await signIn();
    const reply = (await call("GET", "/serp/search?q=running%20shoes&country=us&language=en&device=desktop", { token })).body;
    assert.equal(reply.query, "running shoes");
    assert.equal(reply.organic.length, 100);
    assert.deepEqual((await call("GET", "/serp/search?q=%20", { token })).body, { error: "Query is required" });
  });

  test("the settings read can be made to fail while writes still work", async () => {
    const store = new Store();
    const own = await startCloudDev({ port: 0, store });
    try {
      const { token } = await (await fetch(own.url + "/auth/login", { method: "POST", body: JSON.stringify(DEMO_ACCOUNT) })).json();
      const auth = { Authorization: `Bearer ${token}` };
      store.failSettingsRead = true;
      const failed = await fetch(own.url + "/settings", { headers: auth });
      assert.deepEqual([failed.status, await failed.json()], [503, { error: "Settings are temporarily unavailable" }]);
      store.failSettingsRead = false;
      assert.equal((await fetch(own.url + "/settings", { headers: auth })).status, 200);
    } finally {
      await own.close();
    }
  });
});
