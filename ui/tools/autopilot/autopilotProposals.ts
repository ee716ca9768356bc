// Autopilot proposals: Search Console positions 5–30 and the latest crawl evidence turned into
// optimisation proposals for the human approval queue. Pure functions of their arguments: no
// network, storage, clock or interface.

import type { GscRow } from "../../frame/scheduledTasks";

// One Search Console row: query, landing page, clicks, impressions, CTR (0..1) and position.
export type GscQueryRow = GscRow;

// The crawl-row fields the proposals read.
export interface ProposalCrawlRow {
  url: string;
  title?: string;
  h1?: string;
  status?: number;
  wordCount?: number;
  inlinks?: number;
  indexability?: string;
}

export interface ProposalProject {
  domain?: string;
}

export interface MeasurementEvidence {
  source?: unknown;
  sampleSize?: unknown;
  periodStart?: unknown;
  periodEnd?: unknown;
  metrics?: unknown;
}

export type QueryType = "operator" | "city" | "country" | "problem" | "comparison" | "tool" | "guide";

export interface AutopilotProposal {
  kind: "update" | "create";
  family: QueryType;
  query: string;
  targetURL: string;
  proposedURL: string;
  title: string;
  rationale: string;
  evidence: string[];
  metrics: { clicks: number; impressions: number; ctr: number; position: number };
  draftBody: string;
}

export const QUERY_TYPE_TERMS = {
  operator: ["orange", "play", "t-mobile", "tmobile", "plus", "verizon", "vodafone", "att", "comcast", "operator", "isp"],
  city: ["warsaw", "warszawa", "krakow", "kraków", "gdansk", "gdańsk", "wroclaw", "wrocław", "poznan", "poznań", "city"],
  country: ["poland", "polska", "germany", "deutschland", "france", "spain", "italy", "uk", "usa", "country"],
  problem: ["slow", "problem", "not working", "latency", "ping", "packet loss", "disconnect", "awaria", "wolny", "problem z"],
} as const;

const kComparisonMarks = ["compare", "comparison", " vs ", "porówn"];
const kToolMarks = ["speed test", "ping test", "latency test", "diagnostic", "test prędkości"];
const kLocalTypes: QueryType[] = ["operator", "city", "country", "problem"];
const kStopWords = new Set([
  "internet", "speed", "test", "network", "quality", "problem", "awaria", "wolny", "slow", "in", "w", "the", "for", "dla",
]);
const kMaxProposals = 100;

export function classifyQueryType(query: string): QueryType {
  const lower = query.toLowerCase();
  const tokens = lower.split(/[^\p{L}\p{N}-]+/u).filter((token) => token !== "");
  const has = (terms: readonly string[]) => tokens.some((token) => terms.includes(token));
  if (has(QUERY_TYPE_TERMS.operator)) return "operator";
  if (has(QUERY_TYPE_TERMS.city)) return "city";
  if (has(QUERY_TYPE_TERMS.country)) return "country";
  if (QUERY_TYPE_TERMS.problem.some((phrase) => lower.includes(phrase))) return "problem";
  if (kComparisonMarks.some((mark) => lower.includes(mark))) return "comparison";
  if (kToolMarks.some((mark) => lower.includes(mark))) return "tool";
  return "guide";
}

// Decomposed, without combining marks, lower case.
const folded = (text: string) => text.normalize("NFKD").replace(/[\u0300-\u036f]/g, "").toLowerCase();

export function slugifyQuery(query: string): string {
  return folded(query)
    .replace(/[^a-z0-9]+/g, "-")
    .replace(/^-/, "")
    .replace(/-$/, "")
    .slice(0, 80);
}

// The scheme is recognised in any letter case, so "HTTPS://Example.com/" keeps its own scheme
// instead of becoming the host of a second one.
export function siteOrigin(domain: string): string {
  const text = String(domain ?? "");
  const source = /^https?:\/\//i.test(text) ? text : `https://${text}`;
  try {
    const origin = new URL(source).origin;
    if (origin && origin !== "null") return origin;
  } catch {
    // Falls through to the text itself.
  }
  return text.replace(/\/$/, "");
}

export function pageCoversQuery(query: string, row: ProposalCrawlRow | null | undefined, type: QueryType): boolean {
  if (!row) return false;
  if (!kLocalTypes.includes(type)) return true;
  const words = folded(query)
    .split(/[^a-z0-9-]+/)
    .filter((word) => word.length > 2 && !kStopWords.has(word));
  const pageText = folded([row.url ?? "", row.title ?? "", row.h1 ?? ""].join(" "));
  return words.some((word) => pageText.includes(word));
}

const withoutSlash = (text: string) => text.replace(/\/$/, "");

const kFolders: Record<QueryType, string> = {
  tool: "tools",
  guide: "guides",
  operator: "operator",
  city: "city",
  country: "country",
  problem: "problem",
  comparison: "comparison",
};

const kUpdateRationale =
  "This verified query already has demand in positions 5–30. Improve the preferred landing page instead of creating a competing URL.";
const kCreateRationale =
  "The query has verified impressions in positions 5–30 but no matching crawled landing page. Create only when first-party measurements make the page independently useful.";
