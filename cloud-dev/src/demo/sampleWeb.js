// The sample web: the sample shop as a crawlable site on 127.0.0.1 and eight fictional
// competitor sites on 127.0.0.2 to 127.0.0.9, all on one port, so that search results can be
// fetched and the shop crawled on one machine (Linux routes all of 127.0.0.0/8 to loopback, so
// each address is a host of its own). Every page is made from its path, so it never changes.
//
// The shop goes by the name SHOP_HOST, a name under "localhost" that the application's HTTP
// client resolves to 127.0.0.1 itself: a project's website must be a domain name, not an address.
import http from "node:http";
import { CATALOGUE } from "./catalogue.js";
import { unit } from "./searchData.js";

export const SHOP_HOST = "sample-shop.localhost";

export const COMPETITORS = [
  { address: "127.0.0.2", name: "RouterLab" },
  { address: "127.0.0.3", name: "WifiWise" },
  { address: "127.0.0.4", name: "FiberFacts" },
  { address: "127.0.0.5", name: "PingPoint" },
  { address: "127.0.0.6", name: "MeshMasters" },
  { address: "127.0.0.7", name: "NetGuru" },
  { address: "127.0.0.8", name: "SpeedScout" },
  { address: "127.0.0.9", name: "HomeLinkHub" },
];

// The topics the search results and the competitor pages are about, each with the words its
// pages keep returning to.
export const TOPICS = {
  wifi: ["router", "channel", "bandwidth", "interference", "coverage", "frequency", "signal", "wireless"],
  fiber: ["optical", "provider", "installation", "symmetric", "gigabit", "outage", "technician", "upload"],
  latency: ["delay", "milliseconds", "jitter", "packet", "routing", "gaming", "server", "buffer"],
  ping: ["milliseconds", "gaming", "server", "jitter", "packet", "console", "lag", "connection"],
  router: ["firmware", "antenna", "wireless", "ports", "security", "bandwidth", "setup", "coverage"],
  mesh: ["satellite", "coverage", "backhaul", "nodes", "roaming", "wireless", "placement", "signal"],
  speed: ["download", "upload", "megabits", "bandwidth", "provider", "streaming", "results", "connection"],
  ethernet: ["cable", "category", "shielding", "gigabit", "switch", "ports", "wiring", "connection"],
};
const kTopicNames = Object.keys(TOPICS);
const kSections = ["blog", "guides", "learn", "tools", "pricing", "products"];
const kFiller = ["home", "network", "better", "quick", "simple", "complete", "modern", "reliable", "family", "office", "every", "without"];

const title = (text) => text.replace(/(^|\s)\S/g, (letter) => letter.toUpperCase());
const escape = (text) => String(text).replace(/[&<>"]/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;" })[c]);

// The topic of a text: the first topic term it holds, "speed" standing for "speed" and "speeds".
export function topicOf(text) {
  for (const word of String(text).toLowerCase().split(/[^a-z0-9]+/)) {
    const stem = word.replace(/s$/, "");
    if (TOPICS[stem]) return stem;
    if (stem === "wi") return "wifi";
  }
  return null;
}

// The competitor pages on a topic: three per site, under sections chosen by the site and topic.
export function competitorPaths(topic) {
  return COMPETITORS.map((site, siteIndex) => {
    const pages = [];
    for (let i = 0; i < 3; i += 1) {
      const section = kSections[Math.floor(unit(`${site.name}|${topic}|${i}`) * kSections.length)];
      const extra = kFiller[Math.floor(unit(`${topic}|${siteIndex}|${i}|filler`) * kFiller.length)];
      const word = TOPICS[topic][(siteIndex + i * 3) % TOPICS[topic].length];
      pages.push({ site, path: `/${section}/${extra}-${topic}-${word}` });
    }
    return pages;
  }).flat();
}

