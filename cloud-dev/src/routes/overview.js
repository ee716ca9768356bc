// The stand-in's search evidence for the Overview and the complete analysis: Search Console query
// and page rows of two periods, 28 days of Search Console and GA4 daily rows, AI content
// opportunities and tracked phrases. Every reply is derived from the property name only,
// so that two calls for one property give the same numbers.

import { contentOpportunitiesFromEvidence } from "../demo/contentOpportunities.js";
import { sampleSearchConsoleRows } from "../demo/searchData.js";
import { writeForTask } from "../contentWriter.js";

const kDayMs = 86_400_000;

// A small deterministic number in [0, 1) for a text (FNV-1a, then scaled).
export function unit(text) {
  let hash = 2166136261;
  for (let i = 0; i < text.length; i += 1) {
    hash ^= text.charCodeAt(i);
    hash = Math.imul(hash, 16777619) >>> 0;
  }
  return hash / 4294967296;
}

const kQueries = [
  ["running shoes", "/shoes/running"],
  ["trail running shoes", "/shoes/trail"],
  ["waterproof hiking boots", "/boots/hiking"],
  ["shoe size guide", "/guides/sizing"],
  ["best socks for running", "/socks/running"],
  ["buy sneakers online", "/sneakers"],
];
// One query served by two pages, in two letter cases.
const kSharedQuery = ["Running Shoes", "/guides/running-shoes"];

export function siteOf(property) {
  const host = String(property ?? "").replace(/^sc-domain:/, "").replace(/^https?:\/\//, "").replace(/\/+$/, "");
  return `https://${host || "demo-shop.example"}`;
}

// Query and page rows of the current period, or of the one before it (slightly weaker).
export function gscQueryRows(property, previous = false) {
  const site = siteOf(property);
  const rows = [...kQueries, kSharedQuery].map(([query, path], i) => {
    const base = unit(`${property}|${query}|${path}`);
    const impressions = Math.round((previous ? 0.8 : 1) * (400 - i * 45) * (0.75 + base / 2));
    const clicks = Math.round(impressions * (0.02 + base / 25));
    const position = Math.round((3 + i * 2.5 + base * 4 + (previous ? 1.5 : 0)) * 10) / 10;
    return { keys: [query, `${site}${path}`], clicks, impressions, ctr: impressions > 0 ? clicks / impressions : 0, position };
  });
  // The previous period has not seen the last plain query yet: it reads "New".
  return previous ? rows.filter((row) => row.keys[0] !== kQueries[5][0]) : rows;
}

function isoDay(time) {
  return new Date(time).toISOString().slice(0, 10);
}

// 28 days of Search Console (keys [date]) or GA4 (dimension and metric values) rows, oldest first.
export function googleDailyRows(service, property, now = Date.now()) {
  const today = Math.floor(now / kDayMs) * kDayMs;
  const rows = [];
  for (let day = 27; day >= 0; day -= 1) {
    const date = isoDay(today - day * kDayMs);
    const wave = 1 + 0.25 * Math.sin((27 - day) / 3) + unit(`${property}|${date}`) * 0.2;
    if (service === "gsc") {
      const impressions = Math.round(900 * wave);
      rows.push({ keys: [date], clicks: Math.round(impressions * 0.045), impressions, ctr: 0.045, position: Math.round((9 - wave * 2) * 10) / 10 });
    } else {
      const sessions = Math.round(320 * wave);
      rows.push({
        dimensionValues: [{ value: date.replace(/-/g, "") }],
        metricValues: [{ value: String(sessions) }, { value: String(Math.round(sessions * 0.62)) }, { value: String(Math.round(sessions * 0.03)) }],
      });
    }
  }
  return rows;
}

export function contentOpportunities(domain) {
  const site = String(domain ?? "").replace(/\/+$/, "") || "https://demo-shop.example";
  const base = {
    confidence: "Medium",
    effort: "Medium",
    acceptanceCriteria: ["One page owns the intent"],
    measurementPlan: ["Clicks and position over 28 days"],
    evidence: ["Search Console query and page rows"],
  };
  return {
    opportunities: [
      { ...base, category: "cannibalization", title: "Consolidate the running shoes pages", impact: "High", targetUrl: `${site}/shoes/running`, rootCause: "Two pages answer one query", primaryKeyword: "running shoes" },
      { ...base, category: "cannibalization", title: "Consolidate the running shoes pages", impact: "High", targetUrl: `${site}/guides/running-shoes` },
      { ...base, category: "new-page", title: "Publish a trail shoe buying guide", impact: "Medium", proposedUrl: `${site}/guides/trail-shoes`, questions: ["How should trail shoes fit?"] },
    ],
  };
}

export const AI_PHRASES = [
  "1. running shoes for flat feet",
  "2) trail running shoes women",
  "- waterproof hiking boots men",
  "* best running socks",
  "5. shoe size conversion chart",
  "6) sneakers sale",
  "- cushioned running shoes",
  "8. hiking boots break in",
].join("\n");

// `authed` adds the bearer check; `projectOf` finds a project of the user or fails with 404.
export function overviewRoutes({ authed, projectOf, HttpFailure, store }) {
  const property = (query) => {
    const value = (query.get("property") ?? "").trim();
    if (value === "") throw new HttpFailure(400, "property is required");
    return value;
  };
  return [
    ["GET", /^\/keywords\/gsc$/, authed(({ query }) => {
      const previous = query.get("period") === "previous";
      // The sample shop's property answers from the sample shop's data set.
      if (store?.sampleShopProperty && property(query) === store.sampleShopProperty) {
        return { rows: sampleSearchConsoleRows(property(query), previous) };
      }
      return { rows: gscQueryRows(property(query), previous) };
    })],
    [
      "GET",
      /^\/integrations\/google\/data$/,
      authed(({ query }) => {
        const service = query.get("service");
        if (service !== "gsc" && service !== "ga4") throw new HttpFailure(400, "Unknown Google service");
        return { rows: googleDailyRows(service, property(query)) };
      }),
    ],
    [
      "POST",
      /^\/ai\/content-opportunities$/,
      authed(({ user, body }) => {
        // Without a project the request is the Keyword Research view's, grounded in its evidence.
        if (body.projectId === undefined) return contentOpportunitiesFromEvidence(body, HttpFailure);
        projectOf(user, String(body.projectId ?? ""));
        return contentOpportunities(body.domain);
      }),
    ],
    [
      "POST",
      /^\/ai\/generate$/,
      authed(({ body }) => {
        if (typeof body.task !== "string" || body.task.trim() === "") throw new HttpFailure(400, "task is required");
        if (typeof body.topic !== "string" || body.topic.trim() === "") throw new HttpFailure(400, "topic is required");
        return { content: writeForTask(body.task, body.topic, body.context) ?? AI_PHRASES };
      }),
    ],
  ];
}
