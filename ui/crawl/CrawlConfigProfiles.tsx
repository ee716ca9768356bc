// The "Configuration profiles" section of the crawl settings: save the form under a name, and load
// or delete the project's saved profiles. Profiles never hold cookies, login fields, custom headers
// or proxy URLs; loading one leaves those fields as they are.
import { useState } from "react";
import { deleteCrawlConfigProfile, listCrawlConfigProfiles, saveCrawlConfigProfile, type CrawlConfigProfile } from "./api";
import { applyProfile, profileText } from "./configProfiles";
import type { CrawlConfigForm } from "./crawlLogic";
import { ProfileList, type ProfileListTexts } from "./ProfileList";
import { useNoticeAction } from "./useAction";
import { useProjectRows } from "./useProjectRows";

const kTexts: ProfileListTexts = {
  title: "Configuration profiles",
  note: "Cookies, login fields, custom headers and proxy URLs are not kept in profiles; loading a profile leaves them as they are.",
  nameLabel: "Profile name",
  placeholder: "Nightly",
  save: "Save profile",
  loading: "Loading profiles…",
  empty: "No saved profiles for this project yet.",
  list: "Saved profiles",
  loadLabel: (name) => `Load ${name}`,
  deleteLabel: (name) => `Delete ${name}`,
};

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
    <ProfileList
      texts={kTexts}
      name={name}
      onName={setName}
      busy={busy}
      error={error}
      notice={notice}
      profiles={profiles}
      keyOf={(profile) => profile.id}
      onSave={save}
      onLoad={load}
      onDelete={remove}
    />
  );
}
