// Prints how long renders and PAC evaluations take against a loopback page: one at a time (as a
// crawl sends them) and several at once. Figures only; nothing is asserted.
import { BrowserHost } from "../src/browserHost.js";
import { renderPage } from "../src/renderPage.js";
import { resolvePac } from "../src/resolvePac.js";
import { startFixtureSite } from "../test/fixtureSite.js";

const kRounds = 8;

function summary(label, samples) {
  const sorted = [...samples].sort((a, b) => a - b);
  const median = sorted[Math.floor(sorted.length / 2)];
  console.log(`${label.padEnd(34)} median ${String(median).padStart(5)} ms   max ${String(sorted.at(-1)).padStart(5)} ms`);
}

async function timed(job) {
  const started = Date.now();
  await job();
  return Date.now() - started;
}

const site = await startFixtureSite();
const host = new BrowserHost(process.env.RENDERER_CHROMIUM || "/usr/bin/chromium");
const launch = await timed(() => host.start());
console.log(`browser launch                     ${launch} ms`);

const request = (path, extra = {}) => ({
  url: `${site.base}${path}`, userAgent: "Quillon/0.1", timeoutSeconds: 30, headers: {},
  extractionScript: null, screenshot: false, ...extra,
});
const render = (req) => renderPage(host, req, Date.now() + 30_000);

const cases = [
  ["render, sequential", () => render(request("/dom"))],
  ["render + extraction, sequential", () => render(request("/extract", { extractionScript: "return document.title;" }))],
  ["render + screenshot, sequential", () => render(request("/dom", { screenshot: true }))],
  ["PAC evaluation, sequential", () => resolvePac({ url: "http://a.example/", script: 'function FindProxyForURL(){return "DIRECT";}' }, 5000)],
];
for (const [label, job] of cases) {
  const samples = [];
  for (let i = 0; i < kRounds; i++) samples.push(await timed(job));
  summary(label, samples);
}
const batch = await timed(() => Promise.all(Array.from({ length: 4 }, () => render(request("/dom")))));
console.log(`4 renders at once                  ${batch} ms`);

await host.close();
await site.close();
