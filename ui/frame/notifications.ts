// The account's notifications on the cloud service: the calls of the top bar's panel and the
// figures it shows.
import { cloudRequest } from "../lib/cloud";
import { invoke } from "../lib/invoke";

export interface AppNotification {
  id: string | number;
  title?: string;
  message?: string;
  kind?: string;
  createdAt?: string;
  readAt?: string | null;
  actionUrl?: string | null;
}

const path = (id: string | number) => `/notifications/${encodeURIComponent(String(id))}`;

// A service without notifications answers 404; that raises no notice.
export const listNotifications = () => cloudRequest<AppNotification[]>("/notifications", { silentStatuses: [404] });
export const markAllNotificationsRead = () => cloudRequest<unknown>("/notifications/read-all", { method: "POST" });
export const clearNotifications = () => cloudRequest<unknown>("/notifications", { method: "DELETE" });
export const markNotificationRead = (id: string | number) => cloudRequest<unknown>(`${path(id)}/read`, { method: "POST" });
export const deleteNotification = (id: string | number) => cloudRequest<unknown>(path(id), { method: "DELETE" });
// The shell opens only https addresses and refuses the others with its message.
export const openExternalUrl = (url: string) => invoke<null>("plugin:opener|open_url", { url });

export const isUnread = (notification: AppNotification) => !notification.readAt;
export const unreadCount = (list: AppNotification[]) => list.filter(isUnread).length;
export const badgeText = (count: number) => (count > 99 ? "99+" : String(count));
export const bellLabel = (count: number) => (count > 0 ? `Notifications, ${count} unread` : "Notifications");

// The view an "app:" link leads to, or null for an outside address.
export function appLinkTarget(actionUrl: string): string | null {
  return actionUrl.startsWith("app:") ? actionUrl.slice(4) : null;
}

export function localDateTime(text: string | undefined): string {
  if (!text) return "";
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleString();
}
