import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { startFixtureSite } from "./fixtureSite.js";
import { postJson, startService } from "./service.js";

let site;
let service;
// A second service whose sessions must end within 3 seconds, for the cases that hit the limit.
let hurried;
// A service started without ALLOW_PRIVATE_OUTBOUND, as on a user's machine: after the login page
// it may not send the browser to the loopback fixture site.
let guarded;

before(async () => {
  site = await startFixtureSite();
  const allow = { ALLOW_PRIVATE_OUTBOUND: "true" };
  [service, hurried, guarded] = await Promise.all([
    startService(allow),
    startService({ ...allow, RENDERER_SESSION_TIMEOUT_MS: "3000" }),
    startService({ ALLOW_PRIVATE_OUTBOUND: "" }),
  ]);
});

after(async () => {
  await Promise.all([service?.stop(), hurried?.stop(), guarded?.stop()]);
  await site?.close();
});

const capture = (actions, on = service) =>
  postJson(`${on.url}/capture-session`, { url: `${site.base}/login`, actions });

const fill = (selector, value) => ({ type: "fill", selector, value });
const kSignedIn = [{ name: "session", value: "abc123", domain: "127.0.0.1" }];

describe("POST /capture-session", () => {
  const sessions = [
    {
      name: "types the credentials, clicks the button and returns the session cookie",
      actions: () => [fill("#user", "alice"), fill("#password", "s3cret"), { type: "click", selector: "#submit" }],
      finalPath: "/account",
      cookies: kSignedIn,
    },
    {
      name: "submits with a key press in the password field",
      actions: () => [fill("#user", "alice"), fill("#password", "s3cret"),
        { type: "press", selector: "#password", key: "Enter" }, { type: "waitFor", selector: "#welcome" }],
      finalPath: "/account",
      cookies: kSignedIn,
    },
    {
      name: "replaces what a field already held",
      actions: () => [fill("#user", "mallory"), fill("#user", "alice"), fill("#password", "s3cret"),
        { type: "click", selector: "#submit" }],
      finalPath: "/account",
      cookies: kSignedIn,
    },
    {
      name: "gets no cookie for a wrong password",
      actions: () => [fill("#user", "alice"), fill("#password", "guess"), { type: "click", selector: "#submit" }],
      finalPath: "/login",
      cookies: [],
    },
    {
      name: "navigates and waits in order",
      actions: () => [{ type: "navigate", url: `${site.base}/landing` }, { type: "wait", ms: 50 },
        { type: "waitFor", selector: "h1" }],
      finalPath: "/landing",
      cookies: [],
    },
    {
      name: "starts each capture without the cookies of the one before",
      actions: () => [],
      finalPath: "/login",
      cookies: [],
    },
  ];
  for (const { name, actions, finalPath, cookies } of sessions) {
    test(name, async () => {
      const reply = await capture(actions());
      assert.equal(reply.status, 200, reply.text);
      assert.deepEqual(Object.keys(reply.json), ["finalUrl", "cookies", "screenshotDataUrl"]);
      assert.equal(reply.json.finalUrl, `${site.base}${finalPath}`);
      assert.deepEqual(reply.json.cookies, cookies);
      assert.ok(reply.json.screenshotDataUrl.startsWith("data:image/png;base64,"));
    });
  }

  const failures = [
    { name: "a click on an element that never appears", actions: () => [{ type: "click", selector: "#missing" }],
      hurried: true, status: 422, message: 'Action 1 (click) failed: no element matches "#missing"' },
    { name: "a key the keyboard does not have", actions: () => [{ type: "press", selector: "#user", key: "Enterr" }],
      status: 422, message: 'Action 1 (press) failed: Unknown key: "Enterr"' },
    { name: "a session that outlasts its limit", actions: () => [{ type: "wait", ms: 10_000 }],
      hurried: true, status: 504, message: "Session capture did not finish within 3 seconds" },
    { name: "an unsupported action", actions: () => [fill("#user", "a"), { type: "hover", selector: "#user" }],
      status: 400, message: 'Action 2 has an unsupported type: "hover"' },
    { name: "a fill without a value", actions: () => [{ type: "fill", selector: "#user" }],
      status: 400, message: "Action 1 (fill) needs value as text" },
    { name: "a wait of a negative time", actions: () => [{ type: "wait", ms: -5 }],
      status: 400, message: "Action 1 (wait) needs ms as a non-negative number" },
    { name: "a navigation to a local file", actions: () => [{ type: "navigate", url: "file:///etc/passwd" }],
      status: 400, message: "Action 1 (navigate) needs url as an absolute http or https URL" },
    { name: "31 actions", actions: () => Array.from({ length: 31 }, () => ({ type: "wait", ms: 0 })),
      status: 400, message: "A session may contain at most 30 actions" },
    { name: "actions that are not a list", actions: () => ({ type: "wait", ms: 0 }),
      status: 400, message: "actions must be a JSON array" },
  ];
  for (const { name, actions, hurried: short, status, message } of failures) {
    test(`refuses ${name}`, async () => {
      const reply = await capture(actions(), short ? hurried : service);
      assert.equal(reply.status, status, reply.text);
      assert.equal(reply.text, message);
    });
  }

  const refusal = () =>
    `Navigation to ${site.base} was refused: Private, local and special-use destinations are not allowed`;
  const steered = [
    { name: "a redirect of the login page", url: () => `${site.base}/redirect`, actions: () => [] },
    { name: "a navigate action", url: () => `${site.base}/login`,
      actions: () => [{ type: "navigate", url: `${site.base}/landing` }] },
    { name: "a form posted by a click", url: () => `${site.base}/login`,
      actions: () => [fill("#user", "alice"), fill("#password", "s3cret"), { type: "click", selector: "#submit" }] },
  ];
  for (const { name, url, actions } of steered) {
    test(`without ALLOW_PRIVATE_OUTBOUND refuses ${name} into the local network`, async () => {
      const reply = await postJson(`${guarded.url}/capture-session`, { url: url(), actions: actions() });
      assert.equal(reply.status, 403, reply.text);
      assert.equal(reply.text, refusal());
    });
  }

  test("without ALLOW_PRIVATE_OUTBOUND still opens the login page it was given", async () => {
    const reply = await capture([], guarded);
    assert.equal(reply.status, 200, reply.text);
    assert.equal(reply.json.finalUrl, `${site.base}/login`);
  });

  test("refuses a login page that is not http or https", async () => {
    const reply = await postJson(`${service.url}/capture-session`, { url: "file:///etc/passwd", actions: [] });
    assert.equal(reply.status, 400);
    assert.equal(reply.text, "url must be an absolute http or https URL");
  });
});
