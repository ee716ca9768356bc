// One headless Chromium for the whole service. Every job gets an incognito browser context of its
// own (no cookies, storage or cache shared between requests) that is closed when the job ends.
// Opening a page in a new context starts a renderer process, which costs more than most renders;
// so one blank context and page are kept ready for the next job.
import fs from "node:fs/promises";
import os from "node:os";
import path from "node:path";
import puppeteer from "puppeteer-core";
import { HttpError } from "./httpError.js";

const kLaunchTimeoutMs = 30_000;
// Every page opens with this viewport (set while the spare page is prepared, not per request).
export const kViewport = { width: 1366, height: 900 };

export function launchArgs() {
  const args = [
    "--disable-gpu",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-dev-shm-usage",
    "--no-first-run",
    "--no-default-browser-check",
  ];
  // Chromium's sandbox cannot start as root.
  if (typeof process.getuid === "function" && process.getuid() === 0) args.push("--no-sandbox");
  return args;
}

export class BrowserHost {
  #chromiumPath;
  #browser;
  #profileDir;
  #launching;
  #closed;
  #spare = null;

  constructor(chromiumPath) {
    this.#chromiumPath = chromiumPath;
    this.#browser = null;
    this.#profileDir = null;
    this.#launching = null;
    this.#closed = false;
  }

  // Launches the browser now, so that a missing or broken Chromium stops the service at start.
  async start() {
    const browser = await this.#browserOrLaunch();
    this.#spare = this.#openBlank(browser);
    await this.#spare.opened;
  }

  // The running browser's version text, relaunching it first if it went away.
  async version() {
    return this.#withLiveBrowser((browser) => browser.version());
  }

  // Runs `job(page, context)` in a fresh incognito context and closes the context afterwards,
  // also when the job failed or was abandoned at its deadline.
  async withPage(job) {
    const { context, page } = await this.#withLiveBrowser((browser) => this.#takeBlank(browser));
    try {
      return await job(page, context);
    } finally {
      context.close().catch(() => {});
    }
  }

  async close() {
    this.#closed = true;
    this.#spare = null;
    const browser = this.#browser;
    this.#browser = null;
    if (browser) await browser.close().catch(() => {});
    await this.#removeProfile();
  }

  // Runs `use(browser)`; when it fails because the browser died (a crash noticed only now), it
  // runs once more on a relaunched browser.
  async #withLiveBrowser(use) {
    const browser = await this.#browserOrLaunch();
    try {
      return await use(browser);
    } catch (error) {
      if (browser.connected || this.#closed) throw error;
      return use(await this.#browserOrLaunch());
    }
  }

  async #takeBlank(browser) {
    let ready = this.#spare;
    if (!ready || ready.browser !== browser) ready = this.#openBlank(browser);
    this.#spare = this.#openBlank(browser);
    return ready.opened;
  }

  #openBlank(browser) {
    const opened = (async () => {
      const context = await browser.createBrowserContext();
      try {
        return { context, page: await context.newPage() };
      } catch (error) {
        context.close().catch(() => {});
        throw error;
      }
    })();
    opened.catch(() => {});
    return { browser, opened };
  }

  async #browserOrLaunch() {
    if (this.#closed) throw new HttpError(503, "Renderer is shutting down");
    if (this.#browser && this.#browser.connected) return this.#browser;
    if (!this.#launching) {
      this.#launching = this.#launch().finally(() => {
        this.#launching = null;
      });
    }
    return this.#launching;
  }

  async #launch() {
    const dead = this.#browser;
    this.#browser = null;
    if (dead) dead.process()?.kill("SIGKILL");
    await this.#removeProfile();
    this.#profileDir = await fs.mkdtemp(path.join(os.tmpdir(), "quillon-renderer-"));
    try {
      this.#browser = await puppeteer.launch({
        executablePath: this.#chromiumPath,
        headless: true,
        userDataDir: this.#profileDir,
        defaultViewport: kViewport,
        args: launchArgs(),
        timeout: kLaunchTimeoutMs,
        handleSIGINT: false,
        handleSIGTERM: false,
        handleSIGHUP: false,
      });
    } catch (error) {
      await this.#removeProfile();
      throw new HttpError(503, `Chromium could not be started: ${error.message}`);
    }
    return this.#browser;
  }

  async #removeProfile() {
    const dir = this.#profileDir;
    this.#profileDir = null;
    if (dir) await fs.rm(dir, { recursive: true, force: true }).catch(() => {});
  }
}
