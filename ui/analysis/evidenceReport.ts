// The "SEO Evidence Report": a self-contained HTML document built from the newest saved crawl's
// rows and the project's saved AI visibility answers, refresh experiments and server monitors.
// Every inserted text is escaped. Pure: the view fetches the inputs and stores the result.
import type { CrawlRow } from "../crawl/api";
import { escapeHtml } from "../lib/kit/tableExport";
import type { RefreshExperiment, ServerMonitor, VisibilityAnswer } from "./analysisApi";

const kFacetParameters = ["categories", "agents", "pricing", "license", "q", "page", "limit", "sort", "view"];

// A non-indexable URL filtered or faceted by one of the known parameters: marked noindex on
// purpose, so it is no finding.
export function isIntentionalExclusion(row: CrawlRow): boolean {
  if (row.indexability === "Indexable") return false;
  let url: URL;
  try {
    url = new URL(row.url);
  } catch {
    return false;
  }
  return [...url.searchParams.keys()].some((name) => kFacetParameters.includes(name));
}

export const evidenceReportName = (now: Date) => `SEO Evidence Report — ${now.toLocaleDateString()}`;
export const reportFileName = (reportId: string | number) => `corvane-seo-report-${reportId}.html`;

const isHtml = (row: CrawlRow) => (row.contentType ?? "").includes("text/html");
const blank = (text: string | undefined | null) => (text ?? "").trim() === "";
const list = (value: string[] | undefined | null) => (Array.isArray(value) ? value : []);

function auditFindings(row: CrawlRow): string[] {
  const audit = row.audit ?? {};
  const findings = [
    ...list(audit.accessibilityIssues),
    ...list(audit.structuredDataIssues),
    ...list(audit.htmlIssues),
    ...list(audit.ampIssues),
    ...list(audit.grammarIssues),
  ];
  if (!blank(audit.grammarError)) findings.push(audit.grammarError as string);
  return findings;
}

function evidenceOf(row: CrawlRow): string {
  const findings = auditFindings(row);
  if (findings.length > 0) return findings.join(" · ");
  if (!blank(row.title)) return row.title;
  if (!blank(row.canonical)) return row.canonical;
  return "—";
}

interface FindingGroup {
  name: string;
  test: (row: CrawlRow) => boolean;
}

export const FINDING_GROUPS: readonly FindingGroup[] = [
  { name: "Non-success responses", test: (row) => row.status < 200 || row.status >= 300 },
  { name: "Missing titles", test: (row) => isHtml(row) && blank(row.title) },
  { name: "Missing H1", test: (row) => isHtml(row) && blank(row.h1) },
  { name: "Missing canonicals", test: (row) => isHtml(row) && blank(row.canonical) },
  {
    name: "Unexpected non-indexable URLs",
    test: (row) => row.indexability !== "Indexable" && !isIntentionalExclusion(row),
  },
  { name: "Accessibility issues", test: (row) => list(row.audit?.accessibilityIssues).length > 0 },
  { name: "Structured data issues", test: (row) => list(row.audit?.structuredDataIssues).length > 0 },
  { name: "HTML validation issues", test: (row) => list(row.audit?.htmlIssues).length > 0 },
  { name: "AMP validation issues", test: (row) => list(row.audit?.ampIssues).length > 0 },
  {
    name: "Spelling and grammar findings",
    test: (row) => list(row.audit?.grammarIssues).length > 0 || !blank(row.audit?.grammarError),
  },
];

export interface EvidenceInputs {
  name: string;
  now: Date;
  rows: CrawlRow[];
  visibility: VisibilityAnswer[];
  experiments: RefreshExperiment[];
  monitors: ServerMonitor[];
}

const e = escapeHtml;

function table(headers: string[], rows: string[][]): string {
  const head = headers.map((h) => `<th>${e(h)}</th>`).join("");
  const body = rows.map((cells) => `<tr>${cells.map((cell) => `<td>${e(cell)}</td>`).join("")}</tr>`).join("");
  return `<table><thead><tr>${head}</tr></thead><tbody>${body}</tbody></table>`;
}

