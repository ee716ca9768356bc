// "Authentication profiles": the form's login URL, login form fields and cookies saved under a
// name, their secret part in the system keyring; load puts them back into the form, delete
// removes the profile and its keyring entry.
import { useState } from "react";
import { deleteAuthProfile, listAuthProfiles, loadAuthProfile, saveAuthProfile } from "./api";
import type { CrawlConfigForm } from "./crawlLogic";
import { ProfileList, type ProfileListTexts } from "./ProfileList";
import { loginFieldsFromText, loginFieldsProblem, loginFieldsText } from "./sessionLogic";
import { useNoticeAction } from "./useAction";
import { useProjectRows } from "./useProjectRows";

const kTexts: ProfileListTexts = {
  title: "Authentication profiles",
  note: "Credentials and cookies are stored in the system keyring; SQLite keeps only the profile name and login URL.",
  nameLabel: "Authentication profile name",
  placeholder: "Staging login",
  save: "Save authentication profile",
  loading: "Loading authentication profiles…",
  empty: "No authentication profiles for this project yet.",
  list: "Saved authentication profiles",
  loadLabel: (name) => `Load authentication profile ${name}`,
  deleteLabel: (name) => `Delete authentication profile ${name}`,
};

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
    <ProfileList
      texts={kTexts}
      name={name}
      onName={setName}
      busy={busy}
      error={error}
      notice={notice}
      profiles={profiles}
      keyOf={(profile) => profile.name}
      detail={(profile) => <span className="crawl-profiles__url">{profile.loginUrl || "Cookies only"}</span>}
      onSave={save}
      onLoad={(profile) => load(profile.name)}
      onDelete={(profile) => remove(profile.name)}
    />
  );
}
