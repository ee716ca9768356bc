// The SEO Autopilot side of the stand-in: a scheduled run's proposals become queue entries and an
// evidence report, a person reviews each entry (an approval adds an editable review document to
// the content store), publishes an approved one as a CMS draft (which starts a refresh experiment
// and a 14-day measurement window) and measures it twice. Every other step is refused with 409
// and its reason. `store.demoData` seeds entries of every status, past runs and a report without
// a data block. The `/dev/...` routes are hooks for tests: they make a schedule or an entry due.
import { randomUUID } from "node:crypto";
import { feedsOf } from "./accountFeeds.js";
import { reportListOf } from "./reports.js";
import { addExperiment } from "./experiments.js";
import { addContentDocument } from "./content.js";

const kDayMs = 86_400_000;
const kMeasureWindowMs = 14 * kDayMs;
const isoDay = (time) => new Date(time).toISOString().slice(0, 10);

const states = new WeakMap();

function stateOf(store, user) {
  let own = states.get(user);
  if (!own) {
    own = { recommendations: [] };
    states.set(user, own);
    if (store.demoData) for (const project of user.projects) own.recommendations.push(...seededEntries(project));
  }
  return own;
}

const escapeHtml = (text) =>
  String(text).replace(/[&<>"']/g, (c) => ({ "&": "&amp;", "<": "&lt;", ">": "&gt;", '"': "&quot;", "'": "&#39;" })[c]);

// The findings of a run: one action group per kind of proposal.
function findingsOf(proposals) {
  const groups = [
    ["update", "Improve landing pages with verified demand", "High"],
    ["create", "Plan pages for verified queries without a landing page", "Medium"],
  ];
  return groups
    .map(([kind, title, impact], i) => {
      const members = proposals.filter((p) => p.kind === kind);
      return {
        id: `keyword-${kind}`,
        title,
        detail: `${members.length} Search Console ${members.length === 1 ? "query" : "queries"} in positions 5–30.`,
        impact,
        analyzer: "Keyword opportunities",
        urls: members.map((p) => p.targetURL || p.proposedURL).filter(Boolean),
        confidence: "High",
        effort: kind === "update" ? "Medium" : "High",
        priority: i + 1,
        evidence: members.map((p) => (Array.isArray(p.evidence) ? p.evidence[0] : "")).filter(Boolean),
      };
    })
    .filter((finding) => finding.urls.length > 0 || finding.evidence.length > 0);
}

// An Autopilot report document: readable HTML with its data in a JSON block, "<" escaped inside.
export function autopilotReportContent(title, data) {
  const json = JSON.stringify(data).replace(/</g, "\\u003c");
  const items = data.findings.map((f) => `<li><strong>${escapeHtml(f.title)}</strong> — ${escapeHtml(f.detail)}</li>`).join("");
  return (
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title></head>` +
    `<body><h1>${escapeHtml(title)}</h1><ol>${items}</ol>` +
    `<script id="autopilot-data" type="application/json">${json}</script></body></html>`
  );
}

function entryOf(projectId, proposal, at) {
  const text = (value) => (typeof value === "string" ? value : "");
  return {
    id: randomUUID(),
    projectId,
    status: "pending",
    kind: proposal.kind === "update" ? "update" : "create",
    family: text(proposal.family),
    query: text(proposal.query),
    title: text(proposal.title),
    rationale: text(proposal.rationale),
    evidence: Array.isArray(proposal.evidence) ? proposal.evidence.map(String) : [],
    metrics: proposal.metrics && typeof proposal.metrics === "object" ? proposal.metrics : {},
    targetUrl: text(proposal.targetURL),
    proposedUrl: text(proposal.proposedURL),
    draftBody: text(proposal.draftBody),
    createdAt: new Date(at).toISOString(),
  };
}

function seededEntries(project) {
  const site = String(project.domain || "https://demo-shop.example").replace(/\/+$/, "");
  const now = Date.now();
  const proposal = (kind, family, query, path, position, impressions) => ({
    kind,
    family,
    query,
    targetURL: kind === "update" ? `${site}${path}` : "",
    proposedURL: kind === "create" ? `${site}${path}` : "",
    title: kind === "update" ? `Improve ${site}${path}` : `Create a data-backed ${family} page for “${query}”`,
    rationale:
      kind === "update"
        ? "This verified query already has demand in positions 5–30. Improve the preferred landing page instead of creating a competing URL."
        : "The query has verified impressions in positions 5–30 but no matching crawled landing page. Create only when first-party measurements make the page independently useful.",
    evidence: [
      `Google Search Console: average position ${position.toFixed(1)}, ${impressions} impressions, ${Math.round(impressions * 0.03)} clicks, 3.0% CTR`,
      kind === "update"
        ? "Latest local crawl: HTTP 200, 812 words, 6 observed inlinks, Indexable"
        : "No matching crawled landing page was found; verify the inventory and search intent before creating a URL.",
    ],
    metrics: { clicks: Math.round(impressions * 0.03), impressions, ctr: 0.03, position },
  });
  const rows = [
    ["pending", proposal("update", "guide", "trail running shoes", "/shoes/trail", 8.4, 610)],
    ["pending", proposal("create", "comparison", "trail vs road shoes", "/comparison/trail-vs-road-shoes/", 14.2, 280)],
    ["approved", proposal("update", "guide", "waterproof hiking boots", "/boots/hiking", 11.6, 430)],
    ["rejected", proposal("create", "guide", "shoe cleaning tips", "/guides/shoe-cleaning-tips/", 24.9, 95)],
    ["published-draft", proposal("update", "guide", "best socks for running", "/socks/running", 9.1, 350)],
    ["measured", proposal("update", "guide", "shoe size guide", "/guides/sizing", 6.3, 720)],
  ];
  return rows.map(([status, p], i) => {
    const entry = { ...entryOf(project.id, p, now - (i + 1) * kDayMs), status };
    if (status === "published-draft") {
      entry.experimentId = randomUUID();
      entry.followUpAt = new Date(now - kDayMs).toISOString();
    }
    if (status === "measured") {
      entry.experimentId = randomUUID();
      entry.outcome = { clicks: 41, impressions: 760 };
      entry.outcomes = [entry.outcome, { clicks: 48, impressions: 790 }];
    }
    return entry;
  });
}

function seedReports(store) {
  const reports = reportListOf(store);
  for (const user of store.users.values()) {
    if (user.email !== "demo@quillon.test") continue;
    for (const project of user.projects) {
      const entries = seededEntries(project);
      for (const [daysAgo, proposals] of [[14, entries.slice(3)], [7, entries.slice(0, 3)]]) {
        const at = Date.now() - daysAgo * kDayMs;
        const name = `SEO Autopilot cron — ${isoDay(at)}`;
        const data = { projectId: project.id, generatedAt: new Date(at).toISOString(), findings: findingsOf(proposals.map((e) => ({ ...e, targetURL: e.targetUrl, proposedURL: e.proposedUrl }))) };
        reports.push({ id: randomUUID(), projectId: project.id, name, status: "completed", createdAt: new Date(at).toISOString(), content: autopilotReportContent(name, data) });
      }
      const at = Date.now() - 2 * kDayMs;
      reports.push({
        id: randomUUID(),
        projectId: project.id,
        name: `SEO Autopilot — ${new Date(at).toLocaleString("en-GB")}`,
        status: "completed",
        createdAt: new Date(at).toISOString(),
        content: "<!doctype html><html><body><h1>Complete SEO Analysis</h1><p>Saved by a scheduled audit.</p></body></html>",
      });
    }
  }
}

// Two schedules of the demo account that are not due for days: a weekly crawl and a 30-day review.
function seedSchedules(store) {
  const user = store.users.get("demo@quillon.test");
  const project = user?.projects[0];
  if (!project) return;
  const own = feedsOf(user);
  const at = (days) => new Date(Date.now() + days * kDayMs).toISOString();
  const schedule = (name, action, cadence, config, nextIn, lastAgo) => ({
    id: String(own.nextSchedule++),
    projectId: project.id,
    name,
    cadence,
    action,
    config,
    enabled: true,
    nextRun: at(nextIn),
    lastRun: at(-lastAgo),
    runs: [at(-lastAgo)],
  });
  own.schedules.push(
    schedule("Weekly shop crawl", "crawl", "weekly", { limit: 500, renderMode: "static" }, 3, 4),
    schedule("GSC/GA4 performance review", "performance-review", "30-days", {}, 12, 18),
  );
}

export function autopilotRoutes({ authed, projectOf, HttpFailure, store }) {
  if (store.demoData) {
    seedReports(store);
    seedSchedules(store);
  }
  const reports = reportListOf(store);
  const entryOf409 = (user, id) => {
    const entry = stateOf(store, user).recommendations.find((candidate) => candidate.id === id);
    if (!entry || !user.projects.some((p) => p.id === entry.projectId)) throw new HttpFailure(404, "Recommendation not found");
    return entry;
  };
  const entryRoute = (suffix, handler) => [
    "POST",
    new RegExp(`^/autopilot/recommendations/([^/]+)/${suffix}$`),
    authed((ctx) => handler({ ...ctx, entry: entryOf409(ctx.user, decodeURIComponent(ctx.match[1])) })),
  ];
  return [
    [
      "POST",
      /^\/autopilot\/runs$/,
      authed(({ user, body }) => {
        const project = projectOf(user, String(body.projectId ?? ""));
        if (!Array.isArray(body.recommendations)) throw new HttpFailure(400, "recommendations must be a list");
        const now = Date.now();
        const entries = body.recommendations.map((proposal) => entryOf(project.id, proposal ?? {}, now));
        stateOf(store, user).recommendations.unshift(...entries);
        const name = `SEO Autopilot cron — ${isoDay(now)}`;
        const data = {
          projectId: project.id,
          gscProperty: String(body.gscProperty ?? ""),
          windowStart: String(body.windowStart ?? ""),
          windowEnd: String(body.windowEnd ?? ""),
          generatedAt: new Date(now).toISOString(),
          findings: findingsOf(body.recommendations.filter((p) => p && typeof p === "object")),
        };
        const report = { id: randomUUID(), projectId: project.id, name, status: "completed", createdAt: data.generatedAt, content: autopilotReportContent(name, data) };
        reports.push(report);
        return { reportId: report.id, recommendations: entries.length };
      }),
    ],
    [
      "GET",
      /^\/autopilot\/recommendations$/,
      authed(({ user, query }) => {
        const project = projectOf(user, query.get("projectId") ?? "");
        return stateOf(store, user).recommendations.filter((entry) => entry.projectId === project.id);
      }),
    ],
    entryRoute("review", ({ user, body, entry }) => {
      if (entry.status !== "pending") throw new HttpFailure(409, `Only pending recommendations can be reviewed; this one is ${entry.status}`);
      if (body.decision !== "approve" && body.decision !== "reject") throw new HttpFailure(400, "decision must be approve or reject");
      entry.review = { decision: body.decision, note: typeof body.note === "string" ? body.note : "", at: new Date().toISOString() };
      if (body.decision === "reject") {
        entry.status = "rejected";
        return entry;
      }
      entry.status = "approved";
      const document = addContentDocument(user, {
        projectId: entry.projectId,
        recommendationId: entry.id,
        title: entry.title,
        url: entry.targetUrl || entry.proposedUrl,
        stage: "review",
        body: entry.draftBody,
        status: "review",
      });
      entry.contentId = document.id;
      return entry;
    }),
    entryRoute("publish", ({ user, entry }) => {
      if (entry.status !== "approved") throw new HttpFailure(409, `Only approved recommendations can be published; this one is ${entry.status}`);
      const now = Date.now();
      const settings = user.settings ?? {};
      const experiment = addExperiment(
        user,
        entry.projectId,
        {
          url: entry.targetUrl || entry.proposedUrl,
          property: settings.gscProperty ?? "",
          ga4Property: settings.ga4Property ?? "",
          releaseDate: isoDay(now),
          note: `Autopilot draft: ${entry.title}`,
        },
        HttpFailure,
      );
      entry.status = "published-draft";
      entry.publishedAt = new Date(now).toISOString();
      entry.experimentId = experiment.id;
      entry.followUpAt = new Date(now + kMeasureWindowMs).toISOString();
      return entry;
    }),
    entryRoute("measure", ({ body, entry }) => {
      if (entry.status !== "published-draft" || !entry.experimentId || !entry.followUpAt) {
        throw new HttpFailure(409, `Only published drafts can be measured; this one is ${entry.status}`);
      }
      if (Date.parse(entry.followUpAt) > Date.now()) throw new HttpFailure(409, `The measurement window ends at ${entry.followUpAt}`);
      if (!body.outcome || typeof body.outcome !== "object") throw new HttpFailure(400, "outcome must be an object");
      entry.outcomes = [...(entry.outcomes ?? []), body.outcome];
      entry.outcome = body.outcome;
      if (entry.outcomes.length >= 2) {
        entry.status = "measured";
        delete entry.followUpAt;
      } else {
        entry.followUpAt = new Date(Date.now() + kMeasureWindowMs).toISOString();
      }
      return entry;
    }),
    [
      "GET",
      /^\/autopilot\/measurements$/,
      authed(({ user, query }) => {
        const project = projectOf(user, query.get("projectId") ?? "");
        return {
          configured: true,
          evidence: {
            source: `${project.name} fitting-room panel`,
            sampleSize: 1280,
            periodStart: isoDay(Date.now() - 92 * kDayMs),
            periodEnd: isoDay(Date.now() - 2 * kDayMs),
            metrics: { medianFitScore: 4.6, returnRatePercent: 7.8 },
          },
        };
      }),
    ],
    [
      "POST",
      /^\/dev\/schedules\/([^/]+)\/due$/,
      authed(({ user, match }) => {
        const schedule = feedsOf(user).schedules.find((s) => s.id === decodeURIComponent(match[1]));
        if (!schedule) throw new HttpFailure(404, "Schedule not found");
        schedule.nextRun = new Date(Date.now() - 1000).toISOString();
        return schedule;
      }),
    ],
    [
      "POST",
      /^\/dev\/autopilot\/recommendations\/([^/]+)\/due$/,
      authed(({ user, match }) => {
        const entry = entryOf409(user, decodeURIComponent(match[1]));
        if (!entry.followUpAt) throw new HttpFailure(409, "This recommendation has no measurement window");
        entry.followUpAt = new Date(Date.now() - 1000).toISOString();
        return entry;
      }),
    ],
  ];
}


