// POST /resolve-pac: evaluates a proxy auto-config script for one URL and returns what its
// FindProxyForURL gave. The script runs in QuickJS on a worker thread of its own, never in the
// service's own JavaScript context; the worker is ended at the deadline whatever the script does.
import { Worker } from "node:worker_threads";
import { HttpError } from "./httpError.js";

const kWorkerUrl = new URL("./pacWorker.js", import.meta.url);
// Time the worker gets past the script's deadline to report the interruption itself.
const kGraceMs = 500;
// Loading QuickJS into a fresh worker is quick on an idle machine; this bounds a stalled one.
const kWorkerStartMs = 15_000;
const kWorkerLimits = { maxOldGenerationSizeMb: 64, maxYoungGenerationSizeMb: 16 };

function seconds(ms) {
  const value = ms / 1000;
  return `${value} second${value === 1 ? "" : "s"}`;
}

function failure(error, timeoutMs) {
  if (error.name === "InternalError" && error.message === "interrupted") {
    return new HttpError(422, `PAC script did not finish within ${seconds(timeoutMs)}`);
  }
  if (error.name === "ReferenceError" && error.message === "'FindProxyForURL' is not defined") {
    return new HttpError(422, "PAC script does not define FindProxyForURL");
  }
  return new HttpError(422, `PAC script failed: ${error.name}: ${error.message}`);
}

function runWorker(request, timeoutMs) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(kWorkerUrl, {
      workerData: { script: request.script, url: request.url, timeoutMs },
      resourceLimits: kWorkerLimits,
      stdout: true,
      stderr: true,
    });
    let timer = null;
    const arm = (ms, error) => {
      clearTimeout(timer);
      timer = setTimeout(() => finish(() => reject(error)), ms);
    };
    const finish = (settle) => {
      clearTimeout(timer);
      worker.removeAllListeners();
      worker.on("error", () => {});
      worker.terminate().catch(() => {});
      settle();
    };
    arm(kWorkerStartMs, new HttpError(503, "PAC evaluator did not start in time"));
    worker.on("message", (reply) => {
      if (reply.started) {
        arm(timeoutMs + kGraceMs, new HttpError(422, `PAC script did not finish within ${seconds(timeoutMs)}`));
        return;
      }
      finish(() => (reply.ok ? resolve(reply.result) : reject(failure(reply.error, timeoutMs))));
    });
    worker.once("error", (error) => finish(() => reject(new HttpError(500, `PAC evaluation failed: ${error.message}`))));
    worker.once("exit", (code) => finish(() => reject(new HttpError(500, `PAC evaluation stopped (exit code ${code})`))));
  });
}

// { result } with the script's answer, which must be text.
export async function resolvePac(request, timeoutMs) {
  const result = await runWorker(request, timeoutMs);
  if (typeof result !== "string") {
    throw new HttpError(422, `FindProxyForURL returned ${result === null ? "null" : typeof result}, not text`);
  }
  return { result };
}
