// The stand-in's HTTP service: JSON over "/api/quillon" with bearer tokens, on loopback only.
import http from "node:http";
import { accountFeedRoutes } from "./routes/accountFeeds.js";
import { algorithmRoutes } from "./routes/algorithm.js";
import { authRoutes } from "./routes/auth.js";
import { extractionSchemaRoutes } from "./routes/extractionSchemas.js";
import { googleRoutes } from "./routes/google.js";
import { healthRoutes } from "./routes/health.js";
import { overviewRoutes } from "./routes/overview.js";
import { projectRoutes } from "./routes/projects.js";
import { releaseRoutes } from "./routes/releases.js";
import { reportRoutes } from "./routes/reports.js";
import { seoRuleRoutes } from "./routes/seoRules.js";
import { serpRoutes } from "./routes/serp.js";
import { settingsRoutes } from "./routes/settings.js";
import { visibilityRoutes } from "./routes/visibility.js";
import { DEMO_ACCOUNT, Store } from "./store.js";
import { startSampleWeb } from "./demo/sampleWeb.js";
import { Hooks } from "./hooks.js";
import { researchRoutes } from "./routes/research.js";
import { alertsRoutes } from "./routes/alerts.js";
import { autopilotRoutes } from "./routes/autopilot.js";
import { experimentsRoutes } from "./routes/experiments.js";
import { expiredDomainsRoutes } from "./routes/expiredDomains.js";
import { contentRoutes } from "./routes/content.js";
import { brandVoiceRoutes } from "./routes/brandVoice.js";

export const BASE_PATH = "/api/quillon";

// Replies for the data calls the front end makes that this stand-in has no state for.
const kCanned = new Map([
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

function routes(store, releases) {
  const authed = (handler) => (ctx) => {
    const session = store.authenticate(bearerOf(ctx.req));
    if (!session) throw new HttpFailure(401, "Authentication required");
    return handler({ ...ctx, session, user: session.user });
  };
  // Project ids are numbers, as the service's are; paths and queries carry them as text.
  const projectOf = (user, id) => {
    const project = user.projects.find((candidate) => String(candidate.id) === String(id));
    if (!project) throw new HttpFailure(404, "Project not found");
    return project;
  };
  // What every family's routes are built from; see src/routes/.
  const helpers = { authed, projectOf, HttpFailure, store };
  return [
    ...healthRoutes(helpers),
    ...releaseRoutes({ ...helpers, releases, RawBody }),
    ...authRoutes(helpers),
    ...projectRoutes(helpers),
    ...googleRoutes(helpers),
    ...serpRoutes(helpers),
    ...settingsRoutes(helpers),
    ...seoRuleRoutes(helpers),
    ...reportRoutes(helpers),
    ...extractionSchemaRoutes(helpers),
    ...accountFeedRoutes(helpers),
    ...overviewRoutes(helpers),
    ...researchRoutes(helpers),
    ...autopilotRoutes(helpers),
    ...experimentsRoutes(helpers),
    ...alertsRoutes(helpers),
    ...expiredDomainsRoutes(helpers),
    ...contentRoutes(helpers),
    ...brandVoiceRoutes(helpers),
    ...algorithmRoutes(helpers),
    ...visibilityRoutes(helpers),
  ];
}

// Every route the stand-in answers, as [method, pattern] (the canned ones as exact paths), for
// the test that checks the front end's calls against them.
export function routeTable() {
  const rows = routes(new Store(), { current: null }).map(([method, pattern]) => [method, pattern]);
  for (const key of kCanned.keys()) {
    const [method, path] = key.split(" ");
    rows.push([method, new RegExp(`^${path.replace(/[.*+?^${}()|[\]\\/]/g, "\\$&")}$`)]);
  }
  return rows;
}

// Starts the stand-in on 127.0.0.1. Resolves to { url, port, store, setRelease(release), close() }
// once it listens; port 0 picks a free one. A release is { manifest, files: { name: bytes } }: the
// update manifest served at /releases/latest.json and the files under /releases/files/; without
// one the manifest answers 204 (no update). With `hooks` true the service also carries `hooks`
// (failures on demand and call counts, see hooks.js); without it `hooks` is null. With
// `sampleWeb` a port (0 picks a free one) the sample web runs beside it (demo/sampleWeb.js): the
// demo account then also owns "Sample Shop" on the shop's origin, whose property the Search
// Console list offers, and `sampleWeb` of the service is { port, shopOrigin, close() }.
export async function startCloudDev({ port = 18090, store = new Store(), release = null, hooks = false, sampleWeb = null } = {}) {
  const releases = { current: release };
  const testHooks = hooks ? new Hooks() : null;
  const web = sampleWeb === null || sampleWeb === false ? null : await startSampleWeb(sampleWeb === true ? 18092 : sampleWeb);
  if (web) {
    store.sampleWeb = web;
    store.sampleShopProperty = `${web.shopOrigin}/`;
    store.addProject(store.users.get(DEMO_ACCOUNT.email), { name: "Sample Shop", domain: web.shopOrigin });
  }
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
    const forced = testHooks?.take(`${req.method} ${path}`);
    if (forced) return send(res, forced.status, { error: forced.message });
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
    server.once("error", (error) => {
      void web?.close();
      reject(error);
    });
    server.listen(port, "127.0.0.1", () => {
      const actual = server.address().port;
      resolve({
        url: `http://127.0.0.1:${actual}${BASE_PATH}`,
        port: actual,
        store,
        hooks: testHooks,
        sampleWeb: web,
        setRelease: (next) => {
          releases.current = next;
        },
        close: () => Promise.all([
          web?.close(),
          new Promise((done) => {
            server.closeAllConnections?.();
            server.close(() => done());
          }),
        ]).then(() => undefined),
      });
    });
  });
}
