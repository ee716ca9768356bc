// The Toolbench's pure builders: extraction types and their validation, the value of a result
// row, the picker's sanitised page copy and generated selectors, the migration map and the
// XML sitemap. Nothing here sends a command.
import type { CrawlRow } from "../lib/crawlRow";
import type { HtmlInspection } from "./api";

export type ExtractionType = "css" | "xpath" | "regex" | "javascript";

export const EXTRACTION_TYPES: { value: ExtractionType; label: string; fieldLabel: string }[] = [
  { value: "css", label: "CSS selector", fieldLabel: "CSS selector" },
  { value: "xpath", label: "XPath expression", fieldLabel: "XPath expression" },
  { value: "regex", label: "Regular expression", fieldLabel: "Regex pattern" },
  { value: "javascript", label: "JavaScript function body", fieldLabel: "JavaScript function body" },
];

export interface ResultRow {
  url: string;
  status: number;
  finalUrl: string;
  title: string;
  canonical: string;
  value: string;
}

export interface ExtractionSchema {
  id: string;
  name: string;
  mode: ExtractionType;
  expression: string;
}

export const kMaxUrls = 1000;
const kMaxItems = 100;

// The non-blank lines of a text, trimmed, in order.
export function nonBlankLines(text: string): string[] {
  return text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");
}

// The URLs one run inspects: the first 1,000 non-blank lines.
export const runUrls = (text: string) => nonBlankLines(text).slice(0, kMaxUrls);

