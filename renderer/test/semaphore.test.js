import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { Semaphore } from "../src/semaphore.js";

const far = () => Date.now() + 60_000;
const settled = (promise) => Promise.race([promise.then(() => "granted", (e) => e.message), new Promise((r) => setImmediate(() => r("waiting")))]);

describe("Semaphore", () => {
  test("lets waiters in one by one, in arrival order", async () => {
    const slots = new Semaphore(1, 8);
    const release = await slots.acquire(far());
    const order = [];
    const second = slots.acquire(far()).then((r) => (order.push("second"), r));
    const third = slots.acquire(far()).then((r) => (order.push("third"), r));
    assert.equal(await settled(second), "waiting");
    release();
    (await second)();
    (await third)();
    assert.deepEqual(order, ["second", "third"]);
  });

  const refusals = [
    { name: "a full queue", maxWaiting: 1, deadline: far, waiters: 2 },
    { name: "a deadline that passes while waiting", maxWaiting: 8, deadline: () => Date.now() + 20, waiters: 1 },
  ];
  for (const { name, maxWaiting, deadline, waiters } of refusals) {
    test(`refuses with 503 on ${name}, and the slot stays usable`, async () => {
      const slots = new Semaphore(1, maxWaiting);
      const release = await slots.acquire(far());
      const pending = Array.from({ length: waiters }, () => slots.acquire(deadline()));
      const last = pending.at(-1);
      await assert.rejects(last, (error) => error.status === 503 && error.message === "Renderer is busy, try again later");
      release();
      for (const early of pending.slice(0, -1)) (await early)();
      const again = await slots.acquire(far());
      again();
    });
  }

  test("a release called twice frees one slot only", async () => {
    const slots = new Semaphore(1, 8);
    const release = await slots.acquire(far());
    const second = slots.acquire(far());
    const third = slots.acquire(far());
    release();
    release();
    await second;
    assert.equal(await settled(third), "waiting");
    (await second)();
    (await third)();
  });
});
