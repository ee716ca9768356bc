// POST /capture-session: opens a login page in a fresh incognito context, replays the given
// actions in order as a person would (typing, clicking, pressing keys), and reports where the
// browser ended, every cookie the context then holds, and a screenshot of the final page.
import { remainingMs, sleep, withDeadline } from "./deadline.js";
import { HttpError } from "./httpError.js";
import { guardNavigations } from "./navigationGuard.js";

const kNavigationStartMs = 500;
const kSettleIdleMs = 500;
const kSettleMaxMs = 3000;
// An element wait gives up this long before the session's deadline, so that the reply names the
// action that was waiting.
const kActionMarginMs = 250;

function firstLine(error) {
  return (error instanceof Error ? error.message : String(error)).split("\n")[0];
}

async function element(page, selector, deadline) {
  try {
    return await page.waitForSelector(selector, { timeout: Math.max(1, remainingMs(deadline) - kActionMarginMs) });
  } catch (error) {
    if (error?.name === "TimeoutError") throw new Error(`no element matches ${JSON.stringify(selector)}`);
    throw error;
  }
}

// Clicks and key presses may submit a form: when the main frame starts a navigation right after
// the input, the replay waits for that page to load before the next action.
async function withNavigation(page, deadline, input) {
  let started = false;
  const onRequest = (request) => {
    if (request.isNavigationRequest() && request.frame() === page.mainFrame()) started = true;
  };
  page.on("request", onRequest);
  const loaded = page.waitForNavigation({ waitUntil: "load", timeout: remainingMs(deadline) }).catch(() => null);
  try {
    await input();
    const until = Date.now() + kNavigationStartMs;
    while (!started && Date.now() < until) await sleep(25);
    if (started) await loaded;
  } finally {
    page.off("request", onRequest);
  }
}

const kPerformers = {
  async fill(page, action, deadline) {
    const target = await element(page, action.selector, deadline);
    await target.evaluate((node) => {
      if ("value" in node) node.value = "";
    });
    await target.type(action.value);
  },
  async click(page, action, deadline) {
    const target = await element(page, action.selector, deadline);
    await withNavigation(page, deadline, () => target.click());
  },
  async waitFor(page, action, deadline) {
    await element(page, action.selector, deadline);
  },
  async press(page, action, deadline) {
    const target = await element(page, action.selector, deadline);
    await withNavigation(page, deadline, () => target.press(action.key));
  },
  async navigate(page, action, deadline) {
    await page.goto(action.url, { waitUntil: "load", timeout: remainingMs(deadline) });
  },
  async wait(_page, action) {
    await sleep(action.ms);
  },
};

async function replay(page, context, request, deadline) {
  try {
    await page.goto(request.url, { waitUntil: "load", timeout: remainingMs(deadline) });
  } catch (error) {
    throw new HttpError(502, `The login page could not be loaded: ${firstLine(error)}`);
  }
  for (const [index, action] of request.actions.entries()) {
    try {
      await kPerformers[action.type](page, action, deadline);
    } catch (error) {
      if (error instanceof HttpError) throw error;
      throw new HttpError(422, `Action ${index + 1} (${action.type}) failed: ${firstLine(error)}`);
    }
  }
  await page.waitForNetworkIdle({ idleTime: kSettleIdleMs, timeout: Math.min(kSettleMaxMs, remainingMs(deadline)) })
    .catch(() => {});
  const cookies = (await context.cookies()).map(({ name, value, domain }) => ({ name, value, domain }));
  const base64 = await page.screenshot({ type: "png", encoding: "base64" });
  return { finalUrl: page.url(), cookies, screenshotDataUrl: `data:image/png;base64,${base64}` };
}

// `allowPrivate`: the browser may be sent to private, loopback and link-local addresses too.
export function captureSession(browserHost, request, deadline, limitSeconds, allowPrivate = false) {
  const message = `Session capture did not finish within ${limitSeconds} seconds`;
  return browserHost.withPage(async (page, context) => {
    const guard = await guardNavigations(page, allowPrivate);
    // A refused navigation ends the capture at once with its own message, whatever step was
    // waiting for it.
    const guarded = async () => {
      try {
        return await Promise.race([replay(page, context, request, deadline), guard.refused]);
      } catch (error) {
        throw guard.refusal() ?? error;
      }
    };
    return withDeadline(deadline, message, guarded);
  });
}
