// The site strategy as a document of eight sections (CSV, JSON, or one self-contained HTML page
// for xls and html), and the query anchors as a plain table. Writing files is the caller's job.
import { buildTableExport, csvCell, escapeHtml, type Cell, type ExportDocument } from "../../lib/kit/tableExport";
import type { SiteStrategySnapshot } from "./siteStrategy";

export interface ExportSection {
  name: string;
  headers: string[];
  rows: Cell[][];
}

const percent = (fraction: number) => `${Math.round(fraction * 100)}%`;
const inlinks = (value: number | undefined) => (typeof value === "number" ? value : 0);
const kListSeparator = " | ";

export const kConflictExportReview = "Verify shared query intent in GSC before consolidating, canonicalizing or differentiating.";
export const kOrphanAction = "Verify the page is indexable and add relevant internal links from hub or related pages.";

export function strategySections(snapshot: SiteStrategySnapshot): ExportSection[] {
  const s = snapshot;
  return [
    {
      name: "Summary",
      headers: ["Metric", "Value"],
      rows: [
        ["Indexable HTML pages", s.pages.length],
        ["URL topic clusters", s.clusters.length],
        ["Potential conflicts", s.cannibal.length],
        ["Link opportunities", s.links.length],
        ["Orphan candidates", s.orphanPages.length],
        ["Entity terms", s.entities.length],
        ["SERP portfolio clusters", s.portfolio.length],
        ["GSC anchor opportunities", s.queryAnchors.length],
      ],
    },
    {
      name: "URL topic clusters",
      headers: ["Cluster", "Pages in cluster", "URL", "Title", "H1"],
      rows: s.clusters.flatMap((c) => c.pages.map((p) => [c.name, c.count, p.url, p.title, p.h1])),
    },
    { name: "Entity coverage", headers: ["Term", "Pages containing term"], rows: s.entities.map((e) => [e.entity, e.count]) },
    {
      name: "Cannibalization candidates",
      headers: ["Similarity", "URL A", "Title A", "URL B", "Title B", "Recommended review"],
      rows: s.cannibal.map((c) => [percent(c.score), c.a.url, c.a.title, c.b.url, c.b.title, kConflictExportReview]),
    },
    {
      name: "Orphan candidates",
      headers: ["URL", "Title", "H1", "Inlinks", "Recommended action"],
      rows: s.orphanPages.map((p) => [p.url, p.title, p.h1, inlinks(p.inlinks), kOrphanAction]),
    },
    {
      name: "Internal link opportunities",
      headers: ["Source URL", "Source title", "Destination URL", "Destination title", "Relevance", "Destination inlinks"],
      rows: s.links.map((l) => [l.from.url, l.from.title, l.to.url, l.to.title, percent(l.score), inlinks(l.to.inlinks)]),
    },
    {
      name: "SERP topic ownership",
      headers: ["Cluster", "Keywords", "Owned ranking URLs", "Observed coverage", "Competing URLs"],
      rows: s.portfolio.map((g) => [
        g.name,
        g.keywords.join(kListSeparator),
        g.owned.join(kListSeparator),
        `${g.coverage}%`,
        g.competitors.join(kListSeparator),
      ]),
    },
    {
      name: "GSC anchor opportunities",
      headers: ["Suggested anchor", "Source URL", "Destination URL", "Impressions", "Average position", "Source relevance"],
      rows: s.queryAnchors.map((a) => [a.query, a.from.url, a.to.url, a.impressions, Number(a.position).toFixed(1), percent(a.relevance)]),
    },
  ];
}

export function sectionsCsv(sections: ExportSection[]): string {
  const lines: string[] = [];
  for (const section of sections) {
    lines.push(csvCell(section.name), section.headers.map(csvCell).join(","));
    for (const row of section.rows) lines.push(section.headers.map((_, k) => csvCell(row[k])).join(","));
    lines.push("");
  }
  return `\uFEFF${lines.join("\r\n")}`;
}

