// Expired-domain scoring: ranks candidate domains that can be bought after they expired for one
// target website, by link authority, archive age and topical relevance, and names the risks of
// their names and histories. Also reads a marketplace export pasted by the user. Pure functions
// and constant tables; a high score marks a candidate for a manual look, not for purchase.

export interface ExpiredDomainCandidate {
  domain: string;
  dp?: number;
  bl?: number;
  aby?: number;
  acr?: number;
  dropped?: number;
  status?: string;
  qualityLinks?: number;
  topicChanges?: number;
  historyClean?: boolean;
  referringDomains?: string[];
  source?: string;
  seenAt?: string;
}

export type ExpiredDomainDecision = "Buy candidate" | "Review" | "Reject" | "Hard reject";

export interface ScoredExpiredDomain extends ExpiredDomainCandidate {
  score: number;
  decision: ExpiredDomainDecision;
  reasons: string[];
  risks: string[];
}

export interface ExpiredDomainTopic {
  id: string;
  label: string;
  terms: string[];
}

export const EXPIRED_DOMAIN_TOPICS: readonly ExpiredDomainTopic[] = [
  {
    id: "internet",
    label: "Internet & Telecom",
    terms: ["internet", "network", "broadband", "telecom", "connectivity", "speed", "latency", "wireless", "wifi", "fiber", "bandwidth", "isp"],
  },
  {
    id: "hosting",
    label: "Hosting, Web & DNS",
    terms: ["hosting", "host", "server", "cloud", "domain", "dns", "web", "website", "performance", "cdn", "datacenter"],
  },
  {
    id: "technology",
    label: "Technology & Software",
    terms: ["tech", "technology", "software", "developer", "code", "digital", "data", "computer", "app", "platform", "system"],
  },
  {
    id: "security",
    label: "Cybersecurity",
    terms: ["security", "secure", "cyber", "privacy", "threat", "firewall", "encryption", "identity", "fraud"],
  },
  {
    id: "research",
    label: "Education & Research",
    terms: ["university", "college", "academy", "education", "research", "science", "institute", "laboratory", "student", "learning"],
  },
  {
    id: "analytics",
    label: "Analytics & AI",
    terms: ["analysis", "analytics", "insight", "metrics", "intelligence", "machinelearning", "benchmark", "report", "statistics"],
  },
];

// Registrable domains whose links count as authority links, with their subdomains: standards
// bodies of the internet, a communications regulator, computing societies, a preprint archive,
// science journals, universities outside .edu and .ac.xx, and technology press.
export const AUTHORITY_LINK_DOMAINS: readonly string[] = [
  "ietf.org",
  "w3.org",
  "icann.org",
  "ofcom.org.uk",
  "acm.org",
  "ieee.org",
  "arxiv.org",
  "nature.com",
  "science.org",
  "ethz.ch",
  "utoronto.ca",
  "wired.com",
  "arstechnica.com",
  "techcrunch.com",
  "theverge.com",
];

// Terms matched anywhere inside a candidate's name, longer words included.
export const EXPIRED_DOMAIN_RISK_TERMS = {
  // Pharmacy and pill sales, gambling, adult content, malware: always a hard reject.
  prohibited: ["pharmacy", "pills", "viagra", "cialis", "casino", "poker", "betting", "jackpot", "porn", "xxx", "escort", "malware", "keygen"],
  // Cryptocurrency, lending, dark markets, file sharing, affiliate marketing: a penalty.
  spamSensitive: ["crypto", "loan", "payday", "darknet", "torrent", "affiliate"],
  // Globally known brands: always a hard reject.
  trademarks: ["google", "facebook", "amazon", "apple", "microsoft", "netflix", "youtube", "paypal", "instagram", "samsung", "nike"],
} as const;

const kLeadingNumber = /^[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:E[+-]?\d+)?/;

// A marketplace cell as a whole number: "1.2K" is 1200, "3M" 3000000, "1,234" 1234 (commas are
// thousands separators, so "1,5K" is 15000), "12 links" 12; text without a leading number is 0.
export function parseMetricCount(text: string): number {
  const cell = String(text ?? "").trim().toUpperCase().replace(/,/g, "");
  const multiplier = cell.endsWith("K") ? 1_000 : cell.endsWith("M") ? 1_000_000 : 1;
  const match = kLeadingNumber.exec(cell);
  if (!match) return 0;
  const value = Math.round(Number(match[0]) * multiplier);
  return Number.isFinite(value) ? value : 0;
}

