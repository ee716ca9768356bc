// POST /render: loads one page in a fresh incognito context, lets its scripts run and reports the
// resulting HTML, where the navigation ended, the JavaScript errors it threw, accessibility findings,
// and on request the value of an extraction script run inside the page and a screenshot.
import { accessibilityIssues } from "./accessibility.js";
import { kViewport } from "./browserHost.js";
import { remainingMs, withDeadline } from "./deadline.js";
import { HttpError } from "./httpError.js";

const kSettleIdleMs = 500;
const kSettleMaxMs = 3000;
const kMaxScreenshotHeight = 10_000;

// Custom headers go only to the host the page was asked for: subresources and redirects to
// other hosts never see them.
async function sendHeadersToOwnHost(page, pageUrl, headers) {
  if (Object.keys(headers).length === 0) return;
  const ownHost = new URL(pageUrl).host;
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    if (request.isInterceptResolutionHandled()) return;
    let sameHost = false;
    try {
      sameHost = new URL(request.url()).host === ownHost;
    } catch {
      sameHost = false;
    }
    const overrides = sameHost ? { headers: { ...request.headers(), ...headers } } : undefined;
    request.continue(overrides).catch(() => {});
  });
}

function errorText(error) {
  if (error instanceof Error) return error.message.split("\n")[0] || error.name;
  return String(error);
}

// Waits for the network to fall quiet after the load event, for late requests of the page's
// scripts; a page that never falls quiet is taken as it is after a short while.
async function settle(page, deadline) {
  const timeout = Math.min(kSettleMaxMs, remainingMs(deadline));
  await page.waitForNetworkIdle({ idleTime: kSettleIdleMs, timeout }).catch(() => {});
}

// Runs the script as the body of an async function in the page's own global scope.
async function runExtraction(page, script) {
  try {
    const value = await page.evaluate(`(async function () {\n${script}\n})()`);
    return { extractionResult: value === undefined ? null : value };
  } catch (error) {
    return { extractionResult: null, extractionError: errorText(error) };
  }
}

async function screenshotDataUrl(page) {
  const height = await page.evaluate(() => document.documentElement.scrollHeight).catch(() => kViewport.height);
  const clip = { x: 0, y: 0, width: kViewport.width, height: Math.min(Math.max(height, 1), kMaxScreenshotHeight) };
  const base64 = await page.screenshot({ type: "png", encoding: "base64", clip, captureBeyondViewport: true });
  return `data:image/png;base64,${base64}`;
}

async function renderInPage(page, request, deadline, lateMessage) {
  const javascriptErrors = [];
  page.on("pageerror", (error) => javascriptErrors.push(errorText(error)));
  if (request.userAgent !== "") await page.setUserAgent(request.userAgent);
  await sendHeadersToOwnHost(page, request.url, request.headers);

  let response = null;
  try {
    response = await page.goto(request.url, { waitUntil: "load", timeout: remainingMs(deadline) });
  } catch (error) {
    if (error?.name === "TimeoutError") throw new HttpError(504, lateMessage);
    throw new HttpError(502, `The page could not be loaded: ${errorText(error)}`);
  }
  await settle(page, deadline);

  const output = {
    html: await page.content(),
    finalUrl: page.url(),
    status: response ? response.status() : 0,
    accessibilityIssues: await accessibilityIssues(page),
    javascriptErrors,
    screenshotDataUrl: "",
    extractionResult: null,
  };
  if (request.extractionScript !== null) Object.assign(output, await runExtraction(page, request.extractionScript));
  if (request.screenshot) output.screenshotDataUrl = await screenshotDataUrl(page);
  output.javascriptErrors = javascriptErrors.slice();
  return output;
}

export function renderPage(browserHost, request, deadline) {
  const seconds = request.timeoutSeconds;
  const message = `Rendering did not finish within ${seconds} second${seconds === 1 ? "" : "s"}`;
  return browserHost.withPage((page) =>
    withDeadline(deadline, message, () => renderInPage(page, request, deadline, message)));
}
