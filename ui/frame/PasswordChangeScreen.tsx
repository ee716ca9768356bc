// The forced change of a temporary password right after sign-in.
import { ShieldCheck } from "lucide-react";
import { useState, type FormEvent } from "react";
import { changePassword } from "./api";
import { messageOf } from "../lib/loadable";

export function PasswordChangeScreen({ onChanged }: { onChanged: () => void }) {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [confirm, setConfirm] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    if (busy) return;
    setError("");
    if (next !== confirm) {
      setError("Passwords do not match");
      return;
    }
    setBusy(true);
    try {
      await changePassword(current, next);
      onChanged();
    } catch (failure) {
      setError(messageOf(failure));
    } finally {
      setBusy(false);
    }
  };

  return (
    <main className="login-screen">
      <section className="login-card">
        <div className="login-brand">
          <ShieldCheck className="login-brand__shield" size={34} aria-hidden />
          <span className="login-brand__name">Corvane</span>
        </div>
        <p className="login-eyebrow">SECURITY REQUIRED</p>
        <h1 className="login-title">Change the temporary password.</h1>
        <p className="login-lead">Your temporary password cannot be used after initial setup.</p>
        <form className="login-form" onSubmit={submit}>
          {[
            ["Current password", current, setCurrent],
            ["New password", next, setNext],
            ["Confirm new password", confirm, setConfirm],
          ].map(([label, value, set]) => (
            <label key={label as string} className="login-field">
              <span className="login-label">{label as string}</span>
              <input
                type="password"
                required
                value={value as string}
                onChange={(e) => (set as (v: string) => void)(e.target.value)}
              />
            </label>
          ))}
          <p className="login-note">Minimum 12 characters, upper/lower case and a number.</p>
          {error ? (
            <p className="form-error" role="alert">
              {error}
            </p>
          ) : null}
          <button type="submit" className="primary-button login-submit" disabled={busy}>
            Secure account
          </button>
        </form>
      </section>
    </main>
  );
}
