// The agent-readable files audit: which of the four optional files the live site publishes, the
// findings handed to the analysis for the missing or unusable ones, the drafts generated from the
// latest crawl and the stored last audit of a project.
import type { RequirementFindingInput } from "../../analysis/findingsSync";

export const AGENT_READABLE_PATHS = ["/llms.txt", "/llms-full.txt", "/pricing.md", "/okf/README.md"] as const;
export const AGENT_READINESS_SOURCE = "Agent Readiness";

export interface AgentFileCheck {
  path: string;
  status: number;
  present: boolean;
  content: string;
}

export interface StoredAgentAudit {
  projectId: unknown;
  savedAt: string;
  checks: AgentFileCheck[];
}

export interface AgentFileDraft {
  key: "llms" | "full" | "pricing" | "okf";
  label: string;
  download: string;
  content: string;
}

export interface AgentProject {
  id: string | number;
  name?: string;
  domain?: string;
  market?: string;
  language?: string;
}

export interface AgentCrawlRow {
  url: string;
  title?: string;
  description?: string;
  contentType?: string;
  indexability?: string;
}

// The part of the core's page inspection the audit reads.
export interface AgentInspection {
  sourceHtml?: string;
  redirectChain?: { status: number }[];
}

const kPresentChars = 20;
const kDraftPages = 500;

export const agentReadinessKey = (projectId: string | number) => `agent-readiness-audit:${projectId}:v1`;

// The path against the site's origin; a domain that is no absolute URL is joined as text, so that
// the inspection refuses it and the file counts as not fetched.
export function agentFileUrl(domain: string, path: string): string {
  try {
    return new URL(path, domain).href;
  } catch {
    return domain.replace(/\/+$/, "") + path;
  }
}

export function checkFromInspection(path: string, inspection: AgentInspection | null): AgentFileCheck {
  if (!inspection) return { path, status: 0, present: false, content: "" };
  const chain = inspection.redirectChain ?? [];
  const status = chain.length > 0 ? chain[chain.length - 1].status : 0;
  const content = inspection.sourceHtml ?? "";
  return { path, status, present: status >= 200 && status <= 299 && content.trim().length > kPresentChars, content };
}

export function agentFileStatusText(check: Pick<AgentFileCheck, "status">): string {
  if (check.status === 0) return "Production agent-readable file could not be fetched";
  if (check.status < 200 || check.status > 299) return "Production agent-readable file is missing";
  return "Production agent-readable file looks invalid";
}

export function agentCoverage(checks: AgentFileCheck[]): number {
  if (checks.length === 0) return 0;
  return Math.round((100 * checks.filter((check) => check.present).length) / checks.length);
}

// One finding per file that is not present; with every file present a finding without URLs,
// which stores nothing and clears the source's earlier findings.
export function agentReadinessFindings(checks: AgentFileCheck[], domain: string): RequirementFindingInput[] {
  const missing = checks.filter((check) => !check.present);
  if (missing.length === 0) {
    return [
      {
        source: AGENT_READINESS_SOURCE,
        name: "Production agent-readable files are present",
        severity: "Opportunity",
        fix: "No action needed. This placeholder only clears previous Agent Readiness findings.",
        urls: [],
      },
    ];
  }
  return missing.map((check) => ({
    source: AGENT_READINESS_SOURCE,
    name: `${agentFileStatusText(check)}: ${check.path}`,
    severity: "Opportunity",
    fix: `Generate or repair ${check.path}, publish it at the site-root path, then rerun the live-file audit. Expected response: HTTP 200 with non-empty plain-text content.`,
    urls: [agentFileUrl(domain, check.path)],
    confidence: "High",
    effort: "Low",
    fixability: "Automatable",
  }));
}

function isCheck(value: unknown): value is AgentFileCheck {
  if (!value || typeof value !== "object") return false;
  const check = value as Record<string, unknown>;
  return typeof check.path === "string" && typeof check.status === "number";
}

// The checks of a stored audit of this project; "invalid" when the stored text does not parse
// (the caller removes it), null when there is none or it belongs to another project.
export function storedAuditChecks(stored: string | null, projectId: string | number): AgentFileCheck[] | null | "invalid" {
  if (stored === null) return null;
  let audit: Partial<StoredAgentAudit>;
  try {
    audit = JSON.parse(stored) as Partial<StoredAgentAudit>;
  } catch {
    return "invalid";
  }
  if (!audit || typeof audit !== "object" || String(audit.projectId) !== String(projectId)) return null;
  if (!Array.isArray(audit.checks)) return null;
  return audit.checks.filter(isCheck).map((check) => ({
    path: check.path,
    status: check.status,
    present: check.present === true,
    content: typeof check.content === "string" ? check.content : "",
  }));
}

function pageBlock(rows: AgentCrawlRow[]): string {
  return rows
    .filter((row) => (row.contentType ?? "").includes("text/html") && row.indexability === "Indexable")
    .slice(0, kDraftPages)
    .map((row) => {
      const link = `- [${row.title || row.url}](${row.url})`;
      return row.description ? `${link}: ${row.description}` : link;
    })
    .join("\n");
}

const asDraft = (lines: string[]) => lines.map((line) => `${line}\n`).join("");

export function buildAgentReadableDrafts(project: AgentProject, rows: AgentCrawlRow[]): AgentFileDraft[] {
  const name = project.name ?? "";
  const market = project.market ?? "";
  const language = project.language ?? "";
  const domain = project.domain ?? "";
  const pages = pageBlock(rows);
  return [
    {
      key: "llms",
      label: "llms.txt",
      download: "llms.txt",
      content: asDraft([
        `# ${name}`,
        "",
        `> ${name} serves the ${market} market in ${language}. This file is a navigation aid for AI agents; the canonical website remains authoritative.`,
        "",
        "## Important pages",
        pages,
      ]),
    },
    {
      key: "full",
      label: "llms-full.txt",
      download: "llms-full.txt",
      content: asDraft([`# ${name} — full index`, "", "Generated from the latest local crawl. Verify freshness before publishing.", "", pages]),
    },
    {
      key: "pricing",
      label: "pricing.md template",
      download: "pricing.md",
      content: asDraft([
        `# Pricing — ${name}`,
        "",
        "> Complete and verify every value before publishing. Do not expose private contract terms.",
        "",
        "## Plans",
        "",
        "### [Plan name]",
        "- Price: [amount and billing period]",
        "- Limits: [explicit limits]",
        "- Features: [included features]",
        "- Eligibility: [who this is for]",
        "",
        "## Contact",
        `- Website: ${domain}`,
      ]),
    },
    {
      key: "okf",
      label: "OKF README.md",
      download: "README.md",
      content: asDraft([
        "---",
        `title: ${name}`,
        "type: website-knowledge-index",
        `language: ${language}`,
        `market: ${market}`,
        `source: ${domain}`,
        "generated_from: local-crawl",
        "---",
        "",
        `# ${name} knowledge index`,
        "",
        pages,
      ]),
    },
  ];
}