const figure = (value: string | number, label: string) =>
  `<div class="figure"><strong>${e(value)}</strong><span>${e(label)}</span></div>`;
const figures = (items: string[]) => `<div class="figures">${items.join("")}</div>`;
const note = (text: string) => `<p class="note">${e(text)}</p>`;
const empty = (text: string) => `<p class="empty">${e(text)}</p>`;
const heading = (text: string) => `<h2>${e(text)}</h2>`;

const kStyle =
  "body{margin:32px;font:14px/1.5 system-ui,sans-serif;color:#17231d;background:#fff}" +
  "h1{font-size:26px;margin:0 0 4px}h2{font-size:18px;margin:28px 0 8px;border-top:1px solid #ccd8d1;padding-top:16px}" +
  ".figures{display:grid;grid-template-columns:repeat(3,1fr);gap:12px;margin:12px 0}" +
  ".figure{border:1px solid #ccd8d1;border-radius:8px;padding:12px}.figure strong{display:block;font-size:22px}" +
  "table{border-collapse:collapse;width:100%;margin:8px 0}th,td{border:1px solid #ccd8d1;padding:6px 8px;text-align:left;vertical-align:top;word-break:break-word}" +
  "th{background:#edf6f1}.note,.meta{color:#52625a}.empty{color:#52625a;font-style:italic}" +
  "@media print{h2{page-break-after:avoid}tr{page-break-inside:avoid}}";

const sum = (values: (number | null | undefined)[]) =>
  values.reduce<number>((total, value) => total + (typeof value === "number" && Number.isFinite(value) ? value : 0), 0);
const num = (value: number | null | undefined) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

function findingsPart(rows: CrawlRow[]): { html: string; urls: Set<string> } {
  const urls = new Set<string>();
  const parts = FINDING_GROUPS.map((group) => {
    const hits = rows.filter(group.test);
    hits.forEach((row) => urls.add(row.url));
    const body =
      hits.length === 0
        ? empty("No findings.")
        : table(
            ["URL", "Status", "Indexability", "Evidence"],
            hits.map((row) => [row.url, String(row.status), row.indexability ?? "", evidenceOf(row)]),
          );
    return `<section>${heading(`${group.name} (${hits.length})`)}${body}</section>`;
  });
  return { html: parts.join(""), urls };
}

function exclusionsPart(rows: CrawlRow[]): string {
  const hits = rows.filter(isIntentionalExclusion);
  const body =
    hits.length === 0
      ? empty("No intentional exclusions observed.")
      : table(
          ["URL", "Status", "Indexability", "Classification"],
          hits.map((row) => [row.url, String(row.status), row.indexability ?? "", "Intentional faceted noindex"]),
        );
  return (
    `<section>${heading(`Intentional crawl exclusions (${hits.length})`)}` +
    note(
      "Filtered and faceted URLs are intentionally marked noindex to avoid duplicate search results. They are excluded from the issue total; canonical directory pages remain indexable.",
    ) +
    `${body}</section>`
  );
}

function deliveryPart(rows: CrawlRow[]): string {
  const withCdn = rows.filter((row) => !blank(row.cdnProvider)).length;
  const carbon = sum(rows.map((row) => row.carbonEstimateGrams));
  const bytes = sum(rows.map((row) => row.sizeBytes));
  return (
    `<section>${heading("Delivery evidence")}` +
    note(
      "CDN names are inferred only from recognized response headers. Carbon figures are transfer-only estimates using 0.81 kWh/GB × 442 gCO2e/kWh, not measured whole-page footprints.",
    ) +
    figures([
      figure(withCdn, "responses with CDN evidence"),
      figure(carbon.toFixed(4), "estimated gCO2e in crawled document transfers"),
      figure(bytes.toLocaleString(), "document bytes analyzed"),
    ]) +
    `</section>`
  );
}

