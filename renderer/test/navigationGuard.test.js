import assert from "node:assert/strict";
import { describe, test } from "node:test";
import { destinationRefusal, isPublicAddress } from "../src/navigationGuard.js";

describe("isPublicAddress", () => {
  const cases = [
    ["93.184.216.34", true], ["8.8.8.8", true], ["2606:4700::1111", true],
    ["127.0.0.1", false], ["10.1.2.3", false], ["172.20.0.1", false], ["192.168.1.1", false],
    ["169.254.169.254", false], ["100.64.0.1", false], ["0.0.0.0", false], ["224.0.0.1", false],
    ["::1", false], ["::", false], ["fe80::1", false], ["fd00::1", false], ["ff02::1", false],
    ["::ffff:127.0.0.1", false], ["::ffff:7f00:1", false], ["::ffff:8.8.8.8", true],
    ["64:ff9b::a00:1", false], ["2002:c0a8:101::1", false], ["2002:808:808::1", true],
    ["not an address", false],
  ];
  for (const [address, expected] of cases) {
    test(`${address} is ${expected ? "public" : "not public"}`, () => {
      assert.equal(isPublicAddress(address), expected);
    });
  }
});

describe("destinationRefusal", () => {
  test("names the policy for loopback names and addresses, and nothing for public ones", async () => {
    const text = "Private, local and special-use destinations are not allowed";
    assert.equal(await destinationRefusal("http://localhost:8080/x"), text);
    assert.equal(await destinationRefusal("http://[::1]/"), text);
    assert.equal(await destinationRefusal("https://10.0.0.8/login"), text);
    assert.equal(await destinationRefusal("https://93.184.216.34/"), null);
  });
});