// The shop's pages on a topic, from their path and title.
export function shopPathsOn(topic) {
  return CATALOGUE.filter((page) => topicOf(`${page.path} ${page.title} ${page.topic}`) === topic || page.topic.includes(topic)).map((page) => page.path);
}

function paragraph(seed, topic, words) {
  const vocabulary = [topic, ...TOPICS[topic], ...kFiller];
  const out = [];
  for (let i = 0; i < words; i += 1) out.push(vocabulary[Math.floor(unit(`${seed}|w${i}`) * vocabulary.length)]);
  return out.join(" ");
}

// A competitor page made from its path: title and H1 on the topic, 4 to 12 H2/H3 headings, 500
// to 2,500 words, JSON-LD on about half, 20 to 120 links.
export function competitorPage(site, path) {
  const slug = path.split("/").filter(Boolean).pop() ?? "home";
  const topic = topicOf(slug) ?? "wifi";
  const heading = title(slug.replace(/-/g, " "));
  const seed = `${site.address}${path}`;
  const headingCount = 4 + Math.floor(unit(`${seed}|h`) * 9);
  const wordCount = 500 + Math.floor(unit(`${seed}|words`) * 2001);
  const linkCount = 20 + Math.floor(unit(`${seed}|links`) * 101);
  const jsonLd = unit(`${seed}|schema`) < 0.5;
  const related = competitorPaths(topic).filter((page) => page.site === site).map((page) => page.path);
  const sections = [];
  let words = 0;
  for (let i = 0; i < headingCount; i += 1) {
    const tag = i % 3 === 2 ? "h3" : "h2";
    const subject = TOPICS[topic][(i + slug.length) % TOPICS[topic].length];
    const share = i === headingCount - 1 ? wordCount - words : Math.floor(wordCount / headingCount);
    words += share;
    sections.push(`<${tag}>${escape(title(`${topic} ${subject}`))}</${tag}>\n<p>${paragraph(`${seed}|${i}`, topic, share)}</p>`);
  }
  const links = [];
  for (let i = 0; i < linkCount; i += 1) {
    const target = i < related.length ? related[i] : `/${kSections[i % kSections.length]}/${kFiller[i % kFiller.length]}-${topic}-${i}`;
    links.push(`<a href="${target}">${escape(title(target.split("/").pop().replace(/-/g, " ")))}</a>`);
  }
  const schema = jsonLd
    ? `<script type="application/ld+json">${JSON.stringify({ "@context": "https://schema.org", "@type": "Article", headline: heading, publisher: site.name })}</script>`
    : "";
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escape(heading)} | ${escape(site.name)}</title>
<meta name="description" content="${escape(`${heading}: what ${site.name} recommends for your home network.`)}">${schema}</head>
<body><header><nav>${links.slice(0, 8).join(" ")}</nav></header><main><h1>${escape(heading)}</h1>
${sections.join("\n")}
</main><footer>${links.slice(8).join(" ")}</footer></body></html>`;
}

const kDescriptions = {
  home: "Routers, mesh systems, modems and cables for a fast, reliable home network, with setup guides.",
  category: "Compare our range by speed, coverage and price, with free delivery and expert advice.",
  product: "Specifications, price, delivery and what is in the box, with setup help from our team.",
  pricing: "Clear prices for installation, support and business plans, with no hidden fees.",
  tool: "Measure your download, upload and ping in seconds, then see what the figures mean.",
  guide: "A practical guide from the Netwise team, step by step and without jargon.",
  blog: "Notes from the Netwise team on getting more from your home network.",
  support: "Warranty, returns, order status and how to reach our support team.",
};

// Pages that only the sitemap names: no page of the shop links to them.
export const SITEMAP_ONLY = ["/pricing/business", "/guides/fiber-installation"];

function shopLinks(page) {
  const linkable = (path) => !SITEMAP_ONLY.includes(path);
  const categories = CATALOGUE.filter((entry) => entry.kind === "category").map((entry) => entry.path);
  const nav = ["/", ...categories, "/pricing", "/tools/speed-test", "/guides/wifi-setup", "/support"];
  const extra = [];
  if (page.kind === "home") extra.push(...CATALOGUE.filter((entry) => entry.kind === "guide").map((entry) => entry.path));
  if (page.kind === "category") {
    const word = page.topic.split(" ").pop().replace(/s$/, "");
    extra.push(...CATALOGUE.filter((entry) => entry.kind === "product" && entry.topic.includes(word)).map((entry) => entry.path));
  }
  if (page.kind === "category" && page.path === "/routers") extra.push(...CATALOGUE.filter((entry) => entry.kind === "product").map((entry) => entry.path));
  // Blog posts point at guides only: the related posts never link each other.
  if (page.kind === "blog") extra.push(...CATALOGUE.filter((entry) => entry.kind === "guide").slice(0, 4).map((entry) => entry.path));
  if (page.kind === "guide") extra.push(...CATALOGUE.filter((entry) => entry.kind === "blog").map((entry) => entry.path));
  return [...new Set([...nav, ...extra])].filter(linkable).filter((path) => path !== page.path);
}

export function shopPage(page, origin) {
  const topic = topicOf(`${page.topic} ${page.title}`) ?? "wifi";
  const links = shopLinks(page)
    .map((path) => `<a href="${path}">${escape(CATALOGUE.find((entry) => entry.path === path)?.title ?? path)}</a>`)
    .join("\n");
  const headings = TOPICS[topic].slice(0, 4).map((word, i) => `<h2>${escape(title(`${page.topic} ${word}`))}</h2><p>${paragraph(`${page.path}|${i}`, topic, 90)}</p>`);
  return `<!doctype html><html lang="en"><head><meta charset="utf-8"><meta name="viewport" content="width=device-width">
