// SERP-overlap clustering: keywords whose top 10 organic results share enough URLs are treated as
// one search intent that one page can serve. Plain functions; the Cluster Lab view runs the
// lookups and keeps the run list.
import type { Cell } from "../../lib/kit/tableExport";
import { withoutTrailingSlash } from "./siteStrategy";
import type { ClusterKeyword, KeywordIntent } from "./serpClusterList";

export interface KeywordCluster {
  id: number;
  keywords: ClusterKeyword[];
  sharedUrls: string[];
  preferredKeyword: string;
}

export const kMaxKeywords = 100;
export const kTopResults = 10;
export const kDefaultThreshold = 3;

// Terms match anywhere, also inside a longer word ("latest" holds "test").
const kCommercial = /(buy|price|best|review|vs|compare|kup|cena|ranking|opinie)/i;
const kTool = /(calculator|checker|generator|test|tool|kalkulator|narzędzie)/i;

export function classifyKeywordIntent(keyword: string): KeywordIntent {
  if (kCommercial.test(keyword)) return "Commercial";
  if (kTool.test(keyword)) return "Tool";
  return "Informational";
}

// Entries of a that occur in b; an entry repeated in a counts each time.
export function countSharedUrls(a: string[], b: string[]): number {
  const inB = new Set(b);
  let count = 0;
  for (const url of a) if (inB.has(url)) count++;
  return count;
}

// The pasted text split at line breaks, commas and semicolons, trimmed, without empty or repeated
// pieces, the first 100 kept.
export function parseKeywordList(text: string): string[] {
  const seen = new Set<string>();
  for (const piece of text.split(/[\r\n,;]+/)) {
    const keyword = piece.trim();
    if (keyword !== "") seen.add(keyword);
  }
  return [...seen].slice(0, kMaxKeywords);
}

// The links of the first 10 organic results, one trailing "/" removed from each. An entry without
// a link is a failed lookup.
export function organicLinks(reply: unknown): string[] {
  const organic = (reply as { organic?: unknown } | null)?.organic;
  const entries = Array.isArray(organic) ? organic.slice(0, kTopResults) : [];
  return entries.map((entry) => {
    const link = (entry as { link?: unknown } | null)?.link;
    if (typeof link !== "string" || link === "") throw new Error("A search result has no link.");
    return withoutTrailingSlash(link);
  });
}

// The threshold as typed. An emptied or fractional field must not let keywords that share no URL
// join a cluster, so anything below 1 counts as 1; a threshold above 10 keeps every keyword alone.
export function effectiveThreshold(value: number): number {
  return Number.isFinite(value) && value >= 1 ? value : 1;
}

function overlapWith(cluster: KeywordCluster, urls: string[]): number {
  let best = 0;
  for (const member of cluster.keywords) best = Math.max(best, countSharedUrls(member.urls, urls));
  return best;
}

// The distinct URLs, in order of first appearance, that occur in at least two members' lists.
function sharedUrlsOf(members: ClusterKeyword[]): string[] {
  const holders = new Map<string, number>();
  for (const member of members) for (const url of new Set(member.urls)) holders.set(url, (holders.get(url) ?? 0) + 1);
  const order: string[] = [];
  const seen = new Set<string>();
  for (const member of members) {
    for (const url of member.urls) {
      if (seen.has(url)) continue;
      seen.add(url);
      if ((holders.get(url) ?? 0) >= 2) order.push(url);
    }
  }
  return order;
}

// Greedy single-link clustering in result order: a keyword joins the existing cluster it overlaps
// most (the earlier one on a tie) when that overlap reaches the threshold, else founds its own.
// Members are never moved later, so the result depends on the order of the keywords.
export function clusterKeywords(results: ClusterKeyword[], threshold: number): KeywordCluster[] {
  const minimum = effectiveThreshold(threshold);
  const clusters: KeywordCluster[] = [];
  for (const keyword of results) {
    let best: KeywordCluster | null = null;
    let bestOverlap = -1;
    for (const cluster of clusters) {
      const overlap = overlapWith(cluster, keyword.urls);
      if (overlap > bestOverlap) {
        best = cluster;
        bestOverlap = overlap;
      }
    }
    if (best && bestOverlap >= minimum) {
      best.keywords.push(keyword);
      best.sharedUrls = sharedUrlsOf(best.keywords);
    } else {
      clusters.push({ id: clusters.length + 1, keywords: [keyword], sharedUrls: [], preferredKeyword: keyword.keyword });
    }
  }
  return clusters;
}

// A member's overlap shown on its card: its largest overlap with another member, 0 alone.
export function memberOverlap(cluster: KeywordCluster, index: number): number {
  const own = cluster.keywords[index];
  let best = 0;
  cluster.keywords.forEach((other, k) => {
    if (k !== index) best = Math.max(best, countSharedUrls(other.urls, own.urls));
  });
  return best;
}

export const kClusterExportHeaders = ["Cluster", "Preferred keyword", "Keyword", "Intent", "Shared ranking URLs"];

export function clusterExportRows(clusters: KeywordCluster[]): Cell[][] {
  return clusters.flatMap((cluster) =>
    cluster.keywords.map((k) => [cluster.id, cluster.preferredKeyword, k.keyword, k.intent, cluster.sharedUrls.join(" | ")]),
  );
}
