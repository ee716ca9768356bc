// The HTTP front of the service: loopback only, optional bearer token, bounded bodies and
// bounded concurrency. Successful replies are JSON; failures are one plain-text message, which
// callers may show to the user as it is.
import crypto from "node:crypto";
import http from "node:http";
import { captureSession } from "./captureSession.js";
import { kLighthouseTimeoutMs, runLighthouse } from "./lighthouseAudit.js";
import { HttpError } from "./httpError.js";
import { renderPage } from "./renderPage.js";
import { readCaptureRequest, readLighthouseRequest, readPacRequest, readRenderRequest } from "./requests.js";
import { resolvePac } from "./resolvePac.js";
import { Semaphore } from "./semaphore.js";

const kLoopbackHosts = new Set(["127.0.0.1", "localhost", "[::1]"]);

function send(response, status, body, contentType) {
  response.writeHead(status, { "content-type": contentType, "cache-control": "no-store" });
  response.end(body);
}

function sendJson(response, value) {
  send(response, 200, JSON.stringify(value), "application/json; charset=utf-8");
}

function sendText(response, status, message) {
  send(response, status, message, "text/plain; charset=utf-8");
}

// Only the names of this machine's loopback interface: a page elsewhere that rebinds its own
// name to 127.0.0.1 must not be able to drive the browser.
function hostAllowed(request) {
  const host = request.headers.host ?? "";
  const name = host.startsWith("[") ? host.slice(0, host.indexOf("]") + 1) : host.split(":")[0];
  return kLoopbackHosts.has(name.toLowerCase());
}

function tokenMatches(request, token) {
  const header = request.headers.authorization ?? "";
  const match = /^Bearer (.+)$/.exec(header);
  if (!match) return false;
  const given = crypto.createHash("sha256").update(match[1]).digest();
  const wanted = crypto.createHash("sha256").update(token).digest();
  return crypto.timingSafeEqual(given, wanted);
}

function readJsonBody(request, limit) {
  const tooLarge = new HttpError(413, `Request body exceeds ${limit} bytes`);
  if (Number(request.headers["content-length"] ?? 0) > limit) return Promise.reject(tooLarge);
  return new Promise((resolve, reject) => {
    const chunks = [];
    let size = 0;
    request.on("data", (chunk) => {
      size += chunk.length;
      if (size > limit) {
        request.removeAllListeners("data");
        request.resume();
        reject(tooLarge);
        return;
      }
      chunks.push(chunk);
    });
    request.on("end", () => {
      try {
        resolve(JSON.parse(Buffer.concat(chunks).toString("utf8")));
      } catch {
        reject(new HttpError(400, "Request body is not valid JSON"));
      }
    });
    request.on("error", reject);
  });
}

function routes(config, browserHost) {
  const pages = new Semaphore(config.maxPages, config.maxWaiting);
  const pacWorkers = new Semaphore(config.maxPacWorkers, config.maxWaiting);
  // Lighthouse measures timings: one audit at a time, so that audits do not slow each other.
  const audits = new Semaphore(1, config.maxWaiting);

  async function limited(semaphore, deadline, job) {
    const release = await semaphore.acquire(deadline);
    try {
      return await job();
    } finally {
      release();
    }
  }

  const health = async () => ({ status: "ok", browser: await browserHost.version() });

  return {
    "GET /health": health,
    "GET /render/health": health,
    "POST /render": async (body) => {
      const request = readRenderRequest(body);
      const deadline = Date.now() + request.timeoutSeconds * 1000;
      return limited(pages, deadline, () => renderPage(browserHost, request, deadline));
    },
    "POST /resolve-pac": async (body) => {
      const request = readPacRequest(body);
      const deadline = Date.now() + config.pacTimeoutMs;
      return limited(pacWorkers, deadline, () => resolvePac(request, config.pacTimeoutMs));
    },
    "POST /capture-session": async (body) => {
      const request = readCaptureRequest(body);
      const deadline = Date.now() + config.sessionTimeoutMs;
      const seconds = config.sessionTimeoutMs / 1000;
      return limited(pages, deadline,
        () => captureSession(browserHost, request, deadline, seconds, config.allowPrivateOutbound));
    },
    "POST /lighthouse": async (body) => {
      const request = readLighthouseRequest(body);
      const deadline = Date.now() + kLighthouseTimeoutMs;
      return limited(audits, deadline, () => runLighthouse(config.chromiumPath, request.url, deadline));
    },
  };
}

// A browser adds Origin to every cross-origin fetch and form post; the service's callers are
// local programs, which send none. So no web page the user opens can drive the service, even
// with a body a form can send without asking (text/plain).
function fromWebPage(request) {
  return request.headers.origin !== undefined;
}

function jsonBody(request) {
  const type = (request.headers["content-type"] ?? "").split(";")[0].trim().toLowerCase();
  return type === "application/json";
}

function carriesBody(request) {
  return request.headers["content-length"] !== undefined && request.headers["content-length"] !== "0" ||
    request.headers["transfer-encoding"] !== undefined;
}

async function handle(config, table, request, response) {
  if (!hostAllowed(request)) throw new HttpError(403, "Requests must address the loopback interface");
  if (fromWebPage(request)) throw new HttpError(403, "Requests from web pages are not accepted");
  if ((request.method === "POST" || carriesBody(request)) && !jsonBody(request)) {
    throw new HttpError(415, "Request body must be application/json");
  }
  if (config.apiToken !== "" && !tokenMatches(request, config.apiToken)) {
    response.setHeader("www-authenticate", "Bearer");
    throw new HttpError(401, "A valid bearer token is required");
  }
  const path = new URL(request.url, "http://127.0.0.1").pathname;
  const handler = table[`${request.method} ${path}`];
  if (!handler) {
    const known = Object.keys(table).some((key) => key.endsWith(` ${path}`));
    throw known ? new HttpError(405, "Method not allowed") : new HttpError(404, "Not found");
  }
  const body = request.method === "POST" ? await readJsonBody(request, config.maxBodyBytes) : undefined;
  sendJson(response, await handler(body));
}

// `log` receives one line per request: method, path, status and duration, nothing else (no
// headers, bodies or query strings, which may carry secrets).
export function createRendererServer(config, browserHost, log) {
  const table = routes(config, browserHost);
  const server = http.createServer((request, response) => {
    const started = Date.now();
    const path = (request.url ?? "").split("?")[0];
    response.on("finish", () => log(`${request.method} ${path} ${response.statusCode} ${Date.now() - started}ms`));
    handle(config, table, request, response).catch((error) => {
      if (response.headersSent) {
        response.destroy();
        return;
      }
      if (error instanceof HttpError) {
        sendText(response, error.status, error.message);
      } else {
        log(`internal error: ${error?.stack ?? error}`);
        sendText(response, 500, `Renderer error: ${error?.message ?? error}`);
      }
    });
  });
  server.requestTimeout = 0;
  return server;
}
