// The report routes over real loopback HTTP: reports kept per project and refused across
// accounts, and the canned evidence inputs of the Reports view.
import { describe, test } from "node:test";
import assert from "node:assert/strict";
import { standInWithTwoAccounts } from "./client.mjs";

const stand = standInWithTwoAccounts();
const call = stand.call;

describe("reports", () => {
  test("a stored report is listed for its project only, then deleted", async () => {
    const created = await call("POST", "/reports", { body: { projectId: 1, name: " Evidence ", content: "<p>x</p>" } });
    assert.equal(created.status, 200);
    assert.equal(created.body.name, "Evidence");
    assert.equal(created.body.projectId, 1);
    assert.equal(created.body.status, "completed");

    const listed = await call("GET", "/reports?projectId=1");
    assert.deepEqual(listed.body.map((report) => [report.id, report.content]), [[created.body.id, "<p>x</p>"]]);

    assert.equal((await call("DELETE", `/reports/${created.body.id}`)).status, 204);
    assert.deepEqual((await call("GET", "/reports?projectId=1")).body, []);
    assert.equal((await call("DELETE", `/reports/${created.body.id}`)).status, 404);
  });

  test("another account can neither list, store nor delete the project's reports", async () => {
    const created = await call("POST", "/reports", { body: { projectId: "1", name: "Mine", content: "" } });
    const cases = [
      ["GET", "/reports?projectId=1", undefined],
      ["POST", "/reports", { projectId: 1, name: "Theirs", content: "" }],
      ["DELETE", `/reports/${created.body.id}`, undefined],
    ];
    for (const [method, path, body] of cases) {
      const reply = await call(method, path, { body, bearer: stand.other });
      assert.equal(reply.status, 404, `${method} ${path}`);
    }
    assert.equal((await call("GET", "/reports?projectId=1")).body.length, 1);
    assert.equal((await call("GET", "/reports?projectId=1", { bearer: "forged" })).status, 401);
  });

  test("a report without a name or content is refused", async () => {
    assert.deepEqual((await call("POST", "/reports", { body: { projectId: 1, name: " ", content: "" } })).body, { error: "Report name is required" });
    assert.deepEqual((await call("POST", "/reports", { body: { projectId: 1, name: "N" } })).body, { error: "Report content is required" });
  });
});

test("the evidence inputs are canned, with one failed visibility answer", async () => {
  const visibility = await call("GET", "/visibility/results?projectId=1");
  assert.equal(visibility.body.filter((answer) => answer.error).length, 1);
  assert.equal((await call("GET", "/experiments?projectId=1")).body.length, 1);
  assert.equal((await call("GET", "/monitors?projectId=1")).body[0].expectedStatus, 200);
});
