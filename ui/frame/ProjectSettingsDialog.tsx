// One project's settings: its details on the cloud service, its export folder and its Google
// properties in the core, and the account's Google connection. Nothing is stored until
// "Save project settings"; the steps of a save run in order and stop at the first failure.
import { Unplug } from "lucide-react";
import { useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { httpsLinkOrNull } from "../lib/cloud";
import { SelectMenu, type SelectOption } from "../lib/kit/SelectMenu";
import { SmallModal } from "../lib/kit/SmallModal";
import { messageOf } from "../lib/loadable";
import {
  chooseExportDirectory,
  disconnectGoogle,
  getGoogleProperties,
  getGoogleStatus,
  openUrl,
  saveProjectExportSettings,
  saveProjectGoogleProperties,
  startGoogleAuthorization,
  updateProject,
  type CloudProject,
  type GoogleProperties,
  type GoogleService,
  type GoogleStatus,
  type ProjectExportSettings,
} from "./api";
import { ga4OptionsOf, gscOptionsOf, validateWebsiteRoot } from "./onboarding";
import { formatDateTime } from "./projects";

export interface ProjectSettingsStart {
  project: CloudProject;
  exports: ProjectExportSettings;
  properties: GoogleProperties;
  status: GoogleStatus;
}

interface Props {
  start: ProjectSettingsStart;
  errorLine: ReactNode;
  setError: (message: string) => void;
  onClose: () => void;
  onSaved: (project: CloudProject, properties: GoogleProperties) => void;
}

type Flags = Record<GoogleService, boolean>;
const kServices: { id: GoogleService; name: string }[] = [
  { id: "gsc", name: "Google Search Console" },
  { id: "ga4", name: "Google Analytics 4" },
];
const kPollLimit = 60;
const kFirstPollMs = 1200;
const kNextPollMs = 2500;

const flagsOf = (status: GoogleStatus): Flags => ({ gsc: status?.gsc?.connected === true, ga4: status?.ga4?.connected === true });

export function ProjectSettingsDialog({ start, errorLine, setError, onClose, onSaved }: Props) {
  const { project } = start;
  const [name, setName] = useState(project.name ?? "");
  const [domain, setDomain] = useState(project.domain ?? "");
  const [language, setLanguage] = useState(project.language ?? "");
  const [market, setMarket] = useState(project.market ?? "");
  const [saveToDirectory, setSaveToDirectory] = useState(start.exports.saveToDirectory);
  const [directory, setDirectory] = useState(start.exports.directory);
  const [chosen, setChosen] = useState<Record<GoogleService, string>>({ gsc: start.properties.gscProperty, ga4: start.properties.ga4Property });
  const [connected, setConnected] = useState<Flags>(flagsOf(start.status));
  const [options, setOptions] = useState<Record<GoogleService, SelectOption[]>>({ gsc: [], ga4: [] });
  const [loadingOptions, setLoadingOptions] = useState<Flags>({ gsc: false, ga4: false });
  const [saving, setSaving] = useState(false);
  const alive = useRef(true);
  // Each connect attempt takes a new number; an older poll stops when it sees a newer one.
  const pollRun = useRef(0);
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  useEffect(() => {
    alive.current = true;
    const pending = timers.current;
    return () => {
      alive.current = false;
      pollRun.current += 1;
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  // A wait that closing the dialog cancels (the poll then never resumes).
  const sleep = (ms: number) =>
    new Promise<void>((resolve) => {
      const timer = setTimeout(() => {
        timers.current.delete(timer);
        resolve();
      }, ms);
      timers.current.add(timer);
    });

  const loadOptions = async (service: GoogleService) => {
    setLoadingOptions((current) => ({ ...current, [service]: true }));
    try {
      const reply = await getGoogleProperties(service);
      if (alive.current) setOptions((current) => ({ ...current, [service]: service === "gsc" ? gscOptionsOf(reply) : ga4OptionsOf(reply) }));
    } catch (failure) {
      if (alive.current) setError(messageOf(failure) || "Could not load Google properties");
    } finally {
      if (alive.current) setLoadingOptions((current) => ({ ...current, [service]: false }));
    }
  };

  useEffect(() => {
    for (const { id } of kServices) if (flagsOf(start.status)[id]) void loadOptions(id);
    // Loaded once for the connection the dialog opened with.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const connect = async () => {
    const run = ++pollRun.current;
    setError("");
    try {
      const reply = await startGoogleAuthorization();
      const url = httpsLinkOrNull(reply?.url);
      if (!url) throw new Error("Could not start Google authorization");
      await openUrl(url);
      for (let attempt = 0; attempt < kPollLimit; attempt += 1) {
        await sleep(attempt === 0 ? kFirstPollMs : kNextPollMs);
        if (!alive.current || pollRun.current !== run) return;
        const flags = flagsOf(await getGoogleStatus());
        if (!alive.current || pollRun.current !== run) return;
        setConnected(flags);
        await Promise.all(kServices.filter(({ id }) => flags[id]).map(({ id }) => loadOptions(id)));
        if (flags.gsc && flags.ga4) return;
      }
    } catch (failure) {
      if (alive.current && pollRun.current === run) setError(messageOf(failure) || "Could not start Google authorization");
    }
  };

  const disconnect = async (service: GoogleService) => {
    try {
      await disconnectGoogle(service);
      setConnected((current) => ({ ...current, [service]: false }));
      setOptions((current) => ({ ...current, [service]: [] }));
      setChosen((current) => ({ ...current, [service]: "" }));
    } catch (failure) {
      setError(messageOf(failure) || "Could not disconnect Google account");
    }
  };

  const chooseFolder = async () => {
    try {
      const folder = await chooseExportDirectory(directory);
      if (folder) setDirectory(folder);
    } catch {
      // The picker was closed or is not available: the field stays as it was.
    }
  };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setError("");
    const check = validateWebsiteRoot(domain);
    if (!check.ok) {
      setError(check.error);
      return;
    }
    const id = String(project.id);
    setSaving(true);
    try {
      const stored = await updateProject({ ...project, name, domain: check.value, language, market });
      await saveProjectExportSettings(id, saveToDirectory, directory);
      await saveProjectGoogleProperties(id, chosen.gsc, chosen.ga4);
      onSaved(stored && typeof stored === "object" ? stored : { ...project, name, domain: check.value, language, market }, {
        gscProperty: chosen.gsc,
        ga4Property: chosen.ga4,
      });
    } catch (failure) {
      if (alive.current) setError(messageOf(failure));
    } finally {
      if (alive.current) setSaving(false);
    }
  };

  const close = () => {
    setError("");
    onClose();
  };
  const anyConnected = connected.gsc || connected.ga4;
  const title = `${project.name ?? ""} settings`;

  return (
    <SmallModal title={title} onClose={close} className="project-settings">
      <form className="projects-form" onSubmit={save}>
        <div className="project-settings__summary">
          <span className="project-card__logo" aria-hidden>
            {(project.name ?? "").slice(0, 2).toUpperCase()}
          </span>
          <div>
            <strong>{project.name}</strong>
            <span className="project-settings__dates">
              {`Created ${formatDateTime(project.createdAt)}`} · {`Updated ${formatDateTime(project.updatedAt)}`}
            </span>
          </div>
        </div>
        <div className="form-grid">
          <TextField label="Project name" value={name} onChange={setName} />
          <TextField label="Website URL" value={domain} onChange={(value) => setDomain(value.toLowerCase())} plain />
          <TextField label="Language" value={language} onChange={setLanguage} />
          <TextField label="Market" value={market} onChange={setMarket} />
        </div>
        <section className="project-settings__section" aria-label="Exports">
          <h3 className="project-settings__heading">Exports</h3>
          <label className="project-settings__switch">
            <span className="toggle-switch">
              <input
                type="checkbox"
                aria-label="Save exports directly to a folder"
                checked={saveToDirectory}
                onChange={(e) => setSaveToDirectory(e.target.checked)}
              />
              <span className="toggle-switch__track" aria-hidden />
            </span>
            <span aria-hidden>Save exports directly to a folder</span>
            <span className="project-settings__state">{saveToDirectory ? "Yes" : "No"}</span>
          </label>
          <p className="profile-note">
            Off downloads files through the application. On saves every CSV, XLS, JSON or HTML export in the selected folder.
          </p>
          {saveToDirectory ? (
            <div className="profile-field">
              <span className="profile-label" id="project-export-directory">
                Export directory
              </span>
              <div className="project-settings__folder">
                <input readOnly aria-labelledby="project-export-directory" placeholder="Choose a folder" value={directory} />
                <button type="button" className="secondary-button" onClick={chooseFolder}>
                  Choose folder
                </button>
              </div>
              <p className="profile-note">System folder picker. This location is stored only for this project.</p>
            </div>
          ) : null}
        </section>
        <section className="project-settings__section" aria-label="Google integrations">
          <div className="panel-heading">
            <h3 className="project-settings__heading">Google integrations</h3>
            <button type="button" className="secondary-button" onClick={connect}>
              {anyConnected ? "Reconnect Google" : "Connect Google"}
            </button>
          </div>
          <p className="profile-note">Connect Google once, then choose the Search Console and Analytics properties used only by this project.</p>
          {kServices.map(({ id, name: serviceName }) => (
            <div key={id} className="project-settings__service">
              <div className="project-settings__service-head">
                <strong>{serviceName}</strong>
                <span className={connected[id] ? "success-pill" : "tag"}>{connected[id] ? "Connected" : "Not connected"}</span>
              </div>
              {connected[id] ? (
                <div className="project-settings__service-choice">
                  <SelectMenu
                    ariaLabel={`${serviceName} property`}
                    value={chosen[id]}
                    options={options[id]}
                    placeholder={loadingOptions[id] ? "Loading properties…" : "Select property"}
                    disabled={loadingOptions[id]}
                    onChange={(value) => setChosen((current) => ({ ...current, [id]: value }))}
                  />
                  <button type="button" className="row-action danger" title="Disconnect" aria-label={`Disconnect ${serviceName}`} onClick={() => disconnect(id)}>
                    <Unplug size={14} aria-hidden />
                  </button>
                </div>
              ) : (
                <p className="profile-note">Connect Google to select a property.</p>
              )}
            </div>
          ))}
        </section>
        {errorLine}
        <div className="form-actions">
          <button type="submit" className="primary-button" disabled={saving}>
            {saving ? "Saving…" : "Save project settings"}
          </button>
        </div>
      </form>
    </SmallModal>
  );
}

function TextField({ label, value, onChange, plain = false }: { label: string; value: string; onChange: (value: string) => void; plain?: boolean }) {
  return (
    <label className="profile-field">
      <span className="profile-label">{label}</span>
      <input
        required
        value={value}
        onChange={(e) => onChange(e.target.value)}
        autoCapitalize={plain ? "none" : undefined}
        autoCorrect={plain ? "off" : undefined}
        spellCheck={plain ? false : undefined}
      />
    </label>
  );
}