const kNoPageEvidence =
  "No matching crawled landing page was found; verify the inventory and search intent before creating a URL.";

export function draftBodyOf(query: string): string {
  return [
    `# ${query}`,
    "> Editorial draft — approval and evidence verification required.",
    "## Direct answer",
    "Explain the result in plain language using only verified project measurements.",
    "## Measured evidence",
    [
      "- Sample size: [required]",
      "- Measurement period: [required]",
      "- Location/operator scope: [required]",
      "- Methodology and limitations: [required]",
    ].join("\n"),
    "## What the result means",
    "Connect speed, latency, ping, packet loss or availability measurements to a concrete user decision.",
    "## Recommended next action",
    "Link to the relevant diagnostic tool, report and two contextually related pages.",
    "## Sources",
    "Add primary sources and the first-party dataset/version used. Never invent statistics.",
  ].join("\n\n");
}

function searchEvidence(row: GscQueryRow): string {
  return (
    `Google Search Console: average position ${row.position.toFixed(1)}, ${Math.round(row.impressions)} impressions, ` +
    `${Math.round(row.clicks)} clicks, ${(row.ctr * 100).toFixed(1)}% CTR`
  );
}

function crawlEvidence(row: ProposalCrawlRow | undefined): string {
  if (!row) return kNoPageEvidence;
  return `Latest local crawl: HTTP ${row.status ?? 0}, ${row.wordCount ?? 0} words, ${row.inlinks ?? 0} observed inlinks, ${row.indexability}`;
}

export function buildGscProposals(
  project: ProposalProject | null | undefined,
  rows: GscQueryRow[],
  crawlRows: ProposalCrawlRow[],
): AutopilotProposal[] {
  const candidates = rows
    .filter((row) => row.position >= 5 && row.position <= 30 && row.impressions > 0)
    .sort((a, b) => b.impressions - a.impressions);
  const pages = new Map<string, ProposalCrawlRow>();
  for (const row of crawlRows) pages.set(withoutSlash(String(row.url ?? "")), row);
  const origin = siteOrigin(String(project?.domain ?? ""));
  const seen = new Set<string>();
  const proposals: AutopilotProposal[] = [];
  for (const row of candidates) {
    const page = withoutSlash(row.page);
    const key = `${row.query.toLowerCase()}|${page}`;
    if (seen.has(key)) continue;
    seen.add(key);
    const crawlRow = pages.get(page);
    const type = classifyQueryType(row.query);
    const kind = row.page !== "" && pageCoversQuery(row.query, crawlRow, type) ? "update" : "create";
    proposals.push({
      kind,
      family: type,
      query: row.query,
      targetURL: row.page,
      proposedURL: kind === "create" ? `${origin}/${kFolders[type]}/${slugifyQuery(row.query)}/` : "",
      title: kind === "update" ? `Improve ${row.page}` : `Create a data-backed ${type} page for “${row.query}”`,
      rationale: kind === "update" ? kUpdateRationale : kCreateRationale,
      evidence: [searchEvidence(row), crawlEvidence(crawlRow)],
      metrics: { clicks: row.clicks, impressions: row.impressions, ctr: row.ctr, position: row.position },
      draftBody: draftBodyOf(row.query),
    });
    if (proposals.length === kMaxProposals) break;
  }
  return proposals;
}

const isRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);
const textOf = (value: unknown) => (typeof value === "string" ? value : "");

// The measurement line and the draft's filled placeholders for one evidence object.
function measurementOf(evidence: Record<string, unknown>) {
  const size = Number(evidence.sampleSize ?? 0);
  const sampleSize = Number.isFinite(size) ? size : 0;
  const period = [textOf(evidence.periodStart), textOf(evidence.periodEnd)].filter((part) => part !== "").join(" to ");
  const source = textOf(evidence.source) || "first-party measurement API";
  const metrics = isRecord(evidence.metrics)
    ? Object.entries(evidence.metrics)
        .filter((entry): entry is [string, number] => typeof entry[1] === "number")
        .slice(0, 8)
    : [];
  const parts = [
    `First-party measurements: ${source}`,
    sampleSize !== 0 ? `sample size ${sampleSize}` : "",
    period !== "" ? `period ${period}` : "",
    ...metrics.map(([name, value]) => `${name} ${String(value)}`),
  ].filter((part) => part !== "");
  return { line: parts.join(" · "), sampleSize, period };
}

export function attachMeasurementEvidence(
  proposals: AutopilotProposal[],
  evidence: MeasurementEvidence | null | undefined | unknown,
): AutopilotProposal[] {
  if (!isRecord(evidence)) return proposals;
  const { line, sampleSize, period } = measurementOf(evidence);
  return proposals.map((proposal) => {
    let draftBody = proposal.draftBody;
    if (sampleSize !== 0) draftBody = draftBody.replace("- Sample size: [required]", () => `- Sample size: ${sampleSize}`);
    if (period !== "") draftBody = draftBody.replace("- Measurement period: [required]", () => `- Measurement period: ${period}`);
    return { ...proposal, evidence: [...proposal.evidence, line], metrics: { ...proposal.metrics }, draftBody };
  });
}
