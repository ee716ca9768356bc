// Pure logic of the Requirements view: the catalogue joined with the core's results, the tiles'
// figures, the sync signature and the findings it sends.
import type { RequirementFindingInput } from "./findingsSync";
import { REQUIREMENT_RULES, type RequirementRule } from "./requirementRules";

export interface RequirementSummary {
  urlCount: number;
  results: { name: string; urls: string[] }[];
}

export interface IndexerAccess {
  robotsUrl: string;
  robotsStatus: number;
  sitemaps: string[];
  botAccess: Record<string, boolean>;
  indexnowHint: boolean;
}

// The access check as the sync sees it: pending, its answer, or failed.
export type AccessCheck = { status: "pending" } | { status: "ready"; value: IndexerAccess } | { status: "failed"; message: string };

export interface JoinedRequirement {
  rule: RequirementRule;
  urls: string[];
}

export const kRequirementsSource = "Requirements";
export const kCrawlerAccessName = "Search and AI crawler access";
export const kUrlPageSize = 50;

// A rule the core reports no result for counts as passed.
export function joinRequirements(summary: RequirementSummary): JoinedRequirement[] {
  return REQUIREMENT_RULES.map((rule) => ({
    rule,
    urls: summary.results.find((result) => result.name === rule.name)?.urls ?? [],
  }));
}

export const failedChecks = (joined: JoinedRequirement[]) => joined.filter((entry) => entry.urls.length > 0).length;

export function passedPercent(summary: RequirementSummary, joined: JoinedRequirement[]): number {
  if (summary.urlCount <= 0) return 0;
  return Math.round(100 * (1 - failedChecks(joined) / REQUIREMENT_RULES.length));
}

// Blocked crawler names in the access map's order.
export function blockedCrawlers(access: IndexerAccess | null): string[] {
  if (!access) return [];
  return Object.entries(access.botAccess ?? {})
    .filter(([, allowed]) => allowed === false)
    .map(([name]) => name);
}

export function requirementSignature(summary: RequirementSummary, joined: JoinedRequirement[], access: AccessCheck): string {
  const counts = joined.map((entry) => entry.urls.length).join(",");
  const blocked = access.status === "ready" ? [...blockedCrawlers(access.value)].sort().join("|") : "unavailable";
  return `${summary.urlCount}:${counts}:${blocked}`;
}

export function requirementFindings(joined: JoinedRequirement[], access: AccessCheck): RequirementFindingInput[] {
  const findings: RequirementFindingInput[] = joined.map(({ rule, urls }) => ({
    source: kRequirementsSource,
    name: rule.name,
    severity: rule.severity,
    fix: rule.fix,
    urls,
  }));
  const blocked = access.status === "ready" ? blockedCrawlers(access.value) : [];
  if (access.status === "ready" && blocked.length > 0) {
    findings.push({
      source: kRequirementsSource,
      name: kCrawlerAccessName,
      severity: "Critical",
      fix: `Allow required crawlers in robots.txt: ${blocked.join(", ")}.`,
      urls: [access.value.robotsUrl],
    });
  }
  return findings;
}

// The address whose robots.txt is read: the project's domain, with https assumed when it names
// no scheme.
export function accessStartUrl(domain: string): string {
  const trimmed = domain.trim();
  return /^https?:\/\//i.test(trimmed) ? trimmed : `https://${trimmed}`;
}

export const severityLabel = (severity: string) => (severity === "Opportunity" ? "Opp." : severity);

export function sitemapSentence(access: IndexerAccess): string {
  const n = access.sitemaps?.length ?? 0;
  return n > 0 ? `${n} sitemap declaration(s) found.` : "No Sitemap declaration found in robots.txt.";
}

export function indexNowSentence(access: IndexerAccess): string {
  return access.indexnowHint ? "IndexNow hint detected." : "IndexNow is not advertised; consider it for Bing-compatible engines.";
}
