// The Expired Domains view's list logic: the stored settings and candidates, merging synced and
// imported candidates, the extension and table filters, and the texts of the table's cells.
import { scoreExpiredDomain, type ExpiredDomainCandidate, type ExpiredDomainDecision, type ScoredExpiredDomain } from "./expiredDomains";

export const kExpiredStorageKeys = {
  target: "expired-target",
  candidates: "expired-candidates",
  lastSync: "expired-last-sync",
  minDp: "expired-min-dp",
  maxPages: "expired-max-pages",
  category: "expired-category",
  keywords: "expired-keywords",
  tld: "expired-tld",
} as const;

export const kMaxStoredCandidates = 5_000;
export const kStaleSyncMs = 21_600_000;
export const kDomainExtensions = ["com", "net", "org", "io", "ai", "co", "co.uk", "de", "pl", "eu"];

// A stored candidate list; text that is not a JSON list reads as an empty list, and entries
// without a domain are skipped.
export function readStoredCandidates(text: string | null): ExpiredDomainCandidate[] {
  if (!text) return [];
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(parsed)) return [];
  return parsed.filter(
    (entry): entry is ExpiredDomainCandidate =>
      Boolean(entry) && typeof entry === "object" && typeof (entry as { domain?: unknown }).domain === "string",
  );
}

export const storedCandidatesText = (candidates: ExpiredDomainCandidate[]) =>
  JSON.stringify(candidates.slice(0, kMaxStoredCandidates));

// One record per domain: each domain keeps the place of its first occurrence and the record of
// its last, so a domain seen again is updated in place.
export function mergeCandidates(existing: ExpiredDomainCandidate[], incoming: ExpiredDomainCandidate[]): ExpiredDomainCandidate[] {
  const byDomain = new Map<string, ExpiredDomainCandidate>();
  for (const candidate of [...existing, ...incoming]) byDomain.set(candidate.domain, candidate);
  return [...byDomain.values()];
}

// True when the candidates should be synced at opening: no sync recorded, one that cannot be
// read as a time, or one more than six hours old.
export function syncIsStale(lastSync: string, now = Date.now()): boolean {
  const at = Date.parse(lastSync);
  return lastSync === "" || Number.isNaN(at) || now - at > kStaleSyncMs;
}

// The custom topic keywords as typed: lower case, split at runs of ",", ";" and line feeds.
export function keywordList(text: string): string[] {
  return text
    .toLowerCase()
    .split(/[,;\n]+/)
    .map((part) => part.trim())
    .filter((part) => part !== "");
}

export const extensionMatches = (domain: string, tld: string) => tld === "all" || domain.endsWith(`.${tld}`);

// The candidates of the chosen extension, scored and sorted by score, highest first; equal scores
// keep the list order.
export function scoreCandidates(
  candidates: ExpiredDomainCandidate[],
  target: string,
  topicId: string,
  keywordsText: string,
  tld: string,
): ScoredExpiredDomain[] {
  const keywords = keywordList(keywordsText);
  return candidates
    .filter((candidate) => extensionMatches(candidate.domain, tld))
    .map((candidate) => scoreExpiredDomain(candidate, target, topicId, keywords))
    .sort((a, b) => b.score - a.score);
}

export type DecisionFilter = "all" | ExpiredDomainDecision;
export type ScoreFilter = "all" | "75" | "50" | "below50";
export interface CandidateFilters {
  decision: DecisionFilter;
  score: ScoreFilter;
  minDp: string;
}
export const kDefaultFilters: CandidateFilters = { decision: "all", score: "all", minDp: "0" };

export const filtersAreDefault = (filters: CandidateFilters) =>
  filters.decision === kDefaultFilters.decision && filters.score === kDefaultFilters.score && filters.minDp === kDefaultFilters.minDp;

export function filterCandidates(scored: ScoredExpiredDomain[], filters: CandidateFilters): ScoredExpiredDomain[] {
  const minDp = Number(filters.minDp) || 0;
  return scored.filter((candidate) => {
    if (filters.decision !== "all" && candidate.decision !== filters.decision) return false;
    if (filters.score === "75" && candidate.score < 75) return false;
    if (filters.score === "50" && candidate.score < 50) return false;
    if (filters.score === "below50" && candidate.score >= 50) return false;
    return (candidate.dp ?? 0) >= minDp;
  });
}

export const decisionClass = (decision: string) => decision.toLowerCase().replace(/\s+/g, "-");

export const evidenceText = (candidate: ScoredExpiredDomain) => [...candidate.reasons, ...candidate.risks].slice(0, 4).join(" \u00b7 ");

export const searchTextOf = (candidate: ScoredExpiredDomain) =>
  [candidate.domain, candidate.decision, ...candidate.reasons, ...candidate.risks].join(" ");

// A figure of the table: the number, or an em dash when it is 0 or missing.
export const figureText = (value: number | undefined) => (typeof value === "number" && value !== 0 ? String(value) : "\u2014");

// The marketplace's domain search for a candidate: the configured address followed by the
// URI-encoded domain, only when that address is https.
export function verifyLink(searchAddress: string, domain: string): string | null {
  try {
    const link = new URL(searchAddress + encodeURIComponent(domain));
    return link.protocol === "https:" ? link.href : null;
  } catch {
    return null;
  }
}

export function syncStatusText(pagesScanned: unknown, candidates: number, stopReason: unknown): string {
  const pages = typeof pagesScanned === "number" && Number.isFinite(pagesScanned) ? pagesScanned : 0;
  return `${pages} pages scanned \u00b7 ${candidates} domains \u00b7 stopped: ${typeof stopReason === "string" ? stopReason : ""}`;
}
