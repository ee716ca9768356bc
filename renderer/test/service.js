// Starts the rendering service as its own process on a free port, as the core meets it.
import { spawn } from "node:child_process";
import { once } from "node:events";
import net from "node:net";
import { createInterface } from "node:readline";

const kMain = new URL("../src/main.js", import.meta.url);
const kStartTimeoutMs = 30_000;

export async function startService(env = {}) {
  const child = spawn(process.execPath, [kMain.pathname], {
    env: { ...process.env, PORT: "0", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
  let log = "";
  child.stderr.setEncoding("utf8");
  child.stderr.on("data", (text) => (log += text));
  const lines = createInterface({ input: child.stdout });
  let timer;
  const first = await Promise.race([
    once(lines, "line").then(([line]) => line),
    once(child, "exit").then(([code]) => { throw new Error(`service exited with ${code}: ${log}`); }),
    new Promise((_, reject) => {
      timer = setTimeout(() => reject(new Error(`service did not start: ${log}`)), kStartTimeoutMs);
    }),
  ]).finally(() => clearTimeout(timer));
  const match = /^renderer listening at (http:\/\/127\.0\.0\.1:\d+)$/.exec(first);
  if (!match) throw new Error(`unexpected first line: ${first}`);
  return {
    url: match[1],
    pid: child.pid,
    firstLine: first,
    log: () => log,
    stop: async () => {
      if (child.exitCode !== null) return;
      child.kill("SIGTERM");
      await once(child, "exit");
    },
  };
}

// POSTs a JSON body and returns { status, contentType, text, json }.
export async function postJson(url, body, headers = {}) {
  const response = await fetch(url, {
    method: "POST",
    headers: { "content-type": "application/json", ...headers },
    body: typeof body === "string" ? body : JSON.stringify(body),
  });
  const text = await response.text();
  let json = null;
  try {
    json = JSON.parse(text);
  } catch {
    json = null;
  }
  return { status: response.status, contentType: response.headers.get("content-type"), text, json };
}

// A loopback port that nothing listens on (it was free a moment ago).
export async function freePort() {
  const server = net.createServer();
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address();
  await new Promise((resolve) => server.close(resolve));
  return port;
}
