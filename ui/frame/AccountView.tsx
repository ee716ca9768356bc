// The account: profile, password, signed-in sessions, sign-out and deletion, plus the tabs that
// hold the Projects and Settings views.
import { LogOut, Trash2 } from "lucide-react";
import { useEffect, useMemo, useState, type FormEvent, type ReactNode } from "react";
import { SmallModal } from "../lib/kit/SmallModal";
import { DataTable, type TableColumn } from "../lib/kit/Table";
import { WorkspacePage } from "../lib/kit/WorkspacePage";
import { clearSession, forgetPasswordChangeRequired } from "../lib/session";
import { changePassword, deleteAccount, deleteSession, logout as sendLogout, logoutAll, updateProfile, type CloudSession } from "./api";
import { messageOf } from "../lib/loadable";
import { formatLastActive, sessionKey, useAccount } from "./useAccount";
import { initialsOf, type AccountTab } from "./views";

export interface AccountViewProps {
  logout: () => void;
  initialTab?: AccountTab;
  onTabChange?: (tab: AccountTab) => void;
  projects?: ReactNode;
  settings?: ReactNode;
}

const kTabs: { id: AccountTab; label: string }[] = [
  { id: "profile", label: "Profile" },
  { id: "projects", label: "Projects" },
  { id: "settings", label: "Settings" },
];

export function AccountView({ logout, initialTab = "profile", onTabChange, projects, settings }: AccountViewProps) {
  const [tab, setTab] = useState<AccountTab>(initialTab);
  const [signingOut, setSigningOut] = useState(false);
  const [deleting, setDeleting] = useState(false);
  useEffect(() => setTab(initialTab), [initialTab]);

  const choose = (next: AccountTab) => {
    setTab(next);
    onTabChange?.(next);
  };
  const signOut = (everywhere: boolean) => {
    if (signingOut) return;
    setSigningOut(true);
    (everywhere ? logoutAll() : sendLogout()).catch(() => undefined);
    clearSession();
    logout();
  };

  return (
    <WorkspacePage title="Account" subtitle="Manage your profile, access and application settings.">
      <div className="profile-bar">
        <div role="tablist" aria-label="Account sections" className="profile-tabs">
          {kTabs.map(({ id, label }) => (
            <button
              key={id}
              type="button"
              role="tab"
              aria-selected={tab === id}
              className={`profile-tab${tab === id ? " active" : ""}`}
              onClick={() => choose(id)}
            >
              {label}
            </button>
          ))}
        </div>
        <div className="profile-actions">
          <button type="button" className="secondary-button" disabled={signingOut} onClick={() => signOut(false)}>
            <LogOut size={15} aria-hidden />
            {signingOut ? "Signing out…" : "Sign out"}
          </button>
          <button type="button" className="secondary-button" disabled={signingOut} onClick={() => signOut(true)}>
            {signingOut ? "Signing out…" : "Sign out everywhere"}
          </button>
          <button type="button" className="secondary-button danger" onClick={() => setDeleting(true)}>
            <Trash2 size={15} aria-hidden />
            Delete account
          </button>
        </div>
      </div>
      {tab === "profile" ? <ProfileTab logout={logout} /> : null}
      {tab === "projects" ? <div className="profile-panel">{projects}</div> : null}
      {tab === "settings" ? <div className="profile-panel">{settings}</div> : null}
      {deleting ? <DeleteAccountDialog onClose={() => setDeleting(false)} logout={logout} /> : null}
    </WorkspacePage>
  );
}