export function sectionsJson(sections: ExportSection[]): string {
  const value = sections.map((section) => ({
    name: section.name,
    records: section.rows.map((row) => {
      const record: Record<string, Cell> = {};
      section.headers.forEach((header, k) => {
        record[header] = row[k] === undefined ? null : row[k];
      });
      return record;
    }),
  }));
  return JSON.stringify(value, null, 2);
}

const kStrategyStyle =
  "body{font:14px Arial,sans-serif;padding:24px;color:#17211c}" +
  "h1{font-size:24px}" +
  "h2{font-size:19px;margin-top:30px}" +
  "small{color:#64736b}" +
  "table{width:100%;border-collapse:collapse;margin-top:10px}" +
  "th,td{border:1px solid #bcc8c1;padding:7px;text-align:left;vertical-align:top;word-break:break-word}" +
  "th{background:#e9f3ed}";

function sectionHtml(section: ExportSection): string {
  const head = `<tr>${section.headers.map((h) => `<th>${escapeHtml(h)}</th>`).join("")}</tr>`;
  const body =
    section.rows.length === 0
      ? `<tr><td colspan="${section.headers.length}">No data loaded</td></tr>`
      : section.rows.map((row) => `<tr>${section.headers.map((_, k) => `<td>${escapeHtml(row[k])}</td>`).join("")}</tr>`).join("");
  return `<h2>${escapeHtml(section.name)} <small>(${section.rows.length})</small></h2><table><thead>${head}</thead><tbody>${body}</tbody></table>`;
}

export function sectionsHtml(sections: ExportSection[], date: string, gscProperty: string, generated: string): string {
  const property = gscProperty ? `, GSC property ${gscProperty}` : "";
  return (
    `<!doctype html><html><head><meta charset="utf-8"><title>${escapeHtml(`Site Strategy - ${date}`)}</title>` +
    `<style>${kStrategyStyle}</style></head><body><h1>Site Strategy</h1>` +
    `<p>${escapeHtml(`Generated ${generated}. Based on the latest crawl${property} and saved SERP evidence.`)}</p>` +
    `${sections.map(sectionHtml).join("")}</body></html>`
  );
}

export interface StrategyFile {
  fileName: string;
  mimeType: string;
  content: string;
}

// `now` fixes the date of the file name (UTC) and the generation time shown (local).
export function buildStrategyExport(snapshot: SiteStrategySnapshot, format: string, now = new Date()): StrategyFile {
  const date = now.toISOString().slice(0, 10);
  const sections = strategySections(snapshot);
  if (format === "json") return { fileName: `site-strategy-${date}.json`, mimeType: "application/json;charset=utf-8", content: sectionsJson(sections) };
  if (format === "csv") return { fileName: `site-strategy-${date}.csv`, mimeType: "text/csv;charset=utf-8", content: sectionsCsv(sections) };
  const html = sectionsHtml(sections, date, snapshot.gscProperty, now.toLocaleString());
  if (format === "xls") return { fileName: `site-strategy-${date}.xls`, mimeType: "application/vnd.ms-excel;charset=utf-8", content: html };
  return { fileName: `site-strategy-${date}.html`, mimeType: "text/html;charset=utf-8", content: html };
}

// Unlike the strategy export, the position stays unrounded and the relevance has no "%".
export function buildAnchorExport(snapshot: SiteStrategySnapshot, format: string): ExportDocument & { fileName: string } {
  const rows = snapshot.queryAnchors.map((a) => [a.query, a.from.url, a.to.url, a.impressions, a.position, Math.round(a.relevance * 100)]);
  const document = buildTableExport(
    "GSC anchor opportunities",
    ["Query anchor", "Source URL", "Destination URL", "Impressions", "Position", "Relevance"],
    rows,
    format,
  );
  return { ...document, fileName: `gsc-anchor-opportunities.${document.extension}` };
}
