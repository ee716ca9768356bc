// POST /lighthouse: one Lighthouse performance audit of a page on the mobile strategy, in a
// Chromium of its own that is started for the audit and killed after it (or at the deadline),
// so that no audit inherits another's cache, storage or service workers. The full-page
// screenshot is left out so that stored reports stay small.
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import * as chromeLauncher from "chrome-launcher";
import lighthouse from "lighthouse";
import { launchArgs } from "./browserHost.js";
import { withDeadline } from "./deadline.js";
import { HttpError } from "./httpError.js";

// Inside the core's 180-second limit, so that the core hears why an audit failed.
export const kLighthouseTimeoutMs = 150_000;

function chromeFlags() {
  return ["--headless=new", ...launchArgs()];
}

function firstLine(error) {
  return (error instanceof Error ? error.message : String(error)).split("\n")[0];
}

async function audit(chromiumPath, url, deadline, launched) {
  const userDataDir = await fs.mkdtemp(path.join(os.tmpdir(), "quillon-lighthouse-"));
  launched.userDataDir = userDataDir;
  const chrome = await chromeLauncher.launch({
    chromePath: chromiumPath,
    chromeFlags: chromeFlags(),
    userDataDir,
    logLevel: "silent",
    handleSIGINT: false,
  });
  launched.chrome = chrome;
  // The deadline passed while Chromium was starting: the finally below has already run.
  if (launched.abandoned) chrome.kill();
  const flags = {
    port: chrome.port,
    output: "html",
    logLevel: "error",
    onlyCategories: ["performance"],
    formFactor: "mobile",
    disableFullPageScreenshot: true,
    maxWaitForLoad: Math.max(10_000, Math.min(45_000, deadline - Date.now() - 30_000)),
  };
  const result = await lighthouse(url, flags);
  if (!result?.lhr) throw new HttpError(502, "Lighthouse returned no result");
  if (result.lhr.runtimeError) {
    throw new HttpError(502, `Lighthouse could not audit the page: ${result.lhr.runtimeError.message}`);
  }
  const report = Array.isArray(result.report) ? result.report[0] : result.report;
  return {
    lighthouseResult: result.lhr,
    reportHtml: typeof report === "string" ? report : "",
    generatedAt: new Date().toISOString(),
    runner: "local-lighthouse",
  };
}

// The audit of url, finished before deadline (epoch milliseconds) or failed with a 504.
export async function runLighthouse(chromiumPath, url, deadline) {
  const launched = { chrome: null, userDataDir: null, abandoned: false };
  try {
    return await withDeadline(deadline, `Lighthouse did not finish within ${kLighthouseTimeoutMs / 1000} seconds`,
      () => audit(chromiumPath, url, deadline, launched));
  } catch (error) {
    if (error instanceof HttpError) throw error;
    throw new HttpError(502, `Lighthouse failed: ${firstLine(error)}`);
  } finally {
    launched.abandoned = true;
    try {
      launched.chrome?.kill();
    } catch {
      // already gone
    }
    if (launched.userDataDir) await fs.rm(launched.userDataDir, { recursive: true, force: true }).catch(() => {});
  }
}
