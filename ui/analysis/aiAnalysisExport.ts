// The documents the AI Analysis view exports: one item's affected pages, the whole backlog as a
// table, and the whole backlog as a self-contained HTML report.
import { buildTableExport, escapeHtml, type Cell, type ExportDocument } from "../lib/kit/tableExport";
import type { ExportFormat } from "../lib/kit/ExportDropdown";
import { fixExample, isIgnored, issueLabel, issueSlug, type BacklogItem } from "./backlog";

export interface NamedExport extends ExportDocument {
  fileName: string;
}

const kItemHeaders = ["Problem type", "Issue class", "Issue", "URL", "Impact", "Status", "Recommended fix", "Fix example"];

export function itemExport(item: BacklogItem, format: ExportFormat): NamedExport {
  const label = issueLabel(item);
  const example = fixExample(item);
  const rows: Cell[][] = item.urls.map((url) => [
    label,
    item.issueClass || "SEO",
    item.issueType || item.title,
    url,
    item.impact,
    "Detected",
    item.detail,
    example,
  ]);
  const document = buildTableExport(`${label} – affected pages`, kItemHeaders, rows, format);
  return { ...document, fileName: `${issueSlug(item)}-affected-pages.${document.extension}` };
}

// Today's date in UTC as YYYY-MM-DD.
export const utcDate = (now: Date) => now.toISOString().slice(0, 10);

const kAllHeaders = ["Issue", "Source", "URL", "Impact", "Confidence", "Effort", "Priority", "Status", "Recommended fix"];

export function backlogTableExport(backlog: BacklogItem[], format: ExportFormat, now: Date): NamedExport {
  const rows: Cell[][] = backlog.flatMap((item) =>
    item.urls.map((url) => [
      item.title,
      item.issueClass || "SEO",
      url,
      item.impact,
      item.confidence,
      item.effort,
      item.priority,
      item.status || "active",
      item.detail,
    ]),
  );
  const document = buildTableExport("AI Analysis", kAllHeaders, rows, format);
  return { ...document, fileName: `ai-analysis-complete-${utcDate(now)}.${document.extension}` };
}

// A link only for http(s) addresses; anything else is written as plain text.
function urlItem(url: string): string {
  let web = false;
  try {
    const parsed = new URL(url);
    web = parsed.protocol === "http:" || parsed.protocol === "https:";
  } catch {
    web = false;
  }
  const text = escapeHtml(url);
  return web ? `<li><a href="${text}">${text}</a></li>` : `<li>${text}</li>`;
}

export interface BacklogReportFigures {
  score: number;
  rowCount: number;
  fixedSinceBaseline: number;
}

const kReportStyle =
  "body{margin:0;font:14px/1.5 system-ui,sans-serif;color:#17231d;background:#fff}" +
  "header{background:#0b1611;color:#e8f5ee;padding:32px 40px}header h1{margin:0 0 4px;font-size:28px}" +
  "header p{margin:2px 0;color:#b5cbbf}main{padding:24px 40px;max-width:1100px}" +
  ".figures{display:grid;grid-template-columns:repeat(4,1fr);gap:12px;margin:8px 0 24px}" +
  ".figure{border:1px solid #ccd8d1;border-radius:8px;padding:12px}.figure strong{display:block;font-size:24px}" +
  "section{border-top:1px solid #ccd8d1;padding:16px 0;page-break-inside:avoid}" +
  "pre{background:#f2f6f4;padding:12px;border-radius:6px;white-space:pre-wrap}" +
  "a{color:#0b6b43}.meta{color:#52625a}@media print{header{-webkit-print-color-adjust:exact;print-color-adjust:exact}}";

export function backlogHtmlReport(backlog: BacklogItem[], figures: BacklogReportFigures, now: Date): NamedExport {
  const active = backlog.filter((item) => !isIgnored(item));
  const occurrences = active.reduce((sum, item) => sum + item.count, 0);
  const figure = (value: number, label: string) =>
    `<div class="figure"><strong>${escapeHtml(value)}</strong>${escapeHtml(label)}</div>`;
  const index = backlog
    .map(
      (item, i) =>
        `<li><a href="#issue-${i + 1}">${escapeHtml(issueLabel(item))}</a> <span class="meta">${escapeHtml(
          `${item.count} URLs · ${item.impact}`,
        )}</span></li>`,
    )
    .join("");
  const sections = backlog
    .map((item, i) => {
      let line = `${item.count} affected URLs · ${item.impact} impact · ${item.confidence} confidence · ${item.effort} effort · priority ${item.priority}`;
      if (item.fixability) line += ` · ${item.fixability}`;
      return (
        `<section id="issue-${i + 1}"><h2>${i + 1}. ${escapeHtml(issueLabel(item))}</h2>` +
        `<p class="meta">${escapeHtml(line)}</p>` +
        `<h3>Recommended fix</h3><p>${escapeHtml(item.detail)}</p>` +
        `<h3>Implementation example</h3><pre>${escapeHtml(fixExample(item))}</pre>` +
        `<details open><summary>Affected URLs (${escapeHtml(item.count)})</summary><ul>${item.urls.map(urlItem).join("")}</ul></details>` +
        `<p><a href="#contents">Back to contents</a></p></section>`
      );
    })
    .join("");
  const content =
    `<!doctype html><html lang="en"><head><meta charset="utf-8"><title>AI Analysis – complete SEO issue report</title>` +
    `<style>${kReportStyle}</style></head><body>` +
    `<header><h1>AI Analysis</h1><p>Complete evidence-based SEO issue report</p>` +
    `<p>${escapeHtml(`Generated ${now.toLocaleString()} from ${figures.rowCount} crawled URLs.`)}</p></header><main>` +
    `<div class="figures">${figure(figures.score, "Technical score")}${figure(backlog.length, "Issue groups")}` +
    `${figure(occurrences, "Issue occurrences")}${figure(figures.fixedSinceBaseline, "Fixed since baseline")}</div>` +
    `<nav id="contents"><h2>Issue index</h2><ol>${index}</ol></nav>${sections}</main></body></html>`;
  return {
    extension: "html",
    mimeType: "text/html;charset=utf-8",
    content,
    fileName: `ai-analysis-complete-${utcDate(now)}.html`,
  };
}
