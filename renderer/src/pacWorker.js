// Evaluates one proxy auto-config script inside QuickJS, on a worker thread of its own so that a
// runaway script can neither block the service's event loop nor outlive its deadline. The script
// sees only the standard PAC helper functions: no require, process, fetch or any other host object.
import os from "node:os";
import { parentPort, workerData } from "node:worker_threads";
import { createPacResolver } from "pac-resolver";
import { getQuickJS } from "@tootallnate/quickjs-emscripten";

const kMemoryLimitBytes = 32 * 1024 * 1024;
const kStackLimitBytes = 512 * 1024;

// The machine's first non-loopback IPv4 address, read from the local interfaces. (The library's
// own helper opens a connection to a public DNS server to learn it.)
function myIpAddress() {
  for (const addresses of Object.values(os.networkInterfaces())) {
    for (const address of addresses ?? []) {
      if (address.family === "IPv4" && !address.internal) return address.address;
    }
  }
  return "127.0.0.1";
}

// alert() output of a script is dropped: the service's log is no place for it.
function alert() {}

// The deadline runs from the moment QuickJS is ready, so that a slow worker start never eats the
// script's own time.
async function evaluate({ script, url, timeoutMs }) {
  const quickjs = await getQuickJS();
  parentPort.postMessage({ started: true });
  const deadline = Date.now() + timeoutMs;
  const runtime = quickjs.newRuntime({
    interruptHandler: () => Date.now() > deadline,
    memoryLimitBytes: kMemoryLimitBytes,
    maxStackSizeBytes: kStackLimitBytes,
  });
  const engine = { newContext: () => runtime.newContext() };
  const findProxyForUrl = createPacResolver(engine, script, { sandbox: { myIpAddress, alert } });
  return findProxyForUrl(url);
}

function describe(error) {
  if (error && typeof error === "object") {
    const name = typeof error.name === "string" ? error.name : "Error";
    const message = typeof error.message === "string" ? error.message : String(error);
    return { name, message };
  }
  return { name: "Error", message: String(error) };
}

evaluate(workerData).then(
  (result) => parentPort.postMessage({ ok: true, result }),
  (error) => parentPort.postMessage({ ok: false, error: describe(error) }),
);
