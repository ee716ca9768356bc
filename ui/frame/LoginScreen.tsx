// Sign-in, or a request for a password-reset e-mail.
import { FileBarChart, Loader2, Lock, Sparkles } from "lucide-react";
import { useState, type FormEvent } from "react";
import { BrandLogo } from "../lib/kit/BrandLogo";
import { storeSessionToken } from "../lib/session";
import { login, requestPasswordReset } from "./api";

export interface LoginScreenProps {
  onLogin: (mustChangePassword: boolean) => void;
  logoutMessage: string;
}

const kCapabilities = [
  { icon: Sparkles, title: "AI Recommendations", line: "Actionable insights powered by advanced AI." },
  { icon: FileBarChart, title: "Reports & Exports", line: "Beautiful reports and easy data exports." },
  { icon: Lock, title: "Secure & Private", line: "Your data is encrypted and never shared." },
];

function failureText(error: unknown): string {
  const message = error instanceof Error ? error.message : typeof error === "string" ? error : "";
  return message || "Login failed";
}

export function LoginScreen({ onLogin, logoutMessage }: LoginScreenProps) {
  const [mode, setMode] = useState<"signin" | "reset">("signin");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [info, setInfo] = useState("");
  const reset = mode === "reset";
  // A message of one form never stays under the other.
  const switchTo = (next: "signin" | "reset") => {
    setError("");
    setInfo("");
    setMode(next);
  };

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setError("");
    setInfo("");
    setBusy(true);
    try {
      if (reset) {
        await requestPasswordReset(email);
        setInfo("If the account exists, a password reset email has been sent.");
        setMode("signin");
      } else {
        const reply = await login(email, password);
        storeSessionToken(reply.token);
        onLogin(reply.user?.mustChangePassword === true);
      }
    } catch (failure) {
      setError(failureText(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="login-screen">
      <section className="login-card">
        <div className="login-brand">
          <BrandLogo className="login-brand__logo" size={40} />
          <span className="login-brand__name">Quillon</span>
        </div>
        <p className="login-eyebrow">SECURE WORKSPACE</p>
        <h1 className="login-title">{reset ? "Reset your password." : "Welcome back."}</h1>
        <p className="login-lead">
          {reset ? "We will email a time-limited reset link." : "Sign in to manage crawls, reports and AI recommendations."}
        </p>
        {logoutMessage ? (
          <div className="login-alert" role="alert">
            <strong>You were signed out</strong>
            <span>{logoutMessage}</span>
          </div>
        ) : null}
        <form className="login-form" onSubmit={submit}>
          <label className="login-field">
            <span className="login-label">Email address</span>
            <input type="email" required autoFocus value={email} onChange={(e) => setEmail(e.target.value)} />
          </label>
          {reset ? null : (
            <div className="login-field">
              <div className="login-label-row">
                <label className="login-label" htmlFor="login-password">
                  Password
                </label>
                <button type="button" className="text-button" onClick={() => switchTo("reset")}>
                  Forgot password?
                </button>
              </div>
              <input
                id="login-password"
                type="password"
                required
                value={password}
                onChange={(e) => setPassword(e.target.value)}
              />
            </div>
          )}
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
          {info ? (
            <p className="login-info" role="status">
              {info}
            </p>
          ) : null}
          <button type="submit" className="primary-button login-submit" disabled={busy}>
            {busy ? <Loader2 className="button-spinner" size={15} aria-hidden /> : null}
            {busy ? (reset ? "Sending reset link…" : "Signing in…") : reset ? "Send reset link" : "Sign in"}
          </button>
          {reset ? (
            <button type="button" className="text-button" onClick={() => switchTo("signin")}>
              Back to sign in
            </button>
          ) : null}
        </form>
        <p className="login-build">
          Version <strong>0.1.0</strong> · Build <strong>202608281837</strong>
        </p>
      </section>
      <aside className="login-side">
        {kCapabilities.map(({ icon: Icon, title, line }) => (
          <div key={title} className="login-capability">
            <Icon className="login-capability__icon" size={18} aria-hidden />
            <div>
              <h2 className="login-capability__title">{title}</h2>
              <p className="login-capability__line">{line}</p>
            </div>
          </div>
        ))}
      </aside>
    </main>
  );
}
