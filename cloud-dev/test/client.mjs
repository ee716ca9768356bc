// Calls of the tests to a started stand-in over real loopback HTTP.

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