<title>${escape(page.title)} | Netwise</title><meta name="description" content="${escape(`${page.title}. ${kDescriptions[page.kind]}`)}">
<link rel="canonical" href="${origin}${page.path}"></head>
<body><header><nav>${links}</nav></header><main><h1>${escape(page.title)}</h1>${headings.join("\n")}</main></body></html>`;
}

function sitemap(origin) {
  const urls = CATALOGUE.map((page) => `<url><loc>${origin}${page.path}</loc></url>`).join("");
  return `<?xml version="1.0" encoding="UTF-8"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">${urls}</urlset>`;
}

// The shop's agent-readable files: an llms.txt index, no full index, a pricing page too short to
// use, and a knowledge-index README that has moved.
function agentReadableFile(path, origin) {
  if (path === "/llms.txt") {
    const pages = CATALOGUE.slice(0, 6).map((page) => `- [${page.title}](${origin}${page.path})`).join("\n");
    return { status: 200, body: `# Sample Shop\n\n> Home networking gear, installation and support.\n\n## Important pages\n${pages}\n` };
  }
  if (path === "/pricing.md") return { status: 200, body: "Pricing: tbd" };
  if (path === "/okf/README.md") return { status: 301, body: "", location: "/okf/index.md" };
  if (path === "/okf/index.md") {
    return { status: 200, body: "---\ntitle: Sample Shop\ntype: website-knowledge-index\n---\n\n# Sample Shop knowledge index\n" };
  }
  return null;
}