function errorText(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

// An empty text when the expression can run; otherwise why it cannot. `probe` is the document
// XPath and CSS expressions are tried against (the front end's own).
export function validateExpression(type: ExtractionType, expression: string, probe: Document = document): string {
  if (expression.trim() === "") return "Enter an extraction expression.";
  try {
    if (type === "javascript") {
      if (!/\breturn\b/.test(expression)) return "Script must return a serializable value.";
    } else if (type === "regex") {
      new RegExp(expression, "gims");
    } else if (type === "xpath") {
      probe.evaluate(expression, probe, null, XPathResult.ANY_TYPE, null);
    } else {
      probe.querySelector(expression);
    }
  } catch (error) {
    return errorText(error);
  }
  return "";
}

// What `inspect_url_html` is asked for one line of a run.
export function inspectionRequest(url: string, type: ExtractionType, expression: string) {
  return {
    url,
    renderJavascript: type === "javascript",
    extractionScript: type === "javascript" ? expression : null,
  };
}

const joinItems = (items: string[]) => items.filter((item) => item !== "").join(" | ");

// The extracted value of one page; throws what the engine throws for a bad expression.
export function extractValue(
  type: ExtractionType,
  expression: string,
  sourceHtml: string,
  parsed: Document,
  extractionResult: unknown,
): string | null {
  if (type === "javascript") {
    if (extractionResult === undefined || extractionResult === null) return null;
    return typeof extractionResult === "string" ? extractionResult : JSON.stringify(extractionResult);
  }
  if (type === "xpath") {
    const snapshot = parsed.evaluate(expression, parsed, null, XPathResult.ORDERED_NODE_SNAPSHOT_TYPE, null);
    const items: string[] = [];
    for (let i = 0; i < snapshot.snapshotLength; i += 1) {
      const node = snapshot.snapshotItem(i);
      items.push((node?.nodeValue ?? "").trim() || (node?.textContent ?? "").trim());
    }
    return joinItems(items);
  }
  if (type === "regex") {
    const pattern = new RegExp(expression, "gims");
    const items: string[] = [];
    for (const match of sourceHtml.matchAll(pattern)) {
      items.push((match.length > 1 ? (match[1] ?? "") : match[0]).trim());
      if (items.length >= kMaxItems) break;
    }
    return joinItems(items);
  }
  const elements = Array.from(parsed.querySelectorAll(expression)).slice(0, kMaxItems);
  return joinItems(
    elements.map((element) => (element.getAttribute("content") ?? element.getAttribute("href") ?? element.textContent ?? "").trim()),
  );
}

// A canonical's href resolved against the address the page was finally served from; the raw
// text when either does not parse.
function resolveCanonical(href: string, finalUrl: string): string {
  try {
    return new URL(href, finalUrl).href;
  } catch {
    return href;
  }
}

// The result row of one inspected line.
export function resultRow(url: string, reply: HtmlInspection, type: ExtractionType, expression: string): ResultRow {
  const parsed = new DOMParser().parseFromString(reply.sourceHtml ?? "", "text/html");
  const value = extractValue(type, expression, reply.sourceHtml ?? "", parsed, reply.extractionResult);
  const chain = reply.redirectChain ?? [];
  const href = parsed.querySelector('link[rel~="canonical" i]')?.getAttribute("href") ?? null;
  return {
    url,
    status: chain.length > 0 ? chain[chain.length - 1].status : 200,
    finalUrl: reply.finalUrl ?? "",
    title: parsed.title,
    canonical: href === null ? "" : resolveCanonical(href, reply.finalUrl ?? ""),
    value: value ?? "",
  };
}

export const failedRow = (url: string, error: unknown): ResultRow => ({
  url,
  status: 0,
  finalUrl: "",
  title: "",
  canonical: "",
  value: errorText(error),
});

export const kResultHeaders = ["Input URL", "Status", "Final URL", "Title", "Canonical", "Extracted value"];

export const resultCells = (rows: ResultRow[]) =>
  rows.map((row) => [row.url, row.status, row.finalUrl, row.title, row.canonical, row.value]);

export const schemaLabel = (schema: ExtractionSchema) => `${schema.name} · ${String(schema.mode).toUpperCase()}`;

// ---- Visual picker ----

// A text escaped as a CSS identifier, as CSS.escape writes it.
export function cssEscape(value: string): string {
  let out = "";
  for (let i = 0; i < value.length; i += 1) {
    const code = value.charCodeAt(i);
    const char = value.charAt(i);
    if (code === 0) out += "\uFFFD";
    else if ((code >= 0x1 && code <= 0x1f) || code === 0x7f) out += `\\${code.toString(16)} `;
    else if (i === 0 && code >= 0x30 && code <= 0x39) out += `\\${code.toString(16)} `;
    else if (i === 1 && code >= 0x30 && code <= 0x39 && value.charCodeAt(0) === 0x2d) out += `\\${code.toString(16)} `;
    else if (i === 0 && value.length === 1 && code === 0x2d) out += `\\${char}`;
    else if (code >= 0x80 || code === 0x2d || code === 0x5f || /[0-9A-Za-z]/.test(char)) out += char;
    else out += `\\${char}`;
  }
  return out;
}

const kPickerClassPrefix = "__quillon_";
export const kPickerHoverClass = "__quillon_picker_hover";
const kMaxSelectorSteps = 5;

// The generated selector of a picked element: its id alone, or up to five steps from it towards
// the body, each with the first two own classes or, without them, its place among same-tag siblings.
export function buildPickerSelector(element: Element): string {
  if (element.id) return `#${cssEscape(element.id)}`;
  const parts: string[] = [];
  let current: Element | null = element;
  while (current && current.tagName.toLowerCase() !== "body" && parts.length < kMaxSelectorSteps) {
    const tag = current.tagName.toLowerCase();
    const classes = Array.from(current.classList)
      .filter((name) => !name.startsWith(kPickerClassPrefix))
      .slice(0, 2);
    let part = tag + classes.map((name) => `.${cssEscape(name)}`).join("");
    const parent: Element | null = current.parentElement;
    if (classes.length === 0 && parent) {
      const same = Array.from(parent.children).filter((child) => child.tagName === current!.tagName);
      if (same.length > 1) part += `:nth-of-type(${same.indexOf(current) + 1})`;
    }
    parts.unshift(part);
    current = parent;
  }
  return parts.join(" > ");
}

const kPickerStyle =
  "*{cursor:crosshair!important}.__quillon_picker_hover{outline:3px solid #22e394!important;outline-offset:2px!important}";

// The picker's copy of a rendered page: no scripts, frames, embedded objects, forms, refreshes,
// base elements or event attributes; a base at the page's final address and the hover style.
export function buildPickerPage(html: string, finalUrl: string): string {
  const doc = new DOMParser().parseFromString(html, "text/html");
  doc.querySelectorAll("script, iframe, object, embed, form, base").forEach((node) => node.remove());
  doc.querySelectorAll("meta[http-equiv]").forEach((node) => {
    if ((node.getAttribute("http-equiv") ?? "").trim().toLowerCase() === "refresh") node.remove();
  });
  doc.querySelectorAll("*").forEach((element) => {
    for (const name of element.getAttributeNames()) if (name.toLowerCase().startsWith("on")) element.removeAttribute(name);
  });
  const base = doc.createElement("base");
  base.setAttribute("href", finalUrl);
  doc.head.insertBefore(base, doc.head.firstChild);
  const style = doc.createElement("style");
  style.textContent = kPickerStyle;
  doc.head.append(style);
  return `<!doctype html>${doc.documentElement.outerHTML}`;
}

// ---- Migration map ----

export interface MigrationPair {
  old: string;
  next: string;
  status: number;
  canonical: string;
}

export function migrationPairs(text: string, rows: CrawlRow[]): MigrationPair[] {
  return nonBlankLines(text).map((old, index) => {
    const row = rows[index];
    return row
      ? { old, next: row.url, status: row.status, canonical: row.canonical ?? "" }
      : { old, next: "", status: 0, canonical: "" };
  });
}

const quoted = (value: string | number) => `"${String(value).replace(/"/g, '""')}"`;

export function buildMigrationCsv(pairs: MigrationPair[]): string {
  const lines = ["Old URL,New URL,New status,Canonical"];
  for (const pair of pairs) lines.push([pair.old, pair.next, pair.status, pair.canonical].map(quoted).join(","));
  return lines.join("\n");
}

// ---- Sitemap ----

export const sitemapRows = (rows: CrawlRow[]) =>
  rows.filter(
    (row) => (row.contentType ?? "").includes("text/html") && row.status === 200 && row.indexability === "Indexable",
  );

const escapeLoc = (url: string) => url.replace(/&/g, "&amp;").replace(/</g, "&lt;");

export function buildSitemapXml(rows: CrawlRow[]): string {
  return [
    '<?xml version="1.0" encoding="UTF-8"?>',
    '<urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">',
    ...sitemapRows(rows).map((row) => `  <url><loc>${escapeLoc(row.url)}</loc></url>`),
    "</urlset>",
  ].join("\n");
}

// ---- Log analyzer ----

export interface LogSummary {
  lines: number;
  bots: number;
  google: number;
  errors: number;
  latest: string[];
}

const kBotPattern = /googlebot|bingbot|yandexbot|duckduckbot/i;
const kErrorPattern = /\s(4\d\d|5\d\d)(?=\s)/;

export function summarizeLog(text: string): LogSummary {
  const lines = text.split("\n").filter((line) => line !== "");
  const bots = lines.filter((line) => kBotPattern.test(line));
  return {
    lines: lines.length,
    bots: bots.length,
    google: bots.filter((line) => /googlebot/i.test(line)).length,
    errors: lines.filter((line) => kErrorPattern.test(line)).length,
    latest: bots.slice(-200).reverse(),
  };
}
