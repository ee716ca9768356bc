// The account's own feeds of the stand-in: help-centre content and support messages, per-account
// notifications, and per-account schedules. Each account starts with three unread notifications
// (a link into the application, an http and an https link) and no schedules.
import { randomUUID } from "node:crypto";
import { HELP_CENTER_CONTENT } from "../helpCenter.js";

const kDay = 86_400_000;
export const SCHEDULE_CADENCES = {
  hourly: 3_600_000,
  daily: kDay,
  weekly: 7 * kDay,
  monthly: 30 * kDay,
  "7-days": 7 * kDay,
  "30-days": 30 * kDay,
  "90-days": 90 * kDay,
};
const kActions = ["crawl", "seo-autopilot", "report", "performance-review", "content-refresh", "publishing-review"];

const feeds = new WeakMap();

function seededNotifications() {
  const at = (minutesAgo) => new Date(Date.now() - minutesAgo * 60_000).toISOString();
  return [
    { id: "n-crawl", title: "Weekly crawl report ready", message: "The report for Demo Shop is ready to review.", kind: "success", createdAt: at(12), readAt: "", actionUrl: "app:Reports" },
    { id: "n-release", title: "Release notes", message: "See what changed in this release.", kind: "info", createdAt: at(90), readAt: "", actionUrl: "https://quillon.example/releases" },
    { id: "n-legacy", title: "Legacy status page", message: "The old status page is no longer maintained.", kind: "warning", createdAt: at(600), readAt: "", actionUrl: "http://status.quillon.example/" },
  ];
}

// The feeds of one account, created on first use.
export function feedsOf(user) {
  let own = feeds.get(user);
  if (!own) {
    own = { notifications: seededNotifications(), schedules: [], nextSchedule: 1, supportMessages: [] };
    feeds.set(user, own);
  }
  return own;
}

// The next run after a recorded one: moved by the cadence until it lies after `now`, so that runs
// missed while the application was closed are not all made up at once.
export function nextRunAfter(nextRun, cadence, now = Date.now()) {
  const step = SCHEDULE_CADENCES[cadence] ?? SCHEDULE_CADENCES.daily;
  let at = Date.parse(nextRun);
  if (!Number.isFinite(at)) at = now;
  do at += step;
  while (at <= now);
  return new Date(at).toISOString();
}

function text(value) {
  return typeof value === "string" ? value.trim() : "";
}

// Routes in the server's table form; `authed` wraps a handler with the bearer check and
// `HttpFailure` is the error with a status.
export function accountFeedRoutes({ authed, HttpFailure, store }) {
  const notificationOf = (user, id) => {
    const found = feedsOf(user).notifications.find((n) => n.id === id);
    if (!found) throw new HttpFailure(404, "Notification not found");
    return found;
  };
  const scheduleOf = (user, id) => {
    const found = feedsOf(user).schedules.find((s) => s.id === id);
    if (!found) throw new HttpFailure(404, "Schedule not found");
    return found;
  };
  return [
    ["GET", /^\/help-center$/, authed(() => HELP_CENTER_CONTENT)],
    [
      "POST",
      /^\/support\/contact$/,
      authed(({ user, body }) => {
        const subject = text(body.subject);
        const message = text(body.message);
        if (subject.length < 3) throw new HttpFailure(400, "Subject must have at least 3 characters.");
        if (message.length < 10) throw new HttpFailure(400, "Message must have at least 10 characters.");
        if (subject.length > 140 || message.length > 5000) throw new HttpFailure(400, "Support message is too long.");
        const sent = { id: randomUUID(), subject, message, email: user.email, sentAt: new Date().toISOString() };
        feedsOf(user).supportMessages.push(sent);
        return { ok: true, id: sent.id };
      }),
    ],
    [
      "GET",
      /^\/notifications$/,
      authed(({ user }) => {
        if (store.notificationsOffered === false) throw new HttpFailure(404, "Not found");
        return feedsOf(user).notifications;
      }),
    ],
    [
      "POST",
      /^\/notifications\/read-all$/,
      authed(({ user }) => {
        const now = new Date().toISOString();
        for (const n of feedsOf(user).notifications) if (!n.readAt) n.readAt = now;
        return { ok: true };
      }),
    ],
    ["DELETE", /^\/notifications$/, authed(({ user }) => void (feedsOf(user).notifications = []))],
    [
      "POST",
      /^\/notifications\/([^/]+)\/read$/,
      authed(({ user, match }) => {
        const n = notificationOf(user, decodeURIComponent(match[1]));
        if (!n.readAt) n.readAt = new Date().toISOString();
        return n;
      }),
    ],
    [
      "DELETE",
      /^\/notifications\/([^/]+)$/,
      authed(({ user, match }) => {
        const n = notificationOf(user, decodeURIComponent(match[1]));
        const own = feedsOf(user);
        own.notifications = own.notifications.filter((other) => other !== n);
        return undefined;
      }),
    ],
    ["GET", /^\/schedules$/, authed(({ user }) => feedsOf(user).schedules)],
    [
      "POST",
      /^\/schedules$/,
      authed(({ user, body }) => {
        const project = user.projects.find((p) => String(p.id) === String(body.projectId ?? ""));
        if (!project) throw new HttpFailure(404, "Project not found");
        const action = text(body.action);
        if (!kActions.includes(action)) throw new HttpFailure(400, "Unknown schedule action");
        const cadence = text(body.cadence) || "weekly";
        if (!Object.hasOwn(SCHEDULE_CADENCES, cadence)) throw new HttpFailure(400, "Unknown schedule cadence");
        // The switch of a test: the next create fails as an unavailable service would.
        if (store.failScheduleCreate) throw new HttpFailure(503, "Schedules are temporarily unavailable");
        // A new schedule first runs one cadence from now, unless the caller names the time.
        const nextRun =
          body.nextRun === undefined ? new Date(Date.now() + SCHEDULE_CADENCES[cadence]).toISOString() : String(body.nextRun);
        if (!Number.isFinite(Date.parse(nextRun))) throw new HttpFailure(400, "Next run must be a date");
        const own = feedsOf(user);
        const schedule = {
          id: String(own.nextSchedule++),
          projectId: project.id,
          name: text(body.name) || `${action} schedule`,
          cadence,
          action,
          config: body.config && typeof body.config === "object" ? body.config : null,
          enabled: body.enabled !== false,
          nextRun,
          lastRun: null,
          runs: [],
        };
        if (schedule.config === null) delete schedule.config;
        own.schedules.push(schedule);
        return schedule;
      }),
    ],
    [
      "DELETE",
      /^\/schedules\/([^/]+)$/,
      authed(({ user, match }) => {
        const schedule = scheduleOf(user, decodeURIComponent(match[1]));
        const own = feedsOf(user);
        own.schedules = own.schedules.filter((other) => other !== schedule);
        return undefined;
      }),
    ],
    [
      "POST",
      /^\/schedules\/([^/]+)\/run$/,
      authed(({ user, match }) => {
        const schedule = scheduleOf(user, decodeURIComponent(match[1]));
        const now = new Date().toISOString();
        schedule.runs.push(now);
        schedule.lastRun = now;
        schedule.nextRun = nextRunAfter(schedule.nextRun, schedule.cadence);
        return schedule;
      }),
    ],
  ];
}
