#!/usr/bin/env node
// Starts the cloud stand-in: `node src/main.js [--port N] [--sample-web-port N | --no-sample-web]`
// (or CLOUD_DEV_PORT and SAMPLE_WEB_PORT); 0 picks a free port. The first line of standard output
// is the base URL once it listens, the second the sample web's shop origin.
import { startCloudDev } from "./server.js";
import { Store } from "./store.js";

function portSetting(argv, flag, value, fallback) {
  const index = argv.indexOf(flag);
  const text = index >= 0 ? argv[index + 1] : value;
  if (text === undefined) return fallback;
  const port = Number(text);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`invalid port: ${text}`);
    process.exit(2);
  }
  return port;
}

// A run for people: the demo account's projects open with alerts, schedules, Autopilot queue
// entries and past runs already in place.
const store = new Store();
store.demoData = true;
const argv = process.argv.slice(2);
const service = await startCloudDev({
  store,
  port: portSetting(argv, "--port", process.env.CLOUD_DEV_PORT, 18090),
  sampleWeb: argv.includes("--no-sample-web") ? null : portSetting(argv, "--sample-web-port", process.env.SAMPLE_WEB_PORT, 18092),
});
console.log(`Cloud stand-in serving at ${service.url}`);
if (service.sampleWeb) console.log(`Sample web serving at ${service.sampleWeb.shopOrigin} (competitor sites on 127.0.0.2 to 127.0.0.9)`);
const stop = () => service.close().then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
