// The signed-in user and the account's sessions, read together when the account view opens.
import { useEffect, useState } from "react";
import { getMe, listSessions, type CloudSession, type CloudUser } from "./api";
import { messageOf, type Loadable } from "../lib/loadable";

export interface AccountData {
  user: CloudUser;
  sessions: CloudSession[];
}

export function useAccount() {
  const [state, setState] = useState<Loadable<AccountData>>({ status: "loading" });
  useEffect(() => {
    let live = true;
    Promise.all([getMe(), listSessions()]).then(
      ([user, sessions]) => live && setState({ status: "ready", value: { user, sessions: sessions ?? [] } }),
      (error) => live && setState({ status: "failed", message: messageOf(error) }),
    );
    return () => {
      live = false;
    };
  }, []);
  return [state, setState] as const;
}

// A session's row key: its id, else its creation or last-seen time, then its position.
export function sessionKey(session: CloudSession, index: number): string {
  return session.id ?? `${session.createdAt ?? session.lastSeenAt ?? "session"}-${index}`;
}

export function formatLastActive(value: string | undefined): string {
  if (!value) return "—";
  const date = new Date(value);
  return Number.isNaN(date.getTime()) ? "—" : date.toLocaleString();
}