// The password is asked inside the page, in a masked field, never through the browser's prompt.
function DeleteAccountDialog({ onClose, logout }: { onClose: () => void; logout: () => void }) {
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || password === "") return;
    setBusy(true);
    try {
      await deleteAccount(password);
      clearSession();
      logout();
    } catch {
      // The cloud client shows the failure as a notice; the account stays signed in.
      setBusy(false);
    }
  };
  return (
    <SmallModal title="Delete account" onClose={onClose}>
      <form className="profile-delete" onSubmit={submit}>
        <label className="profile-field">
          <span className="profile-label">Enter your password to permanently delete the account and its data.</span>
          <input type="password" aria-label="Password" autoComplete="current-password" value={password} onChange={(e) => setPassword(e.target.value)} />
        </label>
        <p className="profile-warning">This cannot be undone. Delete account?</p>
        <div className="form-actions">
          <button type="button" className="secondary-button" onClick={onClose}>
            Cancel
          </button>
          <button type="submit" className="secondary-button danger" disabled={busy || password === ""}>
            Delete account permanently
          </button>
        </div>
      </form>
    </SmallModal>
  );
}

function ProfileTab({ logout }: { logout: () => void }) {
  const [account, setAccount] = useAccount();
  const [section, setSection] = useState<"details" | "password">("details");
  const [displayName, setDisplayName] = useState("");
  const [saved, setSaved] = useState(false);
  const ready = account.status === "ready" ? account.value : null;
  const user = ready?.user ?? {};
  useEffect(() => {
    if (ready) setDisplayName(ready.user.name ?? "");
  }, [ready]);

  const saveProfile = async (event: FormEvent) => {
    event.preventDefault();
    try {
      const updated = await updateProfile(displayName);
      setAccount((current) => (current.status === "ready" ? { status: "ready", value: { ...current.value, user: updated } } : current));
      setSaved(true);
    } catch {
      // Reported by the cloud client's notice.
    }
  };
  const removeSession = async (session: CloudSession, index: number) => {
    if (!session.token) return;
    const question = session.current
      ? "This is your current active session. Deleting it will sign you out. Continue?"
      : "Delete this session?";
    if (!window.confirm(question)) return;
    try {
      await deleteSession(session.token);
    } catch {
      return;
    }
    if (session.current) {
      clearSession();
      logout();
      return;
    }
    setAccount((current) =>
      current.status === "ready"
        ? { status: "ready", value: { ...current.value, sessions: current.value.sessions.filter((_, i) => i !== index) } }
        : current,
    );
  };

  return (
    <div className="profile-layout">
      <section className="panel profile-card">
        <span className="avatar profile-avatar" aria-hidden>
          {initialsOf(user.name, user.email)}
        </span>
        <div className="profile-identity">
          <h2 className="profile-name">{user.name || "Loading…"}</h2>
          <p className="profile-email">{user.email}</p>
        </div>
        <span className="profile-role">{user.role || "Account"}</span>
      </section>
      <section className="panel profile-details">
        <div role="tablist" aria-label="Profile details" className="profile-subtabs">
          <button type="button" role="tab" aria-selected={section === "details"} className={`profile-tab${section === "details" ? " active" : ""}`} onClick={() => setSection("details")}>
            Personal information
          </button>
          <button type="button" role="tab" aria-selected={section === "password"} className={`profile-tab${section === "password" ? " active" : ""}`} onClick={() => setSection("password")}>
            Change password
          </button>
        </div>
        {section === "details" ? (
          <form className="form-grid" onSubmit={saveProfile}>
            <label className="profile-field">
              <span className="profile-label">Display name</span>
              <input value={displayName} onChange={(e) => setDisplayName(e.target.value)} />
            </label>
            <label className="profile-field">
              <span className="profile-label">Email</span>
              <input value={user.email ?? ""} disabled readOnly />
            </label>
            <div className="form-actions">
              <button type="submit" className="primary-button">
                Save profile
              </button>
              {saved ? <span role="status">Profile saved</span> : null}
            </div>
          </form>
        ) : (
          <PasswordForm />
        )}
      </section>
      <SessionsTable sessions={ready?.sessions ?? []} onDelete={removeSession} />
    </div>
  );
}

