// A section of saved profiles in the crawl settings: a name field with its save button, the
// action's failure or notice, and the project's profiles with their time and Load and Delete.
// What the profiles hold and the texts are the caller's.
import { Download, Save, Trash2 } from "lucide-react";
import type { ReactNode } from "react";
import type { Loadable } from "../lib/loadable";
import { savedAtText } from "./configProfiles";

export type ProfileListTexts = {
  title: string;
  note: string;
  nameLabel: string;
  placeholder: string;
  save: string;
  loading: string;
  empty: string;
  list: string;
  // The accessible names of a profile's Load and Delete buttons.
  loadLabel: (name: string) => string;
  deleteLabel: (name: string) => string;
};

type SavedProfile = { name: string; updatedAt: string };

export function ProfileList<P extends SavedProfile>({
  texts,
  name,
  onName,
  busy,
  error,
  notice,
  profiles,
  keyOf,
  detail,
  onSave,
  onLoad,
  onDelete,
}: {
  texts: ProfileListTexts;
  name: string;
  onName: (name: string) => void;
  busy: boolean;
  error: string;
  notice: string;
  profiles: Loadable<P[]>;
  keyOf: (profile: P) => string | number;
  // Shown between a profile's name and its time; none when absent.
  detail?: (profile: P) => ReactNode;
  onSave: () => void;
  onLoad: (profile: P) => void;
  onDelete: (profile: P) => void;
}) {
  return (
    <section className="crawl-profiles" aria-label={texts.title}>
      <div className="crawl-profiles__head">
        <h3 className="crawl-profiles__title">{texts.title}</h3>
        <p className="crawl-profiles__note">{texts.note}</p>
      </div>
      <div className="crawl-profiles__save">
        <label className="crawl-field crawl-field--profile">
          <span className="crawl-field__label">{texts.nameLabel}</span>
          <input value={name} placeholder={texts.placeholder} onChange={(e) => onName(e.target.value)} />
        </label>
        <button type="button" className="secondary-button" disabled={busy || name.trim() === ""} onClick={onSave}>
          <Save size={15} aria-hidden />
          {texts.save}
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
      {profiles.status === "loading" ? <div className="crawl-profiles__empty">{texts.loading}</div> : null}
      {profiles.status === "failed" ? (
        <div className="form-error" role="alert">
          {profiles.message}
        </div>
      ) : null}
      {profiles.status === "ready" && profiles.value.length === 0 ? (
        <div className="crawl-profiles__empty">{texts.empty}</div>
      ) : null}
      {profiles.status === "ready" && profiles.value.length > 0 ? (
        <ul className="crawl-profiles__list" aria-label={texts.list}>
          {profiles.value.map((profile) => (
            <li key={keyOf(profile)} className="crawl-profiles__item">
              <span className="crawl-profiles__name">{profile.name}</span>
              {detail ? detail(profile) : null}
              <time className="crawl-profiles__time" dateTime={`${profile.updatedAt.replace(" ", "T")}Z`}>
                {`Saved ${savedAtText(profile.updatedAt)}`}
              </time>
              <button
                type="button"
                className="text-button"
                aria-label={texts.loadLabel(profile.name)}
                disabled={busy}
                onClick={() => onLoad(profile)}
              >
                <Download size={14} aria-hidden />
                Load
              </button>
              <button
                type="button"
                className="text-button danger"
                aria-label={texts.deleteLabel(profile.name)}
                disabled={busy}
                onClick={() => onDelete(profile)}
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
