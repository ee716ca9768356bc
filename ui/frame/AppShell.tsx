// The workspace frame: sidebar navigation, top bar with the project switcher and the connection
// state, the global notice bar, and the active view.
import { AlertTriangle, CheckCircle2, CircleHelp, Menu, Settings, User, LogOut, X } from "lucide-react";
import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { BrandLogo } from "../lib/kit/BrandLogo";
import { SelectMenu } from "../lib/kit/SelectMenu";
import { logout as sendLogout } from "./api";
import { NotificationsPanel } from "./NotificationsPanel";
import { OnboardingGate } from "./OnboardingGate";
import { ScheduledTaskRunner } from "./ScheduledTaskRunner";
import { useConnectionState, type ConnectionState } from "./useConnectionState";
import { useNotice } from "./useNotice";
import { kProjectChangeEvent, useProjects } from "./useProjects";
import { NAV_GROUPS } from "./views";
import { UpdateButton } from "./UpdateButton";

export interface AppShellProps {
  activeView: string;
  navigate: (view: string) => void;
  signOut: () => void;
  mobileNavOpen: boolean;
  setMobileNavOpen: (open: boolean) => void;
  children?: ReactNode;
}

const kConnectionText: Record<ConnectionState, string> = { checking: "Checking", online: "Online", offline: "Offline" };

export function AppShell({ activeView, navigate, signOut, mobileNavOpen, setMobileNavOpen, children }: AppShellProps) {
  const [notice, dismissNotice] = useNotice();
  const connection = useConnectionState();
  // The wizard reports whether it is open; until its start check has answered it counts as open.
  const [onboardingOpen, setOnboardingOpen] = useState(true);
  const [onboardingKey, setOnboardingKey] = useState(0);
  const reopenOnboarding = useCallback(() => {
    setOnboardingOpen(true);
    setOnboardingKey((key) => key + 1);
  }, []);
  const { state: projects, select, reload: reloadProjects } = useProjects(reopenOnboarding);
  // A project the wizard created or selected shows in the switcher once the wizard closes.
  const onboardingChangedProject = useRef(false);
  useEffect(() => {
    if (!onboardingOpen) {
      if (onboardingChangedProject.current) reloadProjects();
      onboardingChangedProject.current = false;
      return;
    }
    const onChange = () => (onboardingChangedProject.current = true);
    window.addEventListener(kProjectChangeEvent, onChange);
    return () => window.removeEventListener(kProjectChangeEvent, onChange);
  }, [onboardingOpen, reloadProjects]);
  const inert = onboardingOpen ? { inert: "", "aria-hidden": true } : {};
  const [accountOpen, setAccountOpen] = useState(false);

  const loading = projects.status === "loading";
  const list = projects.status === "ready" ? projects.value.projects : [];
  const selectedId = projects.status === "ready" ? projects.value.selectedId : "";
  const selected = list.find((project) => String(project.id) === selectedId);
  const mark = selected?.name ? selected.name.slice(0, 2).toUpperCase() : "—";

  const go = (view: string) => {
    navigate(view);
    setMobileNavOpen(false);
  };
  const accountChoice = (view: string) => {
    setAccountOpen(false);
    navigate(view);
  };
  const onSignOut = () => {
    setAccountOpen(false);
    sendLogout().catch(() => undefined);
    signOut();
  };

  return (
    <div className={`app-shell${mobileNavOpen ? " nav-open" : ""}${onboardingOpen ? " onboarding-open" : ""}`}>
      <aside className={`sidebar${mobileNavOpen ? " open" : ""}`} aria-label="Sidebar" {...inert}>
        <div className="brand">
          <BrandLogo className="brand__logo" />
          <span className="brand__name">
            Quil<span className="brand__accent">lon</span>
          </span>
          <button type="button" className="nav-close" aria-label="Close navigation" onClick={() => setMobileNavOpen(false)}>
            <X size={18} aria-hidden />
          </button>
        </div>
        <nav className="nav-groups" aria-label="Main navigation">
          {NAV_GROUPS.map((group) => (
            <div key={group.label} className="nav-group" role="group" aria-label={group.label}>
              <p className="nav-group__label">{group.label}</p>
              {group.entries.map(({ view, icon: Icon }) => (
                <button
                  key={view}
                  type="button"
                  className={`nav-item${view === activeView ? " active" : ""}`}
                  aria-current={view === activeView ? "page" : undefined}
                  onClick={() => go(view)}
                >
                  <Icon size={16} aria-hidden />
                  <span>{view}</span>
                </button>
              ))}
            </div>
          ))}
        </nav>
        <AccountBlock open={accountOpen} setOpen={setAccountOpen} choose={accountChoice} signOut={onSignOut} />
      </aside>
      {mobileNavOpen ? <div className="scrim" aria-hidden onClick={() => setMobileNavOpen(false)} /> : null}
      <div className="content-wrap">
        <header className="topbar" {...inert}>
          <div className="topbar__start">
            <button type="button" className="mobile-menu" aria-label="Open navigation" onClick={() => setMobileNavOpen(true)}>
              <Menu size={18} aria-hidden />
            </button>
            <div className="project-switcher">
              <span className="project-mark" aria-hidden>
                {mark}
              </span>
              <div className="project-switcher__text">
                <span className="project-switcher__label">Current project</span>
                <SelectMenu
                  ariaLabel="Current project"
                  value={selectedId}
                  placeholder={loading ? "Loading projects…" : "Select a project"}
                  options={list.map((project) => ({
                    value: String(project.id),
                    label: project.name ?? String(project.id),
                    description: project.domain,
                  }))}
                  onChange={(id) => {
                    select(id).catch(() => undefined);
                  }}
                />
              </div>
            </div>
          </div>
          <div className="top-actions">
            <NotificationsPanel onNavigate={navigate} />
            <span className={`connection-status ${connection}`} title="Quillon API status" role="status">
              <span className="connection-status__dot" aria-hidden />
              {kConnectionText[connection]}
            </span>
            <UpdateButton />
            <button type="button" className="secondary-button top-actions__help" onClick={() => navigate("Help")}>
              <CircleHelp size={15} aria-hidden />
              Help
            </button>
          </div>
        </header>
        {notice ? (
          <div className={`global-notice ${notice.level}`} role="alert">
            {notice.level === "error" || notice.level === "warning" ? (
              <AlertTriangle size={16} aria-hidden />
            ) : (
              <CheckCircle2 size={16} aria-hidden />
            )}
            <span className="global-notice__message">{notice.message}</span>
            {notice.action ? (
              <button type="button" className="global-notice__action" onClick={notice.action.onClick}>
                {notice.action.label}
              </button>
            ) : null}
            <button type="button" className="global-notice__dismiss" aria-label="Dismiss notification" onClick={dismissNotice}>
              <X size={15} aria-hidden />
            </button>
          </div>
        ) : null}
        <main className="app-main" key={selectedId} {...inert}>
          {children}
        </main>
      </div>
      <OnboardingGate key={onboardingKey} onOpenChange={setOnboardingOpen} />
      {onboardingOpen ? null : <ScheduledTaskRunner />}
    </div>
  );
}