function PasswordForm() {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [done, setDone] = useState("");
  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setError("");
    setDone("");
    if (next !== confirm) {
      setError("Passwords do not match");
      return;
    }
    setBusy(true);
    try {
      await changePassword(current, next);
      setCurrent("");
      setNext("");
      setConfirm("");
      setDone("Password changed successfully");
      forgetPasswordChangeRequired();
    } catch (failure) {
      setError(messageOf(failure));
    } finally {
      setBusy(false);
    }
  };
  return (
    <form className="profile-password" onSubmit={submit}>
      <p className="profile-lead">Use your current password to secure the account with a new one.</p>
      <label className="profile-field">
        <span className="profile-label">Current password</span>
        <input type="password" required value={current} onChange={(e) => setCurrent(e.target.value)} />
      </label>
      <label className="profile-field">
        <span className="profile-label">New password</span>
        <input type="password" required minLength={12} value={next} onChange={(e) => setNext(e.target.value)} />
      </label>
      <label className="profile-field">
        <span className="profile-label">Confirm new password</span>
        <input type="password" required minLength={12} value={confirm} onChange={(e) => setConfirm(e.target.value)} />
      </label>
      <p className="profile-note">Minimum 12 characters, upper/lower case and a number.</p>
      {error ? <p className="form-error" role="alert">{error}</p> : null}
      {done ? <p role="status">{done}</p> : null}
      <button type="submit" className="primary-button" disabled={busy}>
        {busy ? "Changing…" : "Change password"}
      </button>
    </form>
  );
}

interface SessionEntry {
  session: CloudSession;
  index: number;
}

// Searched by device, address and state words; "current active" lets both words find the
// current session.
function sessionSearchText({ session }: SessionEntry): string {
  return `${session.userAgent ?? ""} ${session.ipAddress ?? ""} ${session.current ? "current active" : "active"}`;
}

function SessionsTable({ sessions, onDelete }: { sessions: CloudSession[]; onDelete: (s: CloudSession, i: number) => void }) {
  const entries = useMemo(() => sessions.map((session, index): SessionEntry => ({ session, index })), [sessions]);
  const columns: TableColumn<SessionEntry>[] = [
    {
      id: "device",
      label: "Device",
      width: "42%",
      render: ({ session }) => <span title={session.userAgent || "Unknown device"}>{session.userAgent || "Unknown device"}</span>,
    },
    {
      id: "status",
      label: "Status",
      width: "16%",
      sortValue: ({ session }) => (session.current ? 1 : 0),
      render: ({ session }) => (
        <span className={session.current ? "success-pill" : "tag"}>{session.current ? "Current" : "Active"}</span>
      ),
    },
    {
      id: "lastActive",
      label: "Last active",
      width: "26%",
      sortValue: ({ session }) => session.lastSeenAt ?? session.createdAt ?? "",
      render: ({ session }) => formatLastActive(session.lastSeenAt),
    },
    { id: "ip", label: "IP", width: "14%", render: ({ session }) => session.ipAddress || "IP unavailable" },
    {
      id: "actions",
      label: "Actions",
      width: "10%",
      render: ({ session, index }) => {
        const label = session.current ? "Delete current session and sign out" : "Delete session";
        return (
          <button type="button" className="row-action danger" title={label} aria-label={label} onClick={() => onDelete(session, index)}>
            <Trash2 size={14} aria-hidden />
          </button>
        );
      },
    },
  ];
  return (
    <DataTable
      className="profile-sessions"
      title="Active sessions"
      subtitle="Signed-in devices connected to this account."
      rows={entries}
      columns={columns}
      rowKey={({ session, index }) => sessionKey(session, index)}
      searchableText={sessionSearchText}
      searchPlaceholder="Search sessions…"
      pageSizes={[5, 10, 20]}
      initialSort={{ id: "lastActive", direction: "desc" }}
      empty="No active sessions found."
    />
  );
}