function answer(req, res, port) {
  const address = req.socket.localAddress?.replace(/^::ffff:/, "") ?? "";
  const path = new URL(req.url ?? "/", "http://x").pathname;
  const origin = `http://${address === "127.0.0.1" ? SHOP_HOST : address}:${port}`;
  const reply = (status, type, body) => {
    res.writeHead(status, { "Content-Type": type, "Content-Length": Buffer.byteLength(body) });
    res.end(req.method === "HEAD" ? undefined : body);
  };
  if (path === "/robots.txt") return reply(200, "text/plain", `User-agent: *\nAllow: /\nSitemap: ${origin}/sitemap.xml\n`);
  if (address === "127.0.0.1") {
    if (path === "/sitemap.xml") return reply(200, "application/xml", sitemap(origin));
    const agentFile = agentReadableFile(path, origin);
    if (agentFile) {
      if (agentFile.location) res.setHeader("Location", agentFile.location);
      return reply(agentFile.status, "text/plain; charset=utf-8", agentFile.body);
    }
    const page = CATALOGUE.find((entry) => entry.path === path);
    if (page) return reply(200, "text/html; charset=utf-8", shopPage(page, origin));
    return reply(404, "text/html; charset=utf-8", "<!doctype html><title>Not found</title><h1>Not found</h1>");
  }
  const site = COMPETITORS.find((entry) => entry.address === address);
  if (site && path !== "/") return reply(200, "text/html; charset=utf-8", competitorPage(site, path));
  if (site) return reply(200, "text/html; charset=utf-8", competitorPage(site, "/blog/home-wifi-guide"));
  return reply(404, "text/plain", "not found");
}

// Starts the nine listeners on one port (0 picks a free one). Resolves to { port, shopOrigin (by
// its name), shopAddress (the same site by its address, for clients that resolve names through
// the system), close() } once all listen.
export async function startSampleWeb(port = 18092) {
  const servers = [];
  const listen = (address, wanted) =>
    new Promise((resolve, reject) => {
      const server = http.createServer((req, res) => answer(req, res, actual));
      server.once("error", reject);
      server.listen(wanted, address, () => resolve(server));
    });
  let actual = port;
  try {
    const first = await listen("127.0.0.1", port);
    actual = first.address().port;
    servers.push(first);
    for (const site of COMPETITORS) servers.push(await listen(site.address, actual));
  } catch (error) {
    for (const server of servers) server.close();
    throw error;
  }
  return {
    port: actual,
    shopOrigin: `http://${SHOP_HOST}:${actual}`,
    shopAddress: `http://127.0.0.1:${actual}`,
    competitorOrigin: (index) => `http://${COMPETITORS[index].address}:${actual}`,
    close: () =>
      Promise.all(
        servers.map(
          (server) =>
            new Promise((done) => {
              server.closeAllConnections?.();
              server.close(() => done());
            }),
        ),
      ),
  };
}

// The search results for a query: the URL pool of its topic (competitor pages and the shop's
// pages on it) ordered by a score shared by the topic and nudged by the query, country, language
// and device, so that related phrases share most of their top 10 and unrelated ones almost none.
export function sampleResults(query, { country = "us", language = "en", device = "desktop" } = {}, web) {
  const topic = topicOf(query) ?? kTopicNames[Math.floor(unit(query.toLowerCase()) * kTopicNames.length)];
  const pool = [
    ...competitorPaths(topic).map(({ site, path }) => ({ url: `http://${site.address}:${web.port}${path}`, host: site.address, site: site.name, path, shop: false })),
    ...shopPathsOn(topic).map((path) => ({ url: `${web.shopOrigin}${path}`, host: SHOP_HOST, site: "Netwise", path, shop: true })),
  ];
  const nudge = `${query.toLowerCase().trim()}|${country}|${language}|${device}`;
  // Scored by host and path, not by the URL: the port differs from run to run, the order must not.
  const score = (entry) => unit(`${topic}|${entry.host}${entry.path}`) + (entry.shop ? 0.1 : 0) + 0.7 * unit(`${nudge}|${entry.host}${entry.path}`);
  return pool
    .map((entry) => ({ ...entry, score: score(entry) }))
    .sort((a, b) => b.score - a.score)
    .map((entry, index) => ({
      position: index + 1,
      title: `${title(entry.path.split("/").pop().replace(/-/g, " "))} | ${entry.site}`,
      link: entry.url,
      snippet: `${entry.site} on ${topic}: ${TOPICS[topic].slice(0, 3).join(", ")} and what they mean for ${query.trim()}.`,
    }));
}
