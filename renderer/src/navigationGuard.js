// Keeps a session capture's browser out of the machine's own network: once the caller's login
// page has been requested, every further main-frame navigation (a redirect, a form post, a
// script's location change, a "navigate" action) must lead to a public address. A public login
// page therefore cannot steer the browser to a loopback, private or link-local service. The check
// resolves the host itself and judges every address it resolves to; ALLOW_PRIVATE_OUTBOUND set
// to "true" when the service starts turns it off.
import dns from "node:dns/promises";
import net from "node:net";
import { HttpError } from "./httpError.js";

const kRefusedText = "Private, local and special-use destinations are not allowed";

const kBlocked = new net.BlockList();
for (const [prefix, bits] of [
  ["0.0.0.0", 8], ["10.0.0.0", 8], ["100.64.0.0", 10], ["127.0.0.0", 8], ["169.254.0.0", 16],
  ["172.16.0.0", 12], ["192.0.0.0", 24], ["192.0.2.0", 24], ["192.88.99.0", 24],
  ["192.168.0.0", 16], ["198.18.0.0", 15], ["198.51.100.0", 24], ["203.0.113.0", 24],
  ["224.0.0.0", 4], ["240.0.0.0", 4],
]) {
  kBlocked.addSubnet(prefix, bits, "ipv4");
}
for (const [prefix, bits] of [
  ["::", 128], ["::1", 128], ["100::", 64], ["2001::", 23], ["2001:db8::", 32], ["fc00::", 7],
  ["fe80::", 10], ["fec0::", 10], ["ff00::", 8],
]) {
  kBlocked.addSubnet(prefix, bits, "ipv6");
}

// The IPv4 address an IPv6 address delivers to (IPv4-mapped, IPv4-compatible, NAT64, 6to4).
function embeddedIpv4(address) {
  const groups = expandIpv6(address);
  if (!groups) return null;
  const v4 = (hi, lo) => [hi >> 8, hi & 255, lo >> 8, lo & 255].join(".");
  const zeros = (from, to) => groups.slice(from, to).every((g) => g === 0);
  if (zeros(0, 5) && (groups[5] === 0xffff || groups[5] === 0)) return v4(groups[6], groups[7]);
  if (groups[0] === 0x64 && groups[1] === 0xff9b && zeros(2, 6)) return v4(groups[6], groups[7]);
  if (groups[0] === 0x2002) return v4(groups[1], groups[2]);
  return null;
}

function expandIpv6(address) {
  let text = address.toLowerCase();
  const dotted = /(\d+\.\d+\.\d+\.\d+)$/.exec(text);
  if (dotted) {
    const parts = dotted[1].split(".").map(Number);
    text = text.slice(0, -dotted[1].length) +
      `${((parts[0] << 8) | parts[1]).toString(16)}:${((parts[2] << 8) | parts[3]).toString(16)}`;
  }
  const [head, tail] = text.includes("::") ? text.split("::") : [text, null];
  const left = head ? head.split(":") : [];
  const right = tail ? tail.split(":") : [];
  const missing = 8 - left.length - right.length;
  if (tail === null ? left.length !== 8 : missing < 0) return null;
  const groups = [...left, ...Array(tail === null ? 0 : missing).fill("0"), ...right].map((g) => parseInt(g, 16));
  return groups.every((g) => Number.isInteger(g) && g >= 0 && g <= 0xffff) ? groups : null;
}

// True when the address (IPv4 or IPv6 text) is globally reachable.
export function isPublicAddress(address) {
  const family = net.isIP(address);
  if (family === 4) return !kBlocked.check(address, "ipv4");
  if (family !== 6) return false;
  const v4 = embeddedIpv4(address);
  if (v4 !== null) return isPublicAddress(v4);
  return !kBlocked.check(address, "ipv6");
}

// Null when the URL leads to public addresses only; otherwise why not.
export async function destinationRefusal(urlText) {
  let url;
  try {
    url = new URL(urlText);
  } catch {
    return "the address does not parse";
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return "only http and https pages may be opened";
  const host = url.hostname.startsWith("[") ? url.hostname.slice(1, -1) : url.hostname;
  let addresses;
  try {
    addresses = net.isIP(host) ? [host] : (await dns.lookup(host, { all: true, verbatim: true })).map((a) => a.address);
  } catch {
    return null;  // the browser will fail to resolve it as well
  }
  return addresses.every(isPublicAddress) ? null : kRefusedText;
}

// Watches the page's main-frame navigations after the first one. `refused` rejects with a 403
// naming the refused origin (never its path or query, which may carry tokens) as soon as one
// was stopped; `refusal()` gives that error, or null while none was stopped.
export async function guardNavigations(page, allowPrivate) {
  let reject;
  let stopped = null;
  const refused = new Promise((_, no) => {
    reject = no;
  });
  refused.catch(() => {});
  const guard = { refused, refusal: () => stopped };
  if (allowPrivate) return guard;
  let first = true;
  await page.setRequestInterception(true);
  page.on("request", async (request) => {
    if (request.isInterceptResolutionHandled()) return;
    const mainFrame = request.isNavigationRequest() && request.frame() === page.mainFrame();
    const trusted = !mainFrame || (first && request.redirectChain().length === 0);
    if (mainFrame) first = false;
    const reason = trusted ? null : await destinationRefusal(request.url());
    if (reason === null) {
      request.continue().catch(() => {});
      return;
    }
    request.abort("blockedbyclient").catch(() => {});
    let origin = request.url();
    try {
      origin = new URL(request.url()).origin;
    } catch {
      // keep the text as it is
    }
    stopped ??= new HttpError(403, `Navigation to ${origin} was refused: ${reason}`);
    reject(stopped);
  });
  return guard;
}
