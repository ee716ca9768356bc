// Content refresh experiments of the stand-in, kept per account for one run: a page updated on a
// release date, its Search Console baseline over the 28 days before the release, and a post-release
// measurement. Every figure is derived from the page address and the dates, so one page always
// measures the same. Each project starts with one experiment on its sizing guide.
import { randomUUID } from "node:crypto";
import { unit } from "./overview.js";

const kDayMs = 86_400_000;
const kBaselineDays = 28;

const round1 = (value) => Math.round(value * 10) / 10;
const isoDay = (time) => new Date(time).toISOString().slice(0, 10);

// The page's Search Console totals over the 28 days before the release: one row per day.
export function baselineOf(url, releaseDate) {
  const release = Date.parse(`${releaseDate}T00:00:00Z`);
  let clicks = 0;
  let impressions = 0;
  let weightedPosition = 0;
  for (let day = 1; day <= kBaselineDays; day += 1) {
    const date = isoDay(release - day * kDayMs);
    const shown = Math.round(30 + 50 * unit(`${url}|${date}|impressions`));
    clicks += Math.round(shown * (0.02 + unit(`${url}|${date}|clicks`) / 20));
    impressions += shown;
    weightedPosition += shown * (6 + 8 * unit(`${url}|${date}|position`));
  }
  return { clicks, impressions, position: round1(weightedPosition / impressions), ctr: clicks / impressions };
}

function analyticsBaselineOf(url, releaseDate) {
  const sessions = Math.round(400 + 300 * unit(`${url}|${releaseDate}|sessions`));
  return { sessions, engagedSessions: Math.round(sessions * 0.6), conversions: Math.round(sessions * 0.025) };
}

// The fixed change a measurement finds for a page: from -20% to +40% clicks.
export function measuredChangeOf(url) {
  return Math.round((unit(`${url}|change`) * 0.6 - 0.2) * 100) / 100;
}

function measured(experiment) {
  const change = measuredChangeOf(experiment.url);
  const { baseline } = experiment;
  const clicks = Math.round(baseline.clicks * (1 + change));
  const impressions = Math.round(baseline.impressions * (1 + change / 2));
  experiment.latest = {
    clicks,
    impressions,
    position: round1(Math.max(1, baseline.position - change * 3)),
    ctr: impressions > 0 ? clicks / impressions : 0,
  };
  if (experiment.ga4Baseline) {
    const g = experiment.ga4Baseline;
    experiment.ga4Latest = {
      sessions: Math.round(g.sessions * (1 + change / 2)),
      engagedSessions: Math.round(g.engagedSessions * (1 + change / 2)),
      conversions: Math.round(g.conversions * (1 + change)),
    };
  }
  experiment.lastMeasured = new Date().toISOString();
  return experiment;
}

const kDateShape = /^\d{4}-\d{2}-\d{2}$/;

export function validReleaseDate(text) {
  if (typeof text !== "string" || !kDateShape.test(text)) return false;
  const time = Date.parse(`${text}T00:00:00Z`);
  return Number.isFinite(time) && isoDay(time) === text;
}

function isWebAddress(text) {
  try {
    const url = new URL(String(text ?? ""));
    return url.protocol === "http:" || url.protocol === "https:";
  } catch {
    return false;
  }
}

const lists = new WeakMap();

// The experiments of one account, each project seeded with its sizing-guide refresh.
export function experimentsOf(user) {
  let own = lists.get(user);
  if (!own) {
    own = [];
    for (const project of user.projects) {
      const site = String(project.domain || "https://demo-shop.example").replace(/\/+$/, "");
      const experiment = newExperiment(project.id, {
        url: `${site}/guides/sizing`,
        property: "sc-domain:demo-shop.example",
        ga4Property: "properties/424242",
        releaseDate: "2026-01-15",
        note: "Added a fit finder and measured size charts",
      });
      own.push(measured(experiment));
    }
    lists.set(user, own);
  }
  return own;
}

function newExperiment(projectId, { url, property, ga4Property, releaseDate, note }) {
  const baseline = baselineOf(url, releaseDate);
  const experiment = {
    id: randomUUID(),
    projectId,
    url,
    property,
    ga4Property,
    releaseDate,
    note,
    baseline,
    latest: { ...baseline },
    createdAt: new Date().toISOString(),
  };
  if (ga4Property) {
    experiment.ga4Baseline = analyticsBaselineOf(url, releaseDate);
    experiment.ga4Latest = { ...experiment.ga4Baseline };
  }
  return experiment;
}

// Records an experiment for a project of the account; fails with the reason as `HttpFailure`.
export function addExperiment(user, projectId, fields, HttpFailure) {
  const url = String(fields.url ?? "").trim();
  if (!isWebAddress(url)) throw new HttpFailure(400, "The page URL must be an http or https address");
  if (!validReleaseDate(fields.releaseDate)) throw new HttpFailure(400, "The release date must be a date (yyyy-mm-dd)");
  const experiment = newExperiment(projectId, {
    url,
    property: String(fields.property ?? ""),
    ga4Property: String(fields.ga4Property ?? ""),
    releaseDate: fields.releaseDate,
    note: typeof fields.note === "string" ? fields.note.trim() : "",
  });
  experimentsOf(user).unshift(experiment);
  return experiment;
}

export function measureExperiment(user, id, HttpFailure) {
  const experiment = experimentsOf(user).find((candidate) => candidate.id === id);
  if (!experiment) throw new HttpFailure(404, "Experiment not found");
  return measured(experiment);
}

export function experimentsRoutes({ authed, projectOf, HttpFailure }) {
  return [
    [
      "GET",
      /^\/experiments$/,
      authed(({ user, query }) => {
        const id = query.get("projectId") ?? "";
        if (id === "") return [];
        const project = projectOf(user, id);
        return experimentsOf(user).filter((experiment) => experiment.projectId === project.id);
      }),
    ],
    [
      "POST",
      /^\/experiments$/,
      authed(({ user, body }) => {
        const project = projectOf(user, String(body.projectId ?? ""));
        return addExperiment(user, project.id, body, HttpFailure);
      }),
    ],
    [
      "POST",
      /^\/experiments\/([^/]+)\/measure$/,
      authed(({ user, match }) => measureExperiment(user, decodeURIComponent(match[1]), HttpFailure)),
    ],
    [
      "DELETE",
      /^\/experiments\/([^/]+)$/,
      authed(({ user, match }) => {
        const own = experimentsOf(user);
        const at = own.findIndex((candidate) => candidate.id === decodeURIComponent(match[1]));
        if (at < 0) throw new HttpFailure(404, "Experiment not found");
        own.splice(at, 1);
        return undefined;
      }),
    ],
  ];
}
