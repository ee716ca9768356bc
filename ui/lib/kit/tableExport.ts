// Turns a titled table into a CSV, JSON, XLS or HTML document, and a text into a file-name slug.
// Saving a document is the export feature's job (lib/projectExport.ts); nothing here sends a command.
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
