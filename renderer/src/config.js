// The service's settings, read once from the environment at start.
export const kDefaultPort = 18081;

function integer(env, name, fallback, min, max) {
  const text = env[name];
  if (text === undefined || text === "") return fallback;
  if (!/^\d+$/.test(text) || Number(text) < min || Number(text) > max) {
    throw new Error(`${name} must be a whole number from ${min} to ${max}`);
  }
  return Number(text);
}

// PORT: 0 picks a free port. RENDERER_API_TOKEN: when set, the bearer token every request needs.
// ALLOW_PRIVATE_OUTBOUND: exactly "true" lets a session capture's browser go to private,
// loopback and link-local addresses after its login page.
export function readConfig(env) {
  return {
    port: integer(env, "PORT", kDefaultPort, 0, 65535),
    apiToken: env.RENDERER_API_TOKEN ?? "",
    chromiumPath: env.RENDERER_CHROMIUM || "/usr/bin/chromium",
    maxPages: integer(env, "RENDERER_MAX_PAGES", 4, 1, 64),
    maxPacWorkers: 2,
    maxWaiting: 32,
    maxBodyBytes: 2 * 1024 * 1024,
    pacTimeoutMs: integer(env, "RENDERER_PAC_TIMEOUT_MS", 5000, 100, 60_000),
    allowPrivateOutbound: env.ALLOW_PRIVATE_OUTBOUND === "true",
    sessionTimeoutMs: integer(env, "RENDERER_SESSION_TIMEOUT_MS", 60_000, 1000, 600_000),
  };
}
