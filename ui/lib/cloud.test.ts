// @vitest-environment jsdom
// The cloud client against a real loopback HTTP server whose next reply each case sets.
import http from "node:http";
import type { AddressInfo } from "node:net";
import { afterAll, afterEach, beforeAll, describe, expect, test } from "vitest";
import {
  ApiError,
  AUTH_EXPIRED_EVENT,
  checkCloudHealth,
  cloudRequest,
  httpsLinkOrNull,
  NOTICE_EVENT,
  setCloudBaseUrl,
  type NoticeEventDetail,
} from "./cloud";
import { kPasswordChangeKey, kTokenKey } from "./session";

interface Reply {
  status: number;
  body?: string;
  delayMs?: number;
}
let next: Reply = { status: 200, body: "{}" };
let seen: { method: string; url: string; headers: http.IncomingHttpHeaders }[] = [];
let server: http.Server;
let base = "";

beforeAll(async () => {
  server = http.createServer((req, res) => {
    seen.push({ method: req.method ?? "", url: req.url ?? "", headers: req.headers });
    const reply = next;
    setTimeout(() => {
      res.writeHead(reply.status, { "Content-Type": "application/json" });
      res.end(reply.body ?? "");
    }, reply.delayMs ?? 0);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  base = `http://127.0.0.1:${(server.address() as AddressInfo).port}/api/quillon`;
  setCloudBaseUrl(base);
});
afterAll(() => new Promise<void>((resolve) => server.close(() => resolve())));
afterEach(() => {
  seen = [];
  localStorage.clear();
  setCloudBaseUrl(base);
});

function record() {
  const notices: NoticeEventDetail[] = [];
  const expired: unknown[] = [];
  const onNotice = (e: Event) => notices.push((e as CustomEvent<NoticeEventDetail>).detail);
  const onExpired = (e: Event) => expired.push((e as CustomEvent).detail);
  window.addEventListener(NOTICE_EVENT, onNotice);
  window.addEventListener(AUTH_EXPIRED_EVENT, onExpired);
  return {
    notices,
    expired,
    stop() {
      window.removeEventListener(NOTICE_EVENT, onNotice);
      window.removeEventListener(AUTH_EXPIRED_EVENT, onExpired);
    },
  };
}

describe("cloudRequest error replies", () => {
  interface Case {
    name: string;
    path: string;
    reply: Reply;
    token?: string;
    options?: Parameters<typeof cloudRequest>[1];
    message: string;
    notice: { message: string; level: string } | null;
    expires: boolean;
  }
  const cases: Case[] = [
    {
      name: "failed sign-in shows the server's message as a warning, no expiry",
      path: "/auth/login",
      token: "t",
      reply: { status: 401, body: '{"error":"Invalid email or password"}' },
      message: "Invalid email or password",
      notice: { message: "Invalid email or password", level: "warning" },
      expires: false,
    },
    {
      name: "401 without a stored token warns and does not expire",
      path: "/projects",
      reply: { status: 401, body: '{"message":"Unauthorised"}' },
      message: "Unauthorised",
      notice: { message: "Unauthorised", level: "warning" },
      expires: false,
    },
    {
      name: "401 while signed in ends the session without a notice",
      path: "/projects",
      token: "t",
      reply: { status: 401, body: '{"error":"revoked"}' },
      message: "revoked",
      notice: null,
      expires: true,
    },
    {
      name: "listed silent status shows nothing",
      path: "/notifications",
      token: "t",
      options: { silentStatuses: [404] },
      reply: { status: 404, body: '{"error":"gone"}' },
      message: "gone",
      notice: null,
      expires: false,
    },
    {
      name: "nested error message with 429 is a warning",
      path: "/serp/search?q=a",
      reply: { status: 429, body: '{"error":{"message":"Slow down"}}' },
      message: "Slow down",
      notice: { message: "Slow down", level: "warning" },
      expires: false,
    },
    {
      name: "empty body with 500 is an error notice",
      path: "/reports",
      reply: { status: 500, body: "" },
      message: "HTTP 500",
      notice: { message: "HTTP 500", level: "error" },
      expires: false,
    },
    {
      name: "plain text body is the message",
      path: "/reports",
      reply: { status: 502, body: "Bad gateway from proxy" },
      message: "Bad gateway from proxy",
      notice: { message: "Bad gateway from proxy", level: "error" },
      expires: false,
    },
    {
      name: "JSON without a message field falls back to the status",
      path: "/reports",
      reply: { status: 400, body: '{"error":{"code":7}}' },
      message: "HTTP 400",
      notice: { message: "HTTP 400", level: "warning" },
      expires: false,
    },
    {
      name: "silent request shows nothing",
      path: "/reports",
      options: { silent: true },
      reply: { status: 503, body: '{"error":"down"}' },
      message: "down",
      notice: null,
      expires: false,
    },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      if (c.token) {
        localStorage.setItem(kTokenKey, c.token);
        localStorage.setItem(kPasswordChangeKey, "false");
      }
      next = c.reply;
      const events = record();
      const failure = await cloudRequest(c.path, c.options).catch((e: unknown) => e);
      events.stop();
      expect(failure).toBeInstanceOf(ApiError);
      expect((failure as ApiError).name).toBe("ApiError");
      expect((failure as ApiError).message).toBe(c.message);
      expect((failure as ApiError).status).toBe(c.reply.status);
      expect(events.notices).toEqual(c.notice ? [{ ...c.notice, action: undefined }] : []);
      expect(events.expired).toEqual(
        c.expires ? [{ message: "Your session has expired or access was revoked. Please sign in again." }] : [],
      );
      expect(localStorage.getItem(kTokenKey)).toBe(c.expires ? null : (c.token ?? null));
      if (c.expires) expect(localStorage.getItem(kPasswordChangeKey)).toBeNull();
    });
  }
});

