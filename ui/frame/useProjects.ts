// The account's projects and the selected one, for the project switcher. The selection is the
// stored id when a listed project has it; switching stores it in the core, copies the project's
// Google properties into the user settings and tells the views.
import { useCallback, useEffect, useState } from "react";
import { cachedRemote, cachedSelectedProject, primeSelectedProject } from "../lib/promiseCache";
import {
  getSettings,
  listProjects,
  loadProjectGoogleProperties,
  putSettings,
  saveSelectedProject,
  type CloudProject,
} from "./api";
import { messageOf, type Loadable } from "../lib/loadable";

export interface ProjectChoice {
  projects: CloudProject[];
  selectedId: string;
}

export const kProjectChangeEvent = "quillon-project-change";
export const kProjectDeletedEvent = "seo-project-deleted";

export async function copyGoogleProperties(projectId: string): Promise<void> {
  const [properties, settings] = await Promise.all([loadProjectGoogleProperties(projectId), getSettings()]);
  await putSettings({ ...settings, gscProperty: properties.gscProperty, ga4Property: properties.ga4Property });
}

async function loadChoice(force: boolean): Promise<ProjectChoice> {
  const [projects, stored] = await Promise.all([
    cachedRemote("projects", listProjects, 30_000, force).then((list) => (Array.isArray(list) ? list : [])),
    cachedSelectedProject<string | null>(force).catch(() => ""),
  ]);
  const selected = projects.find((project) => String(project.id) === String(stored ?? ""));
  return { projects, selectedId: selected ? String(selected.id) : "" };
}

export function useProjects(onDeleted?: () => void) {
  const [state, setState] = useState<Loadable<ProjectChoice>>({ status: "loading" });

  const load = useCallback((force: boolean) => {
    let live = true;
    loadChoice(force).then(
      (choice) => {
        if (!live) return;
        setState({ status: "ready", value: choice });
        if (choice.selectedId) copyGoogleProperties(choice.selectedId).catch(() => undefined);
      },
      (error) => live && setState({ status: "failed", message: messageOf(error) }),
    );
    return () => {
      live = false;
    };
  }, []);

  useEffect(() => load(false), [load]);

  useEffect(() => {
    const onProjectDeleted = () => {
      onDeleted?.();
      load(true);
    };
    window.addEventListener(kProjectDeletedEvent, onProjectDeleted);
    return () => window.removeEventListener(kProjectDeletedEvent, onProjectDeleted);
  }, [load, onDeleted]);

  const select = useCallback(async (projectId: string) => {
    await saveSelectedProject(projectId);
    primeSelectedProject(projectId);
    await copyGoogleProperties(projectId).catch(() => undefined);
    setState((current) =>
      current.status === "ready" ? { status: "ready", value: { ...current.value, selectedId: projectId } } : current,
    );
    window.dispatchEvent(new CustomEvent(kProjectChangeEvent, { detail: { projectId } }));
  }, []);

  const reload = useCallback(() => {
    load(true);
  }, [load]);

  return { state, select, reload };
}
