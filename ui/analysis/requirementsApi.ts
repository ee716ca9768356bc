// The reads and actions of the Requirements view: core commands, the project list of the cloud
// service and the shell's link opener.
import { cloudRequest } from "../lib/cloud";
import { invoke } from "../lib/invoke";
import { cachedIndexerAccess, cachedRemote, cachedSelectedProject } from "../lib/promiseCache";
import type { IndexerAccess, RequirementSummary } from "./requirementsLogic";

export interface RequirementsProject {
  id: string | number;
  name?: string;
  domain?: string;
}

// The selected project's record, or null when none is selected or the account does not list it.
export async function loadRequirementsProject(force: boolean): Promise<RequirementsProject | null> {
  const [stored, projects] = await Promise.all([
    cachedSelectedProject<string | null>(force),
    cachedRemote("projects", () => cloudRequest<RequirementsProject[]>("/projects"), 30_000, force),
  ]);
  const id = String(stored ?? "");
  if (id === "" || !Array.isArray(projects)) return null;
  return projects.find((project) => String(project.id) === id) ?? null;
}

export const loadRequirementsSummary = (projectId: string) =>
  invoke<RequirementSummary>("load_requirements_summary", { projectId });

export const loadIndexerAccess = (startUrl: string, force: boolean) => cachedIndexerAccess<IndexerAccess>(startUrl, force);

// Opens an address in the system browser; the shell refuses anything but https.
export const openExternalUrl = (url: string) => invoke<null>("plugin:opener|open_url", { url });
