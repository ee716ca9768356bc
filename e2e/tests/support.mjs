// What the browser tests of the real binary share: the binary started in serve mode with the
// test's own environment, stopped again, and Debian's Chromium kept off the network.
import { spawn } from "node:child_process";
import { createInterface } from "node:readline";
import { chromium } from "playwright-core";

const bin = process.env.QUILLON_BIN;
if (!bin) throw new Error("QUILLON_BIN must name the quillon executable");

// Starts `quillon --serve --port 0` without a display, with `env` over this process's
// environment. Answers the process at once, and `serving`, which resolves once the binary has
// printed its serving line, to its URL (with the trailing slash), origin and port.
export function startQuillon(env = {}) {
  const full = { ...process.env, ...env };
  delete full.DISPLAY;
  delete full.WAYLAND_DISPLAY;
  const app = spawn(bin, ["--serve", "--port", "0"], { env: full, stdio: ["ignore", "pipe", "inherit"] });
  const serving = new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error("no serving line within 30 s")), 30_000);
    app.once("exit", (code) => reject(new Error(`quillon exited with ${code}`)));
    createInterface({ input: app.stdout }).once("line", (line) => {
      clearTimeout(timer);
      const match = /^Quillon serving at (http:\/\/127\.0\.0\.1:(\d+))\/$/.exec(line);
      if (!match) return reject(new Error(`unexpected first line: ${line}`));
      resolve({ url: `${match[1]}/`, origin: match[1], port: Number(match[2]) });
    });
  });
  return { app, serving };
}

// Stops a started binary with SIGTERM (its close-request path) and waits until it has exited.
export async function stopQuillon(app) {
  if (!app || app.exitCode !== null || app.signalCode !== null) return;
  const exited = new Promise((resolve) => app.once("exit", resolve));
  app.kill("SIGTERM");
  await exited;
}

// Debian's Chromium, headless, with the profile folder `profileDir` of the test's own and the
// switches that keep it off the network; `options` (a viewport, say) go to playwright as given.
export function launchChromium(profileDir, options = {}) {
  return chromium.launchPersistentContext(profileDir, {
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
    ],
    ...options,
  });
}

// A command sent from the served page itself, as the front end sends it (with the page's token
// unless `withToken` is false). Resolves to the reply's status and its JSON body.
export function pageCommand(page, name, args, withToken = true) {
  return page.evaluate(
    async ({ name, args, withToken }) => {
      const token = document.querySelector('meta[name="quillon-ipc-token"]').content;
      const headers = { "Content-Type": "application/json" };
      if (withToken) headers["X-Quillon-Token"] = token;
      const response = await fetch(`/ipc/${encodeURIComponent(name)}`, {
        method: "POST",
        headers,
        body: JSON.stringify(args),
      });
      return { status: response.status, body: await response.json() };
    },
    { name, args, withToken },
  );
}
