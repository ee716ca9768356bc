// The account's alerts of the stand-in: what the service raised about due workflows. The demo
// data (`store.demoData`) seeds two, one of them read; otherwise an account starts with none.
import { randomUUID } from "node:crypto";

const lists = new WeakMap();

export function alertsOf(store, user) {
  let own = lists.get(user);
  if (!own) {
    const at = (hoursAgo) => new Date(Date.now() - hoursAgo * 3_600_000).toISOString();
    own = store.demoData
      ? [
          { id: randomUUID(), kind: "30-day check", message: "The sizing guide refresh has 30 days of post-release data.", createdAt: at(3), read: false },
          { id: randomUUID(), kind: "Crawl reminder", message: "Demo Shop has not been crawled for 7 days.", createdAt: at(52), read: true },
        ]
      : [];
    lists.set(user, own);
  }
  return own;
}

export function alertsRoutes({ authed, HttpFailure, store }) {
  return [
    ["GET", /^\/alerts$/, authed(({ user }) => alertsOf(store, user))],
    [
      "POST",
      /^\/alerts\/([^/]+)\/read$/,
      authed(({ user, match }) => {
        const alert = alertsOf(store, user).find((candidate) => candidate.id === decodeURIComponent(match[1]));
        if (!alert) throw new HttpFailure(404, "Alert not found");
        alert.read = true;
        return alert;
      }),
    ],
  ];
}
