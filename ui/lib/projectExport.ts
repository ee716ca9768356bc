// Saving an export document for a project: the file name gets the project's slug, then the file
// goes silently into the project's export folder, through the save dialog of the desktop window,
// or, in a browser tab (which has no save dialog), to the browser's own download.
import { cloudRequest, showNotice } from "./cloud";
import { downloadInBrowser } from "./download";
import { inBrowserTab, invoke } from "./invoke";
import { slugifyForFileName } from "./kit/tableExport";

interface ExportProject {
  id: string | number;
  name?: string;
  domain?: string;
}

// Fetched once per page life; a failed fetch is tried again on the next export.
let exportProjectList: Promise<ExportProject[]> | null = null;

// Project ids are compared and sent as text; a numeric id of the cloud service is written in its
// decimal form.
export async function projectExportSlug(projectId: string | number): Promise<string> {
  const id = String(projectId);
  try {
    if (!exportProjectList) {
      exportProjectList = cloudRequest<ExportProject[]>("/projects", { silent: true });
      exportProjectList.catch(() => (exportProjectList = null));
    }
    const list = await exportProjectList;
    const project = (Array.isArray(list) ? list : []).find((p) => String(p.id) === id);
    if (!project) return "";
    return slugifyForFileName(project.name || project.domain || "");
  } catch {
    return "";
  }
}

// For tests: forget the fetched project list.
export function resetExportProjectList(): void {
  exportProjectList = null;
}

export async function prefixExportFileName(projectId: string | number, name: string): Promise<string> {
  const slug = await projectExportSlug(projectId);
  if (slug === "" || name.toLowerCase().startsWith(`${slug}-`)) return name;
  return `${slug}-${name}`;
}

export function announceSavedExport(path: string): void {
  showNotice(`Export completed successfully — saved to ${path}`, "success", {
    label: "Open",
    onClick: () => {
      invoke("plugin:opener|open_path", { path }).catch((error: unknown) =>
        showNotice(error instanceof Error ? error.message : String(error), "error"),
      );
    },
  });
}

interface ExportSettings {
  saveToDirectory: boolean;
  directory: string;
}

// The saved path (the file name for a browser download), or an empty text when the user
// cancelled the save dialog. `mimeType` is the type of a browser download.
export async function saveProjectExport(
  projectId: string | number,
  fileName: string,
  content: string,
  mimeType = "application/octet-stream",
): Promise<string> {
  const id = String(projectId);
  const name = await prefixExportFileName(id, fileName);
  const settings = await invoke<ExportSettings>("load_project_export_settings", { projectId: id });
  if (settings?.saveToDirectory) {
    const path = await invoke<string>("export_analysis_file", { projectId: id, fileName: name, content });
    announceSavedExport(path);
    return path;
  }
  if (inBrowserTab()) {
    downloadInBrowser(name, content, mimeType);
    showNotice(`Export completed successfully — downloaded as ${name}`, "success");
    return name;
  }
  const path = await invoke<string | null>("save_export_file", { fileName: name, content });
  if (path === null || path === undefined) {
    showNotice("Export cancelled.", "warning");
    return "";
  }
  announceSavedExport(path);
  return path;
}
