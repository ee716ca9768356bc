// Starts the rendering service: launches Chromium, then listens on 127.0.0.1 and prints
// "renderer listening at http://127.0.0.1:PORT" as the first line of standard output.
import { BrowserHost } from "./browserHost.js";
import { readConfig } from "./config.js";
import { createRendererServer } from "./server.js";

function log(line) {
  process.stderr.write(`${new Date().toISOString()} ${line}\n`);
}

async function main() {
  const config = readConfig(process.env);
  const browserHost = new BrowserHost(config.chromiumPath);
  await browserHost.start();
  const server = createRendererServer(config, browserHost, log);

  let stopping = false;
  const stop = async () => {
    if (stopping) return;
    stopping = true;
    server.close();
    server.closeAllConnections();
    await browserHost.close();
    process.exit(0);
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);

  server.on("error", async (error) => {
    log(`cannot listen: ${error.message}`);
    await browserHost.close();
    process.exit(1);
  });
  server.listen(config.port, "127.0.0.1", () => {
    process.stdout.write(`renderer listening at http://127.0.0.1:${server.address().port}\n`);
  });
}

main().catch((error) => {
  log(`renderer could not start: ${error.message}`);
  process.exit(1);
});
