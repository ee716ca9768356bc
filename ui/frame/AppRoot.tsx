// The page's root: the sign-in screen, the forced password change, or the workspace with the
// active view.
import { useCallback, useEffect, useRef, useState } from "react";
import { AUTH_EXPIRED_EVENT } from "../lib/cloud";
import { listen } from "../lib/invoke";
import { ViewLoader } from "../lib/kit/ViewLoader";
import { invalidateCrawlCache, invalidateRemoteCache, primeSelectedProject } from "../lib/promiseCache";
import {
  clearSession,
  forgetPasswordChangeRequired,
  getSessionToken,
  passwordChangeRequired,
  storePasswordChangeRequired,
} from "../lib/session";
import { AccountView } from "./AccountView";
import { getMe, saveSelectedProject } from "./api";
import { AppShell } from "./AppShell";
import { LoginScreen } from "./LoginScreen";
import { PasswordChangeScreen } from "./PasswordChangeScreen";
import { ProjectsView } from "./ProjectsView";
import { SettingsView } from "./SettingsView";
import { renderView } from "./ViewHost";
import { BackgroundScheduler } from "../tools/rank/BackgroundScheduler";
import { accountTabForView, initialView, isAccountView, kActiveViewKey, navigationTarget, viewForAccountTab } from "./views";

// Runs `work` after two animation frames, so that the loader paints before a new view builds.
function afterTwoFrames(work: () => void): () => void {
  let second = 0;
  const first = requestAnimationFrame(() => {
    second = requestAnimationFrame(work);
  });
  return () => {
    cancelAnimationFrame(first);
    cancelAnimationFrame(second);
  };
}

const kMobileLayoutMaxWidth = 760;
const kMobileLayoutQuery = `(max-width: ${kMobileLayoutMaxWidth}px)`;

export function AppRoot() {
  const [signedIn, setSignedIn] = useState(() => getSessionToken() !== "");
  const [signOutMessage, setSignOutMessage] = useState("");
  const [mustChangePassword, setMustChangePassword] = useState(passwordChangeRequired);
  const [activeView, setActiveView] = useState(() => initialView(localStorage.getItem(kActiveViewKey)));
  const [mobileNavOpen, setMobileNavOpen] = useState(false);
  const [checkingAccount, setCheckingAccount] = useState(false);
  const [viewReady, setViewReady] = useState(true);
  const pendingSwitch = useRef<(() => void) | null>(null);

  useEffect(() => localStorage.setItem(kActiveViewKey, activeView), [activeView]);

  useEffect(() => {
    const onExpired = (event: Event) => {
      const message = (event as CustomEvent<{ message?: string }>).detail?.message;
      setSignOutMessage(message || "Your session has expired. Please sign in again.");
      setMustChangePassword(false);
      setMobileNavOpen(false);
      setSignedIn(false);
    };
    window.addEventListener(AUTH_EXPIRED_EVENT, onExpired);
    let stop: (() => void) | null = null;
    let live = true;
    listen("crawl-job-finished", () => invalidateCrawlCache()).then(
      (unlisten) => (live ? (stop = unlisten) : unlisten()),
      () => undefined,
    );
    return () => {
      live = false;
      window.removeEventListener(AUTH_EXPIRED_EVENT, onExpired);
      stop?.();
    };
  }, []);

  useEffect(() => {
    if (!signedIn) return;
    let live = true;
    setCheckingAccount(true);
    getMe()
      .then((user) => {
        if (!live) return;
        const required = user?.mustChangePassword === true;
        setMustChangePassword(required);
        storePasswordChangeRequired(required);
      })
      .catch(() => undefined)
      .finally(() => live && setCheckingAccount(false));
    return () => {
      live = false;
    };
  }, [signedIn]);

  useEffect(() => () => pendingSwitch.current?.(), []);

  // The mobile navigation (and its scrim) belongs to the narrow layout: widening the window past
  // it closes the navigation, so no invisible scrim is left over the page. Escape closes it too.
  useEffect(() => {
    if (!mobileNavOpen) return;
    const narrow = window.matchMedia?.(kMobileLayoutQuery);
    const onResize = () => {
      if (narrow ? !narrow.matches : window.innerWidth > kMobileLayoutMaxWidth) setMobileNavOpen(false);
    };
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !event.defaultPrevented) setMobileNavOpen(false);
    };
    window.addEventListener("resize", onResize);
    document.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("resize", onResize);
      document.removeEventListener("keydown", onKey);
    };
  }, [mobileNavOpen]);

  const navigate = useCallback(
    (name: string) => {
      const view = navigationTarget(name);
      if (view === activeView) return;
      pendingSwitch.current?.();
      setViewReady(false);
      setActiveView(view);
      setMobileNavOpen(false);
      pendingSwitch.current = afterTwoFrames(() => {
        pendingSwitch.current = null;
        setViewReady(true);
      });
    },
    [activeView],
  );

  // Signing out also forgets the selected project, so that the next account to sign in on this
  // computer starts without one.
  const signOut = useCallback(() => {
    invalidateRemoteCache();
    clearSession();
    primeSelectedProject("");
    saveSelectedProject("").catch(() => undefined);
    setMobileNavOpen(false);
    setSignOutMessage("");
    setSignedIn(false);
  }, []);

  if (!signedIn) {
    return (
      <LoginScreen
        logoutMessage={signOutMessage}
        onLogin={(required) => {
          invalidateRemoteCache();
          setSignOutMessage("");
          setMustChangePassword(required);
          storePasswordChangeRequired(required);
          setSignedIn(true);
        }}
      />
    );
  }
  if (mustChangePassword) {
    return (
      <PasswordChangeScreen
        onChanged={() => {
          setMustChangePassword(false);
          forgetPasswordChangeRequired();
        }}
      />
    );
  }

  let content;
  if (checkingAccount || !viewReady) content = <ViewLoader viewName={activeView} />;
  else if (isAccountView(activeView))
    content = (
      <AccountView
        logout={signOut}
        initialTab={accountTabForView(activeView)}
        onTabChange={(tab) => navigate(viewForAccountTab(tab))}
        projects={<ProjectsView />}
        settings={<SettingsView />}
      />
    );
  else content = renderView(activeView, navigate);

  return (
    <>
      <BackgroundScheduler />
      <AppShell
        activeView={activeView}
        navigate={navigate}
        signOut={signOut}
        mobileNavOpen={mobileNavOpen}
        setMobileNavOpen={setMobileNavOpen}
      >
        {content}
      </AppShell>
    </>
  );
}