function monitorsPart(monitors: ServerMonitor[]): string {
  const body =
    monitors.length === 0
      ? empty("No technical monitors configured.")
      : table(
          ["URL", "Expected", "Observed", "Latency", "Index directive"],
          monitors.map((monitor) => {
            const latest = monitor.latest ?? null;
            const observed = !blank(latest?.error)
              ? (latest?.error as string)
              : latest?.status !== undefined && latest?.status !== null
                ? String(latest.status)
                : "Pending";
            const latency = typeof latest?.responseMs === "number" ? `${latest.responseMs} ms` : "—";
            return [
              monitor.url ?? "",
              monitor.expectedStatus === undefined ? "" : String(monitor.expectedStatus),
              observed,
              latency,
              latest?.noindex ? "noindex" : "allowed / not observed",
            ];
          }),
        );
  return `<section>${heading("Technical monitors")}${body}</section>`;
}

function visibilityPart(answers: VisibilityAnswer[]): string {
  const completed = answers.filter((answer) => blank(answer.error));
  const mentions = completed.filter((answer) => answer.mentioned === true).length;
  const cited = completed.filter((answer) => list(answer.citations).length > 0).length;
  const body =
    answers.length === 0
      ? empty("No AI visibility observations saved.")
      : figures([
          figure(completed.length, "completed answer samples"),
          figure(mentions, "brand mentions"),
          figure(cited, "answers with citations"),
        ]) +
        table(
          ["Provider", "Brand mentioned", "Sentiment", "Citations"],
          answers.slice(0, 100).map((answer) => [
            answer.engine ?? "",
            answer.mentioned ? "Yes" : "No",
            blank(answer.sentiment) ? "—" : (answer.sentiment as string),
            !blank(answer.error)
              ? (answer.error as string)
              : list(answer.citations).length > 0
                ? list(answer.citations).join(" · ")
                : "None observed",
          ]),
        );
  return (
    `<section>${heading("Observed AI visibility sample")}` +
    note("These figures describe only saved prompt runs in the selected providers. They are not market-wide visibility estimates.") +
    `${body}</section>`
  );
}

function localDate(text: string | undefined): string {
  if (!text) return "";
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? text : date.toLocaleDateString();
}

function experimentsPart(experiments: RefreshExperiment[]): string {
  const body =
    experiments.length === 0
      ? empty("No measured refresh experiments.")
      : table(
          ["URL", "Release", "GSC clicks before → after", "GA4 sessions before → after", "GA4 conversions before → after"],
          experiments.map((x) => [
            x.url ?? "",
            localDate(x.releaseDate),
            `${num(x.baseline?.clicks)} → ${num(x.latest?.clicks)}`,
            `${num(x.ga4Baseline?.sessions)} → ${num(x.ga4Latest?.sessions)}`,
            `${num(x.ga4Baseline?.conversions)} → ${num(x.ga4Latest?.conversions)}`,
          ]),
        );
  return (
    `<section>${heading("Content refresh experiments")}` +
    note(
      "Before/after observations do not establish causation. Seasonality, algorithm changes and other releases may affect performance.",
    ) +
    `${body}</section>`
  );
}

export function buildEvidenceReport(inputs: EvidenceInputs): string {
  const { rows } = inputs;
  const findings = findingsPart(rows);
  const successful = rows.filter((row) => row.status >= 200 && row.status < 300).length;
  return (
    `<!doctype html><html><head><meta charset="utf-8"><title>${e(inputs.name)}</title><style>${kStyle}</style></head><body>` +
    `<h1>${e(inputs.name)}</h1>` +
    `<p class="meta">${e(`Generated ${inputs.now.toLocaleString()} from locally stored, provider-returned and timestamped evidence.`)}</p>` +
    figures([
      figure(rows.length, "resources crawled"),
      figure(successful, "successful responses"),
      figure(findings.urls.size, "URLs with issues"),
    ]) +
    findings.html +
    exclusionsPart(rows) +
    deliveryPart(rows) +
    monitorsPart(inputs.monitors) +
    visibilityPart(inputs.visibility) +
    experimentsPart(inputs.experiments) +
    `</body></html>`
  );
}