// The host of a domain or address: lower case, without scheme, "www." or path.
export function normalizeDomain(text: string): string {
  let host = String(text ?? "").trim().toLowerCase();
  host = host.replace(/^https?:\/\//, "").replace(/^www\./, "");
  const slash = host.indexOf("/");
  return slash >= 0 ? host.slice(0, slash) : host;
}

const count = (value: number | undefined) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const unique = (values: string[]) => [...new Set(values)];

function isAuthorityLink(referring: string): boolean {
  const host = normalizeDomain(referring);
  if (host.endsWith(".edu") || host.endsWith(".gov") || /\.ac\.[a-z]{2}$/.test(host)) return true;
  return AUTHORITY_LINK_DOMAINS.some((domain) => host === domain || host.endsWith(`.${domain}`));
}

function targetWordsOf(target: string): string[] {
  return target
    .toLowerCase()
    .replace(/\.[a-z]*$/, "")
    .split(/[^a-z0-9]+/)
    .filter((word) => word.length >= 4);
}

interface Tally {
  points: number;
  reasons: string[];
  risks: string[];
}

function scoreDp(tally: Tally, dp: number): void {
  if (dp >= 30) {
    tally.points += Math.min(27, 12 + 13 * Math.log10(dp / 30 + 1));
    tally.reasons.push(`DP ${dp}`);
  } else if (dp >= 15) {
    tally.points += 10;
    tally.reasons.push(`DP ${dp}`);
  } else if (dp > 0) {
    tally.points += 5;
    tally.risks.push(`Low DP (${dp}) \u2014 verify link quality`);
  } else {
    tally.risks.push("No referring-domain evidence");
  }
}

function scoreArchive(tally: Tally, aby: number, acr: number): void {
  if (aby > 0 && aby <= 2010) {
    tally.points += 18;
    tally.reasons.push(`Archive history since ${aby}`);
  } else if (aby > 2010 && aby <= 2018) {
    tally.points += 12;
    tally.reasons.push(`Archive history since ${aby}`);
  } else if (aby > 2018) {
    tally.risks.push(`Young archive history (${aby})`);
  } else {
    tally.risks.push("No archive year");
  }
  if (acr >= 30) {
    tally.points += Math.min(14, acr / 5);
    tally.reasons.push(`ACR ${acr}`);
  }
}

function scoreShape(tally: Tally, name: string): void {
  if (name.length <= 24) tally.points += 5;
  else tally.risks.push("Long domain name");
  if (!name.includes("-")) tally.points += 4;
  else tally.risks.push("Contains hyphen");
  if (!/[0-9]/.test(name)) tally.points += 4;
  else tally.risks.push("Contains numbers");
}

// Scores a copy of the candidate for the target domain, the topic id and lower-case keywords.
export function scoreExpiredDomain(
  candidate: ExpiredDomainCandidate,
  target: string,
  topicId: string,
  keywords: string[],
): ScoredExpiredDomain {
  const name = String(candidate.domain ?? "").replace(/\.com$/, "");
  const topic = EXPIRED_DOMAIN_TOPICS.find((entry) => entry.id === topicId);
  const topicTerms = [...(topic?.terms ?? []), ...keywords.map((keyword) => keyword.replace(/\s/g, ""))].filter(Boolean);
  const topicMatches = unique(topicTerms.filter((term) => name.includes(term)));
  const matches = unique([...topicMatches, ...targetWordsOf(target).filter((word) => name.includes(word))]);
  const strong = topicMatches.length > 0 || matches.length >= 2;
  const relevant = matches.length > 0;

  const dp = count(candidate.dp);
  const bl = count(candidate.bl);
  const topicChanges = count(candidate.topicChanges);
  const dropped = count(candidate.dropped);
  const authorityLinks = (candidate.referringDomains ?? []).filter((entry) => typeof entry === "string" && isAuthorityLink(entry));
  const authority = Math.max(count(candidate.qualityLinks), authorityLinks.length);

  const tally: Tally = { points: 0, reasons: [], risks: [] };
  scoreDp(tally, dp);
  if (authority > 0) {
    tally.points += Math.min(25, 7 * authority);
    const listed = authorityLinks.length > 0 ? `: ${authorityLinks.slice(0, 3).join(", ")}` : "";
    tally.reasons.push(`${authority} authority ${authority === 1 ? "link" : "links"}${listed}`);
  }
  scoreArchive(tally, count(candidate.aby), count(candidate.acr));
  if (strong) {
    tally.points += 24;
    tally.reasons.push(`Strong relevance: ${matches.join(", ")}`);
  } else if (relevant) {
    tally.points += 15;
    tally.reasons.push(`Moderate relevance: ${matches.join(", ")}`);
  } else {
    tally.risks.push(`No topical match for ${target}`);
  }
  scoreShape(tally, name);

  const found = (terms: readonly string[]) => terms.filter((term) => name.includes(term));
  const prohibited = found(EXPIRED_DOMAIN_RISK_TERMS.prohibited);
  const spam = found(EXPIRED_DOMAIN_RISK_TERMS.spamSensitive);
  const trademarks = found(EXPIRED_DOMAIN_RISK_TERMS.trademarks);
  if (prohibited.length > 0) tally.risks.push(`Prohibited history/name signal: ${prohibited.join(", ")}`);
  if (spam.length > 0) {
    tally.points -= 35;
    tally.risks.push(`Spam-sensitive term: ${spam.join(", ")}`);
  }
  if (trademarks.length > 0) tally.risks.push(`Possible trademark: ${trademarks.join(", ")}`);
  if (topicChanges >= 2) tally.risks.push(`Multiple topic changes (${topicChanges})`);
  if (dropped > 3) {
    tally.points -= 12;
    tally.risks.push(`Dropped ${dropped} times`);
  }
  if (dp > 0 && bl > 0 && dp > 3 * bl) {
    tally.points -= 10;
    tally.risks.push("DP/BL sources are strongly inconsistent");
  }

  const hardReject = prohibited.length > 0 || trademarks.length > 0 || topicChanges >= 2;
  let score = Math.min(100, Math.max(0, Math.round(tally.points)));
  if (!relevant) score = Math.min(score, 49);
  const cleanHistory =
    candidate.historyClean === true ||
    (candidate.topicChanges === 0 && typeof candidate.dropped === "number" && candidate.dropped <= 1);

  let decision: ExpiredDomainDecision = "Reject";
  if (hardReject) decision = "Hard reject";
  else if (score >= 75 && dp >= 30 && strong && cleanHistory) decision = "Buy candidate";
  else if (score >= 50 && relevant && (dp >= 15 || authority > 0)) decision = "Review";

  return { ...candidate, score, decision, reasons: tally.reasons, risks: tally.risks };
}

const kDefaultColumns: Record<string, number> = {
  domain: 0,
  bl: 1,
  dp: 2,
  aby: 3,
  acr: 4,
  status: 5,
  quality_links: 6,
  topic_changes: 7,
  history_clean: 8,
  referring_domains: 9,
};
const kHeaderNames = ["domain", "dp", "bl", "aby", "acr"];

function separatorOf(line: string): string {
  if (line.includes("\t")) return "\t";
  return line.includes(";") ? ";" : ",";
}

// Reads a pasted marketplace export (tab-, semicolon- or comma-separated, with or without a
// header line) into candidates; lines whose domain holds no "." are dropped.
export function parseExpiredDomainImport(text: string): ExpiredDomainCandidate[] {
  const lines = String(text ?? "")
    .trim()
    .split(/\r?\n/)
    .filter((line) => line !== "");
  if (lines.length === 0) return [];
  const separator = separatorOf(lines[0]);
  const firstCells = lines[0].split(separator).map((cell) => cell.trim().toLowerCase());
  const hasHeader = firstCells.some((cell) => kHeaderNames.includes(cell));
  const columns = { ...kDefaultColumns };
  if (hasHeader) {
    for (const name of Object.keys(columns)) {
      const index = firstCells.indexOf(name);
      if (index >= 0) columns[name] = index;
    }
  }
  const seenAt = new Date().toISOString();
  const candidates: ExpiredDomainCandidate[] = [];
  for (const line of hasHeader ? lines.slice(1) : lines) {
    const cells = line.split(separator);
    const cell = (name: string): string | undefined => cells[columns[name]];
    const metric = (name: string) => parseMetricCount(cell(name) ?? "");
    const candidate: ExpiredDomainCandidate = {
      domain: normalizeDomain(cell("domain") ?? ""),
      bl: metric("bl"),
      dp: metric("dp"),
      aby: metric("aby"),
      acr: metric("acr"),
      qualityLinks: metric("quality_links"),
      topicChanges: metric("topic_changes"),
      historyClean: ["1", "true", "yes", "clean"].includes((cell("history_clean") ?? "").trim().toLowerCase()),
      referringDomains: (cell("referring_domains") ?? "")
        .split("|")
        .map(normalizeDomain)
        .filter((entry) => entry !== ""),
      source: "import",
      seenAt,
    };
    const status = cell("status");
    if (status !== undefined) candidate.status = status.trim().toLowerCase();
    if (candidate.domain.includes(".")) candidates.push(candidate);
  }
  return candidates;
}
