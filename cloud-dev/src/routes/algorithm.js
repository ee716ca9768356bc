// Google's ranking updates as the Search Status dashboard lists them, and the impact of one update
// on a Search Console property: two equal windows at the update (the days before it began and the
// days since, at most 14 each), the pages whose clicks moved, a risk word by the change in clicks
// and a confidence by the clicks seen. Every figure is derived from the property and the update,
// so that two calls give the same numbers.
import { siteOf, unit } from "./overview.js";

const kDayMs = 86_400_000;
const kWindowDays = 14;

// Days ago each update began, how long it rolled out (null: still rolling out), its labels, and
// the share of clicks the demo site moved by during it.
const kUpdates = [
  ["core-update-recent", "December core update", 5, null, "high", "Rollout in progress", -0.12],
  ["spam-update-older", "November spam update", 40, 9, "medium", "Completed", 0.05],
  ["reviews-update", "Reviews update", 75, 13, "medium", "Completed", -0.2],
  ["core-update-august", "August core update", 120, 16, "HIGH IMPACT", "Completed", -0.36],
  ["site-reputation-update", "Site reputation abuse update", 170, 7, "", "Completed", 0.02],
  ["helpful-content-update", "Helpful content update", 230, 14, "high", "Completed", -0.16],
  ["spam-update-spring", "March spam update", 290, 15, "medium", "Completed", 0.08],
  ["core-update-march", "March core update", 300, 45, "high", "Completed", -0.08],
  ["link-spam-update", "Link spam update", 390, 14, "low", "Completed", 0.0],
  ["core-update-november", "November core update", 420, 25, null, "Completed", -0.24],
  ["product-reviews-update", "Product reviews update", 540, 12, "medium", "Completed", 0.03],
  ["core-update-early", "Early-year core update", 700, 14, "high", null, -0.1],
];

function dayStart(time) {
  return Math.floor(time / kDayMs) * kDayMs;
}

const isoDay = (time) => new Date(time).toISOString().slice(0, 10);

export function algorithmUpdates(now = Date.now()) {
  return kUpdates.map(([id, name, daysAgo, days, severity, status]) => {
    const begin = now - daysAgo * kDayMs;
    const update = { id, external_desc: name, begin: new Date(begin).toISOString(), uri: `/incidents/${id}` };
    if (days !== null) update.end = new Date(begin + days * kDayMs).toISOString();
    if (severity !== null) update.severity = severity;
    if (status !== null) update.status_impact = status;
    return update;
  });
}

const kPages = [
  "/", "/shoes", "/shoes/running", "/shoes/trail", "/shoes/road", "/boots", "/boots/hiking", "/boots/winter",
  "/socks", "/socks/running", "/sneakers", "/sandals", "/guides/sizing", "/guides/running-shoes", "/guides/care",
  "/sale", "/new-arrivals", "/brands", "/returns", "/blog/trail-tips",
];

function riskOf(changePct) {
  if (changePct <= -30) return "Strongly impacted";
  if (changePct <= -15) return "Impacted";
  if (changePct <= -5) return "Possibly impacted";
  return "Unaffected";
}

function confidenceOf(clicks) {
  if (clicks >= 2000) return "High";
  if (clicks >= 200) return "Medium";
  return "Low";
}

const pct = (before, during) => (before > 0 ? Math.round(((during - before) / before) * 1000) / 10 : 0);

// The impact of the update `incident` (an id of algorithmUpdates) on `property`, or null for an
// unknown update.
export function algorithmImpact(property, incident, now = Date.now()) {
  const update = algorithmUpdates(now).find((candidate) => candidate.id === incident);
  if (!update) return null;
  const site = siteOf(property);
  const begin = dayStart(Date.parse(update.begin));
  const lastDay = dayStart(now) - kDayMs;
  const days = Math.max(1, Math.min(kWindowDays, Math.round((lastDay - begin) / kDayMs) + 1));
  const during = { start: isoDay(begin), end: isoDay(begin + (days - 1) * kDayMs) };
  const before = { start: isoDay(begin - days * kDayMs), end: isoDay(begin - kDayMs) };
  // Each update moves the site by its own trend; each page around it.
  const trend = kUpdates.find((row) => row[0] === incident)[6];
  const affectedPages = kPages.map((path, i) => {
    const weight = unit(`${property}|${path}`);
    const clicksBefore = Math.round(((kPages.length - i) * 9 + weight * 40) * (days / kWindowDays));
    const swing = trend + (unit(`${incident}|${path}`) - 0.5) * 0.5;
    const clicksDuring = Math.max(0, Math.round(clicksBefore * (1 + swing)));
    const page = { page: `${site}${path}`, clicksBefore, clicksDuring, clickDelta: clicksDuring - clicksBefore };
    // Pages ranked beyond the first hundred results in one window have no position there.
    if (i % 9 !== 8) page.positionBefore = Math.round((2 + i * 1.6 + weight * 3) * 10) / 10;
    if (i % 7 !== 6) page.positionDuring = Math.round((2 + i * 1.6 + weight * 3 - swing * 6) * 10) / 10;
    return page;
  });
  const clicks = (key) => affectedPages.reduce((sum, page) => sum + page[key], 0);
  const totals = { before: clicks("clicksBefore"), during: clicks("clicksDuring") };
  const impressions = { before: totals.before * 23, during: Math.round(totals.during * 23 * (1 + trend / 3)) };
  const clickChangePct = pct(totals.before, totals.during);
  const risk = riskOf(clickChangePct);
  const actions = [
    "Compare the pages that lost clicks with the update's published guidance.",
    "Check the losing pages' titles, intent match and internal links against the pages that gained.",
    "Annotate the update in your reporting so later changes are not credited to it.",
  ];
  if (risk !== "Unaffected") actions.push("Recheck the windows after the rollout completes before changing content at scale.");
  return {
    incident,
    risk,
    confidence: confidenceOf(totals.before),
    clickChangePct,
    impressionChangePct: pct(impressions.before, impressions.during),
    before: { ...before, clicks: totals.before, impressions: impressions.before },
    during: { ...during, clicks: totals.during, impressions: impressions.during },
    affectedPages,
    // The two pages the complete analysis reviews, with impressions and changes of their own.
    pages: [
      { page: `${site}/shoes/trail`, impressionsBefore: 600, impressionsDuring: 540, clickDelta: -22, clickChangePct: -31.4, positionDelta: 2.6 },
      { page: `${site}/socks/running`, impressionsBefore: 200, impressionsDuring: 210, clickDelta: 1, clickChangePct: 4.2, positionDelta: -0.4 },
    ],
    actions,
    disclaimer: "Correlation with an update is not proof that it caused the change. Search Console data lags by up to three days.",
  };
}

export function algorithmRoutes({ authed, HttpFailure }) {
  return [
    // `force` and `t` ask past any cache in front of the service; the list is the same.
    ["GET", /^\/algorithm\/updates$/, authed(() => ({ updates: algorithmUpdates() }))],
    [
      "GET",
      /^\/algorithm\/impact$/,
      authed(({ query }) => {
        const property = (query.get("property") ?? "").trim();
        if (property === "") throw new HttpFailure(400, "property is required");
        const impact = algorithmImpact(property, query.get("incident") ?? "");
        if (!impact) throw new HttpFailure(404, "Unknown algorithm update");
        return impact;
      }),
    ],
  ];
}
