// The stand-in's HTTP service: JSON over "/api/quillon" with bearer tokens, on loopback only.
import { randomBytes } from "node:crypto";
import http from "node:http";
import { extractionSchemaRoutes } from "./extractionSchemas.js";
import { evaluateRules, kMaxEvaluationPages, SEO_RULES } from "./seoRules.js";
import { reportRoutes } from "./reports.js";
import { accountFeedRoutes } from "./accountFeeds.js";
import { overviewRoutes } from "./overview.js";
import { passwordProblem, publicUser, Store } from "./store.js";
import { serpRoutes } from "./routes/serp.js";

export const BASE_PATH = "/api/quillon";

// Replies for the data calls the front end makes that this stand-in has no state for.
const kCanned = new Map([
  ["GET /alerts", []],
  ["GET /content", []],
  ["GET /autopilot/recommendations", []],
  ["GET /autopilot/measurements", { configured: false, evidence: [] }],
]);

const kMaxBody = 1 << 20;

export class HttpFailure extends Error {
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}

// A reply that is not JSON: a release's package file.
export class RawBody {
  constructor(bytes, type = "application/octet-stream") {
    this.bytes = bytes;
    this.type = type;
  }
}

function send(res, status, value) {
  if (value instanceof RawBody) {
    res.writeHead(status, { "Content-Type": value.type, "Content-Length": value.bytes.length });
    res.end(value.bytes);
    return;
  }
  if (status === 204 || value === undefined) {
    res.writeHead(status === 200 ? 204 : status);
    res.end();
    return;
  }
  const body = JSON.stringify(value);
  res.writeHead(status, { "Content-Type": "application/json; charset=utf-8", "Content-Length": Buffer.byteLength(body) });
  res.end(body);
}

function readBody(req) {
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    req.on("data", (chunk) => {
      size += chunk.length;
      if (size > kMaxBody) {
        reject(new HttpFailure(413, "Request body too large"));
        req.destroy();
      } else chunks.push(chunk);
    });
    req.on("end", () => {
      const text = Buffer.concat(chunks).toString("utf8");
      if (text.trim() === "") return resolve({});
      try {
        const value = JSON.parse(text);
        resolve(value && typeof value === "object" && !Array.isArray(value) ? value : {});
      } catch {
        reject(new HttpFailure(400, "Request body is not JSON"));
      }
    });
    req.on("error", reject);
  });
}

function bearerOf(req) {
  const header = req.headers.authorization ?? "";
  return header.startsWith("Bearer ") ? header.slice(7).trim() : "";
}

function sessionView(session, current) {
  return {
    id: session.id,
    token: session.handle,
    userAgent: session.userAgent,
    ipAddress: session.ipAddress,
    current: session === current,
    createdAt: session.createdAt,
    lastSeenAt: session.lastSeenAt,
  };
}

const kGoogleServices = ["gsc", "ga4"];

function googleStatusOf(user) {
  return {
    gsc: { connected: user.google.gsc },
    ga4: { connected: user.google.ga4 },
  };
}

// Search Console lists sites; GA4 answers with account summaries, or with a flat list of
// properties when the store asks for that shape.
function googlePropertiesOf(store, user, service) {
  if (!kGoogleServices.includes(service)) throw new HttpFailure(400, "Unknown Google service");
  if (!user.google[service]) throw new HttpFailure(409, "Google account is not connected");
  if (service === "gsc") {
    return {
      siteEntry: [
        { siteUrl: "sc-domain:demo-shop.example", permissionLevel: "siteOwner" },
        { siteUrl: "https://blog.demo-shop.example/", permissionLevel: "siteFullUser" },
      ],
    };
  }
  if (store.ga4ReplyShape === "properties") {
    return { properties: [{ value: "properties/424242", label: "Demo Shop web", description: "Demo account" }] };
  }
  return {
    accountSummaries: [
      {
        displayName: "Demo account",
        propertySummaries: [
          { property: "properties/424242", displayName: "Demo Shop web" },
          { property: "properties/515151", displayName: "Demo Shop app" },
        ],
      },
    ],
  };
}

