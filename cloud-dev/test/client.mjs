// Calls of the tests to a started stand-in over real loopback HTTP.
import { after, before } from "node:test";
import { startCloudDev } from "../src/server.js";
import { DEMO_ACCOUNT, TEMPORARY_ACCOUNT } from "../src/store.js";

// Signs `account` in and resolves to its bearer token.
export async function signInTo(service, account) {
  const reply = await fetch(`${service.url}/auth/login`, { method: "POST", body: JSON.stringify(account) });
  return (await reply.json()).token;
}

// One call as `bearer`; resolves to the status and the parsed body (undefined when empty).
export async function callAs(service, bearer, method, path, body) {
  const response = await fetch(service.url + path, {
    method,
    headers: { "Content-Type": "application/json", Authorization: `Bearer ${bearer}` },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await response.text();
  return { status: response.status, body: text ? JSON.parse(text) : undefined };
}

// Starts a stand-in before the file's tests, signs the demo and the temporary account in and
// closes it after them. `call` goes as the demo account unless `bearer` names another token;
// `demo` and `other` are the two tokens once the tests run.
export function standInWithTwoAccounts() {
  const stand = { service: null, demo: "", other: "" };
  before(async () => {
    stand.service = await startCloudDev({ port: 0 });
    stand.demo = await signInTo(stand.service, DEMO_ACCOUNT);
    stand.other = await signInTo(stand.service, TEMPORARY_ACCOUNT);
  });
  after(() => stand.service.close());
  stand.call = (method, path, { body, bearer = stand.demo } = {}) => callAs(stand.service, bearer, method, path, body);
  return stand;
}
