#!/usr/bin/env node
// Starts the cloud stand-in: `node src/main.js [--port N]` (or CLOUD_DEV_PORT); 0 picks a free
// port. The first line of standard output is the base URL once it listens.
import { startCloudDev } from "./server.js";

function portSetting(argv, env) {
  const index = argv.indexOf("--port");
  const text = index >= 0 ? argv[index + 1] : env.CLOUD_DEV_PORT;
  if (text === undefined) return 18090;
  const port = Number(text);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    console.error(`invalid port: ${text}`);
    process.exit(2);
  }
  return port;
}

const service = await startCloudDev({ port: portSetting(process.argv.slice(2), process.env) });
console.log(`Cloud stand-in serving at ${service.url}`);
const stop = () => service.close().then(() => process.exit(0));
process.on("SIGINT", stop);
process.on("SIGTERM", stop);
