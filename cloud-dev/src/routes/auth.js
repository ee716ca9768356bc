// Sign-in, passwords, the profile, the account's sessions and the account itself.
import { passwordProblem, publicUser } from "../store.js";

function sessionView(session, current) {
  return {
    id: session.id,
    token: session.handle,
    userAgent: session.userAgent,
    ipAddress: session.ipAddress,
    current: session === current,
    createdAt: session.createdAt,
    lastSeenAt: session.lastSeenAt,
  };
}

export function authRoutes({ authed, HttpFailure, store }) {
  return [
    [
      "POST",
      /^\/auth\/login$/,
      ({ req, body }) => {
        const signedIn = store.signIn(body.email, body.password, {
          userAgent: req.headers["user-agent"],
          ipAddress: req.socket.remoteAddress,
        });
        if (!signedIn) throw new HttpFailure(401, "Invalid email or password");
        return { token: signedIn.token, user: publicUser(signedIn.user) };
      },
    ],
    ["POST", /^\/auth\/password\/request$/, () => ({ ok: true })],
    [
      "PUT",
      /^\/auth\/password$/,
      authed(({ user, body }) => {
        if (!store.checkPassword(user, body.currentPassword)) throw new HttpFailure(400, "Current password is incorrect");
        const problem = passwordProblem(body.newPassword);
        if (problem) throw new HttpFailure(400, problem);
        store.setPassword(user, body.newPassword);
        return { ok: true };
      }),
    ],
    ["GET", /^\/auth\/me$/, authed(({ user }) => publicUser(user))],
    [
      "PUT",
      /^\/auth\/profile$/,
      authed(({ user, body }) => {
        if (typeof body.name !== "string") throw new HttpFailure(400, "Display name is required");
        user.name = body.name.trim();
        return publicUser(user);
      }),
    ],
    ["GET", /^\/auth\/sessions$/, authed(({ user, session }) => store.sessionsOf(user).map((s) => sessionView(s, session)))],
    [
      "DELETE",
      /^\/auth\/sessions\/([^/]+)$/,
      authed(({ user, match }) => {
        if (!store.endSessionByHandle(user, decodeURIComponent(match[1]))) throw new HttpFailure(404, "Session not found");
        return undefined;
      }),
    ],
    ["POST", /^\/auth\/logout$/, authed(({ session }) => void store.endSession(session))],
    ["POST", /^\/auth\/logout-all$/, authed(({ user }) => void store.endAllSessions(user))],
    [
      "DELETE",
      /^\/auth\/account$/,
      authed(({ user, body }) => {
        if (!store.checkPassword(user, body.password)) throw new HttpFailure(403, "Password is incorrect");
        store.deleteUser(user);
        return undefined;
      }),
    ],
  ];
}
