// One deterministic Search Console and GA4 data set over the sample shop's catalogue, for any
// property: the landing pages lie on the property's origin, and every number is derived from the
// property, the query and the page, so two calls for one property answer the same.
import { CATALOGUE } from "./catalogue.js";

// A small deterministic number in [0, 1) for a text (FNV-1a, then scaled).
export function unit(text) {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash / 4294967296;
}

const round1 = (value) => Math.round(value * 10) / 10 || 0;

// The origin a property's landing pages live on: a domain property on https, a URL-prefix
// property on its own scheme, host and port.
export function originOfProperty(property) {
  const text = String(property ?? "").trim();
  const domain = text.replace(/^sc-domain:/i, "");
  if (domain !== text) return `https://${domain.replace(/\/+$/, "") || "demo-shop.example"}`;
  try {
    return new URL(/^[a-z][a-z0-9+.-]*:\/\//i.test(text) ? text : `https://${text}`).origin;
  } catch {
    return "https://demo-shop.example";
  }
}

const kVariants = {
  home: ["netwise", "netwise shop", "netwise routers", "netwise discount code", "buy networking gear online"],
  category: ["best {t}", "buy {t}", "{t} sale", "cheap {t}", "{t} for home"],
  product: ["{t} price", "{t} review", "buy {t}", "{t} specs", "{t} deal"],
  pricing: ["{t} cost", "how much is {t}", "{t} plans", "{t} quote", "{t} near me"],
  tool: ["speed test", "wifi speed test", "check internet speed", "internet speed checker", "test my internet"],
  guide: ["what is {t}", "how to improve {t}", "{t} guide", "{t} tips", "best {t} settings"],
  blog: ["{t} explained", "{t} comparison", "is {t} worth it", "{t} for gaming", "{t} at home"],
  support: ["netwise warranty", "netwise support phone", "netwise returns", "netwise login", "netwise order status"],
};

// Queries answered by more than one page of the catalogue (beyond the two internet-speed guides,
// which share every query of their topic).
const kSharedQueries = [
  ["wifi 7 router", ["/products/be9300-wifi-7-router", "/blog/wifi-6-vs-wifi-7"]],
  ["reduce ping", ["/guides/ping", "/blog/reduce-ping-gaming"]],
  ["mesh wifi", ["/mesh", "/guides/mesh-vs-extender", "/products/mesh-3-pack"]],
  ["fiber internet", ["/guides/fiber-internet", "/blog/fiber-vs-cable"]],
  ["wifi extender", ["/extenders", "/products/plug-in-extender"]],
  ["latency", ["/guides/latency", "/blog/latency-vs-bandwidth"]],
];

function intentOf(kind, query) {
  if (kind === "home" || kind === "support") return "Navigational";
  if (kind === "tool") return "Tool";
  if (kind === "guide" || kind === "blog") return /\bbuy\b|\bprice\b/.test(query) ? "Commercial" : "Informational";
  if (kind === "pricing" || /\b(buy|price|deal|sale|cheap|cost)\b/.test(query)) return "Transactional";
  return "Commercial";
}

// The query/page pairs: each page's topic and five variants, then the shared queries.
function queryPages() {
  const pairs = [];
  for (const page of CATALOGUE) {
    const queries = [page.topic, ...kVariants[page.kind].map((variant) => variant.replace("{t}", page.topic))];
    for (const query of queries) pairs.push({ query, page });
  }
  for (const [query, paths] of kSharedQueries) {
    for (const path of paths) pairs.push({ query, page: CATALOGUE.find((entry) => entry.path === path) });
  }
  const seen = new Set();
  return pairs.filter(({ query, page }) => {
    const key = `${query}|${page.path}`;
    if (seen.has(key)) return false;
    seen.add(key);
    return true;
  });
}

// The click-through rate a result at this position earns on average.
export function benchmarkCtr(position) {
  const kTop = [0.3, 0.16, 0.1, 0.075, 0.055, 0.042, 0.033, 0.027, 0.022, 0.019];
  if (position < 1) return kTop[0];
  if (position <= 10) return kTop[Math.round(position) - 1] ?? kTop[9];
  if (position <= 20) return 0.012;
  if (position <= 50) return 0.005;
  return 0.002;
}

// Search Console query/page rows: positions 1 to 80, impressions 10 to 20,000, CTR falling with
// the position. Each row also carries what the report derives from it.
export function demoSearchRows(property) {
  const origin = originOfProperty(property);
  return queryPages().map(({ query, page }, index) => {
    const seed = `${query}|${page.path}`;
    const head = query === page.topic ? 1.6 : 1;
    // Brand and support searches find the shop near the top.
    const spread = page.kind === "home" || page.kind === "support" ? 5 : 79;
    const position = round1(Math.min(80, 1 + spread * unit(`pos|${seed}`) ** 1.7));
    const impressions = Math.min(20_000, Math.round(10 + 19_990 * Math.min(1, head * unit(`imp|${seed}`) ** 2.6)));
    const benchmark = benchmarkCtr(position);
    const clicks = Math.round(impressions * Math.min(0.6, benchmark * (0.3 + unit(`ctr|${seed}`) * 1.1)));
    const ctr = impressions > 0 ? clicks / impressions : 0;
    return {
      index,
      kind: page.kind,
      path: page.path,
      intent: intentOf(page.kind, query),
      ctrGap: round1((benchmark - ctr) * 100),
      gsc: { keys: [query, `${origin}${page.path}`], clicks, impressions, ctr, position },
    };
  });
}

// GA4 landing-page values of a page, or an empty object for the few pages GA4 has not matched.
function ga4Metric(ga4Property, path, clicks) {
  if (unit(`ga4|${path}`) < 0.12) return {};
  const sessions = Math.round(clicks * (1.1 + unit(`sessions|${ga4Property}|${path}`)) + 3);
  const engagedSessions = Math.round(sessions * (0.45 + unit(`engaged|${path}`) * 0.4));
  const conversions = Math.round(engagedSessions * unit(`conv|${path}`) * 0.08);
  return { sessions, engagedSessions, conversions };
}

function actionOf(position, ctrGap) {
  if (position <= 3) return "Protect the ranking and refresh the snippet";
  if (position <= 10) return ctrGap > 0 ? "Rewrite the title and description" : "Strengthen intent coverage";
  if (position <= 20) return "Expand the content and add internal links";
  if (position <= 50) return "Rework the page for the search intent";
  return "Build supporting content";
}

function scoreOf(position, impressions, ctrGap, conversions) {
  const demand = (Math.log10(Math.max(1, impressions)) / Math.log10(20_000)) * 40;
  const reach = position >= 4 && position <= 20 ? 30 : position <= 3 ? 8 : position <= 50 ? 15 : 5;
  const snippet = Math.min(20, Math.max(0, ctrGap) * 2);
  const value = Math.min(10, (conversions ?? 0) * 2);
  return Math.max(0, Math.min(100, Math.round(demand + reach + snippet + value)));
}

// The research report for a property: rows, segment counts, cannibalization and the GA4 join.
export function researchReport(property, ga4Property = "") {
  const rows = demoSearchRows(property);
  const withGa4 = ga4Property !== "";
  const opportunities = rows.map(({ gsc, intent, ctrGap, path }) => {
    const [query, page] = gsc.keys;
    const metric = withGa4 ? ga4Metric(ga4Property, path, gsc.clicks) : undefined;
    return {
      query,
      page,
      intent,
      clicks: gsc.clicks,
      impressions: gsc.impressions,
      ctr: gsc.ctr,
      position: gsc.position,
      ctrGap,
      ...(metric ? { metric } : {}),
      score: scoreOf(gsc.position, gsc.impressions, ctrGap, metric?.conversions),
      action: actionOf(gsc.position, ctrGap),
    };
  });
  const inRange = (row, min, max) => row.position >= min && row.position <= max;
  const segments = {
    top10: opportunities.filter((row) => inRange(row, 4, 10)).length,
    quickWins: opportunities.filter((row) => inRange(row, 11, 20)).length,
    build: opportunities.filter((row) => inRange(row, 21, 50)).length,
    lowCtr: opportunities.filter((row) => row.impressions >= 50 && row.ctrGap > 0).length,
  };
  const byQuery = new Map();
  for (const row of opportunities) {
    if (!byQuery.has(row.query)) byQuery.set(row.query, []);
    byQuery.get(row.query).push(row);
  }
  const cannibalizationRows = [...byQuery.entries()]
    .filter(([, group]) => group.length > 1)
    .map(([query, group]) => ({
      query,
      pages: group.map((row) => row.page),
      impressions: group.reduce((sum, row) => sum + row.impressions, 0),
      clicks: group.reduce((sum, row) => sum + row.clicks, 0),
      bestPosition: Math.min(...group.map((row) => row.position)),
      recommendation:
        group.length > 2
          ? "Pick one page to own the query and link the others to it"
          : "Check whether both pages serve the same intent before merging or redirecting",
    }));
  return {
    gscRows: rows.map((row) => row.gsc),
    rows: opportunities,
    segments,
    trackedKeywordCount: byQuery.size,
    cannibalizationRows,
    ga4Available: withGa4,
  };
}

// The Search Console query/page rows of the data set, or those of the 28 days before: somewhat
// fewer impressions, slightly lower places, and a few queries not seen yet.
export function sampleSearchConsoleRows(property, previous = false) {
  const rows = demoSearchRows(property).map((row) => row.gsc);
  if (!previous) return rows;
  return rows
    .filter((row) => unit(`new|${row.keys.join("|")}`) >= 0.08)
    .map((row) => {
      const impressions = Math.max(10, Math.round(row.impressions * 0.85));
      const clicks = Math.min(impressions, Math.round(row.clicks * 0.8));
      return { ...row, impressions, clicks, ctr: clicks / impressions, position: round1(Math.min(80, row.position + 1.2)) };
    });
}