describe("cloudRequest success and transport", () => {
  test("sends the bearer token and JSON type; caller headers override", async () => {
    localStorage.setItem(kTokenKey, "abc");
    next = { status: 200, body: '[{"id":"1"}]' };
    expect(await cloudRequest("/projects")).toEqual([{ id: "1" }]);
    await cloudRequest("/projects", { method: "POST", body: "{}", headers: { "Content-Type": "text/plain" } });
    expect(seen.map((r) => [r.method, r.url, r.headers.authorization, r.headers["content-type"]])).toEqual([
      ["GET", "/api/quillon/projects", "Bearer abc", "application/json"],
      ["POST", "/api/quillon/projects", "Bearer abc", "text/plain"],
    ]);
  });

  test("without a token the header is the bare scheme", async () => {
    next = { status: 200, body: "{}" };
    await cloudRequest("/settings");
    expect(seen[0].headers.authorization).toBe("Bearer");
  });

  test("204 yields nothing; a 2xx that is not JSON fails", async () => {
    next = { status: 204 };
    expect(await cloudRequest("/auth/logout", { method: "POST" })).toBeUndefined();
    next = { status: 200, body: "<html>" };
    await expect(cloudRequest("/settings")).rejects.toBeInstanceOf(SyntaxError);
  });

  test("an unreachable service raises one error notice that the next reply clears", async () => {
    const closed = http.createServer();
    await new Promise<void>((resolve) => closed.listen(0, "127.0.0.1", resolve));
    const deadBase = `http://127.0.0.1:${(closed.address() as AddressInfo).port}/api/quillon`;
    await new Promise<void>((resolve) => closed.close(() => resolve()));
    setCloudBaseUrl(deadBase);
    const events = record();
    const message = `Quillon API is unavailable at ${deadBase}. Check the service connection and try again.`;
    const failure = await cloudRequest("/projects").catch((e: unknown) => e);
    expect(failure).toBeInstanceOf(Error);
    expect(failure).not.toBeInstanceOf(ApiError);
    expect((failure as Error).message).toBe(message);
    await cloudRequest("/projects", { silent: true }).catch(() => undefined);
    setCloudBaseUrl(base);
    next = { status: 200, body: "{}" };
    await cloudRequest("/settings");
    await cloudRequest("/settings");
    events.stop();
    expect(events.notices).toEqual([{ message, level: "error", action: undefined }, { clear: true }]);
  });
});

describe("checkCloudHealth", () => {
  const cases: { name: string; reply: Reply; healthy: boolean }[] = [
    { name: "2xx", reply: { status: 200, body: '{"status":"ok"}' }, healthy: true },
    { name: "5xx", reply: { status: 503, body: "" }, healthy: false },
    { name: "later than 3 seconds", reply: { status: 200, body: "{}", delayMs: 3500 }, healthy: false },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      localStorage.setItem(kTokenKey, "secret");
      next = c.reply;
      expect(await checkCloudHealth()).toBe(c.healthy);
      expect(seen[0].url).toBe("/api/quillon/health");
      expect(seen[0].headers.authorization).toBeUndefined();
    }, 6000);
  }
});

describe("links from the service", () => {
  const cases: [unknown, string | null][] = [
    ["https://support.example/a?b=1", "https://support.example/a?b=1"],
    ["http://support.example/a", null],
    ["javascript:alert(1)", null],
    ["file:///etc/passwd", null],
    ["app:Overview", null],
    ["not a url", null],
    [42, null],
  ];
  for (const [link, expected] of cases) test(String(link), () => expect(httpsLinkOrNull(link)).toBe(expected));
});
