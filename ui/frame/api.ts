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
  language?: string;
  market?: string;
  createdAt?: string;
  updatedAt?: string;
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

export interface NewProject {
  name: string;
  domain: string;
  language: string;
  market: string;
}
export const createProject = (project: NewProject) =>
  cloudRequest<CloudProject>("/projects", { method: "POST", body: json(project) });
export const updateProject = (project: CloudProject) =>
  cloudRequest<CloudProject>(`/projects/${encodeURIComponent(String(project.id))}`, { method: "PUT", body: json(project) });
export const deleteProject = (projectId: string) =>
  cloudRequest<unknown>(`/projects/${encodeURIComponent(projectId)}`, { method: "DELETE" });

export type GoogleService = "gsc" | "ga4";
export interface GoogleStatus {
  gsc?: { connected?: boolean };
  ga4?: { connected?: boolean };
}
export const getGoogleStatus = (silent = false) => cloudRequest<GoogleStatus>("/integrations/google/status", { silent });
export const startGoogleAuthorization = () => cloudRequest<{ url?: string }>("/integrations/google/start?service=google");
export const getGoogleProperties = (service: GoogleService, silent = false) =>
  cloudRequest<unknown>(`/integrations/google/properties?service=${service}`, { silent });
export const disconnectGoogle = (service: GoogleService) =>
  cloudRequest<unknown>(`/integrations/google/${service}`, { method: "DELETE" });
export const searchSerp = (query: string) =>
  cloudRequest<unknown>(
    `/serp/search?q=${encodeURIComponent(query)}&country=us&language=en&device=desktop`,
  );

export interface ProjectExportSettings {
  saveToDirectory: boolean;
  directory: string;
}
export const loadSelectedProject = () => invoke<string | null>("load_selected_project", {});
export const loadProjectExportSettings = (projectId: string) =>
  invoke<ProjectExportSettings>("load_project_export_settings", { projectId });
export const saveProjectExportSettings = (projectId: string, saveToDirectory: boolean, directory: string) =>
  invoke<null>("save_project_export_settings", { projectId, saveToDirectory, directory });
export const saveProjectGoogleProperties = (projectId: string, gscProperty: string, ga4Property: string) =>
  invoke<null>("save_project_google_properties", { projectId, gscProperty, ga4Property });
export const chooseExportDirectory = (current: string) =>
  invoke<string | null>("choose_export_directory", { current });
export const deleteProjectData = (projectId: string) => invoke<null>("delete_project_data", { projectId });
export const openUrl = (url: string) => invoke<null>("plugin:opener|open_url", { url });

export interface SystemUsageSnapshot {
  processCpuPercent: number;
  processMemoryBytes: number;
  systemMemoryUsedBytes: number;
  systemMemoryTotalBytes: number;
  localDatabaseBytes: number;
  appDataBytes: number;
  diskAvailableBytes: number;
  diskTotalBytes: number;
  logicalCpuCount: number;
}
export const getSystemUsage = () => invoke<SystemUsageSnapshot>("get_system_usage", {});

export type CrawlJobState = "running" | "paused" | "stopped" | "completed" | "failed" | "interrupted";
export interface CrawlJobStatus {
  jobId: string;
  projectId: string;
  startUrl: string;
  state: CrawlJobState;
  startedAt?: number;
  urlCount: number;
  crawlId?: number | null;
  error?: string | null;
}
export const startCrawlJob = (projectId: string, startUrl: string, limit: number) =>
  invoke<string>("start_crawl_job", { projectId, startUrl, limit, options: null });
export const getCrawlJob = (projectId: string) => invoke<CrawlJobStatus | null>("get_crawl_job", { projectId });
export const controlCrawlJob = (projectId: string, action: "pause" | "resume" | "stop") =>
  invoke<CrawlJobStatus>("control_crawl_job", { projectId, action });
export const loadLatestCrawl = (projectId: string) => invoke<unknown[]>("load_latest_crawl", { projectId });
export const loadCrawl = (crawlId: number) => invoke<unknown[]>("load_crawl", { crawlId });
