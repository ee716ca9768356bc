// The stand-in's accounts, sessions, projects and settings, kept in memory for one run.
// Passwords are kept as scrypt hashes and bearer tokens as SHA-256 digests; a session's listed
// `token` is a separate random handle that can revoke it but never authenticates.
import { createHash, randomBytes, scryptSync, timingSafeEqual } from "node:crypto";

export const DEMO_ACCOUNT = { email: "demo@quillon.test", password: "Quillon-demo-2026", name: "Demo Analyst" };
export const TEMPORARY_ACCOUNT = { email: "new@quillon.test", password: "Temporary-2026", name: "New Analyst" };
export const FIRST_RUN_ACCOUNT = { email: "first@quillon.test", password: "First-run-2026", name: "First Run" };

const digest = (text) => createHash("sha256").update(text).digest("hex");

function hashPassword(password) {
  const salt = randomBytes(16);
  return { salt, hash: scryptSync(password, salt, 32) };
}

function passwordMatches(record, password) {
  return timingSafeEqual(scryptSync(String(password ?? ""), record.salt, 32), record.hash);
}

// The service's password rule, as the front end's note tells the user.
export function passwordProblem(password) {
  const text = String(password ?? "");
  if (text.length < 12 || !/[a-z]/.test(text) || !/[A-Z]/.test(text) || !/[0-9]/.test(text)) {
    return "Password must be at least 12 characters and contain upper and lower case letters and a number";
  }
  return "";
}

export class Store {
  constructor() {
    this.users = new Map(); // email -> user
    this.sessions = new Map(); // bearer digest -> session
    this.nextUserId = 1;
    this.nextProjectId = 1;
    const demo = this.addUser(DEMO_ACCOUNT, { role: "Owner", mustChangePassword: false });
    this.addProject(demo, { name: "Demo Shop", domain: "https://demo-shop.example" });
    this.addUser(TEMPORARY_ACCOUNT, { role: "Analyst", mustChangePassword: true });
    this.addUser(FIRST_RUN_ACCOUNT, { role: "Owner", mustChangePassword: false });
    // Switches for tests: GET /settings fails while set; GA4 answers as "accountSummaries" or
    // "properties".
    this.failSettingsRead = false;
    this.ga4ReplyShape = "accountSummaries";
  }

  addUser({ email, password, name }, { role, mustChangePassword }) {
    const user = { id: this.nextUserId++, email, name, role, mustChangePassword, password: hashPassword(password), projects: [], settings: {}, google: { gsc: false, ga4: false, pending: false } };
    this.users.set(email.toLowerCase(), user);
    return user;
  }

  addProject(user, fields) {
    const now = new Date().toISOString();
    const project = {
      id: this.nextProjectId++,
      name: String(fields.name ?? ""),
      domain: String(fields.domain ?? ""),
      language: String(fields.language ?? "English"),
      market: String(fields.market ?? "Global"),
      createdAt: now,
      updatedAt: now,
    };
    user.projects.push(project);
    return project;
  }

  signIn(email, password, { userAgent, ipAddress }) {
    const user = this.users.get(String(email ?? "").toLowerCase());
    if (!user || !passwordMatches(user.password, password)) return null;
    const bearer = randomBytes(32).toString("base64url");
    const now = new Date().toISOString();
    this.sessions.set(digest(bearer), {
      id: randomBytes(8).toString("hex"),
      handle: randomBytes(18).toString("base64url"),
      user,
      userAgent: userAgent ?? "",
      ipAddress: ipAddress ?? "",
      createdAt: now,
      lastSeenAt: now,
    });
    return { token: bearer, user };
  }

  // The session a bearer token belongs to, or null.
  authenticate(bearer) {
    if (!bearer) return null;
    const session = this.sessions.get(digest(bearer)) ?? null;
    if (session) session.lastSeenAt = new Date().toISOString();
    return session;
  }

  sessionsOf(user) {
    return [...this.sessions.values()].filter((session) => session.user === user);
  }

  endSession(session) {
    for (const [key, value] of this.sessions) if (value === session) this.sessions.delete(key);
  }

  endSessionByHandle(user, handle) {
    const session = this.sessionsOf(user).find((candidate) => candidate.handle === handle);
    if (session) this.endSession(session);
    return Boolean(session);
  }

  endAllSessions(user) {
    for (const session of this.sessionsOf(user)) this.endSession(session);
  }

  checkPassword(user, password) {
    return passwordMatches(user.password, password);
  }

  setPassword(user, password) {
    user.password = hashPassword(password);
    user.mustChangePassword = false;
  }

  deleteUser(user) {
    this.endAllSessions(user);
    this.users.delete(user.email.toLowerCase());
  }
}

export function publicUser(user) {
  return { id: user.id, name: user.name, email: user.email, role: user.role, mustChangePassword: user.mustChangePassword };
}
