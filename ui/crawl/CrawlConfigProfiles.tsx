// The "Configuration profiles" section of the crawl settings: save the form under a name, and load
// or delete the project's saved profiles. Profiles never hold cookies, login fields, custom headers
// or proxy URLs; loading one leaves those fields as they are.
import { Download, Save, Trash2 } from "lucide-react";
import { useState } from "react";
import { deleteCrawlConfigProfile, listCrawlConfigProfiles, saveCrawlConfigProfile, type CrawlConfigProfile } from "./api";
import { applyProfile, profileText, savedAtText } from "./configProfiles";
import type { CrawlConfigForm } from "./crawlLogic";
import { useNoticeAction } from "./useAction";
import { useProjectRows } from "./useProjectRows";

export function CrawlConfigProfiles({
  projectId,
  config,
  onLoad,
}: {
  projectId: string;
  config: CrawlConfigForm;
  onLoad: (next: CrawlConfigForm) => void;
}) {
  const [profiles, reload] = useProjectRows(projectId, listCrawlConfigProfiles);
  const [name, setName] = useState("");
  const { busy, error, notice, run: act } = useNoticeAction();
  const save = () =>
    act(async () => {
      await saveCrawlConfigProfile(projectId, name, profileText(config));
      await reload();
      return `Saved profile "${name.trim()}".`;
    });
  const load = (profile: CrawlConfigProfile) =>
    act(async () => {
      onLoad(applyProfile(config, profile.configJson));
      setName(profile.name);
      return `Loaded profile "${profile.name}".`;
    });
  const remove = (profile: CrawlConfigProfile) =>
    act(async () => {
      await deleteCrawlConfigProfile(projectId, profile.id);
      await reload();
      return `Deleted profile "${profile.name}".`;
    });

  return (
    <section className="crawl-profiles" aria-label="Configuration profiles">
      <div className="crawl-profiles__head">
        <h3 className="crawl-profiles__title">Configuration profiles</h3>
        <p className="crawl-profiles__note">
          Cookies, login fields, custom headers and proxy URLs are not kept in profiles; loading a profile leaves them as they are.
        </p>
      </div>
      <div className="crawl-profiles__save">
        <label className="crawl-field crawl-field--profile">
          <span className="crawl-field__label">Profile name</span>
          <input value={name} placeholder="Nightly" onChange={(e) => setName(e.target.value)} />
        </label>
        <button type="button" className="secondary-button" disabled={busy || name.trim() === ""} onClick={save}>
          <Save size={15} aria-hidden />
          Save profile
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
      {profiles.status === "loading" ? <div className="crawl-profiles__empty">Loading profiles…</div> : null}
      {profiles.status === "failed" ? (
        <div className="form-error" role="alert">
          {profiles.message}
        </div>
      ) : null}
      {profiles.status === "ready" && profiles.value.length === 0 ? (
        <div className="crawl-profiles__empty">No saved profiles for this project yet.</div>
      ) : null}
      {profiles.status === "ready" && profiles.value.length > 0 ? (
        <ul className="crawl-profiles__list" aria-label="Saved profiles">
          {profiles.value.map((profile) => (
            <li key={profile.id} className="crawl-profiles__item">
              <span className="crawl-profiles__name">{profile.name}</span>
              <time className="crawl-profiles__time" dateTime={`${profile.updatedAt.replace(" ", "T")}Z`}>
                {`Saved ${savedAtText(profile.updatedAt)}`}
              </time>
              <button
                type="button"
                className="text-button"
                aria-label={`Load ${profile.name}`}
                disabled={busy}
                onClick={() => load(profile)}
              >
                <Download size={14} aria-hidden />
                Load
              </button>
              <button
                type="button"
                className="text-button danger"
                aria-label={`Delete ${profile.name}`}
                disabled={busy}
                onClick={() => remove(profile)}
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