function AccountBlock({
  open,
  setOpen,
  choose,
  signOut,
}: {
  open: boolean;
  setOpen: (open: boolean) => void;
  choose: (view: string) => void;
  signOut: () => void;
}) {
  const ref = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (!open) return;
    const onPress = (event: MouseEvent) => {
      if (!ref.current?.contains(event.target as Node)) setOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      setOpen(false);
      ref.current?.querySelector<HTMLButtonElement>(".account__button")?.focus();
    };
    document.addEventListener("mousedown", onPress);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("mousedown", onPress);
      document.removeEventListener("keydown", onKey);
    };
  }, [open, setOpen]);
  return (
    <div ref={ref} className={`account${open ? " open" : ""}`}>
      {open ? (
        <div className="account__menu" role="menu" aria-label="Account">
          <button type="button" role="menuitem" className="account__item" onClick={() => choose("Profile")}>
            <User size={14} aria-hidden />
            Profile
          </button>
          <button type="button" role="menuitem" className="account__item" onClick={() => choose("Settings")}>
            <Settings size={14} aria-hidden />
            Settings
          </button>
          <button type="button" role="menuitem" className="account__item danger" onClick={signOut}>
            <LogOut size={14} aria-hidden />
            Sign out
          </button>
        </div>
      ) : null}
      <button
        type="button"
        className="account__button"
        aria-label="Open account menu"
        aria-haspopup="menu"
        aria-expanded={open}
        onClick={() => setOpen(!open)}
      >
        <span className="avatar" aria-hidden>
          QU
        </span>
        <span className="account__label">Account</span>
      </button>
    </div>
  );
}