function routes(store, releases) {
  let evaluationCount = 0;
  const authed = (handler) => (ctx) => {
    const session = store.authenticate(bearerOf(ctx.req));
    if (!session) throw new HttpFailure(401, "Authentication required");
    return handler({ ...ctx, session, user: session.user });
  };
  const projectOf = (user, id) => {
    const project = user.projects.find((candidate) => candidate.id === id);
    if (!project) throw new HttpFailure(404, "Project not found");
    return project;
  };
  return [
    ["GET", /^\/health$/, () => ({ status: "ok" })],
    // The updater's manifest (204: no update) and the packages it names; no sign-in needed.
    ["GET", /^\/releases\/latest\.json$/, () => releases.current?.manifest],
    [
      "GET",
      /^\/releases\/files\/([^/]+)$/,
      ({ match }) => {
        const bytes = releases.current?.files?.[decodeURIComponent(match[1])];
        if (!bytes) throw new HttpFailure(404, "No such release file");
        return new RawBody(bytes);
      },
    ],
    [
      "POST",
      /^\/auth\/login$/,
      ({ req, body }) => {
        const signedIn = store.signIn(body.email, body.password, {
          userAgent: req.headers["user-agent"],
          ipAddress: req.socket.remoteAddress,
        });
        if (!signedIn) throw new HttpFailure(401, "Invalid email or password");
        return { token: signedIn.token, user: publicUser(signedIn.user) };
      },
    ],
    ["POST", /^\/auth\/password\/request$/, () => ({ ok: true })],
    [
      "PUT",
      /^\/auth\/password$/,
      authed(({ user, body }) => {
        if (!store.checkPassword(user, body.currentPassword)) throw new HttpFailure(400, "Current password is incorrect");
        const problem = passwordProblem(body.newPassword);
        if (problem) throw new HttpFailure(400, problem);
        store.setPassword(user, body.newPassword);
        return { ok: true };
      }),
    ],
    ["GET", /^\/auth\/me$/, authed(({ user }) => publicUser(user))],
    [
      "PUT",
      /^\/auth\/profile$/,
      authed(({ user, body }) => {
        if (typeof body.name !== "string") throw new HttpFailure(400, "Display name is required");
        user.name = body.name.trim();
        return publicUser(user);
      }),
    ],
    ["GET", /^\/auth\/sessions$/, authed(({ user, session }) => store.sessionsOf(user).map((s) => sessionView(s, session)))],
    [
      "DELETE",
      /^\/auth\/sessions\/([^/]+)$/,
      authed(({ user, match }) => {
        if (!store.endSessionByHandle(user, decodeURIComponent(match[1]))) throw new HttpFailure(404, "Session not found");
        return undefined;
      }),
    ],
    ["POST", /^\/auth\/logout$/, authed(({ session }) => void store.endSession(session))],
    ["POST", /^\/auth\/logout-all$/, authed(({ user }) => void store.endAllSessions(user))],
    [
      "DELETE",
      /^\/auth\/account$/,
      authed(({ user, body }) => {
        if (!store.checkPassword(user, body.password)) throw new HttpFailure(403, "Password is incorrect");
        store.deleteUser(user);
        return undefined;
      }),
    ],
    ["GET", /^\/projects$/, authed(({ user }) => user.projects)],
    ["GET", /^\/integrations\/google\/status$/, authed(({ user }) => {
      // Consent given in the browser shows on the first status check after the start.
      if (user.google.pending) {
        user.google = { gsc: true, ga4: true, pending: false };
      }
      return googleStatusOf(user);
    })],
    ["GET", /^\/integrations\/google\/start$/, authed(({ user, query }) => {
      if (query.get("service") !== "google") throw new HttpFailure(400, "Unknown Google service");
      user.google.pending = true;
      return { url: `https://consent.quillon.test/google/authorize?state=${randomBytes(12).toString("hex")}` };
    })],
    ["GET", /^\/integrations\/google\/properties$/, authed(({ user, query }) => googlePropertiesOf(store, user, query.get("service")))],
    ["DELETE", /^\/integrations\/google\/([^/]+)$/, authed(({ user, match }) => {
      const service = decodeURIComponent(match[1]);
      if (!kGoogleServices.includes(service)) throw new HttpFailure(400, "Unknown Google service");
      user.google[service] = false;
      return undefined;
    })],
    [
      "POST",
      /^\/projects$/,
      authed(({ user, body }) => {
        if (typeof body.name !== "string" || body.name.trim() === "") throw new HttpFailure(400, "Project name is required");
        return store.addProject(user, { ...body, name: body.name.trim() });
      }),
    ],
    [
      "PUT",
      /^\/projects\/([^/]+)$/,
      authed(({ user, body, match }) => {
        const project = projectOf(user, decodeURIComponent(match[1]));
        for (const key of ["name", "domain", "market", "language"]) if (typeof body[key] === "string") project[key] = body[key];
        project.updatedAt = new Date().toISOString();
        return project;
      }),
    ],
    [
      "DELETE",
      /^\/projects\/([^/]+)$/,
      authed(({ user, match }) => {
        const project = projectOf(user, decodeURIComponent(match[1]));
        user.projects = user.projects.filter((candidate) => candidate !== project);
        return undefined;
      }),
    ],
    ["GET", /^\/settings$/, authed(({ user }) => {
      if (store.failSettingsRead) throw new HttpFailure(503, "Settings are temporarily unavailable");
      return user.settings;
    })],
    [
      "PUT",
      /^\/settings$/,
      authed(({ user, body }) => {
        user.settings = { ...body };
        return user.settings;
      }),
    ],
    // The whole list, whatever the query asks: the client keeps only what it can run itself.
    ["GET", /^\/seo\/rules$/, authed(() => ({ rules: SEO_RULES }))],
    [
      "POST",
      /^\/seo\/evaluations$/,
      authed(({ body }) => {
        if (!Array.isArray(body.pages)) throw new HttpFailure(400, "pages must be a list");
        if (body.pages.length > kMaxEvaluationPages) {
          throw new HttpFailure(400, `At most ${kMaxEvaluationPages} pages can be evaluated at once`);
        }
        evaluationCount += 1;
        return { evaluationId: `eval-${evaluationCount}`, projectId: body.projectId, findings: evaluateRules(body.pages) };
      }),
    ],
    ...reportRoutes({ authed, projectOf, HttpFailure }),
    ...extractionSchemaRoutes({ authed, projectOf, HttpFailure }),
    ...accountFeedRoutes(store, { authed, HttpFailure }),
    ...overviewRoutes({ authed, projectOf, HttpFailure }),
    ...serpRoutes({ authed, projectOf, HttpFailure, store }),
  ];
}

