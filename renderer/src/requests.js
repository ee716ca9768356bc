// Readers for the JSON request bodies of the service's routes. Each returns the request as a plain
// record or throws a 400 HttpError naming the field at fault.
import { HttpError } from "./httpError.js";

export const kDefaultRenderTimeoutSeconds = 30;
export const kMaxRenderTimeoutSeconds = 120;
export const kMaxSessionActions = 30;

const kHeaderName = /^[!#$%&'*+\-.^_`|~0-9A-Za-z]+$/;
const kHeaderValueForbidden = /[\0\r\n]/;

function invalid(message) {
  return new HttpError(400, message);
}

function isObject(value) {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function requireObject(body) {
  if (!isObject(body)) throw invalid("Request body must be a JSON object");
  return body;
}

// Pages are loaded only over http and https: a file: or chrome: address would hand local files
// or browser internals to whoever can reach the service.
export function parseWebUrl(text, field) {
  let url = null;
  if (typeof text === "string") {
    try {
      url = new URL(text);
    } catch {
      url = null;
    }
  }
  if (!url || (url.protocol !== "http:" && url.protocol !== "https:")) {
    throw invalid(`${field} must be an absolute http or https URL`);
  }
  return url;
}

function readHeaders(value) {
  if (value === undefined || value === null) return {};
  if (!isObject(value)) throw invalid("headers must be an object of header names to text values");
  const headers = {};
  for (const [name, text] of Object.entries(value)) {
    if (typeof text !== "string") {
      throw invalid("headers must be an object of header names to text values");
    }
    if (!kHeaderName.test(name)) throw invalid(`Invalid header name: ${JSON.stringify(name)}`);
    if (kHeaderValueForbidden.test(text)) throw invalid(`Invalid value for header ${name}`);
    headers[name.toLowerCase()] = text;
  }
  return headers;
}

function readTimeoutSeconds(value) {
  if (value === undefined || value === null) return kDefaultRenderTimeoutSeconds;
  if (typeof value !== "number" || !Number.isFinite(value) || value <= 0) {
    throw invalid("timeout must be a positive number of seconds");
  }
  return Math.min(Math.max(value, 1), kMaxRenderTimeoutSeconds);
}

// { url, userAgent, timeout, headers, extractionScript, screenshot } as the core posts it.
export function readRenderRequest(body) {
  requireObject(body);
  const url = parseWebUrl(body.url, "url");
  if (body.userAgent !== undefined && body.userAgent !== null && typeof body.userAgent !== "string") {
    throw invalid("userAgent must be text");
  }
  const script = body.extractionScript;
  if (script !== undefined && script !== null && typeof script !== "string") {
    throw invalid("extractionScript must be text or null");
  }
  if (body.screenshot !== undefined && body.screenshot !== null && typeof body.screenshot !== "boolean") {
    throw invalid("screenshot must be true or false");
  }
  return {
    url: url.href,
    userAgent: body.userAgent ?? "",
    timeoutSeconds: readTimeoutSeconds(body.timeout),
    headers: readHeaders(body.headers),
    extractionScript: typeof script === "string" ? script : null,
    screenshot: body.screenshot === true,
  };
}

// { url, script }: the proxy auto-config script and the URL to find a proxy for.
export function readPacRequest(body) {
  requireObject(body);
  let url = null;
  try {
    url = typeof body.url === "string" ? new URL(body.url) : null;
  } catch {
    url = null;
  }
  if (!url || !url.hostname) throw invalid("url must be an absolute URL with a host");
  if (typeof body.script !== "string" || body.script.trim() === "") {
    throw invalid("script must be a non-empty text");
  }
  return { url: body.url, script: body.script };
}

const kActionFields = {
  fill: { selector: "string", value: "string" },
  click: { selector: "string" },
  waitFor: { selector: "string" },
  press: { selector: "string", key: "string" },
  navigate: { url: "string" },
  wait: { ms: "number" },
};

function readAction(action, index) {
  const where = `Action ${index + 1}`;
  if (!isObject(action)) throw invalid(`${where} must be a JSON object`);
  const fields = Object.hasOwn(kActionFields, action.type) ? kActionFields[action.type] : null;
  if (!fields) throw invalid(`${where} has an unsupported type: ${JSON.stringify(action.type ?? null)}`);
  for (const [field, type] of Object.entries(fields)) {
    const value = action[field];
    const ok = type === "number" ? typeof value === "number" && Number.isFinite(value) && value >= 0
                                 : typeof value === "string" && (field === "value" || value !== "");
    if (!ok) {
      const wanted = type === "number" ? "a non-negative number" : "a non-empty text";
      throw invalid(`${where} (${action.type}) needs ${field} as ${field === "value" ? "text" : wanted}`);
    }
  }
  if (action.type === "navigate") {
    try {
      parseWebUrl(action.url, "url");
    } catch {
      throw invalid(`${where} (navigate) needs url as an absolute http or https URL`);
    }
  }
  return action;
}

// { url, actions }: the login page and the steps to replay there, in order.
export function readCaptureRequest(body) {
  requireObject(body);
  const url = parseWebUrl(body.url, "url");
  if (!Array.isArray(body.actions)) throw invalid("actions must be a JSON array");
  if (body.actions.length > kMaxSessionActions) {
    throw invalid(`A session may contain at most ${kMaxSessionActions} actions`);
  }
  return { url: url.href, actions: body.actions.map(readAction) };
}

// { url }: the page to audit with Lighthouse.
export function readLighthouseRequest(body) {
  requireObject(body);
  return { url: parseWebUrl(body.url, "url").href };
}
