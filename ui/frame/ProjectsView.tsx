// The account's websites: the project cards with their Google setup, adding a website, the
// settings dialog of each project and deleting a project everywhere (service, local database,
// browser storage and selection).
import { CheckCircle2, Loader2, Plus, Settings2, Trash2 } from "lucide-react";
import { useCallback, useEffect, useId, useState, type FormEvent, type ReactNode } from "react";
import { SmallModal } from "../lib/kit/SmallModal";
import { messageOf } from "../lib/loadable";
import {
  createProject,
  deleteProject,
  deleteProjectData,
  getGoogleStatus,
  listProjects,
  loadProjectExportSettings,
  loadProjectGoogleProperties,
  loadSelectedProject,
  saveSelectedProject,
  type CloudProject,
} from "./api";
import { googleSetupOf, loadGoogleSetupStatus, validateWebsiteRoot, type GoogleSetupStatus } from "./onboarding";
import { ProjectSettingsDialog, type ProjectSettingsStart } from "./ProjectSettingsDialog";
import { clearProjectBrowserStorage, formatDateTime, hasProjectWithHost, nextSelectedProject } from "./projects";
import { kProjectChangeEvent, kProjectDeletedEvent } from "./useProjects";

const idOf = (project: CloudProject) => String(project.id);

export function ProjectsView() {
  const [projects, setProjects] = useState<CloudProject[]>([]);
  // The Google setup of the cards, for the list it was looked up for: a newer list shows
  // "Checking…" until its own lookups have all answered.
  const [lookup, setLookup] = useState<{ list: CloudProject[]; status: Record<string, GoogleSetupStatus> } | null>(null);
  const setup = lookup && lookup.list === projects ? lookup.status : null;
  const [error, setError] = useState("");
  const [adding, setAdding] = useState(false);
  // The add form outlives its dialog: closing it keeps what was typed.
  const [draft, setDraft] = useState({ name: "", url: "" });
  const [editing, setEditing] = useState<ProjectSettingsStart | null>(null);
  const [confirming, setConfirming] = useState<CloudProject | null>(null);
  const [deletingId, setDeletingId] = useState<string | null>(null);

  useEffect(() => {
    let live = true;
    listProjects().then(
      (list) => live && setProjects(Array.isArray(list) ? list : []),
      (failure) => live && setError(messageOf(failure) || "Could not load projects"),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => {
    let live = true;
    Promise.all(projects.map(async (project) => [idOf(project), await loadGoogleSetupStatus(project.id)] as const)).then(
      (entries) => live && setLookup({ list: projects, status: Object.fromEntries(entries) }),
    );
    return () => {
      live = false;
    };
  }, [projects]);

  const openSettings = async (project: CloudProject) => {
    setError("");
    const id = idOf(project);
    try {
      const [exports, properties, status] = await Promise.all([
        loadProjectExportSettings(id),
        loadProjectGoogleProperties(id),
        getGoogleStatus(),
      ]);
      setEditing({ project, exports, properties, status });
    } catch (failure) {
      setError(messageOf(failure));
    }
  };

  const saved = (project: CloudProject, properties: { gscProperty: string; ga4Property: string }) => {
    const id = idOf(project);
    const next = projects.map((candidate) => (idOf(candidate) === id ? project : candidate));
    setProjects(next);
    setLookup({ list: next, status: { ...(setup ?? {}), [id]: googleSetupOf(properties.gscProperty, properties.ga4Property) } });
    setEditing(null);
  };

  const remove = async (project: CloudProject) => {
    if (deletingId !== null) return;
    const id = idOf(project);
    setError("");
    setDeletingId(id);
    try {
      try {
        await deleteProject(id);
      } catch (failure) {
        setError(messageOf(failure) || "Could not delete project");
        return;
      }
      let localFailure = "";
      try {
        await deleteProjectData(id);
      } catch (failure) {
        localFailure = messageOf(failure);
      }
      clearProjectBrowserStorage(id);
      const remaining = projects.filter((candidate) => idOf(candidate) !== id);
      const stored = await loadSelectedProject().then(
        (value) => String(value ?? ""),
        () => "",
      );
      const next = nextSelectedProject(stored, id, remaining);
      try {
        await saveSelectedProject(next);
      } catch (failure) {
        setError(messageOf(failure));
        return;
      }
      setProjects(remaining);
      setConfirming(null);
      window.dispatchEvent(new CustomEvent(kProjectDeletedEvent, { detail: { projectId: id, nextProjectId: next } }));
      window.dispatchEvent(new CustomEvent(kProjectChangeEvent, { detail: { projectId: next } }));
      if (localFailure) setError(`Project was deleted, but some local data could not be removed: ${localFailure}`);
    } finally {
      setDeletingId(null);
    }
  };

  const errorLine = error ? (
    <p className="form-error" role="alert">
      {error}
    </p>
  ) : null;
  const dialogOpen = adding || editing !== null || confirming !== null;

  return (
    <section className="projects-view" aria-labelledby="projects-view-heading">
      <div className="projects-view__head">
        <div>
          <h2 id="projects-view-heading" className="projects-view__title">
            Projects
          </h2>
          <p className="projects-view__lead">Manage the websites available in your SEO workspace.</p>
        </div>
        <button type="button" className="primary-button" onClick={() => setAdding(true)}>
          <Plus size={15} aria-hidden />
          Add project
        </button>
      </div>
      {dialogOpen ? null : errorLine}
      <div className="projects-view__grid">
        {projects.map((project) => (
          <ProjectCard
            key={idOf(project)}
            project={project}
            setup={setup ? setup[idOf(project)] ?? googleSetupOf("", "") : null}
            deleting={deletingId === idOf(project)}
            anyDeleting={deletingId !== null}
            onConfigure={() => openSettings(project)}
            onDelete={() => setConfirming(project)}
          />
        ))}
      </div>
      {adding ? (
        <AddProjectDialog
          projects={projects}
          draft={draft}
          setDraft={setDraft}
          errorLine={errorLine}
          setError={setError}
          onClose={() => setAdding(false)}
          onCreated={(project) => {
            setProjects((list) => [...list, project]);
            setAdding(false);
          }}
        />
      ) : null}
      {editing ? (
        <ProjectSettingsDialog start={editing} errorLine={errorLine} setError={setError} onClose={() => setEditing(null)} onSaved={saved} />
      ) : null}
      {confirming && deletingId === null ? (
        <SmallModal title="Delete project?" onClose={() => setConfirming(null)}>
          <div className="projects-delete">
            <p className="projects-delete__name">{confirming.name}</p>
            <p className="projects-delete__domain">{confirming.domain}</p>
            <p className="profile-warning">
              This permanently removes reports, crawls, monitoring, Lighthouse data and all related local and server data. This action
              cannot be undone.
            </p>
            {errorLine}
            <div className="form-actions">
              <button type="button" className="secondary-button" onClick={() => setConfirming(null)}>
                Cancel
              </button>
              <button type="button" className="secondary-button danger" onClick={() => remove(confirming)}>
                <Trash2 size={15} aria-hidden />
                Delete permanently
              </button>
            </div>
          </div>
        </SmallModal>
      ) : null}
      {deletingId !== null ? (
        <div className="projects-overlay" role="alert" aria-live="assertive">
          <div className="projects-overlay__card">
            <Loader2 size={22} aria-hidden className="button-spinner" />
            <strong>Deleting project</strong>
            <span>Removing crawls, reports, monitoring, Lighthouse results and all related local and server data…</span>
          </div>
        </div>
      ) : null}
    </section>
  );
}

interface CardProps {
  project: CloudProject;
  setup: GoogleSetupStatus | null;
  deleting: boolean;
  anyDeleting: boolean;
  onConfigure: () => void;
  onDelete: () => void;
}

function ProjectCard({ project, setup, deleting, anyDeleting, onConfigure, onDelete }: CardProps) {
  const name = project.name ?? "";
  return (
    <article className="project-card" aria-label={name}>
      <div className="project-card__head">
        <span className="project-card__logo" aria-hidden>
          {name.slice(0, 2).toUpperCase()}
        </span>
        <div className="project-card__identity">
          <h3 className="project-card__name">{name}</h3>
          {project.domain ? (
            <a className="project-card__domain" href={project.domain} target="_blank" rel="noreferrer">
              {project.domain}
            </a>
          ) : null}
          <span className="project-card__meta">{[project.language, project.market].filter(Boolean).join(" · ")}</span>
        </div>
      </div>
      <div className="project-card__google">
        <div className="project-card__google-head">
          <span className="project-card__google-title">
            {setup?.configured ? <CheckCircle2 size={14} aria-hidden /> : null}
            {setup?.configured ? "Google configured" : "Google setup"}
          </span>
          <span className="project-card__google-count">{setup ? `${setup.completed}/${setup.total}` : "Checking…"}</span>
        </div>
        <progress className="project-card__progress" aria-label={`Google setup for ${name}`} max={2} value={setup?.completed ?? 0} />
        <div className="project-card__chips">
          <span className={`project-card__chip${setup?.gsc ? " ready" : ""}`}>GSC</span>
          <span className={`project-card__chip${setup?.ga4 ? " ready" : ""}`}>GA4</span>
        </div>
      </div>
      <dl className="project-card__dates">
        <div>
          <dt>Created</dt>
          <dd>{formatDateTime(project.createdAt)}</dd>
        </div>
        <div>
          <dt>Updated</dt>
          <dd>{formatDateTime(project.updatedAt)}</dd>
        </div>
      </dl>
      <div className="project-card__actions">
        <button type="button" className="row-action" aria-label={`Configure ${name}`} title="Project settings" onClick={onConfigure}>
          <Settings2 size={14} aria-hidden />
        </button>
        <button
          type="button"
          className="row-action danger"
          aria-label={`Delete ${name}`}
          title="Delete project"
          disabled={anyDeleting}
          onClick={onDelete}
        >
          {deleting ? <Loader2 size={14} aria-hidden className="button-spinner" /> : <Trash2 size={14} aria-hidden />}
        </button>
      </div>
    </article>
  );
}

interface AddProps {
  projects: CloudProject[];
  draft: { name: string; url: string };
  setDraft: (draft: { name: string; url: string }) => void;
  errorLine: ReactNode;
  setError: (message: string) => void;
  onClose: () => void;
  onCreated: (project: CloudProject) => void;
}

function AddProjectDialog({ projects, draft, setDraft, errorLine, setError, onClose, onCreated }: AddProps) {
  const { name, url } = draft;
  const setName = (value: string) => setDraft({ ...draft, name: value });
  const setUrl = (value: string) => setDraft({ ...draft, url: value });
  const [touched, setTouched] = useState({ name: false, url: false });
  const [busy, setBusy] = useState(false);
  const formId = useId();
  const nameError = name.trim() === "" ? "Project name is required." : "";
  const check = validateWebsiteRoot(url);
  const urlError = url.trim() === "" ? "Website URL is required." : check.ok ? "" : check.error;

  const close = useCallback(() => {
    setTouched({ name: false, url: false });
    onClose();
  }, [onClose]);

  const submit = async (event: FormEvent) => {
    event.preventDefault();
    setTouched({ name: true, url: true });
    setError("");
    if (nameError || !check.ok || busy) return;
    if (hasProjectWithHost(projects, check.value)) {
      setError("A project with this website URL already exists in your account");
      return;
    }
    setBusy(true);
    try {
      const created = await createProject({ name, domain: check.value, language: "English", market: "Global" });
      setDraft({ name: "", url: "" });
      setTouched({ name: false, url: false });
      onCreated(created);
    } catch (failure) {
      setError(messageOf(failure) || "Could not create project");
    } finally {
      setBusy(false);
    }
  };

  return (
    <SmallModal title="Add a website" onClose={close}>
      <form className="projects-form" onSubmit={submit} noValidate>
        <div className="profile-field">
          <label className="profile-label" htmlFor={`${formId}-name`}>
            Project name
          </label>
          <input
            id={`${formId}-name`}
            value={name}
            placeholder="My website"
            aria-invalid={touched.name && nameError !== ""}
            onChange={(e) => {
              setName(e.target.value);
              setTouched((t) => ({ ...t, name: true }));
            }}
            onBlur={() => setTouched((t) => ({ ...t, name: true }))}
          />
          {touched.name && nameError ? <span className="field-error">{nameError}</span> : null}
        </div>
        <div className="profile-field">
          <label className="profile-label" htmlFor={`${formId}-url`}>
            Website URL
          </label>
          <input
            id={`${formId}-url`}
            value={url}
            placeholder="https://example.com"
            autoCapitalize="none"
            autoCorrect="off"
            spellCheck={false}
            aria-invalid={touched.url && urlError !== ""}
            onChange={(e) => {
              setUrl(e.target.value.toLowerCase());
              setTouched((t) => ({ ...t, url: true }));
            }}
            onBlur={() => setTouched((t) => ({ ...t, url: true }))}
          />
          {touched.url && urlError ? <span className="field-error">{urlError}</span> : null}
        </div>
        {errorLine}
        <div className="form-actions">
          <button type="submit" className="primary-button" disabled={nameError !== "" || urlError !== "" || busy}>
            Create project
          </button>
        </div>
      </form>
    </SmallModal>
  );
}
