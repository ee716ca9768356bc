// "Authentication profiles": the form's login URL, login form fields and cookies saved under a
// name, their secret part in the system keyring; load puts them back into the form, delete
// removes the profile and its keyring entry.
import { Download, Save, Trash2 } from "lucide-react";
import { useState } from "react";
import { deleteAuthProfile, listAuthProfiles, loadAuthProfile, saveAuthProfile } from "./api";
import { savedAtText } from "./configProfiles";
import type { CrawlConfigForm } from "./crawlLogic";
import { loginFieldsFromText, loginFieldsProblem, loginFieldsText } from "./sessionLogic";
import { useNoticeAction } from "./useAction";
import { useProjectRows } from "./useProjectRows";

export function AuthProfiles({
  projectId,
  config,
  onLoad,
}: {
  projectId: string;
  config: CrawlConfigForm;
  onLoad: (next: CrawlConfigForm) => void;
}) {
  const [profiles, reload] = useProjectRows(projectId, listAuthProfiles);
  const [name, setName] = useState("");
  const { busy, error, notice, run: act } = useNoticeAction();
  const save = () =>
    act(async () => {
      const problem = loginFieldsProblem(config.loginFields);
      if (problem !== "") throw problem;
      await saveAuthProfile({
        projectId,
        name,
        loginUrl: config.loginUrl,
        loginFields: loginFieldsFromText(config.loginFields),
        cookies: config.cookies,
      });
      await reload();
      return `Saved authentication profile "${name.trim()}".`;
    });
  const load = (profileName: string) =>
    act(async () => {
      const profile = await loadAuthProfile(projectId, profileName);
      onLoad({
        ...config,
        loginUrl: profile.loginUrl,
        loginFields: loginFieldsText(profile.loginFields),
        cookies: profile.cookies,
      });
      setName(profile.name);
      return `Loaded authentication profile "${profile.name}".`;
    });
  const remove = (profileName: string) =>
    act(async () => {
      await deleteAuthProfile(projectId, profileName);
      await reload();
      return `Deleted authentication profile "${profileName}".`;
    });

  return (
    <section className="crawl-profiles" aria-label="Authentication profiles">
      <div className="crawl-profiles__head">
        <h3 className="crawl-profiles__title">Authentication profiles</h3>
        <p className="crawl-profiles__note">
          Credentials and cookies are stored in the system keyring; SQLite keeps only the profile name and login URL.
        </p>
      </div>
      <div className="crawl-profiles__save">
        <label className="crawl-field crawl-field--profile">
          <span className="crawl-field__label">Authentication profile name</span>
          <input value={name} placeholder="Staging login" onChange={(e) => setName(e.target.value)} />
        </label>
        <button type="button" className="secondary-button" disabled={busy || name.trim() === ""} onClick={save}>
          <Save size={15} aria-hidden />
          Save authentication profile
        </button>
      </div>
      {error ? (
        <div className="form-error" role="alert">
          {error}
        </div>
      ) : null}
      {notice ? (
        <div className="crawl-profiles__notice" role="status">
          {notice}
        </div>
      ) : null}
      {profiles.status === "loading" ? <div className="crawl-profiles__empty">Loading authentication profiles…</div> : null}
      {profiles.status === "failed" ? (
        <div className="form-error" role="alert">
          {profiles.message}
        </div>
      ) : null}
      {profiles.status === "ready" && profiles.value.length === 0 ? (
        <div className="crawl-profiles__empty">No authentication profiles for this project yet.</div>
      ) : null}
      {profiles.status === "ready" && profiles.value.length > 0 ? (
        <ul className="crawl-profiles__list" aria-label="Saved authentication profiles">
          {profiles.value.map((profile) => (
            <li key={profile.name} className="crawl-profiles__item">
              <span className="crawl-profiles__name">{profile.name}</span>
              <span className="crawl-profiles__url">{profile.loginUrl || "Cookies only"}</span>
              <time className="crawl-profiles__time" dateTime={`${profile.updatedAt.replace(" ", "T")}Z`}>
                {`Saved ${savedAtText(profile.updatedAt)}`}
              </time>
              <button
                type="button"
                className="text-button"
                aria-label={`Load authentication profile ${profile.name}`}
                disabled={busy}
                onClick={() => load(profile.name)}
              >
                <Download size={14} aria-hidden />
                Load
              </button>
              <button
                type="button"
                className="text-button danger"
                aria-label={`Delete authentication profile ${profile.name}`}
                disabled={busy}
                onClick={() => remove(profile.name)}
              >
                <Trash2 size={14} aria-hidden />
                Delete
              </button>
            </li>
          ))}
        </ul>
      ) : null}
    </section>
  );
}
