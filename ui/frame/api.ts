// The calls the frame and the account screens make: cloud-service requests and core commands.
import { cloudRequest } from "../lib/cloud";
import { invoke } from "../lib/invoke";

export interface CloudUser {
  name?: string;
  email?: string;
  role?: string;
  mustChangePassword?: boolean;
}
export interface LoginReply {
  token: string;
  user?: CloudUser;
}
export interface CloudSession {
  id?: string;
  token?: string;
  userAgent?: string;
  ipAddress?: string;
  current?: boolean;
  createdAt?: string;
  lastSeenAt?: string;
}
export interface CloudProject {
  id: string | number;
  name?: string;
  domain?: string;
}
export interface GoogleProperties {
  gscProperty: string;
  ga4Property: string;
}

const json = (value: unknown) => JSON.stringify(value);

export const login = (email: string, password: string) =>
  cloudRequest<LoginReply>("/auth/login", { method: "POST", body: json({ email, password }) });
export const requestPasswordReset = (email: string) =>
  cloudRequest<unknown>("/auth/password/request", { method: "POST", body: json({ email }) });
export const changePassword = (currentPassword: string, newPassword: string) =>
  cloudRequest<unknown>("/auth/password", { method: "PUT", body: json({ currentPassword, newPassword }) });
export const getMe = () => cloudRequest<CloudUser>("/auth/me");
export const updateProfile = (name: string) =>
  cloudRequest<CloudUser>("/auth/profile", { method: "PUT", body: json({ name }) });
export const listSessions = () => cloudRequest<CloudSession[]>("/auth/sessions");
export const deleteSession = (sessionToken: string) =>
  cloudRequest<unknown>(`/auth/sessions/${encodeURIComponent(sessionToken)}`, { method: "DELETE", silent: true });
export const logout = () => cloudRequest<unknown>("/auth/logout", { method: "POST", silent: true });
export const logoutAll = () => cloudRequest<unknown>("/auth/logout-all", { method: "POST", silent: true });
export const deleteAccount = (password: string) =>
  cloudRequest<unknown>("/auth/account", { method: "DELETE", body: json({ password }) });

export const listProjects = () => cloudRequest<CloudProject[]>("/projects");
export const getSettings = () => cloudRequest<Record<string, unknown>>("/settings");
export const putSettings = (settings: Record<string, unknown>) =>
  cloudRequest<unknown>("/settings", { method: "PUT", body: json(settings) });

export const saveSelectedProject = (projectId: string) => invoke<null>("save_selected_project", { projectId });
export const loadProjectGoogleProperties = (projectId: string) =>
  invoke<GoogleProperties>("load_project_google_properties", { projectId });
