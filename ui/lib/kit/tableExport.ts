// Turns a titled table into a CSV, JSON, XLS or HTML document and saves it through the core's
// export commands: silently into the project's export folder, or through the save dialog.
import { invoke } from "../invoke";
import { cloudRequest, showNotice } from "../cloud";
import type { ExportFormat } from "./ExportDropdown";

export interface ExportDocument {
  extension: string;
  mimeType: string;
  content: string;
}

export type Cell = string | number | boolean | null | undefined;

export function escapeHtml(value: Cell): string {
  if (value === null || value === undefined) return "";
  return String(value)
    .replace(/&/g, "&amp;")
    .replace(/</g, "&lt;")
    .replace(/>/g, "&gt;")
    .replace(/"/g, "&quot;")
    .replace(/'/g, "&#39;");
}

export function csvCell(value: Cell): string {
  const text = value === null || value === undefined ? "" : String(value);
  return `"${text.replace(/"/g, '""')}"`;
}

function htmlTable(headers: string[], rows: Cell[][]): string {
  const head = `<tr>${headers.map((h) => `<th>${escapeHtml(h)}</th>`).join("")}</tr>`;
  const body = rows.map((row) => `<tr>${row.map((cell) => `<td>${escapeHtml(cell)}</td>`).join("")}</tr>`).join("");
  return `<table><thead>${head}</thead><tbody>${body}</tbody></table>`;
}

const kHtmlStyle =
  "body{font:14px system-ui,sans-serif;margin:32px;color:#17231d}" +
  "table{border-collapse:collapse;width:100%}" +
  "th,td{padding:9px;border:1px solid #ccd8d1;text-align:left}" +
  "th{background:#edf6f1}";

export function buildTableExport(title: string, headers: string[], rows: Cell[][], format: ExportFormat | string): ExportDocument {
  if (format === "csv") {
    const lines = [headers, ...rows].map((row) => row.map(csvCell).join(","));
    return { extension: "csv", mimeType: "text/csv;charset=utf-8", content: lines.join("\n") };
  }
  if (format === "json") {
    const objects = rows.map((row) => {
      const object: Record<string, Cell> = {};
      headers.forEach((header, index) => {
        object[header] = index < row.length && row[index] !== undefined ? row[index] : null;
      });
      return object;
    });
    return { extension: "json", mimeType: "application/json;charset=utf-8", content: JSON.stringify(objects, null, 2) };
  }
  if (format === "xls") {
    return {
      extension: "xls",
      mimeType: "application/vnd.ms-excel;charset=utf-8",
      content: `<html><head><meta charset="utf-8"></head><body>${htmlTable(headers, rows)}</body></html>`,
    };
  }
  const safeTitle = escapeHtml(title);
  return {
    extension: "html",
    mimeType: "text/html;charset=utf-8",
    content:
      `<!doctype html><html><head><meta charset="utf-8"><title>${safeTitle}</title><style>${kHtmlStyle}</style></head>` +
      `<body><h1>${safeTitle}</h1>${htmlTable(headers, rows)}</body></html>`,
  };
}

export function slugifyForFileName(text: string): string {
  let value = text.toLowerCase().normalize("NFKD").replace(/[\u0300-\u036f]/g, "");
  value = value.replace(/^https?:\/\//, "").replace(/^www\./, "");
  value = value.replace(/\.[a-z]{2,}(\.[a-z]{2,})?$/, "");
  return value.replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "").slice(0, 64);
}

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

// The saved path, or an empty text when the user cancelled the save dialog. Some callers pass a
// fourth argument (a MIME type); it is accepted and ignored.
export async function saveProjectExport(
  projectId: string | number,
  fileName: string,
  content: string,
  _ignored?: unknown,
): Promise<string> {
  const id = String(projectId);
  const name = await prefixExportFileName(id, fileName);
  const settings = await invoke<ExportSettings>("load_project_export_settings", { projectId: id });
  if (settings?.saveToDirectory) {
    const path = await invoke<string>("export_analysis_file", { projectId: id, fileName: name, content });
    announceSavedExport(path);
    return path;
  }
  const path = await invoke<string | null>("save_export_file", { fileName: name, content });
  if (path === null || path === undefined) {
    showNotice("Export cancelled.", "warning");
    return "";
  }
  announceSavedExport(path);
  return path;
}
