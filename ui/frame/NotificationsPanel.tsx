// The bell of the top bar and its panel: the account's notifications, marked read, deleted and
// followed, either to a view of the application ("app:" links) or to an outside address through
// the shell. A service without notifications (404) switches the panel off until it is created
// again (the next sign-in).
import { Bell, ExternalLink, Trash2, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState } from "react";
import { ApiError, showNotice } from "../lib/cloud";
import { messageOf } from "../lib/loadable";
import {
  appLinkTarget,
  badgeText,
  bellLabel,
  clearNotifications,
  deleteNotification,
  isUnread,
  listNotifications,
  localDateTime,
  markAllNotificationsRead,
  markNotificationRead,
  openExternalUrl,
  unreadCount,
  type AppNotification,
} from "./notifications";

export const kNotificationsPollMs = 30_000;

export interface NotificationsPanelProps {
  onNavigate: (view: string) => void;
}

export function NotificationsPanel({ onNavigate }: NotificationsPanelProps) {
  const [list, setList] = useState<AppNotification[]>([]);
  const [open, setOpen] = useState(false);
  const [loading, setLoading] = useState(false);
  const enabled = useRef(true);
  const live = useRef(true);
  const rootRef = useRef<HTMLDivElement>(null);

  const load = useCallback(async (visible: boolean) => {
    if (!enabled.current) return;
    if (visible) setLoading(true);
    try {
      const reply = await listNotifications();
      if (live.current) setList(Array.isArray(reply) ? reply : []);
    } catch (error) {
      if (error instanceof ApiError && error.status === 404) {
        enabled.current = false;
        if (live.current) setList([]);
      }
    } finally {
      if (visible && live.current) setLoading(false);
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void load(false);
    const timer = setInterval(() => void load(false), kNotificationsPollMs);
    const onFocus = () => void load(false);
    window.addEventListener("focus", onFocus);
    return () => {
      live.current = false;
      clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [load]);

  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      const target = event.target as Element | null;
      if (!target || rootRef.current?.contains(target)) return;
      if (target.closest?.(".select-menu-portal")) return;
      setOpen(false);
    };
    document.addEventListener("mousedown", onPress);
    return () => document.removeEventListener("mousedown", onPress);
  }, [open]);

  const count = unreadCount(list);
  const toggle = () => {
    const next = !open;
    setOpen(next);
    if (next) void load(true);
  };
  const markAll = async () => {
    await markAllNotificationsRead();
    const now = new Date().toISOString();
    setList((current) => current.map((n) => (isUnread(n) ? { ...n, readAt: now } : n)));
  };
  const clearAll = async () => {
    await clearNotifications();
    setList([]);
  };
  const remove = async (notification: AppNotification) => {
    await deleteNotification(notification.id);
    setList((current) => current.filter((n) => n.id !== notification.id));
  };
  const follow = async (notification: AppNotification) => {
    if (isUnread(notification)) {
      await markNotificationRead(notification.id);
      const now = new Date().toISOString();
      setList((current) => current.map((n) => (n.id === notification.id ? { ...n, readAt: now } : n)));
    }
    const link = notification.actionUrl;
    if (!link) return;
    const view = appLinkTarget(link);
    if (view !== null) {
      onNavigate(view);
      setOpen(false);
      return;
    }
    openExternalUrl(link).catch((error: unknown) => showNotice(messageOf(error), "warning"));
  };
  // The cloud client reports a failed action as a notice; the list stays as it was.
  const quietly = (action: () => Promise<void>) => () => void action().catch(() => undefined);

  return (
    <div className="notifications" ref={rootRef}>
      <button
        type="button"
        className={`notifications__bell icon-button${count > 0 ? " has-unread" : ""}`}
        aria-label={bellLabel(count)}
        aria-expanded={open}
        onClick={toggle}
      >
        <Bell size={17} aria-hidden />
        {count > 0 ? (
          <span className="notifications__badge" aria-hidden>
            {badgeText(count)}
          </span>
        ) : null}
      </button>
      {open ? (
        <div className="notifications__panel" role="region" aria-label="Notifications panel">
          <div className="notifications__head">
            <div>
              <h2>Notifications</h2>
              <p>{count > 0 ? `${count} unread` : "You're all caught up"}</p>
            </div>
            <div className="notifications__actions">
              <button type="button" className="text-button" disabled={count === 0} onClick={quietly(markAll)}>
                Mark all as read
              </button>
              <button type="button" className="text-button" disabled={list.length === 0} onClick={quietly(clearAll)}>
                Clear all
              </button>
              <button type="button" className="icon-button" aria-label="Close" onClick={() => setOpen(false)}>
                <X size={15} aria-hidden />
              </button>
            </div>
          </div>
          <div className="notifications__body">
            {list.length === 0 ? (
              loading ? (
                <p className="notifications__empty">Loading notifications…</p>
              ) : (
                <div className="notifications__empty">
                  <strong>No notifications</strong>
                  <p>New updates and messages will appear here.</p>
                </div>
              )
            ) : (
              <ul>
                {list.map((n) => (
                  <li key={String(n.id)} className={`notifications__item kind-${n.kind ?? ""}${isUnread(n) ? " unread" : ""}`}>
                    <button type="button" className="notifications__open" onClick={quietly(() => follow(n))}>
                      <span className="notifications__title">{n.title}</span>
                      <time className="notifications__time">{localDateTime(n.createdAt)}</time>
                      <span className="notifications__message">{n.message}</span>
                      {n.actionUrl ? (
                        <span className="notifications__link">
                          Open <ExternalLink size={12} aria-hidden />
                        </span>
                      ) : null}
                    </button>
                    <button
                      type="button"
                      className="row-action danger"
                      title="Delete notification"
                      aria-label={`Delete ${n.title ?? ""}`}
                      onClick={quietly(() => remove(n))}
                    >
                      <Trash2 size={13} aria-hidden />
                    </button>
                  </li>
                ))}
              </ul>
            )}
          </div>
        </div>
      ) : null}
    </div>
  );
}
