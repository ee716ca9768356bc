// The client of the cloud service: every call of the front end to the service goes through
// `cloudRequest`, which adds the session's bearer token, never caches, turns error statuses into
// `ApiError`, raises the page-wide notices and ends the session when the service answers 401.
import { clearSession, getSessionToken } from "./session";

export { getSessionToken } from "./session";

// The service's base address is a build setting (Vite's VITE_QUILLON_CLOUD_BASE_URL); it ends in
// "/api/quillon" without a trailing slash.
const kDefaultBaseUrl = "https://api.quillon.corvane.app/api/quillon";
let baseUrl: string =
  (import.meta.env?.VITE_QUILLON_CLOUD_BASE_URL as string | undefined)?.replace(/\/+$/, "") || kDefaultBaseUrl;

export function cloudBaseUrl(): string {
  return baseUrl;
}

// For tests and development pages: point the client at another service.
export function setCloudBaseUrl(next: string): void {
  baseUrl = next.replace(/\/+$/, "");
}

export const NOTICE_EVENT = "corvane:notice";
export const AUTH_EXPIRED_EVENT = "corvane:auth-expired";
export const kSessionExpiredMessage = "Your session has expired or access was revoked. Please sign in again.";

export type NoticeLevel = "info" | "success" | "warning" | "error";
export interface NoticeAction {
  label: string;
  onClick: () => void;
}
export type Notice = { message: string; level: NoticeLevel; action?: NoticeAction };
export type NoticeEventDetail = Notice | { clear: true };

export class ApiError extends Error {
  status: number;
  constructor(message: string, status: number) {
    super(message);
    this.name = "ApiError";
    this.status = status;
  }
}

export function showNotice(message: string, level: NoticeLevel = "info", action?: NoticeAction): void {
  window.dispatchEvent(new CustomEvent<NoticeEventDetail>(NOTICE_EVENT, { detail: { message, level, action } }));
}

export function clearNotice(): void {
  window.dispatchEvent(new CustomEvent<NoticeEventDetail>(NOTICE_EVENT, { detail: { clear: true } }));
}

export interface CloudRequestOptions extends Omit<RequestInit, "headers"> {
  silent?: boolean;
  silentStatuses?: number[];
  headers?: Record<string, string>;
}

// Shared by every request: set when one could not reach the service, cleared by the next reply.
let serviceUnavailableShown = false;

// The message of an error reply: the JSON body's `error` text, `error.message`, `message`, or
// the raw body, else "HTTP " + status.
export function errorMessageOf(status: number, body: string): string {
  const fallback = `HTTP ${status}`;
  if (body === "") return fallback;
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return body;
  }
  if (parsed && typeof parsed === "object") {
    const record = parsed as { error?: unknown; message?: unknown };
    if (typeof record.error === "string") return record.error;
    const nested = record.error as { message?: unknown } | null | undefined;
    if (nested && typeof nested === "object" && typeof nested.message === "string") return nested.message;
    if (typeof record.message === "string") return record.message;
  }
  return fallback;
}

export async function cloudRequest<T = unknown>(path: string, options: CloudRequestOptions = {}): Promise<T> {
  const { silent = false, silentStatuses = [], headers = {}, ...init } = options;
  let response: Response;
  try {
    response = await fetch(baseUrl + path, {
      ...init,
      cache: "no-store",
      headers: { "Content-Type": "application/json", Authorization: `Bearer ${getSessionToken()}`, ...headers },
    });
  } catch {
    serviceUnavailableShown = true;
    const message = `Quillon API is unavailable at ${baseUrl}. Check the service connection and try again.`;
    if (!silent) showNotice(message, "error");
    throw new Error(message);
  }
  if (serviceUnavailableShown) {
    serviceUnavailableShown = false;
    clearNotice();
  }
  if (response.status < 200 || response.status > 299) {
    const message = errorMessageOf(response.status, await response.text());
    if (response.status === 401 && getSessionToken() !== "" && !path.startsWith("/auth/login")) {
      clearSession();
      window.dispatchEvent(new CustomEvent(AUTH_EXPIRED_EVENT, { detail: { message: kSessionExpiredMessage } }));
    } else if (!silent && !silentStatuses.includes(response.status)) {
      showNotice(message, response.status >= 500 ? "error" : "warning");
    }
    throw new ApiError(message, response.status);
  }
  if (response.status === 204) return undefined as T;
  return (await response.json()) as T;
}

// True when the service answers its health probe with 2xx within 3 seconds.
export async function checkCloudHealth(): Promise<boolean> {
  const controller = new AbortController();
  const timer = setTimeout(() => controller.abort(), 3000);
  try {
    const response = await fetch(`${baseUrl}/health`, { cache: "no-store", signal: controller.signal });
    return response.ok;
  } catch {
    return false;
  } finally {
    clearTimeout(timer);
  }
}

// Links that come from the service are opened only when they are https: a reply could otherwise
// hand the system opener a file, a script scheme or a local program's handler.
export function httpsLinkOrNull(link: unknown): string | null {
  if (typeof link !== "string") return null;
  try {
    const url = new URL(link);
    return url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}
