// The stand-in's reports, kept per project for one run, and the canned evidence inputs of the
// Reports view: a server-side monitor (the saved AI visibility answers come from visibility.js).
import { randomUUID } from "node:crypto";

export const CANNED_MONITORS = [
  {
    url: "https://demo-shop.example/",
    expectedStatus: 200,
    latest: { status: 200, error: null, responseMs: 184, noindex: false },
  },
];

const reportLists = new WeakMap();

// The reports one stand-in keeps, shared by the route families that write them.
export function reportListOf(store) {
  let list = reportLists.get(store);
  if (!list) {
    list = [];
    reportLists.set(store, list);
  }
  return list;
}

// Routes over `reports` (a list kept by the caller). `authed` wraps a handler with the bearer
// check; `projectOf` finds a project of the user or fails with 404.
export function reportRoutes({ authed, projectOf, HttpFailure, store, reports = reportListOf(store) }) {
  const ownProject = (user, id) => projectOf(user, String(id ?? ""));
  return [
    [
      "GET",
      /^\/reports$/,
      authed(({ user, query }) => {
        // Without a project: the reports of every project of the account.
        if (!query.has("projectId")) return reports.filter((report) => user.projects.some((p) => p.id === report.projectId));
        const project = ownProject(user, query.get("projectId"));
        return reports.filter((report) => report.projectId === project.id);
      }),
    ],
    [
      "POST",
      /^\/reports$/,
      authed(({ user, body }) => {
        const project = ownProject(user, body.projectId);
        if (typeof body.name !== "string" || body.name.trim() === "") throw new HttpFailure(400, "Report name is required");
        if (typeof body.content !== "string") throw new HttpFailure(400, "Report content is required");
        const report = {
          id: randomUUID(),
          projectId: project.id,
          name: body.name.trim(),
          status: "completed",
          createdAt: new Date().toISOString(),
          content: body.content,
        };
        reports.push(report);
        return report;
      }),
    ],
    [
      "DELETE",
      /^\/reports\/([^/]+)$/,
      authed(({ user, match }) => {
        const id = decodeURIComponent(match[1]);
        const at = reports.findIndex((report) => report.id === id && user.projects.some((p) => p.id === report.projectId));
        if (at < 0) throw new HttpFailure(404, "Report not found");
        reports.splice(at, 1);
        return undefined;
      }),
    ],
    ["GET", /^\/monitors$/, authed(() => CANNED_MONITORS)],
  ];
}