// Starts the stand-in on 127.0.0.1. Resolves to { url, port, store, setRelease(release), close() }
// once it listens; port 0 picks a free one. A release is { manifest, files: { name: bytes } }: the
// update manifest served at /releases/latest.json and the files under /releases/files/; without
// one the manifest answers 204 (no update).
export function startCloudDev({ port = 18090, store = new Store(), release = null } = {}) {
  const releases = { current: release };
  const table = routes(store, releases);
  const server = http.createServer(async (req, res) => {
    // Pages of another origin (the application's own page in serve mode) call with bearer
    // tokens, never cookies, so any origin may read the replies.
    res.setHeader("Access-Control-Allow-Origin", "*");
    res.setHeader("Access-Control-Allow-Headers", "Authorization, Content-Type");
    res.setHeader("Access-Control-Allow-Methods", "GET, POST, PUT, DELETE, OPTIONS");
    res.setHeader("Cache-Control", "no-store");
    if (req.method === "OPTIONS") {
      res.writeHead(204);
      return res.end();
    }
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    if (!url.pathname.startsWith(BASE_PATH + "/")) return send(res, 404, { error: "Not found" });
    const path = url.pathname.slice(BASE_PATH.length);
    try {
      const route = table.find(([method, pattern]) => method === req.method && pattern.test(path));
      if (route) {
        const body = req.method === "GET" ? {} : await readBody(req);
        const value = await route[2]({ req, body, match: path.match(route[1]), query: url.searchParams });
        return send(res, 200, value);
      }
      const canned = kCanned.get(`${req.method} ${path}`);
      if (canned !== undefined) {
        if (!store.authenticate(bearerOf(req))) throw new HttpFailure(401, "Authentication required");
        return send(res, 200, canned);
      }
      return send(res, 404, { error: `No route for ${req.method} ${path}` });
    } catch (failure) {
      if (failure instanceof HttpFailure) return send(res, failure.status, { error: failure.message });
      return send(res, 500, { error: "Internal error" });
    }
  });
  return new Promise((resolve, reject) => {
    server.once("error", reject);
    server.listen(port, "127.0.0.1", () => {
      const actual = server.address().port;
      resolve({
        url: `http://127.0.0.1:${actual}${BASE_PATH}`,
        port: actual,
        store,
        setRelease: (next) => {
          releases.current = next;
        },
        close: () => new Promise((done) => {
          server.closeAllConnections?.();
          server.close(() => done());
        }),
      });
    });
  });
}
